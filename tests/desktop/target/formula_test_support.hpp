#pragma once
// Trees built by hand (the shared builders, variables by name) for the typesetter tests, a painter on an offscreen pixmap, and a cold
// layout cache for every test.

#include "desktop/target/formula_layout.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "support/expression_builders.hpp"

#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <string>

namespace formula_test {

using namespace plx_test;

// Variables a, b, c, x, y, z at indexes 1 to 6, as in a search context (0 is "<row>").
inline math::Context variableContext() {
  math::Context context;
  context.variable_names = {"<row>", "a", "b", "c", "x", "y", "z"};
  context.num_inputs = static_cast<std::int32_t>(context.variable_names.size());
  return context;
}

// The variable of that name in variableContext().
inline Expression var(const std::string& name) {
  const math::Context context = variableContext();
  for (std::size_t i = 0; i < context.variable_names.size(); ++i)
    if (context.variable_names[i] == name) return plx_test::var(static_cast<std::int32_t>(i));
  return plx_test::var(-1);
}

class FormulaFixture : public ::testing::Test {
 protected:
  void SetUp() override { FormulaLayoutCache::instance().reset(); }
  void TearDown() override { FormulaLayoutCache::instance().reset(); }

  QRectF measure(const Expression& e, double size = 24, const QRectF& rect = defaultRect(),
                 bool parenthesize = false) {
    return layoutExpression(painter, rect, false, e, context, size, "%.3g", parenthesize);
  }
  QRectF drawn(const Expression& e, double size = 24, const QRectF& rect = defaultRect(),
               bool parenthesize = false) {
    return layoutExpression(painter, rect, true, e, context, size, "%.3g", parenthesize);
  }
  // Whether a layout of `e` with or without parentheses was asked for at the default rectangle.
  bool laidOut(const Expression& e, double size, bool parenthesize) const {
    return FormulaLayoutCache::instance().contains(formulaLayoutKey(
        defaultRect().height(), size, parenthesize, e.to_string(context, "%.3g")));
  }

  static QRectF defaultRect() { return QRectF(20, 30, 600, 120); }

  math::Context context = variableContext();
  QPixmap device{800, 300};
  QPainter painter{&device};
};

}  // namespace formula_test
