#pragma once
// Derivative-free minimisation by the downhill simplex of Nelder and Mead (reflection 1,
// expansion 2, contractions 1/2, shrink 1/2), as the constant fitting of the search uses it.

#include <cstdint>
#include <utility>
#include <vector>

namespace math {

// A function to be minimised. The call may have side effects (the search's target writes the
// point into a formula before it evaluates it). Never deleted through this interface.
class Target_func {
 public:
  virtual double operator()(const std::vector<double>& point) = 0;

 protected:
  ~Target_func() = default;
};

// Minimises `target` from `start`, whose value the caller already has (`start_value`; the
// start is not evaluated again). Runs at most `iteration_limit` iterations; with a tolerance
// above 0 it stops before an iteration once every vertex lies closer than it to the best one
// in every coordinate. Returns (value, point) of the best vertex. NaN values rank as the
// ranking's strict comparisons make them (a NaN start value can stay the best). An empty start
// returns (start_value, {}) without calling the target. Exceptions from the target propagate.
std::pair<double, std::vector<double>> nelder_mead(const std::vector<double>& start,
                                                   std::uint64_t iteration_limit,
                                                   Target_func& target, double start_value,
                                                   double tolerance);

}  // namespace math
