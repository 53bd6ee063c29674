#pragma once
// The influence of one input on a model over a data view, measured through the model's
// partial dependence on the input: the model's mean over a sample of at most 500 rows while
// the input is held at each of at most 500 of its observed values. The slopes between
// neighbouring points, made dimensionless by the ratio of the input's spread to the model's,
// are summarised: the mean absolute slope is the influence, the rising and falling slopes
// give the two fractions and magnitudes.
//
// Every call is self-contained: the same model and data always give the same figures (the
// row sampling draws from its own generator, seeded afresh).

#include "evo/analysis/value_summary.hpp"
#include "math/expr/expression.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>
#include <vector>

namespace math {
class Context;
class Data_set_view;
}  // namespace math

namespace evo {

struct Influence_stats {
  // Of the scaled slopes.
  Value_summary slopes;
  // Of their absolute values.
  Value_summary abs_slopes;
  // Of the absolute scaled slopes <= 0 (>= 0), with finite_count then the number < 0 (> 0):
  // a zero slope lowers both magnitudes but counts for neither side.
  Value_summary negative_slopes;
  Value_summary positive_slopes;
  // The last slope (at the largest input values), scaled; 0 without slopes.
  double last_slope = 0.0;
  double input_spread = 1.0;
  double output_spread = 1.0;
  // input_spread / output_spread, or 1 when that or its inverse is not finite.
  double scale = 1.0;
};

// The working record of one computation.
struct Influence_context {
  const math::Data_set_view* view = nullptr;
  const math::Context* context = nullptr;
  // The input was a Negation and is measured through its argument.
  bool negated = false;
  math::Expression input;
  math::Expression model;
  std::int64_t num_series = 0;
  std::int64_t num_usable_rows = 0;
  // Per view series, its usable positions (from the first row history operators can serve)
  // in ascending order.
  std::vector<std::vector<int>> row_lists;
  math::Value_stack<math::Vec<double>> stack;
  math::Vec<double> values;
};

// An entry of the row sampling: a position of a series' row list and the model's value there.
struct Valued_row {
  std::int32_t series = 0;
  std::int32_t row = 0;
  double value = 0.0;
};

// The influence of `input` on `model` (an equation's right side when an equation is given)
// over the usable rows of `view`. With `unwrap_history`, history operators around the input
// are looked through to the expression or variable they read.
Influence_stats compute_influence(const math::Expression& model, const math::Expression& input,
                                  const math::Data_set_view& view, const math::Context& context, bool unwrap_history);

// The rows the partial dependence averages over, one list per view series: every usable row
// when there are at most 500; otherwise 500 picks spread evenly over the rows' finite model
// values (`model_values`, one per usable row, series after series), ties shuffled by an
// MT19937 seeded with 31337.
std::vector<std::vector<int>> select_sample_rows(const Influence_context& ctx, const std::vector<double>& model_values);

// The cumulative fit's figures from R squared values in row order: in percent, clipped at 0,
// never below the figure before.
std::vector<double> cumulative_percentages(const std::vector<double>& r2);

}  // namespace evo
