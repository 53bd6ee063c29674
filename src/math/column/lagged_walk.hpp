#pragma once
// The lagged walker: whole columns of the subtrees whose root has no column form (delays and
// windows over expressions, the expression queries and statistics, the derivative, unknown
// ids), evaluated at a row lag L: entry i of a result is the node's value at view row
// rows[i] - L. Delays and windows evaluate their child at larger lags, statistics ask the
// series operators for whole-view values, calls are inlined, and every operator with a column
// form gets its children from this walker at the same lag and then the operator dispatch.
// Nothing below returns to a column entry.
//
// One template over the element type, the data source and the statistics set. A set is a
// policy class (the evaluation set in lagged.cpp, the display set in display_lagged.cpp) with
//   static constexpr bool inlines_calls;   // false: every call is the NaN column
//   static void inline_queries(Expression& copy, const std::vector<Bytecode>*, const Context&);
//   static const Whole_view_statistic whole_view[6];   // ops 61 to 66
//   static void occurrences(sub, const Vec<T>& values, view, context, programs, lag, stack, out);
//   static void density(node, view, series, rows, const Source*, context, programs, lag, stack, out);
// Only the .cpp files of the walker's instances include this.
//
// Lags and rows are moved in 64 bits: a delay from a file may hold any int32, and a lag that
// leaves int32 reads no row (its column is NaN), as a shifted row outside int32 does.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/kernel_table.hpp"
#include "math/column/routes.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/kernels/scalar.hpp"
#include "math/row/history_reach.hpp"
#include "math/row/history_row.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/row/program_form.hpp"
#include "math/row/window_runs.hpp"
#include "math/row/row_source.hpp"
#include "math/row/statistics_row.hpp"
#include "math/row/tree_walk.hpp"
#include "math/series/history_window.hpp"
#include "math/series/moving_median.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace math::column {

// What the walker calls, by element type.
template <class T>
struct Lagged_calls;
template <>
struct Lagged_calls<double> {
  static constexpr auto& shift = shift_rows_double;
  static constexpr auto& fetch = Data_set_view::get_column_double;
  static constexpr auto& order = moving_median;
  static constexpr auto& median = select_moving_median;
  static constexpr auto& multiply_scalar = kernel_multiply_scalar_double;
  static constexpr auto& divide_scalar = kernel_divide_scalar_double;
};
template <>
struct Lagged_calls<float> {
  static constexpr auto& shift = shift_rows_float;
  static constexpr auto& fetch = Data_set_view::get_column_float;
  static constexpr auto& order = moving_median_float;
  static constexpr auto& median = select_moving_median_float;
  static constexpr auto& multiply_scalar = kernel_multiply_scalar_float;
  static constexpr auto& divide_scalar = kernel_divide_scalar_float;
};

// The density of every listed row, one double density per row on a scratch stack of its own,
// each row its own one-row source; `density` is the set's per-row function.
template <class Density>
void density_rows_double(Density& density, const Expression& node, const Data_set_view& view, int series,
                         const Index<Vec<double>>& rows, const Context& context,
                         const std::vector<Bytecode>& functions, std::int32_t lag, Vec<double>& out) {
  out.count = 0;
  out.data.clear();
  out.data.reserve(rows.size());
  Value_stack<double> scratch;
  for (const std::int32_t r : rows) {
    const View_row source{&view, series, &r};
    double value = 0.0;
    density(node, nullptr, view, series, r, &source, context, &functions, lag, scratch, value);
    out.data.push_back(value);
  }
}

template <class T, class Source, class Set>
class Lagged_walk {
 public:
  Lagged_walk(const Data_set_view* view, int series, const Index<Vec<T>>& rows, const Source* source,
              const std::vector<Bytecode>& functions, Value_stack<Vec<T>>& stack)
      : view_(view), series_(series), rows_(rows), source_(source), functions_(functions), stack_(stack) {}

