#include "math/expr/bytecode.hpp"
#include "math/expr/nesting_limit.hpp"
#include "row_eval_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace plx_test;
using math::Bytecode;
using math::Expression;
namespace op = math::op;

// A calling context with n nested functions, each with a copy of `nested` as its context.
math::Context calling_context(std::int32_t n, const math::Context& nested = math::Context()) {
  math::Context c;
  c.num_functions = n;
  c.function_context.assign(static_cast<std::size_t>(n), nested);
  return c;
}

Expression inlined(Expression e, const std::vector<Bytecode>& programs, const math::Context& context) {
  e.inline_function_calls(programs, context);
  return e;
}

TEST(Substitution, ReplacesInputVariablesOnceAndLeavesTheRest) {
  Expression e = node(op::ADD, {var(0), node(op::SIN, {var(1)}), var(2), var(-1), history(op::SMA_VARIABLE, 3, 0)});
  e.substitute_variables({var(1), node(op::MULTIPLY, {num(2), var(0)})});
  // x0 -> x1 and x1 -> 2 * x0, but the inserted x1 and x0 are not substituted again; x2 and
  // x-1 have no replacement; the variable history form names a raw variable, not an input.
  EXPECT_EQ(e, node(op::ADD, {var(1), node(op::SIN, {node(op::MULTIPLY, {num(2), var(0)})}), var(2), var(-1),
                              history(op::SMA_VARIABLE, 3, 0)}));
}

TEST(Inlining, ACallBecomesTheBodyOverItsArguments) {
  const std::vector<Bytecode> programs{Bytecode(node(op::SUBTRACT, {var(0), var(1)}))};
  const math::Context context = calling_context(1);
  const Expression call_node = call(0, {var(1), node(op::MULTIPLY, {num(2), var(0)})});
  const Expression expected = node(op::SUBTRACT, {var(1), node(op::MULTIPLY, {num(2), var(0)})});
  EXPECT_EQ(inlined(call_node, programs, context), expected);
  Expression one = call_node;
  one.inline_function_call(programs, context);
  EXPECT_EQ(one, expected);
}

TEST(Inlining, ArgumentsAreInlinedBeforeTheyAreCopied) {
  const std::vector<Bytecode> programs{Bytecode(node(op::MULTIPLY, {var(0), var(0)})),
                                       Bytecode(node(op::ADD, {var(0), num(1)}))};
  const math::Context context = calling_context(2);
  const Expression inner = node(op::ADD, {var(3), num(1)});
  EXPECT_EQ(inlined(call(0, {call(1, {var(3)})}), programs, context), node(op::MULTIPLY, {inner, inner}));
}

TEST(Inlining, CallsWithoutABodyStay) {
  const std::vector<Bytecode> programs{Bytecode(var(0)), Bytecode(var(0))};
  const Expression beyond = node(op::SIN, {call(2, {var(0)})});
  EXPECT_EQ(inlined(beyond, programs, calling_context(2)), beyond);
  EXPECT_EQ(inlined(call(-1, {var(0)}), programs, calling_context(2)), call(-1, {var(0)}));
  // No nested functions in the context: every call stays, its arguments inlined.
  math::Context none = calling_context(2);
  none.num_functions = 0;
  EXPECT_EQ(inlined(call(0, {call(1, {var(0)})}), programs, none), call(0, {call(1, {var(0)})}));
  // A program without a nested context, as a mismatched reply may bring.
  math::Context short_list = calling_context(2);
  short_list.function_context.resize(1);
  EXPECT_EQ(inlined(call(1, {var(0)}), programs, short_list), call(1, {var(0)}));
  Expression direct = call(1, {var(0)});
  direct.inline_function_call(programs, short_list);
  EXPECT_EQ(direct, call(1, {var(0)}));
}

TEST(Inlining, MissingArgumentsStayVariablesAndExtraArgumentsVanish) {
  const std::vector<Bytecode> programs{Bytecode(node(op::ADD, {var(0), var(2)}))};
  EXPECT_EQ(inlined(call(0, {num(5), num(6)}), programs, calling_context(1)), node(op::ADD, {num(5), var(2)}));
  const std::vector<Bytecode> first_only{Bytecode(var(0))};
  EXPECT_EQ(inlined(call(0, {num(5), num(6), num(7)}), first_only, calling_context(1)), num(5));
}

