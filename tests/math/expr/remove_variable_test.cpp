/*
 * Checks math::remove_variable, which takes a named variable out of an expression, returns the
 * reduced tree and appends warnings to a caller's string. A lost operand travels upwards as a NaN
 * constant, the mark, until an operator can drop it or the root is reached. Most checks are rows
 * of tree, expected result and exact warning text, run through expect_removals against one shared
 * context. The last test sweeps the operator ids and applies the rule of the class in which each
 * id is listed.
 */
#include "math/expr/remove_variable.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace remove_variable_test {

using namespace plx_test;

const double nan_value = std::numeric_limits<double>::quiet_NaN();
// x is removed; a, b, y, z stay.
const Expression x = var(0), a = var(1), b = var(2), y = var(3), z = var(4);
// Expected results are compared with this through EXPECT_EQ, so Expression equality has to hold
// between two NaN constants, unlike plain double comparison.
const Expression mark;  // the removal mark: a Constant NaN without arguments

// The order of the names must match the indices of the constants above: "x" is input 0, "a" input
// 1, up to "z" as input 4.
const math::Context& names() {
  static const math::Context ctx = context_of({"x", "a", "b", "y", "z"});
  return ctx;
}

// The two trailing spaces belong to the expected text; several warnings are then compared as a
// plain concatenation.
std::string message(const char* long_name) {
  return std::string(long_name) + " is not well-defined when a variable is removed.  ";
}

struct Removal {
  Expression tree;
  Expression result;
  std::string warnings;
};

void expect_removals(const std::vector<Removal>& cases, const std::string& name = "x") {
  for (const auto& tc : cases) {
    std::string warnings;
    const Expression result = math::remove_variable(tc.tree, names(), name, warnings);
    EXPECT_EQ(result, tc.result) << "removing " << name << " from" << tc.tree.dump_text();
    EXPECT_EQ(warnings, tc.warnings) << tc.tree.dump_text();
  }
}

TEST(RemoveVariable, OperatorsAbsorbTheRemovedArgument) {
  // In the first row 3*x shrinks to 3 and sin(x) becomes the mark; the inner sum drops the mark,
  // which leaves y = 3 + z. A removed variable that is itself the root stays as it is, as the rows
  // for x and its delayed form show.
  expect_removals({
      {eq(y, add(add(mul(c(3), x), unary(op::SIN, x)), z)), eq(y, add(c(3), z)), ""},
      {div(x, c(2)), c(2), ""},
      {div(c(2), x), c(2), ""},
      {sub(a, x), a, ""},
      {sub(x, a), neg(a), ""},
      {eq(y, x), eq(y, c(0)), ""},
      {eq(x, y), eq(y, c(0)), ""},
      {node(op::OR, {node(op::GREATER, {x, c(0)}), y}), y, message("Greater-Than")},
      {pow(x, c(2)), mark, message("Power")},
      {node(op::IF, {x, a, b}), mark, message("If-Then-Else")},
      {x, x, ""},
      {var_history(op::DELAYED_VARIABLE, 0, 2), var_history(op::DELAYED_VARIABLE, 0, 2), ""},
      {unary(op::SIN, x), mark, ""},
      {add(y, c(nan_value)), y, ""},
      {call(1, {x, y}), call(1, {y}), ""},
      {call(1, {x}), mark, ""},
      {add({x, a, b}), add(a, b), ""},
      {add({x, a, unary(op::SIN, x)}), a, ""},
      {add(y, var_history(op::SMA_VARIABLE, 0, 3)), y, ""},
      {mul(y, history(op::DELAY, x, 2)), y, ""},
      {sub(add(x, x), a), neg(a), ""},
      // messages in walk order, children before parents, first argument first
      {add(pow(x, c(2)), node(op::IF, {a, x, b})), mark, message("Power") + message("If-Then-Else")},
      {unary(op::EXP, node(op::MOD, {a, x})), mark, message("Modulo")},
      {add(a, b), add(a, b), ""},
  });
}

