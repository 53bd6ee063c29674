#pragma once
// The least-squares fit of a candidate's live real constants on a bounded, fixed subset of the
// training rows (or on the fitness predictor's rows): for the usual relation target = f_i(arguments) the residual of a row is the
// weighted difference of the two sides, and its slopes come from a forward-mode (dual number)
// run of equation i's register program, whose values are the evaluators' own formulas. The
// search's metric then decides: the fitted constants stay only when the candidate's fitness
// improves and every constant is finite.
//
// Candidates outside what the forward run covers (other relation shapes, operators without a
// slope rule here, calls between equations) are left to the simplex fit.

#include <cstdint>
#include <limits>

namespace evo {

class Solution;
struct Fitness_context;
template <class Encoding>
struct Individual;

// The training rows one fit uses at most, spread evenly over the view.
inline constexpr std::int32_t constant_fit_max_rows = 256;

struct Constant_fit_outcome {
  // Whether the candidate has constants the fit can move (the others are all false or 0).
  bool applicable = false;
  bool kept = false;
  // The candidate's fitness after the call: the fitted one when kept, else fitness_before.
  double fitness = std::numeric_limits<double>::quiet_NaN();
  std::int32_t iterations = 0;
  // Row evaluations spent: a residual pass costs its rows, a pass with slopes rows (1 + n)
  // for n constants, and each fitness evaluation its predictor rows.
  std::int64_t work = 0;
};

// The rows a fit works on: up to constant_fit_max_rows of the training view spread evenly,
// or the context's predictor rows alone (the rows the fitness measures, cheaper by far).
enum class Constant_fit_rows { training, predictor };

// Fits `solution`'s constants with at most `iteration_limit` solver iterations, given its
// current fitness under `context`. The solution is left bit for bit as it was unless kept.
// Does nothing (not applicable) when the settings' nonlinear_constant_fit is off.
Constant_fit_outcome fit_constants(Solution& solution, const Fitness_context& context, std::int32_t iteration_limit,
                                   double fitness_before, Constant_fit_rows rows = Constant_fit_rows::training);

// An island's allowance for fitting the candidates it offers to the front: the fits may spend
// a share of the row evaluations its candidates cost, so that their cost follows the problem
// (rows, constants, program length) and a seeded search still repeats exactly, which a clock
// would not allow. A plain value, one per island.
class Constant_fit_budget {
 public:
  // The share of the island's evaluation work the fits may take, and the most iterations one
  // candidate gets.
  static constexpr double work_share = 0.25;
  static constexpr std::int32_t candidate_iterations = 40;

  // Fits x when the allowance leaves room for a few iterations; `candidate_evaluations` is
  // the island's count so far and `rows_per_evaluation` the rows each one evaluates. True when
  // x took fitted constants (its fitness updated).
  bool fit(Individual<Solution>& x, const Fitness_context& context, std::int64_t candidate_evaluations,
           std::int64_t rows_per_evaluation);

  std::int64_t spent() const { return spent_; }

 private:
  std::int64_t spent_ = 0;
};

}  // namespace evo
