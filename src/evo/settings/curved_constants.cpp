/*
 * Finds how many constants bend a model by trying each one. The relation is evaluated over the
 * view once as it stands and twice per constant, a step above and a step below, and the two
 * vectors of changes are compared by the angle between them. One copy of the solution takes all
 * the trial values, so each constant must be back at its own value before the next is tried. The
 * front's function repeats this per member when the validation view is small enough.
 */
#include "evo/settings/curved_constants.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace evo {
namespace {

namespace op = math::op;

// The step, relative to the constant's size (absolute for a constant of 0).
constexpr double relative_step = 1e-2;
// The least squared sine of the angle between the two differences that counts as a turn: a
// tenth of a milliradian. A constant that only scales turns them by rounding (1e-20 and less).
constexpr double least_turn = 1e-8;

// The model's values on every row of the view: its two sides' difference for an equation.
bool values_of(const Solution& solution, const math::Context& context, const math::Expression& relation,
               const math::Data_set_view& view, std::vector<double>& values) {
  math::Expression e = solution.build_display_expression(context, relation, false, false, true);
  if (e.op.id == op::EQUATION_EQUAL && e.args.size() == 2)
    e = math::Expression(math::Op(op::SUBTRACT), {std::move(e.args[0]), std::move(e.args[1])});
  values = e.evaluate_all_rows_double(view, context);
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  // An empty result counts as a failure, so a view without rows ends curved_constants at 0.
  return !values.empty();
}

}  // namespace

double curved_constants(const Solution& solution, const math::Context& context, const math::Expression& relation,
                        const math::Data_set_view& view) {
  std::vector<double> at;
  if (!values_of(solution, context, relation, view, at)) return 0.0;
  Solution stepped = solution;
  std::vector<double> above, below;
  double curved = 0;
  for (std::size_t i = 0; i < solution.equations.size(); ++i) {
    if (!uses_equation(relation, solution, static_cast<std::int32_t>(i))) continue;
    const math::Bytecode& program = solution.equations[i];
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(program.ops.size()); ++k) {
      const math::RegisterOp& instruction = program.ops[static_cast<std::size_t>(k)];
      if (instruction.op.id != op::CONSTANT || !program.is_live(k)) continue;
      const double value = instruction.op.real;
      if (!std::isfinite(value)) continue;
      // A constant of 5 moves by 0.05 and one of 0 by 0.01, since a relative step from 0 would not
      // move at all.
      const double step = value != 0 ? relative_step * std::fabs(value) : relative_step;
      // A reference into the copy, at the same equation and instruction as in the original. It is
      // restored before the checks below can skip to the next constant; otherwise later constants
      // would be judged on a changed model.
      double& constant = stepped.equations[i].ops[static_cast<std::size_t>(k)].op.real;
      constant = value + step;
      const bool up = values_of(stepped, context, relation, view, above);
      constant = value - step;
      const bool down = values_of(stepped, context, relation, view, below);
      constant = value;
      if (!up || !down || above.size() != at.size() || below.size() != at.size()) continue;
      double uu = 0, dd = 0, ud = 0;
      for (std::size_t r = 0; r < at.size(); ++r) {
        const double u = above[r] - at[r];
        const double d = at[r] - below[r];
        uu += u * u;
        dd += d * d;
        ud += u * d;
      }
      // A sum of 0 leaves no direction to compare. The negated tests also drop NaN, and an
      // overflowing product is skipped.
      if (!(uu > 0) || !(dd > 0) || !std::isfinite(uu * dd)) continue;
      // Changes (1, 2) and (1, 2) give 1 - 25 / 25 = 0, a mere scaling; (1, 0) and (1, 1) give 1 -
      // 1 / 2 = 0.5, a turn. Squaring ud drops its sign, so exactly opposite changes count as
      // parallel.
      const double turn = 1 - ud * ud / (uu * dd);
      if (turn > least_turn) curved += 1;
    }
  }
  return curved;
}

std::vector<double> front_curved_constants(const Results& results, const Engine_settings& settings) {
  // Sized before the early returns, so the result has one entry per front member even when nothing
  // is evaluated.
  std::vector<double> curved(results.solutions.front.size(), 0.0);
  if (!settings.validation_view || !results.has_search_context) return curved;
  const math::Data_set_view& view = *settings.validation_view;
  const double rows = criterion_rows(view, settings.context);
  if (!(rows > 0) || rows > curved_constants_rows) return curved;
  for (std::size_t i = 0; i < curved.size(); ++i)
    curved[i] = curved_constants(results.solutions.front[i].object.encoding, results.search_context,
                                 results.search_relation, view);
  return curved;
}

}  // namespace evo