TEST(Inlining, TheBodysHistoryIsWrappedUnderTheNestedContext) {
  math::Context nested;
  nested.max_history_offset = 5;
  const std::vector<Bytecode> programs{Bytecode(history(op::DELAY, 7, 0, {var(0)}))};
  // 7 mod (5 + 1) = 1, and the argument is substituted below the delay.
  EXPECT_EQ(inlined(call(0, {node(op::SIN, {var(1)})}), programs, calling_context(1, nested)),
            history(op::DELAY, 1, 0, {node(op::SIN, {var(1)})}));
}

TEST(Inlining, WithoutProgramsOnlyNegativeCallsChange) {
  Expression e = node(op::ADD, {call(0, {var(0)}), call(-2, {var(1)}), call(5, {call(-1, {})})});
  Expression kept = e;
  kept.inline_functions(calling_context(0));
  EXPECT_EQ(kept, e);
  e.inline_functions(calling_context(1));
  EXPECT_EQ(e, node(op::ADD, {call(0, {var(0)}), Expression(), call(5, {Expression()})}));
  EXPECT_TRUE(e.args[1].args.empty());
}

TEST(Inlining, StopsAtTheNestingLimit) {
  const std::vector<Bytecode> programs{Bytecode(node(op::NEGATE, {var(0)}))};
  Expression e = var(0);
  for (int i = 0; i < 2 * math::max_nesting_depth; ++i) {
    Expression parent = call(0, {});
    parent.args.push_back(std::move(e));
    e = std::move(parent);
  }
  e.inline_function_calls(programs, calling_context(1));
  // The calls near the root are inlined (each negate replaces one call); the deepest stay.
  EXPECT_EQ(e.op.id, op::NEGATE);
  EXPECT_TRUE(e.contains_function_call());
}

// A deep walker inlines a call and walks the body under the function's own context.
TEST(Inlining, DeepWalkersInlineCallsAndWalkThemUnderTheNestedContext) {
  Row_fixture f({{1, 2, 3, 4, 5}});
  math::Context nested = f.context;
  f.context.num_functions = 1;
  f.context.function_context = {nested, nested};
  const std::vector<Bytecode> programs{Bytecode(node(op::MULTIPLY, {var(0), num(2)})),
                                       Bytecode(history(op::SMA_VARIABLE, 2, 0))};
  math::Value_stack<double> stack;
  const auto value = [&](const Expression& e, int row) {
    f.row = row;
    double out = -1;
    e.evaluate_row_double_set(&f.view, 0, &f.row, &f.source, &f.context, &programs, stack, &out);
    EXPECT_EQ(stack.top, 0u);
    return out;
  };
  EXPECT_EQ(value(history(op::DELAY, 1, 0, {call(0, {var(0)})}), 3), 6);
  // Function 1 is a program but not one of the context's nested functions.
  EXPECT_TRUE(std::isnan(value(history(op::DELAY, 0, 0, {call(1, {})}), 3)));
  f.context.num_functions = 2;
  EXPECT_EQ(value(history(op::DELAY, 0, 0, {call(1, {})}), 3), 3.5);
  // No history in the function's context: its moving average is NaN though the caller has some.
  f.context.function_context[1].max_history_offset = 0;
  EXPECT_TRUE(std::isnan(value(history(op::DELAY, 0, 0, {call(1, {})}), 3)));
  EXPECT_EQ(value(history(op::SMA_VARIABLE, 2, 0), 3), 3.5);
  // The interface form gives NaN for calls at every depth.
  f.row = 3;
  double out = -1;
  history(op::DELAY, 1, 0, {call(0, {var(0)})})
      .evaluate_row_double(&f.view, 0, &f.row, &f.source, &f.context, &programs, stack, &out);
  EXPECT_TRUE(std::isnan(out));
}

}  // namespace
