#pragma once
// The walk of an expression tree at one data row, written once for every evaluator instance.
//
// An instance fixes three choices and nothing else:
//   - the row source: where an Input Variable that the entry meets takes its value, and the
//     node operation that applies an element-wise operator to its operand slots;
//   - the function source: what a nested-function call (op 21) is worth at the entry and in
//     the deep walker;
//   - the statistics set: what serves the expression queries and whole-view statistics
//     (ops 56 to 69) in the deep walker.
// The entry evaluates element-wise operators on the value stack without recursion into the
// walker. Every operator without a column form goes to the deep walker, which carries a history
// depth d (an Input Variable reached at depth d is read at row *row - d) and reads variables
// from the data view whatever the row source.
//
// An instance is a type with these members (T is its value type):
//   using value_type = T; using Source = ...; using Functions = ...;
//   static T entry_variable(const Data_set_view&, const Source*, std::int32_t x_index);
//   static void node_op(const Expression&, const Data_set_view&, std::int32_t series,
//                       const std::int32_t* row, const Source*, const Context&,
//                       const Stack_slots<T>&, T* out);
//   static void entry_call(<entry arguments>);          // op 21 at the entry
//   static void deep_call(<walker arguments>);          // op 21 in the walker
//   static void statistic(<walker arguments>);          // ops 56 to 69 in the walker
// where <entry arguments> are (node, view, series, row, source, context, functions, stack, out)
// and <walker arguments> the same with the depth before the stack.

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/nesting_limit.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/history_reach.hpp"
#include "math/row/history_row.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/value_stack.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace math {

// How deeply the tree walks of this thread are nested right now, over every instance and every
// way back in (a nested program's arguments, a statistic's rows). One counter per thread, so a
// walk cannot escape the limit by re-entering through another evaluator.
inline thread_local int row_walk_nesting = 0;

// Holds one level of walk nesting for its scope; false beyond math::max_nesting_depth, where
// the walkers give NaN without looking further.
class Row_walk_level {
 public:
  Row_walk_level() : ok_(++row_walk_nesting <= max_nesting_depth) {}
  ~Row_walk_level() { --row_walk_nesting; }
  Row_walk_level(const Row_walk_level&) = delete;
  Row_walk_level& operator=(const Row_walk_level&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  bool ok_;
};

template <class Instance>
class Tree_walk {
 public:
  using T = typename Instance::value_type;
  using Source = typename Instance::Source;
  using Functions = typename Instance::Functions;

  static void entry(const Expression& n, const Data_set_view* view, std::int32_t series,
                    const std::int32_t* row, const Source* source, const Context* context,
                    const Functions* functions, Value_stack<T>& stack, T* out) {
    const Row_walk_level level;
    if (!level) {
      *out = quiet_nan<T>;
      return;
    }
    const std::int32_t id = n.op.id;
    if (id == op::INPUT_VARIABLE) {
      *out = Instance::entry_variable(*view, source, n.op.x_index);
      return;
    }
    if (id == op::FUNCTION) {
      Instance::entry_call(n, view, series, row, source, context, functions, stack, out);
      return;
    }
    if (!op::has_column_kernel(id)) {
      walk(n, view, series, row, source, context, functions, 0, stack, out);
      return;
    }
    apply(n, *view, series, row, source, *context, stack, out, [&](const Expression& child, T* value) {
      entry(child, view, series, row, source, context, functions, stack, value);
    });
  }

  static void walk(const Expression& n, const Data_set_view* view, std::int32_t series,
                   const std::int32_t* row, const Source* source, const Context* context,
                   const Functions* functions, std::int32_t depth, Value_stack<T>& stack, T* out) {
    const Row_walk_level level;
    if (!level) {
      *out = quiet_nan<T>;
      return;
    }
    const std::int32_t id = n.op.id;
    if (op::is_expression_history(id)) {
      expression_history(n, view, series, row, source, context, functions, depth, stack, out);
    } else if (op::is_variable_history(id)) {
      variable_history(n, view, series, row, source, context, functions, depth, stack, out);
    } else if (id == op::INPUT_VARIABLE) {
      const std::int64_t at = std::int64_t{*row} - depth;
      if (at < std::numeric_limits<std::int32_t>::min() || at > std::numeric_limits<std::int32_t>::max()) {
        *out = quiet_nan<T>;
        return;
      }
      double value;
      view->get_value(series, static_cast<std::int32_t>(at), n.op.x_index, &value);
      *out = static_cast<T>(value);
    } else if (id == op::FUNCTION) {
      Instance::deep_call(n, view, series, row, source, context, functions, depth, stack, out);
    } else if (op::is_statistic(id)) {
      Instance::statistic(n, view, series, row, source, context, functions, depth, stack, out);
    } else if (!op::has_column_kernel(id)) {
      *out = quiet_nan<T>;
    } else {
      apply(n, *view, series, row, source, *context, stack, out, [&](const Expression& child, T* value) {
        walk(child, view, series, row, source, context, functions, depth, stack, value);
      });
    }
  }

