/*
 * Exercises the model that holds an expression both as text and as a tree. setText() returns -1
 * for text that parses and another value when it does not; the text is kept either way, parsed
 * text in canonical form. The tree goes out through expressionChanged only when it differs from
 * the last one, so the tests count signals on a spy as well as reading text() and expression(). A
 * context gives names their indexes, so installing another one can change the tree while the text
 * stands.
 */
#include "desktop/target/expression_edit_model.hpp"

#include "expression_test_support.hpp"
#include "math/expr/op.hpp"
#include "support/expression_builders.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using expression_test::searchContext;
using plx_test::var;

math::Expression emitted(const QSignalSpy& spy, int i) {
  return spy.at(i).at(0).value<math::Expression>();
}

// NaN is unequal to itself, so the node is told by its parts rather than by ==.
bool isConstantNan(const math::Expression& e) {
  return e.op.id == math::op::CONSTANT && std::isnan(e.op.real) && e.args.empty();
}

class ModelTest : public ::testing::Test {
 protected:
  ExpressionEditModel model{searchContext()};
  // Declared after the model it watches, so it is built later, is destroyed first and counts
  // nothing from the model's construction.
  QSignalSpy spy{&model, &ExpressionEditModel::expressionChanged};
};

TEST(ExpressionEditModel, a_new_model_holds_nan) {
  ExpressionEditModel model;
  EXPECT_EQ(model.text(), "(nan)");
  EXPECT_TRUE(isConstantNan(model.expression()));
  QSignalSpy spy(&model, &ExpressionEditModel::expressionChanged);
  // Setting the text the model already holds succeeds without a signal, although NaN never equals
  // itself.
  EXPECT_EQ(model.setText("(nan)"), -1);
  EXPECT_EQ(spy.count(), 0);
}

// A text that does not parse whole stands for no tree: never the part that was read.
bool isNanNode(const math::Expression& e) {
  return e.op.id == math::op::CONSTANT && std::isnan(e.op.real) && e.args.empty();
}

TEST_F(ModelTest, a_dangling_operator_keeps_the_text_and_emits_no_tree_once) {
  // 2 is the index of the '+', which lacks its right operand.
  EXPECT_EQ(model.setText("x +"), 2);
  EXPECT_EQ(model.text(), "x +");
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(isNanNode(emitted(spy, 0)));
  EXPECT_TRUE(isNanNode(model.expression()));
  EXPECT_EQ(model.setText("x +"), 2);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(ModelTest, valid_text_is_stored_in_canonical_form) {
  EXPECT_EQ(model.setText("x+1"), -1);
  EXPECT_EQ(model.text(), "x + 1");
  ASSERT_EQ(spy.count(), 1);
  // Index 0 is "<row>" in searchContext(), so y is 1, x is 2 and z is 3.
  EXPECT_EQ(emitted(spy, 0), plx_test::add(var(2), plx_test::n(1)));

  // Blanks, redundant parentheses and the grouping of a sum print alike.
  for (const char* same : {"(x) + (1)", "x + 1   ", "x+1", "(x + 1)"}) {
    EXPECT_EQ(model.setText(same), -1) << same;
    EXPECT_EQ(model.text(), "x + 1") << same;
  }
  EXPECT_EQ(spy.count(), 1);

  // Both groupings print as one text, so the pair adds a single signal: the count goes from 1 to
  // 2.
  model.setText("x + (y + z)");
  const std::string flat = model.text();
  model.setText("(x + y) + z");
  EXPECT_EQ(model.text(), flat);
  EXPECT_EQ(spy.count(), 2);

  EXPECT_EQ(model.setText("x  "), -1);
  EXPECT_EQ(model.text(), "x");
  EXPECT_EQ(spy.count(), 3);
}

TEST_F(ModelTest, the_empty_text_is_stored_and_signals_nan) {
  EXPECT_NE(model.setText(""), -1);
  EXPECT_EQ(model.text(), "");
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(isConstantNan(emitted(spy, 0)));
}

TEST_F(ModelTest, constants_keep_fifteen_significant_digits) {
  // The sixteenth digit is a 6, so the fifteenth rounds up from 5 to 6.
  model.setText("x*0.1234567890123456789");
  EXPECT_EQ(model.text(), "x*0.123456789012346");
}

TEST_F(ModelTest, a_context_change_emits_only_when_the_text_means_another_tree) {
  model.setText("x + z");
  spy.clear();

  math::Context unused = searchContext();
  unused.num_functions = 2;  // nothing the text uses
  model.setContext(unused);
  EXPECT_EQ(spy.count(), 0);

  // z is gone: "x + z" no longer parses and stands for no tree; the text still names z.
  math::Context smaller = searchContext();
  smaller.variable_names = {"<row>", "y", "x"};
  smaller.num_inputs = 3;
  model.setContext(smaller);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(isNanNode(emitted(spy, 0)));
  EXPECT_EQ(model.text(), "x + z");

  // Renamed: the same text now reads other variables.
  math::Context renamed = searchContext();
  // x moves from index 2 to 1 and z from 3 to 2, so the unchanged text yields a new tree.
  renamed.variable_names = {"<row>", "x", "z", "y"};
  model.setContext(renamed);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(emitted(spy, 1), plx_test::add(var(1), var(2)));
}

TEST_F(ModelTest, the_installed_context_allows_any_history_offset) {
  const std::int32_t unlimited = std::numeric_limits<std::int32_t>::max();
  math::Context context = searchContext();
  // The largest raw index is 5, so the model raises num_raw_variables to 6, which covers 0 to 5;
  // the 9 set further down is enough and stays. The offset limit of 3 is replaced.
  context.allowed_raw_vars = {0, 1, 5, 2};
  context.max_history_offset = 3;
  model.setContext(context);
  EXPECT_EQ(model.context().max_history_offset, unlimited);
  EXPECT_EQ(model.context().num_raw_variables, 6);

  context.num_raw_variables = 9;
  model.setContext(context);
  EXPECT_EQ(model.context().num_raw_variables, 9);
}

TEST_F(ModelTest, set_expression_prints_the_normalised_tree_or_nan) {
  model.setExpression(plx_test::add(plx_test::add(var(2), var(3)), var(1)), searchContext());
  EXPECT_EQ(model.text(), "x + z + y");

  // A delay of 0 is the variable itself.
  math::Context context = plx_test::context_of({"<row>", "y", "x", "z"});
  model.setExpression(plx_test::var_history(math::op::DELAYED_VARIABLE, 2, 0), context);
  EXPECT_EQ(model.text(), "x");

  math::Context three = searchContext();
  // Inputs are 0 to 2 here, so index 3 names nothing and the tree cannot be printed.
  three.num_inputs = 3;
  model.setExpression(var(3), three);
  EXPECT_EQ(model.text(), "(nan)");
  model.setExpression(plx_test::c(2.5), three);
  EXPECT_EQ(model.text(), "2.5");
}

TEST(ExpressionEditModel, constructors_install_context_and_text) {
  const ExpressionEditModel fromText("x+y", searchContext());
  EXPECT_EQ(fromText.text(), "x + y");
  EXPECT_EQ(fromText.context().variable_names, searchContext().variable_names);
  const ExpressionEditModel fromContext(searchContext());
  EXPECT_EQ(fromContext.text(), "(nan)");
  const ExpressionEditModel fromExpression(plx_test::mul(var(1), var(3)), searchContext());
  EXPECT_EQ(fromExpression.text(), "y*z");
}

}  // namespace