  void evaluate(const Expression& node, const Context& context, std::int32_t lag, Vec<T>& out) {
    const Row_walk_level level;
    if (!level) return nan(out);
    const std::int32_t id = node.op.id;
    switch (id) {
      case op::DELAY:
        if (node.args.empty()) return nan(out);
        return at(node.args[0], context, std::int64_t{lag} + node.op.integer, out);
      case op::SMA:
      case op::WMA:
      case op::MMA:
      case op::SMM: return window(node, context, lag, out);
      case op::DELAYED_VARIABLE:
      case op::SMA_VARIABLE:
      case op::WMA_VARIABLE:
      case op::MMA_VARIABLE:
      case op::SMM_VARIABLE: return variable_history(node, context, lag, out);
      case op::INPUT_VARIABLE: return variable(node.op.x_index, lag, out);
      case op::FUNCTION: return function(node, context, lag, out);
      default: break;
    }
    if (op::is_statistic(id)) return statistic(node, context, lag, out);
    // Unknown ids and the derivative.
    if (!op::has_column_kernel(id)) return nan(out);
    ordinary(node, context, lag, out);
  }

 private:
  using K = column::Kernels<T>;
  using C = Lagged_calls<T>;

  void nan(Vec<T>& out) const { column::nan_broadcast(rows_, out); }
  void constant(double value, Vec<T>& out) const { K::constant(rows_, value, out); }

  // The node at a lag computed in 64 bits: outside int32 it reads no row.
  void at(const Expression& node, const Context& context, std::int64_t lag, Vec<T>& out) {
    if (lag < std::numeric_limits<std::int32_t>::min() || lag > std::numeric_limits<std::int32_t>::max())
      return nan(out);
    evaluate(node, context, static_cast<std::int32_t>(lag), out);
  }

  // Input Variable x at rows - lag, through the view (even at lag 0; rows outside the series
  // read NaN without repair).
  void variable(std::int32_t x, std::int32_t lag, Vec<T>& out) const {
    if (view_ == nullptr || x < 0 || static_cast<std::size_t>(x) >= view_->variables.size()) return nan(out);
    const Index<Vec<T>> shifted = C::shift(rows_, lag);
    C::fetch(*view_, series_, shifted, x, &out);
  }

  // Ops 45, 46, 72, 73, 74: checked, then read as the Input Variable at the raw variable's
  // position in allowed_raw_vars; the delay and window as stored, neither wrapped.
  void variable_history(const Expression& node, const Context& context, std::int32_t lag, Vec<T>& out) {
    const std::int32_t v = node.op.misc_index;
    const std::int32_t position = context.raw_variable_position(v);
    if (position < 0 || raw_variable_modulus(context) < 1 || v < 0 || view_ == nullptr ||
        static_cast<std::size_t>(v) >= view_->variables.size() || !context.is_allowed_raw_variable(v) ||
        context.max_history_offset < 1)
      return nan(out);
    if (node.op.id == op::DELAYED_VARIABLE) {
      const std::int64_t shifted = std::int64_t{lag} + node.op.integer;
      if (shifted < std::numeric_limits<std::int32_t>::min() || shifted > std::numeric_limits<std::int32_t>::max())
        return nan(out);
      return variable(position, static_cast<std::int32_t>(shifted), out);
    }
    evaluate(Expression::expand_variable_history_op(node, context), context, lag, out);
  }

