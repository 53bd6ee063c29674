#pragma once
// The memo of one comparison under the simplifier's argument orders.

#include "math/expr/expression.hpp"
#include "utility/hash.hpp"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace math {

// Results of the child comparisons made on behalf of one top-level comparison, keyed by the
// two nodes' addresses in order. Argument lists are compared both ways at each position, so
// without it deep equal-looking subtrees would be walked again and again. Discard it when the
// top-level comparison returns: the addresses mean nothing afterwards.
struct Comparison_memo {
  struct Pair_hash {
    std::size_t operator()(const std::pair<const Expression*, const Expression*>& key) const {
      std::uint64_t seed = 0;
      hv::hash_combine(seed, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key.first)));
      hv::hash_combine(seed, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key.second)));
      return static_cast<std::size_t>(seed);
    }
  };
  using Map = std::unordered_map<std::pair<const Expression*, const Expression*>, bool, Pair_hash>;

  Comparison_memo() : results(16) { results.max_load_factor(1.0f); }

  Map results;
};

}  // namespace math
