#pragma once
// An expression held as text together with the context that gives the text its meaning.
//
// The tree is never stored: it is parsed from the text whenever it is asked for. Text that
// parses completely is kept in one canonical form (the print of its normalised tree), so that
// equal expressions have equal text and a change of text is a change of expression. Text that
// does not parse is kept byte for byte, so that nothing the user typed is lost.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <string>

Q_DECLARE_METATYPE(math::Expression)

class ExpressionEditModel : public QObject {
  Q_OBJECT

 public:
  explicit ExpressionEditModel(QObject* parent = nullptr);
  explicit ExpressionEditModel(const math::Context& context, QObject* parent = nullptr);
  ExpressionEditModel(const std::string& text, const math::Context& context,
                      QObject* parent = nullptr);
  ExpressionEditModel(const math::Expression& expression, const math::Context& context,
                      QObject* parent = nullptr);

  // Stores the canonical text when `text` parses completely (trailing blanks allowed), the text
  // itself otherwise, and emits expressionChanged when the stored text changed. Returns -1 for
  // a complete parse, else the byte offset at which parsing stopped.
  long setText(const std::string& text);
  // Installs the context with unlimited history offsets; emits only when the stored text now
  // stands for another tree. The text itself is never rewritten here.
  void setContext(const math::Context& context);
  // Installs the context and shows the normalised expression; "(nan)" when the expression
  // reads a variable the context has no input for.
  void setExpression(math::Expression expression, const math::Context& context);

  // The normalised tree of the stored text: a constant NaN when it does not parse whole.
  math::Expression expression() const;
  const std::string& text() const { return text_; }
  const math::Context& context() const { return context_; }

  // Whether it holds no expression at all: the text "(nan)", which the view shows empty.
  bool isEmpty() const;
  // Whether `expression` is that no-expression: a lone NaN constant (an empty editor, no model
  // chosen, no relation set).
  static bool isEmptyExpression(const math::Expression& expression);

  // Trivial history operators removed, then nested sums and products made n-ary.
  static void normalize(math::Expression& expression, const math::Context& context);

 signals:
  void expressionChanged(math::Expression expression);

 private:
  math::Context context_;
  std::string text_;
};
