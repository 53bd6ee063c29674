/*
 * Keeps an expression as text plus the context that gives it meaning, and parses the tree anew on
 * each request. Setting an expression goes through setContext, normalize and setText, so the
 * context has to be in place before the text is parsed. A signal goes out when the stored text
 * changes, or when a new context gives the same text another tree.
 */
#include "desktop/target/expression_edit_model.hpp"

#include "math/expr/op_catalog.hpp"
#include "math/parse/parse.hpp"

#include <cmath>
#include <limits>

namespace {

const std::string nanText = "(nan)";
constexpr const char* canonicalFormat = "%.15g";

}  // namespace

ExpressionEditModel::ExpressionEditModel(QObject* parent) : QObject(parent) { setText(nanText); }

ExpressionEditModel::ExpressionEditModel(const math::Context& context, QObject* parent)
    : QObject(parent) {
  setContext(context);
  setText(nanText);
}

ExpressionEditModel::ExpressionEditModel(const std::string& text, const math::Context& context,
                                         QObject* parent)
    : QObject(parent) {
  setContext(context);
  setText(text);
}

ExpressionEditModel::ExpressionEditModel(const math::Expression& expression,
                                         const math::Context& context, QObject* parent)
    : QObject(parent) {
  setExpression(expression, context);
}

bool ExpressionEditModel::isEmpty() const { return text_ == nanText; }

bool ExpressionEditModel::isEmptyExpression(const math::Expression& expression) {
  // NaN is unequal to itself, so a comparison with == could not find it.
  return expression.op.id == math::op::CONSTANT && expression.args.empty() && std::isnan(expression.op.real);
}

void ExpressionEditModel::normalize(math::Expression& expression, const math::Context& context) {
  expression.simplify_history_ops(context);
  expression.flatten();
}

long ExpressionEditModel::setText(const std::string& text) {
  math::Expression expression;
  const long code = static_cast<long>(math::parse_expression(text, context_, expression));
  std::string candidate;
  if (code == -1) {
    normalize(expression, context_);
    candidate = expression.to_string(context_, canonicalFormat);
  } else {
    candidate = text;
  }
  if (candidate != text_) {
    text_ = std::move(candidate);
    emit expressionChanged(expression);
  }
  return code;
}

void ExpressionEditModel::setContext(const math::Context& context) {
  // Both trees are needed before context_ is overwritten below, since the first one reads the text
  // under the old context.
  const bool sameTree = math::Expression::from_string(text_, context_) ==
                        math::Expression::from_string(text_, context);
  context_ = context;
  // The text may name history offsets of any length; what the search later allows is its own
  // business, not the editor's.
  const std::int32_t raw = context_.num_raw_variables != 0 ? context_.num_raw_variables
                                                           : context_.raw_variable_count();
  constexpr std::int32_t unlimited = std::numeric_limits<std::int32_t>::max();
  context_.set_history_limits(unlimited, unlimited, raw);
  if (sameTree) return;
  emit expressionChanged(expression());
}

void ExpressionEditModel::setExpression(math::Expression expression,
                                        const math::Context& context) {
  // Can emit once for the old text under the new context, before setText emits for the new
  // expression.
  setContext(context);
  normalize(expression, context_);
  // With 3 inputs a highest index of 2 passes, while 3 gives "(nan)".
  if (expression.max_variable_index() < context_.num_inputs)
    setText(expression.to_string(context_, canonicalFormat));
  else
    setText(nanText);
}

math::Expression ExpressionEditModel::expression() const {
  math::Expression expression;
  math::parse_expression(text_, context_, expression);
  normalize(expression, context_);
  return expression;
}
