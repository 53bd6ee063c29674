// The operator dispatch over columns: one selection on the node's operator id, then one kernel
// call or one plain loop over the rows. The operands are already in the caller's slots; the
// dispatcher never visits children. One template over the element type and the data source
// gives the four instances; the two sources differ only in where an Input Variable reads.
//
// Every element-wise operator runs the named kernel of its operator and element type; the
// kernels share one frame, so they keep the shape rules of the dispatch: a two-operand operator
// with one broadcast operand uses its number for every row without expanding it, and the
// three-operand ones expand their operands.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/kernel_table.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/series/history_window.hpp"
#include "math/series/moving_average.hpp"
#include "math/series/moving_median.hpp"

#include <cstdint>
#include <limits>

namespace math {

namespace {

using column::nan_broadcast;

void view_column(const Data_set_view& view, std::int32_t series, const std::vector<std::int32_t>& rows,
                 std::int32_t v, Vec<double>* out) {
  Data_set_view::get_column_double(view, series, rows, v, out);
}
void view_column(const Data_set_view& view, std::int32_t series, const std::vector<std::int32_t>& rows,
                 std::int32_t v, Vec<float>* out) {
  Data_set_view::get_column_float(view, series, rows, v, out);
}

// Input Variable over a data-set view: through the view's value rule.
template <class T>
void plain_variable(const Op& op, const Index<Vec<T>>& rows, const View_rows& source, Vec<T>& result) {
  const Data_set_view* view = source.view;
  if (view == nullptr || source.rows == nullptr || op.x_index < 0 ||
      static_cast<std::size_t>(op.x_index) >= view->variables.size()) {
    nan_broadcast(rows, result);
    return;
  }
  view_column(*view, source.series, *source.rows, op.x_index, &result);
}

// Input Variable over a data series: the stored values, unrepaired.
template <class T>
void plain_variable(const Op& op, const Index<Vec<T>>& rows, const Column_rows& source, Vec<T>& result) {
  if (source.columns == nullptr || source.rows == nullptr || op.x_index < 0 ||
      static_cast<std::size_t>(op.x_index) >= source.columns->x.size()) {
    nan_broadcast(rows, result);
    return;
  }
  column::fetch_series_column(*source.columns, *source.rows, op.x_index, result);
}

// The lagged rows of the delayed raw variable; kept per thread so that the steady state does
// not allocate. Only the fetch reads it, and the fetch evaluates nothing, so no nested use
// can overwrite it while it is read.
std::vector<std::int32_t>& lagged_rows_scratch() {
  thread_local std::vector<std::int32_t> rows;
  return rows;
}

// Delayed raw variable (45): the shared history rule picks the variable and the delay (in
// 64 bits: |INT_MIN| and h + 1 overflow 32 bits); each row moves back in 64 bits too, and a
// lagged row outside 32 bits reads NaN.
template <class T>
void delayed_variable(const Op& op, const Data_set_view* view, std::int32_t series, const Index<Vec<T>>& rows,
                      const Context& context, Vec<T>& result) {
  const History_window w =
      view != nullptr ? history_window(*view, context, op.misc_index, op.integer) : History_window{};
  if (!w.usable) return nan_broadcast(rows, result);
  std::vector<std::int32_t>& lagged = lagged_rows_scratch();
  lagged.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t r = std::int64_t(rows[i]) - w.length;
    lagged[i] = r >= std::numeric_limits<std::int32_t>::min() ? static_cast<std::int32_t>(r) : -1;
  }
  view_column(*view, series, lagged, w.variable, &result);
}

// The moving windows over a raw variable (46, 72, 73, 74) are the series operators' kernels:
// their view members for a view source, their column-table members for a columns source.
template <class T, class Source>
struct Window_kernels;
#define PLX_WINDOW_KERNELS(t, Source, form)                        \
  template <>                                                      \
  struct Window_kernels<t, Source> {                               \
    static constexpr auto& sma = kernel_sma_##t##_##form;          \
    static constexpr auto& wma = kernel_wma_##t##_##form;          \
    static constexpr auto& mma = kernel_mma_##t##_##form;          \
    static constexpr auto& smm = kernel_smm_##t##_##form;          \
  };
PLX_WINDOW_KERNELS(double, View_rows, set)
PLX_WINDOW_KERNELS(float, View_rows, set)
PLX_WINDOW_KERNELS(double, Column_rows, columns)
PLX_WINDOW_KERNELS(float, Column_rows, columns)
#undef PLX_WINDOW_KERNELS

template <class T, class Kernel>
void window(Kernel& kernel, const Op& op, const Data_set_view* view, std::int32_t series, const Index<Vec<T>>& rows,
            const Context& context, Vec<T>& result) {
  if (view == nullptr) return nan_broadcast(rows, result);
  kernel(*view, series, rows, context, op.misc_index, op.integer, result);
}

template <class T, class Source>
void apply_column_op(const Expression& node, const Data_set_view* view, std::int32_t series,
                     const Index<Vec<T>>& rows, const Source& source, const Context& context,
                     const Stack_slots<Vec<T>>& operands, Vec<T>& result) {
  using K = column::Kernels<T>;
  using W = Window_kernels<T, Source>;
  const Op& op = node.op;
  if (static_cast<std::uint32_t>(op.id) >= static_cast<std::uint32_t>(op::num_ops)) {
    nan_broadcast(rows, result);
    return;
  }
  const auto a = [&]() -> Vec<T>& { return operands[0]; };
  const auto b = [&]() -> Vec<T>& { return operands[1]; };
  const auto c = [&]() -> Vec<T>& { return operands[2]; };
  switch (op.id) {
    case op::CONSTANT: return K::constant(rows, op.real, result);
    case op::INTEGER_CONSTANT: return K::integer(rows, op.integer, result);
    case op::INPUT_VARIABLE: return plain_variable(op, rows, source, result);
    case op::ADD: return K::add(a(), b(), result);
    case op::SUBTRACT: return K::subtract_stack(operands, result);
    case op::MULTIPLY: return K::multiply_stack(operands, result);
    case op::DIVIDE: return K::divide(a(), b(), result);
    case op::SIN: return K::sin(a(), result);
    case op::COS: return K::cos(a(), result);
    case op::NEGATE: return K::negate(a(), result);
    case op::FACTORIAL: return K::factorial(a(), result);
    case op::POW: return K::pow_stack(operands, result);
    case op::EXP: return K::exp(a(), result);
    case op::LOG: return K::log(a(), result);
    case op::ABS: return K::abs(a(), result);
    case op::IF: return K::if_then_else(a(), b(), c(), result);
    case op::EQUATION_EQUAL: return K::equal(a(), b(), result);
    case op::LOGISTIC: return K::logistic(a(), result);
    case op::STEP: return K::step(a(), result);
    case op::SGN: return K::sgn(a(), result);
    case op::GAUSS: return K::gauss(a(), result);
    case op::MIN: return K::min_stack(operands, result);
    case op::MAX: return K::max_stack(operands, result);
    case op::MOD: return K::mod(a(), b(), result);
    case op::FLOOR: return K::floor(a(), result);
    case op::CEIL: return K::ceil(a(), result);
    case op::ROUND: return K::round(a(), result);
    case op::TAN: return K::tan(a(), result);
    case op::EQUAL: return K::equal(a(), b(), result);
    case op::LESS: return K::less(a(), b(), result);
    case op::LESS_OR_EQUAL: return K::less_or_equal(a(), b(), result);
    case op::GREATER: return K::greater(a(), b(), result);
    case op::GREATER_OR_EQUAL: return K::greater_or_equal(a(), b(), result);
    case op::AND: return K::logical_and(a(), b(), result);
    case op::OR: return K::logical_or(a(), b(), result);
    case op::XOR: return K::logical_xor(a(), b(), result);
    case op::NOT: return K::logical_not(a(), result);
    case op::TANH: return K::tanh(a(), result);
    case op::SQRT: return K::sqrt(a(), result);
    case op::DELAYED_VARIABLE: return delayed_variable(op, view, series, rows, context, result);
    case op::ASIN: return K::asin(a(), result);
    case op::ACOS: return K::acos(a(), result);
    case op::ATAN: return K::atan(a(), result);
    case op::ATAN2: return K::atan2(a(), b(), result);
    case op::REQUIRE: return K::require(a(), result);
    case op::BETWEEN: return K::between(a(), b(), c(), result);
    case op::CONSTRAIN: return K::constrain(a(), b(), c(), result);
    case op::ERF: return K::erf(a(), result);
    case op::ERFC: return K::erfc(a(), result);
    case op::SINH: return K::sinh(a(), result);
    case op::COSH: return K::cosh(a(), result);
    case op::ASINH: return K::asinh(a(), result);
    case op::ACOSH: return K::acosh(a(), result);
    case op::ATANH: return K::atanh(a(), result);
    case op::SMA_VARIABLE: return window(W::sma, op, view, series, rows, context, result);
    case op::WMA_VARIABLE: return window(W::wma, op, view, series, rows, context, result);
    case op::MMA_VARIABLE: return window(W::mma, op, view, series, rows, context, result);
    case op::SMM_VARIABLE: return window(W::smm, op, view, series, rows, context, result);
    // No column form: the custom operators, the call (answered by the entry), the derivative,
    // the expression history forms (the lagged evaluator) and the statistics.
    default: return nan_broadcast(rows, result);
  }
}

}  // namespace

