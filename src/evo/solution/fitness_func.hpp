#pragma once
// The target the simplex minimiser fits a solution's real constants with.

#include "math/fit/nelder_mead.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace evo {

class Solution;
struct Fitness_context;

// (equation, instruction) of one fitted constant.
using Constant_position = std::pair<std::int32_t, std::int32_t>;

// Writes point[i] into the `real` of the constant at positions[i], for i below count, and
// marks each equation written as changed.
void write_constants(Solution& solution, const Constant_position* positions, std::uint64_t count,
                     const std::vector<double>& point);

// The fitness of the solution with a trial point as its fitted constants. The point is written
// straight into the programs, so nothing is recompiled between evaluations, and the solution
// keeps the point last evaluated. Owns none of its pointers; lives for one minimisation.
class Fitness_func : public math::Target_func {
 public:
  Fitness_func(Solution* solution_, const Fitness_context* context_, std::uint64_t count_,
               const Constant_position* positions_)
      : solution(solution_), context(context_), count(count_), positions(positions_) {}
  virtual ~Fitness_func() = default;

  double operator()(const std::vector<double>& point) override;

  Solution* solution;
  const Fitness_context* context;
  std::uint64_t count;
  const Constant_position* positions;
};

}  // namespace evo