 private:
  // An element-wise node whose arguments `child` evaluates: as many as the arity fill one
  // block, the last first; more than the arity fold from the left through 2 slots. Only unary
  // and binary operators fold: a leaf or a three-operand node with extra arguments has no slot
  // for them and gives NaN without evaluating any.
  template <class Child>
  static void apply(const Expression& n, const Data_set_view& view, std::int32_t series,
                    const std::int32_t* row, const Source* source, const Context& context,
                    Value_stack<T>& stack, T* out, Child&& child) {
    const std::size_t a = static_cast<std::size_t>(op::arity(n.op.id));
    const std::size_t k = n.args.size();
    if (k < a || (k > a && a != 1 && a != 2)) {
      *out = quiet_nan<T>;
      return;
    }
    if (k == a) {
      const Stack_slots<T> slots(stack, a);
      for (std::size_t i = a; i-- > 0;) child(n.args[i], slots.ptr(i));
      Instance::node_op(n, view, series, row, source, context, slots, out);
      return;
    }
    const Stack_slots<T> slots(stack, 2);
    child(n.args[0], slots.ptr(0));
    child(n.args[1], slots.ptr(1));
    Instance::node_op(n, view, series, row, source, context, slots, out);
    for (std::size_t i = 2; i < k; ++i) {
      slots[0] = *out;
      child(n.args[i], slots.ptr(1));
      Instance::node_op(n, view, series, row, source, context, slots, out);
    }
  }

  // Ops 47, 48, 75, 76, 77 over argument 0 at depths d, d + 1, ...: the delay as stored (a
  // negative one reads later rows), the windows |integer|, neither bounded by the context. A
  // depth outside int32 reads nothing and gives NaN; so does a window of -2^31, which has no
  // magnitude in the field.
  static void expression_history(const Expression& n, const Data_set_view* view, std::int32_t series,
                                 const std::int32_t* row, const Source* source, const Context* context,
                                 const Functions* functions, std::int32_t depth, Value_stack<T>& stack,
                                 T* out) {
    if (n.args.empty()) {
      *out = quiet_nan<T>;
      return;
    }
    const Expression& e = n.args[0];
    const auto at = [&](std::int64_t k) {
      std::int32_t shifted;
      T value = quiet_nan<T>;
      if (shifted_depth(depth, k, &shifted))
        walk(e, view, series, row, source, context, functions, shifted, stack, &value);
      return value;
    };
    const std::int32_t stored = n.op.integer;
    if (n.op.id == op::DELAY) {
      *out = at(stored);
      return;
    }
    if (stored == std::numeric_limits<std::int32_t>::min()) {
      *out = quiet_nan<T>;
      return;
    }
    const std::int64_t length = stored < 0 ? -std::int64_t{stored} : std::int64_t{stored};
    // Positions whose every read lies before the series' first row all hold one value: it is
    // walked once, so a window costs the rows it can reach, not its stored length.
    const Window_split split = split_window(length, depth, e, view, *row);
    window::Tail<T> tail;
    tail.head = split.head;
    tail.repeats = split.repeats;
    if (tail.repeats > 0) tail.value = at(tail.head);
    switch (n.op.id) {
      case op::SMA: *out = window::mean<T>(length, at, tail); break;
      case op::WMA: *out = window::weighted_mean<T>(length, at, tail); break;
      case op::MMA:
        *out = window::modified_mean<T>(length, std::exp(mma_log_weight / static_cast<double>(length)), at, tail);
        break;
      default: *out = window::median<T>(length, at, tail); break;
    }
  }

  // Ops 45, 46, 72, 73, 74 below a deep operator: the raw variable is the Input Variable at
  // misc_index's position in allowed_raw_vars, read through the expression forms, windows as
  // stored.
  static void variable_history(const Expression& n, const Data_set_view* view, std::int32_t series,
                               const std::int32_t* row, const Source* source, const Context* context,
                               const Functions* functions, std::int32_t depth, Value_stack<T>& stack,
                               T* out) {
    // An instance may compute some of these forms by a rule of its own (the float walker's sma
    // of a raw variable); it answers whether it did.
    if constexpr (requires { Instance::own_variable_history(n, *view, series, row, *context, depth, out); }) {
      if (Instance::own_variable_history(n, *view, series, row, *context, depth, out)) return;
    }
    const std::int32_t v = n.op.misc_index;
    const std::int32_t position = context->raw_variable_position(v);
    if (position < 0 || raw_variable_modulus(*context) <= 0 || v < 0 ||
        static_cast<std::size_t>(v) >= view->variables.size() || !context->is_allowed_raw_variable(v) ||
        context->max_history_offset <= 0) {
      *out = quiet_nan<T>;
      return;
    }
    if (n.op.id == op::DELAYED_VARIABLE) {
      Op variable(op::INPUT_VARIABLE);
      variable.x_index = position;
      std::int32_t shifted;
      if (!shifted_depth(depth, n.op.integer, &shifted)) {
        *out = quiet_nan<T>;
        return;
      }
      walk(Expression(variable), view, series, row, source, context, functions, shifted, stack, out);
      return;
    }
    const Expression form = Expression::expand_variable_history_op(n, *context);
    walk(form, view, series, row, source, context, functions, depth, stack, out);
  }
};

// The function source of instances without nested-function bodies: a call is NaN wherever it
// stands, whatever its index.
template <class T, class Source, class Functions>
struct No_function_bodies {
  static void entry_call(const Expression&, const Data_set_view*, std::int32_t, const std::int32_t*,
                         const Source*, const Context*, const Functions*, Value_stack<T>&, T* out) {
    *out = quiet_nan<T>;
  }
  static void deep_call(const Expression&, const Data_set_view*, std::int32_t, const std::int32_t*,
                        const Source*, const Context*, const Functions*, std::int32_t, Value_stack<T>&,
                        T* out) {
    *out = quiet_nan<T>;
  }
};

}  // namespace math