TEST(RemoveVariable, UnknownNamesStillDropRemovalMarks) {
  // A NaN constant already in the tree is dropped although no variable matches the name, while x
  // stays.
  expect_removals({{add(y, c(nan_value)), y, ""}, {add(x, y), add(x, y), ""}}, "nowhere");
}

TEST(RemoveVariable, WarningsAreAppendedAndTheCallersTreeIsKept) {
  const Expression tree = add(pow(x, c(2)), y);
  std::string warnings = "earlier. ";
  const Expression result = math::remove_variable(tree, names(), "x", warnings);
  EXPECT_EQ(result, y);
  EXPECT_EQ(warnings, "earlier. " + message("Power"));
  EXPECT_EQ(tree, add(pow(x, c(2)), y));
}

// Every operator id by the class of its rule.
TEST(RemoveVariable, RuleOfEveryOperator) {
  const std::set<int> remaining = {3, 5, 6, 27, 28, 34, 40, 41};
  const std::set<int> reported = {11, 15, 19, 20, 29, 35, 36, 37, 38, 39, 52, 54, 55, 59, 60};
  const std::set<int> unary_ops = {7,  8,  9,  10, 12, 13, 14, 18, 22, 23, 24, 25, 26, 30, 31, 32,
                                   33, 42, 43, 44, 47, 48, 49, 50, 51, 53, 56, 57, 58, 61, 62, 63,
                                   64, 65, 66, 68, 70, 71, 75, 76, 77, 78, 79, 80, 81, 82};
  const std::set<int> leaves = {0, 1, 2, 17, 21, 45, 46, 67, 69, 72, 73, 74};
  for (int raw = 0; raw < op::num_ops; ++raw) {
    const auto id = static_cast<op::OP_ID>(raw);
    // The sum must be 1, so a newly added operator fails here with 0 until it is put in a class,
    // and an id listed twice fails with 2.
    const int classes = int(remaining.count(raw)) + int(reported.count(raw)) +
                        int(unary_ops.count(raw)) + int(leaves.count(raw)) +
                        int(raw == op::SUBTRACT) + int(raw == op::EQUATION_EQUAL);
    ASSERT_EQ(classes, 1) << "id " << raw;
    if (leaves.count(raw)) {
      Op record(id);
      record.misc_index = 1;  // history forms read raw variable 1, a
      const Expression leaf(record);
      expect_removals({{leaf, leaf, ""}});
      continue;
    }
    ASSERT_GE(op::arity(id), 1) << "id " << raw;
    if (unary_ops.count(raw)) {
      EXPECT_EQ(op::arity(id), 1) << "id " << raw;
      expect_removals({{unary(id, x), mark, ""}, {unary(id, a), unary(id, a), ""}});
      continue;
    }
    // x first, then the remaining arguments a, b; and x last.
    std::vector<Expression> first = {x, a}, last = {a};
    // With three arguments the lists become {x, a, b}, {a, b, x} and {a, b}; kept is what is left
    // once x is gone.
    std::vector<Expression> kept = {a};
    if (op::arity(id) == 3) {
      first.push_back(b);
      last.push_back(b);
      kept.push_back(b);
    }
    last.push_back(x);
    if (remaining.count(raw)) {
      expect_removals({{node(id, first), a, ""}, {node(id, last), a, ""}});
    } else if (raw == op::SUBTRACT) {
      expect_removals({{node(id, first), neg(a), ""}, {node(id, last), a, ""}});
    } else if (raw == op::EQUATION_EQUAL) {
      expect_removals({{node(id, first), eq(a, c(0)), ""}, {node(id, last), eq(a, c(0)), ""}});
    } else {
      const std::string text = message(op::long_name(id));
      // The row with kept has one argument fewer than the arity, yet stays unchanged and silent:
      // the warning comes from losing an argument, not from being short of one.
      expect_removals({{node(id, first), mark, text}, {node(id, last), mark, text},
                       {node(id, kept), node(id, kept), ""}});
    }
  }
}

}  // namespace remove_variable_test
