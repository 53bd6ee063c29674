// The column entry: routes each node of a tree to the variable fetch, the nested-function
// program, the lagged evaluator or the operator dispatch, evaluating children into blocks of
// the thread's value stack. One template over the element type and the data source gives the
// four instances.
//
// Everything one evaluation shares (the sources, the context, the stack, and what the fetch
// can decide once about the row list) travels in one record, so the recursion passes a node
// and an output only.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <algorithm>
#include <cstdint>

namespace math {

namespace {

void apply(const Expression& node, const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
           const View_rows& source, const Context& context, const Stack_slots<Vec<double>>& operands,
           Vec<double>& out) {
  Expression::apply_column_op_double_set(node, view, series, rows, source, context, operands, out);
}
void apply(const Expression& node, const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
           const View_rows& source, const Context& context, const Stack_slots<Vec<float>>& operands,
           Vec<float>& out) {
  Expression::apply_column_op_float_set(node, view, series, rows, source, context, operands, out);
}
void apply(const Expression& node, const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
           const Column_rows& source, const Context& context, const Stack_slots<Vec<double>>& operands,
           Vec<double>& out) {
  Expression::apply_column_op_double_columns(node, view, series, rows, source, context, operands, out);
}
void apply(const Expression& node, const Data_set_view* view, int series, const std::vector<std::int32_t>& rows,
           const Column_rows& source, const Context& context, const Stack_slots<Vec<float>>& operands,
           Vec<float>& out) {
  Expression::apply_column_op_float_columns(node, view, series, rows, source, context, operands, out);
}

// Rows per block of a long evaluation: a float block is 4 KiB, a double block 8 KiB.
constexpr std::size_t block_rows = 1024;

// Set while a thread evaluates in blocks: an evaluation nested in it (a nested-function
// argument, a lagged subtree) sees one block's rows and must not split them again, nor reuse
// the block scratch below.
thread_local bool blocks_active = false;

struct Block_guard {
  Block_guard() { blocks_active = true; }
  ~Block_guard() { blocks_active = false; }
  Block_guard(const Block_guard&) = delete;
  Block_guard& operator=(const Block_guard&) = delete;
};

std::vector<std::int32_t>& block_rows_scratch() {
  thread_local std::vector<std::int32_t> rows;
  return rows;
}

template <class T>
Vec<T>& block_value_scratch() {
  thread_local Vec<T> value;
  return value;
}

template <class T, class Source>
class Column_entry {
 public:
  Column_entry(const Data_set_view* view, int series, const Index<Vec<T>>* rows, const Source* source,
               const Context* context, const std::vector<Bytecode>& functions, Value_stack<Vec<T>>* stack)
      : view_(view), series_(series), rows_(rows), source_(source), context_(context), functions_(functions),
        stack_(stack) {}

