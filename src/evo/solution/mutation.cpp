// Mutation at a rate: simplification, value freeze, operator mutation, division guard,
// nesting repair and legalisation per equation, then now and then a refit. The draws are taken
// in a fixed order and count, so a seeded search repeats.

#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/individual.hpp"
#include "evo/solution/nested_context.hpp"
#include "evo/solution/solution.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"
#include "math/expr/bytecode_walk.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/row_source.hpp"
#include "utility/random_lookahead.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace evo {

namespace op = math::op;
using math::detail::operand;

namespace {

// The programs of the solution with equation i ending in a copy of its instruction k, so that
// f_i returns that instruction's value; every other equation as it is.
std::vector<math::Bytecode> programs_ending_in(const Solution& solution, std::size_t i, std::int32_t k) {
  std::vector<math::Bytecode> programs = solution.equations;
  math::Bytecode& program = programs[i];
  program.ops.back() = program.ops[static_cast<std::size_t>(k)];
  program.dirty = true;
  return programs;
}

// The row count of series t of the view, or 0 when the view lists none for it.
std::size_t series_rows(const math::Data_set_view& view, std::size_t t) {
  return t < view.rows.size() ? view.rows[t].size() : 0;
}

// The value freeze: instruction k becomes the constant it evaluates to at one random training
// row. Takes the two outputs for the series and the row even when the view has nothing there
// to read (no series, or an empty one); the instruction then stays as it is.
bool freeze_value(Solution& solution, std::size_t i, std::int32_t k, const math::Expression& call,
                  hv::Random_state& rng, const Engine_settings& settings) {
  const math::Data_set_view& view = *settings.training_view;
  const auto series_count = static_cast<std::int64_t>(view.series.size());
  const std::int32_t t_draw = hv::random_mod(rng, series_count);
  const std::size_t rows = series_count > 0 ? series_rows(view, static_cast<std::size_t>(t_draw)) : 0;
  const std::int32_t r = hv::random_mod(rng, static_cast<std::int64_t>(rows));
  if (series_count <= 0 || rows == 0) return false;
  const int t = t_draw;

  const std::vector<math::Bytecode> programs = programs_ending_in(solution, i, k);
  const math::View_row source{&view, t, &r};
  double value = std::numeric_limits<double>::quiet_NaN();
  call.evaluate_row_double_set(&view, t, &r, &source, &settings.context, &programs, *math::tls_value_stack_double(),
                               &value);
  math::RegisterOp& ins = solution.equations[i].ops[static_cast<std::size_t>(k)];
  ins.op.id = op::CONSTANT;
  ins.op.real = value;
  solution.equations[i].dirty = true;
  return true;
}

// The division guard: a divisor that takes the value 0 somewhere between its smallest and
// largest value on four random training rows becomes the constant of its mean there. Takes
// the output for the series even when the view has no series, and no row draws for a series
// without rows; the divisor then stays as it is.
bool guard_division(Solution& solution, std::size_t i, std::int32_t divisor, const math::Expression& call,
                    hv::Random_state& rng, const Engine_settings& settings) {
  const math::Data_set_view& view = *settings.training_view;
  const auto series_count = static_cast<std::int64_t>(view.series.size());
  const std::int32_t t = hv::random_mod(rng, series_count);
  if (series_count <= 0) return false;
  const std::size_t rows = series_rows(view, static_cast<std::size_t>(t));
  if (rows == 0) return false;

  std::vector<std::int32_t>& positions = *math::tls_index_vec_float();
  positions.clear();
  for (int s = 0; s < 4; ++s) positions.push_back(hv::random_int(rng, 0, static_cast<int>(rows - 1)));

  const std::vector<math::Bytecode> programs = programs_ending_in(solution, i, divisor);
  math::Value_stack<math::Vec<float>>& stack = *math::tls_value_stack_vec_float();
  const math::Stack_slots<math::Vec<float>> slot(stack, 1);
  math::Vec<float>& values = slot[0];
  const math::View_rows source{&view, t, &positions};
  math::Expression::evaluate_column_float_set(call, &view, t, &positions, &source, &settings.context, programs,
                                              &stack, &values);
  values.expand();

  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  float sum = 0.0f;
  float compensation = 0.0f;
  for (std::size_t s = 0; s < 4 && s < values.data.size(); ++s) {
    const float v = values.data[s];
    if (!std::isnan(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const float y = v - compensation;
    const float next = sum + y;
    compensation = (next - sum) - y;
    sum = next;
  }
  if (!(lo <= 0.0f && 0.0f <= hi)) return false;
  math::RegisterOp& ins = solution.equations[i].ops[static_cast<std::size_t>(divisor)];
  ins.op.id = op::CONSTANT;
  ins.op.real = static_cast<double>(sum / 4.0f);
  solution.equations[i].dirty = true;
  return true;
}

// The live instructions that are not leaves: those the value freeze draws for.
std::int32_t live_operator_count(const math::Bytecode& program) {
  std::int32_t n = 0;
  const std::uint8_t* live = program.live_flags();
  for (std::size_t k = 0; k < program.ops.size(); ++k)
    if (program.ops[k].op.id > op::INTEGER_CONSTANT && live[k]) ++n;
  return n;
}

}  // namespace

bool Solution::mutate(hv::Random_state& rng, const Fitness_context& context, double rate) {
  Engine_settings& settings = *context.settings;
  bool result = false;
  bool simplified = false;
  for (std::size_t i = 0; i < equations.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    const math::Context& c = detail::nested_context(settings.context, index);
    if (c.num_inputs == 0) {
      if (hv::random_uniform01(rng) < rate) {
        randomize_equation(equations[i], index, rng, settings);
        result = true;
      }
      continue;
    }

    bool changed = false;
    if (hv::random_uniform01(rng) < rate / 16) {
      const bool expanding = hv::random_coin(rng);
      if (simplify_equation(equations[i], index, rng, settings, expanding)) {
        changed = true;
        simplified = true;
      }
    }

    const math::Expression* call = settings.search_relation.find_function(index);
    // One chance draw per live operator; when none succeeds (the usual case) nothing else
    // happens, so the draws are passed over together.
    if (!hv::pass_failed_chances(rng, live_operator_count(equations[i]), hv::chance_bound(rate / 4))) {
      for (std::int32_t k = 0; k < static_cast<std::int32_t>(equations[i].ops.size()); ++k) {
        if (equations[i].ops[static_cast<std::size_t>(k)].op.id <= op::INTEGER_CONSTANT || !equations[i].is_live(k))
          continue;
        if (hv::random_uniform01(rng) < rate / 4 && call)
          changed |= freeze_value(*this, i, k, *call, rng, settings);
      }
    }

    changed |= equations[i].mutate(rng, c, rate);

    for (std::int32_t j = 1; j < static_cast<std::int32_t>(equations[i].ops.size()); ++j) {
      const math::RegisterOp& ins = equations[i].ops[static_cast<std::size_t>(j)];
      if (ins.op.id != op::DIVIDE) continue;
      const std::int32_t divisor = operand(ins, j, 1);
      if (divisor < 0 || equations[i].ops[static_cast<std::size_t>(divisor)].op.id <= op::INTEGER_CONSTANT ||
          !equations[i].is_live(j) || !call)
        continue;
      changed |= guard_division(*this, i, divisor, *call, rng, settings);
    }

    changed |= repair_nesting(equations[i], index, rng, settings, 2 * rate);
    changed |= conform_equation(equations[i], index, rng, settings);
    result |= changed;
  }

  const double u = hv::random_uniform01(rng);
  if ((u < rate / 16 && refit_terms_in(*this, context)) || simplified) {
    optimized_fitness(rng, context);
    result = true;
  }
  return result;
}

}  // namespace evo
