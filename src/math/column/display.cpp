// The display column entry: the double evaluator over a data-set view that plots, reports,
// split masks, row weights, computed variables and the influence analysis use. It routes like
// the search's entry, with two differences: it carries no nested-function programs, so a call
// is NaN, and the operators without a column form go to the display form of the lagged
// evaluator, whose statistics keep their own caches. Nothing here touches the search's caches.

#include "math/column/column_fetch.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/small_program.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <cstdint>

namespace math {

namespace {

class Display_entry {
 public:
  Display_entry(const Data_set_view* view, int series, const Index<Vec<double>>* rows, const View_rows* source,
                const Context* context, Value_stack<Vec<double>>* stack)
      : view_(view), series_(series), rows_(rows), source_(source), context_(context), stack_(stack) {}

  // The public entry: a short row list runs as one flat program (small_program.hpp), as in the
  // search's entry, so that the two give the same bits there too.
  void evaluate_rows(const Expression& node, Vec<double>* out) {
    if (!rows_->empty() && rows_->size() <= column::small_rows && source_->rows == rows_)
      return column::Small_evaluation<double, Display_entry>(*this).run(node, out);
    evaluate(node, *out);
  }

  void evaluate(const Expression& node, Vec<double>& out) const {
    const std::int32_t id = node.op.id;
    if (id == op::INPUT_VARIABLE) return variable(node.op.x_index, out);
    if (id == op::FUNCTION) return column::nan_broadcast(*rows_, out);
    if (!op::has_column_kernel(id))
      return node.evaluate_column_lagged_double_view(view_, series_, rows_, source_, context_, 0, stack_, &out);
    const std::int32_t arity = op::arity(id);
    const std::int32_t n = static_cast<std::int32_t>(node.args.size());
    if (n == arity) return exact(node, arity, out);
    // Surplus children fold from the left for one- and two-operand operators only: a leaf or
    // a three-operand operator has no fold that reads existing children and slots alone.
    if (n > arity && (arity == 1 || arity == 2)) return fold(node, out);
    column::nan_broadcast(*rows_, out);
  }

 private:
  void apply(const Expression& node, const Stack_slots<Vec<double>>& operands, Vec<double>& out) const {
    Expression::apply_column_op_double_set(node, view_, series_, *rows_, *source_, *context_, operands, out);
  }

  void exact(const Expression& node, std::int32_t n, Vec<double>& out) const {
    const Stack_slots<Vec<double>> block(*stack_, static_cast<std::uint64_t>(n));
    for (std::int32_t i = n - 1; i >= 0; --i) evaluate(node.args[i], block[i]);
    apply(node, block, out);
  }

  void fold(const Expression& node, Vec<double>& out) const {
    const Stack_slots<Vec<double>> block(*stack_, 2);
    evaluate(node.args[0], block[0]);
    evaluate(node.args[1], block[1]);
    apply(node, block, out);
    for (std::size_t k = 2; k < node.args.size(); ++k) {
      block[0].take(out);
      evaluate(node.args[k], block[1]);
      apply(node, block, out);
    }
  }

  // What the flat program asks of this entry; it fetches every variable.
  friend class column::Small_evaluation<double, Display_entry>;
  Value_stack<Vec<double>>& stack() const { return *stack_; }
  const std::vector<std::int32_t>& rows() const { return *rows_; }
  void evaluate(const Expression& node, Vec<double>* out) const { evaluate(node, *out); }
  bool has_variable(std::int32_t v) const {
    return source_->view != nullptr && v >= 0 && static_cast<std::size_t>(v) < source_->view->variables.size();
  }
  const double* stored_leaf(std::int32_t) const { return nullptr; }

  void variable(std::int32_t v, Vec<double>& out) const {
    const Data_set_view* view = source_->view;
    if (view == nullptr || source_->rows == nullptr || v < 0 || static_cast<std::size_t>(v) >= view->variables.size())
      return column::nan_broadcast(*rows_, out);
    Data_set_view::get_column_double(*view, source_->series, *source_->rows, v, &out);
  }

  const Data_set_view* view_;
  int series_;
  const Index<Vec<double>>* rows_;
  const View_rows* source_;
  const Context* context_;
  Value_stack<Vec<double>>* stack_;
};

}  // namespace

void Expression::evaluate_column_double_view(const Data_set_view* view, int series,
                                             const std::vector<std::int32_t>* rows, const View_rows* source,
                                             const Context* context, Value_stack<Vec<double>>* stack,
                                             Vec<double>* out) const {
  Display_entry(view, series, rows, source, context, stack).evaluate_rows(*this, out);
}

}  // namespace math