  // The public entry. A long row list is evaluated in blocks of rows, so that every column a
  // node reads or writes stays in the first-level cache: each operator is still chosen once per
  // node and block and runs one loop over the block. Every operator of the column path is
  // computed row by row, so the blocks give exactly the values of one pass; a value the same in
  // every row (a broadcast) is so in every block, and becomes the broadcast over all rows.
  void evaluate_rows(const Expression& node, Vec<T>* out) {
    if (rows_->size() <= block_rows || source_->rows != rows_ || blocks_active) return evaluate(node, out);
    const Block_guard guard;
    const std::vector<std::int32_t>& all = *rows_;
    const std::size_t n = all.size();
    std::vector<std::int32_t>& block = block_rows_scratch();
    Vec<T>& part = block_value_scratch<T>();
    Source block_source = *source_;
    block_source.rows = &block;
    rows_ = &block;
    source_ = &block_source;
    planned_ = false;
    bool stored = false;
    for (std::size_t start = 0; start < n; start += block_rows) {
      const std::size_t m = std::min(block_rows, n - start);
      block.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                   all.begin() + static_cast<std::ptrdiff_t>(start + m));
      planned_ = false;
      evaluate(node, &part);
      if (part.count != 0) {
        // Row-independent: one number for every row.
        column::broadcast_into(*out, static_cast<std::int64_t>(n), part.value);
        return;
      }
      if (!stored) {
        column::make_stored(*out, n);
        stored = true;
      }
      std::copy(part.data.begin(), part.data.end(), out->data.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }

  void evaluate(const Expression& node, Vec<T>* out) {
    const std::int32_t id = node.op.id;
    if (id == op::INPUT_VARIABLE) return variable(node.op.x_index, *out);
    if (id == op::FUNCTION) {
      // Nested-function programs over columns are not built yet: every call is NaN.
      return column::nan_broadcast(*rows_, *out);
    }
    if (!op::has_column_kernel(id)) {
      // Unknown ids and operators without a column form belong to the lagged evaluator, which
      // is not built yet: NaN, whatever the children.
      return column::nan_broadcast(*rows_, *out);
    }
    const std::int32_t arity = op::arity(id);
    const std::int32_t n = static_cast<std::int32_t>(node.args.size());
    if (n == arity) return exact(node, arity, *out);
    // More children than operands folds from the left for one- and two-operand operators; a
    // leaf or a three-operand operator with extra children has no defined fold, so NaN.
    if (n > arity && (arity == 1 || arity == 2)) return fold(node, *out);
    column::nan_broadcast(*rows_, *out);
  }

 private:
  void exact(const Expression& node, std::int32_t n, Vec<T>& out) {
    const Stack_slots<Vec<T>> block(*stack_, static_cast<std::uint64_t>(n));
    for (std::int32_t i = n - 1; i >= 0; --i) evaluate(node.args[i], block.ptr(i));
    apply(node, view_, series_, *rows_, *source_, *context_, block, out);
  }

  void fold(const Expression& node, Vec<T>& out) {
    const Stack_slots<Vec<T>> block(*stack_, 2);
    evaluate(node.args[0], block.ptr(0));
    evaluate(node.args[1], block.ptr(1));
    apply(node, view_, series_, *rows_, *source_, *context_, block, out);
    for (std::size_t k = 2; k < node.args.size(); ++k) {
      block.ptr(0)->take(out);
      evaluate(node.args[k], block.ptr(1));
      apply(node, view_, series_, *rows_, *source_, *context_, block, out);
    }
  }

  void variable(std::int32_t v, Vec<T>& out) {
    if constexpr (std::is_same_v<Source, View_rows>) {
      const Data_set_view* view = source_->view;
      if (view == nullptr || source_->rows == nullptr || v < 0 ||
          static_cast<std::size_t>(v) >= view->variables.size())
        return column::nan_broadcast(*rows_, out);
      const std::vector<std::int32_t>& rows = *source_->rows;
      if (!planned_) {
        plan_ = column::plan_rows(*view, source_->series, rows.data(), rows.size());
        planned_ = true;
      }
      column::fetch_view_column(*view, source_->series, rows.data(), rows.size(), v, plan_, out);
    } else {
      if (source_->columns == nullptr || source_->rows == nullptr || v < 0 ||
          static_cast<std::size_t>(v) >= source_->columns->x.size())
        return column::nan_broadcast(*rows_, out);
      column::fetch_series_column(*source_->columns, *source_->rows, v, out);
    }
  }

  const Data_set_view* view_;
  int series_;
  const Index<Vec<T>>* rows_;
  const Source* source_;
  const Context* context_;
  const std::vector<Bytecode>& functions_;
  Value_stack<Vec<T>>* stack_;
  // Worked out at the first variable of the evaluation, then shared by every leaf.
  column::Row_plan plan_;
  bool planned_ = false;
};

}  // namespace

void Expression::evaluate_column_double_set(const Expression& node, const Data_set_view* view, int series,
                                            const std::vector<std::int32_t>* rows, const View_rows* source,
                                            const Context* context, const std::vector<Bytecode>& functions,
                                            Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Column_entry<double, View_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

void Expression::evaluate_column_float_set(const Expression& node, const Data_set_view* view, int series,
                                           const std::vector<std::int32_t>* rows, const View_rows* source,
                                           const Context* context, const std::vector<Bytecode>& functions,
                                           Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Column_entry<float, View_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

void Expression::evaluate_column_double_columns(const Expression& node, const Data_set_view* view, int series,
                                                const std::vector<std::int32_t>* rows, const Column_rows* source,
                                                const Context* context, const std::vector<Bytecode>& functions,
                                                Value_stack<Vec<double>>* stack, Vec<double>* out) {
  Column_entry<double, Column_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

void Expression::evaluate_column_float_columns(const Expression& node, const Data_set_view* view, int series,
                                               const std::vector<std::int32_t>* rows, const Column_rows* source,
                                               const Context* context, const std::vector<Bytecode>& functions,
                                               Value_stack<Vec<float>>* stack, Vec<float>* out) {
  Column_entry<float, Column_rows>(view, series, rows, source, context, functions, stack).evaluate_rows(node, out);
}

}  // namespace math
