#pragma once
// Pareto fronts: the non-dominated members of a stream of candidates judged on N objectives,
// all minimised, NaN counting as worse than every number (and equal to NaN).
//
// A front is an unsorted vector. Insert rejects a newcomer at the first member that weakly
// dominates it, then sweeps backwards removing every member the newcomer weakly dominates by
// swapping it with the last one, and appends. The resulting storage order is part of what the
// callers see (it is archived as it stands), so the removal must stay swap-with-last.
//
// Plain values with no lock: the owner of a front guards it. The archive form is declared
// here and defined in evo/solution/pareto_front_archive.hpp (heavy; .cpp files only).

#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace math {

template <class T, std::size_t N>
struct Pareto_item {
  T object{};
  // The objective values, lower is better.
  std::array<double, N> metrics = filled_nan();

  Pareto_item() = default;
  Pareto_item(T o, const std::array<double, N>& m) : object(std::move(o)), metrics(m) {}

  friend void swap(Pareto_item& a, Pareto_item& b) noexcept(std::is_nothrow_swappable_v<T>) {
    using std::swap;
    swap(a.object, b.object);
    swap(a.metrics, b.metrics);
  }

  // Load converts "metrics" of another length (pareto_front_archive.hpp).
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  static constexpr std::array<double, N> filled_nan() {
    std::array<double, N> m{};
    m.fill(std::numeric_limits<double>::quiet_NaN());
    return m;
  }
};

// Whether p is no worse than q in every objective (NaN last, NaN matching NaN).
template <std::size_t N>
bool weakly_dominates(const std::array<double, N>& p, const std::array<double, N>& q) {
  for (std::size_t k = 0; k < N; ++k)
    if (nan_last_less(q[k], p[k])) return false;
  return true;
}

// Lexicographic NaN-last order of the metrics: used to sort copies and form differences only.
template <std::size_t N>
bool metrics_precede(const std::array<double, N>& p, const std::array<double, N>& q) {
  for (std::size_t k = 0; k < N; ++k) {
    if (nan_last_less(p[k], q[k])) return true;
    if (nan_last_less(q[k], p[k])) return false;
  }
  return false;
}

template <class T, std::size_t N>
class Pareto_front {
 public:
  using Item = Pareto_item<T, N>;

  // The members in storage order.
  std::vector<Item> front;

  // Takes the item over; true when it became a member.
  bool insert(Item item) {
    for (const Item& member : front)
      if (weakly_dominates(member.metrics, item.metrics)) return false;
    // Room for the newcomer first: a failed append after the sweep would lose the members it
    // took out without adding anything in their place.
    front.reserve(front.size() + 1);
    for (std::size_t i = front.size(); i-- > 0;) {
      if (!weakly_dominates(item.metrics, front[i].metrics)) continue;
      if (i + 1 != front.size()) std::iter_swap(front.begin() + static_cast<std::ptrdiff_t>(i), front.end() - 1);
      front.pop_back();
    }
    front.push_back(std::move(item));
    return true;
  }

  // Two objectives: (error, complexity).
  bool insert(T object, double error, double complexity)
    requires(N == 2)
  {
    return insert(Item(std::move(object), {error, complexity}));
  }

  // The items of a whose metrics b does not hold (one of b's for one of a's), as copies in
  // ascending metric order.
  static std::vector<Item> difference(const Pareto_front& a, const Pareto_front& b) {
    std::vector<Item> left = a.front;
    std::vector<const std::array<double, N>*> right;
    right.reserve(b.front.size());
    for (const Item& item : b.front) right.push_back(&item.metrics);
    const auto item_less = [](const Item& p, const Item& q) { return metrics_precede(p.metrics, q.metrics); };
    std::sort(left.begin(), left.end(), item_less);
    std::sort(right.begin(), right.end(),
              [](const std::array<double, N>* p, const std::array<double, N>* q) { return metrics_precede(*p, *q); });
    std::vector<Item> kept;
    std::size_t j = 0;
    for (Item& item : left) {
      while (j < right.size() && metrics_precede(*right[j], item.metrics)) ++j;
      if (j < right.size() && !metrics_precede(item.metrics, *right[j])) {
        ++j;  // matched: this one of b's is used up
        continue;
      }
      kept.push_back(std::move(item));
    }
    return kept;
  }

  std::size_t size() const { return front.size(); }
  bool empty() const { return front.empty(); }
  void clear() { front.clear(); }
  const Item& operator[](std::size_t i) const { return front[i]; }
  Item& operator[](std::size_t i) { return front[i]; }
  auto begin() const { return front.begin(); }
  auto end() const { return front.end(); }
  void swap(Pareto_front& other) noexcept { front.swap(other.front); }
  friend void swap(Pareto_front& a, Pareto_front& b) noexcept { a.swap(b); }

  // "front": the items in stored order (pareto_front_archive.hpp).
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

}  // namespace math