void Expression::apply_column_op_double_set(const Expression& node, const Data_set_view* view, int series,
                                            const std::vector<std::int32_t>& rows, const View_rows& source,
                                            const Context& context, const Stack_slots<Vec<double>>& operands,
                                            Vec<double>& result) {
  apply_column_op<double>(node, view, series, rows, source, context, operands, result);
}

void Expression::apply_column_op_float_set(const Expression& node, const Data_set_view* view, int series,
                                           const std::vector<std::int32_t>& rows, const View_rows& source,
                                           const Context& context, const Stack_slots<Vec<float>>& operands,
                                           Vec<float>& result) {
  apply_column_op<float>(node, view, series, rows, source, context, operands, result);
}

void Expression::apply_column_op_double_columns(const Expression& node, const Data_set_view* view, int series,
                                                const std::vector<std::int32_t>& rows, const Column_rows& source,
                                                const Context& context, const Stack_slots<Vec<double>>& operands,
                                                Vec<double>& result) {
  apply_column_op<double>(node, view, series, rows, source, context, operands, result);
}

void Expression::apply_column_op_float_columns(const Expression& node, const Data_set_view* view, int series,
                                               const std::vector<std::int32_t>& rows, const Column_rows& source,
                                               const Context& context, const Stack_slots<Vec<float>>& operands,
                                               Vec<float>& result) {
  apply_column_op<float>(node, view, series, rows, source, context, operands, result);
}

}  // namespace math