  // Ops 48, 75, 76, 77 over the child at lags L .. L + n - 1, n = |integer| (in 64 bits), each
  // lag a fresh evaluation over the whole row list. Broadcast children keep the sums broadcast.
  // Lags at which the child reads nothing but rows before the series' start give it one column
  // (history_reach.hpp): it is evaluated once and the window's arithmetic over that run is done
  // element by element (window_runs.hpp), so a window costs the rows it can reach.
  void window(const Expression& node, const Context& context, std::int32_t lag, Vec<T>& out) {
    if (node.args.empty()) return nan(out);
    const Expression& child = node.args[0];
    const std::int64_t n = history_magnitude(node.op.integer);
    const std::int64_t first = lag;
    const Window_split split = split_window(n, lag, child, view_, last_row());
    const std::int64_t head = split.head;
    const std::int64_t rest = n - split.head - split.repeats;
    Vec<T> run;
    if (split.repeats > 0) at(child, context, first + head, run);
    Vec<T> term;
    switch (node.op.id) {
      case op::SMA: {
        constant(0.0, out);
        for (std::int64_t j = 0; j < head; ++j) {
          at(child, context, first + j, term);
          K::add(out, term, out);
        }
        if (split.repeats > 0)
          each(out, run, [&](T& s, T c) { s = window::repeat_add(s, c, split.repeats); });
        if (rest > 0) {
          nan(term);
          K::add(out, term, out);
        }
        // n = 0 divides 0 by 0: the NaN column.
        C::divide_scalar(out, out, static_cast<T>(n));
        return;
      }
      case op::WMA: {
        constant(0.0, out);
        T weights = T(0);
        for (std::int64_t j = 0; j < head; ++j) {
          const T w = static_cast<T>(n - j);
          at(child, context, first + j, term);
          C::multiply_scalar(term, term, w);
          K::add(out, term, out);
          weights = weights + w;
        }
        if (split.repeats > 0)
          each(out, run, [&](T& s, T c) { s = window::add_weighted(s, c, n - head, split.repeats); });
        if (rest > 0) {
          nan(term);
          C::multiply_scalar(term, term, static_cast<T>(rest));
          K::add(out, term, out);
        }
        // A NaN or infinite sum is the quotient whatever the weights: they are summed on only
        // when some sum is finite.
        bool finite = false;
        each(out, out, [&](T& s, T) { finite = finite || std::isfinite(s); });
        if (finite) weights = window::add_weights(weights, n - head, n - head);
        C::divide_scalar(out, out, weights);
        return;
      }
      case op::MMA: {
        const double q = std::exp(mma_log_weight / static_cast<double>(n));
        if (n == 0) return nan(out);
        // A NaN at the oldest position stays in every sum.
        if (rest > 0) return nan(out);
        // b from the unrounded a, each rounded once to T.
        const double a = 1.0 - q;
        const double b = 1.0 - a;
        const T fa = static_cast<T>(a);
        const T fb = static_cast<T>(b);
        std::int64_t j;
        if (split.repeats > 0) {
          out = run;
          each(out, run, [&](T& s, T c) {
            s = window::iterate(c * fa, split.repeats - 1, [&](T v) { return v * fb + c * fa; }, 4,
                                static_cast<std::uint64_t>(n), window::detail::bits_of(c));
          });
          j = head - 1;
        } else {
          at(child, context, first + n - 1, out);
          C::multiply_scalar(out, out, fa);
          j = n - 2;
        }
        for (; j >= 0; --j) {
          C::multiply_scalar(out, out, fb);
          at(child, context, first + j, term);
          C::multiply_scalar(term, term, fa);
          K::add(out, term, out);
        }
        return;
      }
      default: {
        if (n == 0) return nan(out);
        // The list grows as the lags arrive: a window from a file may claim 2^31 rows.
        std::vector<Vec<T>> columns;
        columns.reserve(static_cast<std::size_t>(std::min<std::int64_t>(head, 64)));
        for (std::int64_t j = 0; j < head; ++j) {
          columns.emplace_back();
          at(child, context, first + j, columns.back());
        }
        // Each row's window in the NaN-last order, then the middle value or the mean of the
        // two middle values.
        if (head == n) {
          C::order(columns);
          C::median(columns, rows_.size(), out);
          return;
        }
        median_with_tail(columns, run, split.repeats, n, out);
        return;
      }
    }
  }

  // The largest row position of the list (reads at later positions cannot happen).
  std::int64_t last_row() const {
    std::int64_t last = -1;
    for (const std::int32_t r : rows_) last = std::max<std::int64_t>(last, r);
    return last;
  }

  // f(s, c) for every row, s the row's element of `out` (made stored when `values` is) and c
  // that of `values`; two broadcasts stay one.
  template <class F>
  static void each(Vec<T>& out, const Vec<T>& values, F&& f) {
    if (out.count != 0 && values.count != 0) return f(out.value, values.value);
    out.expand();
    for (std::size_t i = 0; i < out.data.size(); ++i) f(out.data[i], values.count != 0 ? values.value : values.data[i]);
  }

