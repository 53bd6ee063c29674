#pragma once
// The three orders over members of a population (individuals and fitness predictors alike:
// anything with a double `fitness`, lower better, and an integer `age`). NaN is the worst
// fitness, so every sort and every parent-child comparison treats it the same way.
//
// Each is a function object, so that `std::sort(v.begin(), v.end(), evo::by_fitness)` works
// for either kind of member without naming a template argument.

#include "math/row/nan_last_less.hpp"

namespace evo {

// a's fitness is better than b's: smaller, or a number against NaN. Two NaN are equal.
inline bool better_fitness(double a, double b) { return math::nan_last_less(a, b); }

// Lowest fitness first, NaN last; equal fitness (or two NaN) younger first.
struct By_fitness {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    if (better_fitness(a.fitness, b.fitness)) return true;
    if (better_fitness(b.fitness, a.fitness)) return false;
    return a.age < b.age;
  }
};
inline constexpr By_fitness by_fitness{};

// Oldest first; equal age fitter first.
struct By_age {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    if (a.age != b.age) return a.age > b.age;
    return better_fitness(a.fitness, b.fitness);
  }
};
inline constexpr By_age by_age{};

// a is no older than b and strictly fitter. Equal fitness never dominates, so a child that
// only matches its parent does not displace it.
struct Dominates {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a.age <= b.age && better_fitness(a.fitness, b.fitness);
  }
};
inline constexpr Dominates dominates{};

}  // namespace evo