  // The median of each row's window: the head columns, `repeats` copies of the row's element of
  // `run`, then NaNs up to n values; the two middle values are added and halved in T, as the
  // moving median takes them.
  void median_with_tail(std::vector<Vec<T>>& columns, const Vec<T>& run, std::int64_t repeats, std::int64_t n,
                        Vec<T>& out) const {
    const std::size_t rows = rows_.size();
    for (Vec<T>& c : columns) c.expand();
    out.count = 0;
    out.data.assign(rows, T(0));
    std::vector<T> values(columns.size());
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t k = 0; k < columns.size(); ++k) values[k] = columns[k].data[i];
      std::sort(values.begin(), values.end(), [](T a, T b) { return nan_last_less(a, b); });
      const T c = repeats > 0 ? (run.count != 0 ? run.value : run.data[i]) : std::numeric_limits<T>::quiet_NaN();
      const auto value = [&](std::int64_t r) { return window::rank_value(values, c, repeats, r); };
      out.data[i] = n % 2 == 1 ? value(n / 2) : (value(n / 2) + value(n / 2 - 1)) / T(2);
    }
  }

  // Op 21 (NaN for a set without function bodies): the body inlined and walked under the
  // function's context at the same lag. The arguments' own calls belong to the calling
  // context, so they are inlined under it first.
  void function(const Expression& node, const Context& context, std::int32_t lag, Vec<T>& out) {
    if constexpr (!Set::inlines_calls) return nan(out);
    const std::int32_t i = node.op.misc_index;
    if (i < 0 || static_cast<std::size_t>(i) >= functions_.size() ||
        static_cast<std::size_t>(i) >= context.function_context.size() || i >= context.num_functions)
      return nan(out);
    const Bytecode& program = functions_[static_cast<std::size_t>(i)];
    const Context& inner = context.function_context[static_cast<std::size_t>(i)];
    if (walks_as_program(program, node)) {
      std::vector<Expression> scratch;
      return program_call(program, call_arguments(node, functions_, context, scratch), inner, lag, out);
    }
    Expression body = node;
    for (Expression& argument : body.args) argument.inline_function_calls(functions_, context);
    body.inline_function_call(functions_, context);
    evaluate(body, inner, lag, out);
  }

  // The call walked as its program (program_form.hpp): each reached instruction's column once,
  // at this lag under the function's context, each argument's column once. A register is moved
  // into its last reader's operands rather than copied.
  void program_call(const Bytecode& program, const std::vector<Expression>& arguments, const Context& inner,
                    std::int32_t lag, Vec<T>& out) {
    const std::size_t count = program.ops.size();
    const Stack_slots<Vec<T>> values(stack_, count);
    const Stack_slots<Vec<T>> argument_values(stack_, arguments.size());
    Walked_arguments walked(arguments.size());
    // The column an instruction's value is in: its argument's for an argument, else its own.
    const auto column = [&](std::size_t k) -> Vec<T>& {
      const Op& op = program.ops[k].op;
      if (program_step(op, arguments.size()) == Program_step::argument)
        return argument_values[static_cast<std::size_t>(op.x_index)];
      return values[k];
    };
    std::vector<std::size_t> last_reader(count, 0);
    for (std::size_t k = 0; k < count; ++k)
      if (program.is_live(static_cast<std::int32_t>(k)))
        for (int s = 0; s < op::arity(program.ops[k].op.id); ++s)
          last_reader[static_cast<std::size_t>(program.ops[k].r[static_cast<std::size_t>(s)])] = k;
    for (std::size_t k = 0; k < count; ++k) {
      if (!program.is_live(static_cast<std::int32_t>(k))) continue;
      const RegisterOp& instruction = program.ops[k];
      switch (program_step(instruction.op, arguments.size())) {
        case Program_step::argument: {
          const auto j = static_cast<std::size_t>(instruction.op.x_index);
          if (walked.first(j)) evaluate(arguments[j], inner, lag, argument_values[j]);
          break;
        }
        case Program_step::element: {
          const std::size_t a = static_cast<std::size_t>(op::arity(instruction.op.id));
          const Stack_slots<Vec<T>> block(stack_, a);
          for (std::size_t s = 0; s < a; ++s) {
            const auto o = static_cast<std::size_t>(instruction.r[s]);
            bool read_again = last_reader[o] != k || program_step(program.ops[o].op, arguments.size()) ==
                                                         Program_step::argument;
            for (std::size_t t = s + 1; t < a; ++t) read_again = read_again || instruction.r[t] == instruction.r[s];
            if (read_again)
              *block.ptr(s) = column(o);
            else
              block.ptr(s)->take(column(o));
          }
          dispatch(Expression(instruction.op), view_, series_, rows_, *source_, inner, block, values[k]);
          break;
        }
        case Program_step::subtree:
          evaluate(inlined_subtree(program, static_cast<std::int32_t>(k), inner, arguments), inner, lag, values[k]);
          break;
      }
    }
    out = column(count - 1);
  }

  // Ops 56 to 69.
  void statistic(const Expression& node, const Context& context, std::int32_t lag, Vec<T>& out) {
    const std::int32_t id = node.op.id;
    if (node.args.size() < statistic_operands(id) || view_ == nullptr) return nan(out);
    const Data_set_view& view = *view_;
    switch (id) {
      case op::NUM_VARIABLES:
      case op::NUM_CONSTANTS:
      case op::COMPLEXITY:
      case op::CONTAINS:
      case op::CONTAINS_OP: return constant(query(node, context), out);
      case op::NUM_POINTS: return constant(static_cast<double>(context.num_usable_rows(view)), out);
      case op::OCCURRENCES: {
        Vec<T> values;
        evaluate(node.args[0], context, lag, values);
        Set::occurrences(node.args[0], values, view, context, functions_, lag, stack_, out);
        return;
      }
      case op::DENSITY:
        return Set::density(node, view, series_, rows_, source_, context, functions_, lag, stack_, out);
      default:
        return constant(Set::whole_view[id - op::MEAN](node.args[0], view, context, &functions_, lag), out);
    }
  }

  // Ops 56 to 60 do not depend on rows or lag. A call anywhere in the node is resolved by the
  // statistics set first (from the programs, or left in place), on a copy, so that 59 and 60
  // see both children resolved alike.
  double query(const Expression& node, const Context& context) const {
    if (!node.contains_function_call()) return query_children(node, context);
    Expression copy = node;
    Set::inline_queries(copy, &functions_, context);
    return query_children(copy, context);
  }

  double query_children(const Expression& node, const Context& context) const {
    const Expression& a = node.args[0];
    switch (node.op.id) {
      case op::NUM_VARIABLES: return static_cast<double>(a.num_variables_used(context));
      case op::NUM_CONSTANTS: return static_cast<double>(a.num_constants());
      case op::COMPLEXITY: return a.complexity(context, *view_);
      case op::CONTAINS: return a.contains_subexpression(node.args[1], context) ? 1.0 : 0.0;
      default: return a.contains_op(static_cast<op::OP_ID>(node.args[1].op.id)) ? 1.0 : 0.0;
    }
  }

  // Every other operator: its children at this lag into one block of slots, then the dispatch
  // over the unshifted rows (which only set the row count: every operator that reads data was
  // taken above). More children than operands fold from the left for one- and two-operand
  // operators; a leaf or three-operand operator with extra children gives NaN unevaluated.
  void ordinary(const Expression& node, const Context& context, std::int32_t lag, Vec<T>& out) {
    const std::size_t a = static_cast<std::size_t>(op::arity(node.op.id));
    const std::size_t c = node.args.size();
    if (c < a || (c > a && a != 1 && a != 2)) return nan(out);
    if (c == a) {
      const Stack_slots<Vec<T>> block(stack_, a);
      for (std::size_t i = a; i-- > 0;) evaluate(node.args[i], context, lag, *block.ptr(i));
      dispatch(node, view_, series_, rows_, *source_, context, block, out);
      return;
    }
    const Stack_slots<Vec<T>> block(stack_, 2);
    evaluate(node.args[0], context, lag, *block.ptr(0));
    evaluate(node.args[1], context, lag, *block.ptr(1));
    dispatch(node, view_, series_, rows_, *source_, context, block, out);
    for (std::size_t k = 2; k < c; ++k) {
      block.ptr(0)->take(out);
      evaluate(node.args[k], context, lag, *block.ptr(1));
      dispatch(node, view_, series_, rows_, *source_, context, block, out);
    }
  }

  const Data_set_view* view_;
  int series_;
  const Index<Vec<T>>& rows_;
  const Source* source_;
  const std::vector<Bytecode>& functions_;
  Value_stack<Vec<T>>& stack_;
};

}  // namespace math::column
