#include "statistics_test_support.hpp"

#include "math/expr/bytecode.hpp"
#include "math/series/column_statistics.hpp"
#include "math/series/statistics_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace plx_test;
using math::Context;
using math::Data_set_view;

std::string depth_bytes(std::int32_t d) {
  std::string s;
  math::append_raw_bytes(s, d);
  return s;
}

TEST(StatisticsKey, JoinsExpressionDepthHashesAndNames) {
  const math::Data_set ds = prepared_column({{1, 2, 3}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x", "y"});
  const std::string key = math::statistics_key_text(var(0), nullptr, ctx, 1, view);
  EXPECT_EQ(depth_bytes(1), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(key, "x;" + depth_bytes(1) + ds.hash + view.hash + "x;y");

  // No names: the context adds nothing, and the variable prints by its index.
  const Context unnamed;
  EXPECT_EQ(math::statistics_key_text(var(0), nullptr, unnamed, 0, view),
            "_0;" + depth_bytes(0) + ds.hash + view.hash);
  // Depths that differ only in a high byte give different keys.
  EXPECT_NE(math::statistics_key_text(var(0), nullptr, ctx, 1, view),
            math::statistics_key_text(var(0), nullptr, ctx, 1 + (1 << 24), view));
}

TEST(StatisticsKey, ReadsTheDataSetsCurrentHash) {
  math::Data_set ds = prepared_column({{1, 2, 3}});
  const Data_set_view view(ds);
  const Context ctx = context_of({"x"});
  const std::string before = math::statistics_key_text(var(0), nullptr, ctx, 0, view);
  ds.new_hash();  // changed after the view's last refresh
  EXPECT_NE(math::statistics_key_text(var(0), nullptr, ctx, 0, view), before);
}

TEST(StatisticsKey, ExpressionHistoryWithoutChild) {
  Op o(op::DELAY);
  o.integer = 3;
  EXPECT_EQ(Expression(o).key_text(nullptr, context_of({"x"}), "%.15g"), "delay(???, 3)");
}

// A statistic evaluates its argument with the deep walker, whose history form on a variable
// reads the position of the stored raw variable in the context's list, unwrapped. The key names
// that same column, so a raw variable outside the list (read as NaN) can never share a key, and
// so a cached value, with a listed one that wraps onto it.
TEST(StatisticsKey, HistoryVariablesNameTheColumnTheStatisticReads) {
  const math::Data_set ds = prepared_columns({{{1, 2, 3, 4}, {5, 6, 7, 8}, {10, 20, 30, 40},
                                                {0, 0, 0, 0}, {9, 9, 9, 9}}});
  const Data_set_view view(ds);
  Context ctx = context_of({"a", "b", "c", "d", "e"});
  ctx.num_raw_variables = 5;
  ctx.max_history_offset = 1;
  const Expression d7 = var_history(op::DELAYED_VARIABLE, 7, 1);
  const Expression d8 = var_history(op::DELAYED_VARIABLE, 8, 1);
  const Expression d2 = var_history(op::DELAYED_VARIABLE, 2, 1);
  const std::string k7 = math::statistics_key_text(d7, nullptr, ctx, 0, view);
  const std::string k2 = math::statistics_key_text(d2, nullptr, ctx, 0, view);
  EXPECT_EQ(k7.rfind("delay(??, 1);", 0), 0u) << k7;
  EXPECT_EQ(k2.rfind("delay(c, 1);", 0), 0u) << k2;
  EXPECT_NE(k7, k2);
  EXPECT_EQ(math::statistics_key_text(d8, nullptr, ctx, 0, view), k7);
  EXPECT_EQ(d7.to_string(ctx, "%.15g"), "delay(??, 1)");
  EXPECT_EQ(var_history(op::SMM_VARIABLE, -2, 2).key_text(nullptr, ctx, "%.15g"), "smm(??, 2)");

  // Whatever was cached first, each statistic keeps its own value.
  const double unlisted = math::column_mean(d7, view, ctx, nullptr, 0);
  const double listed = math::column_mean(d2, view, ctx, nullptr, 0);
  EXPECT_TRUE(std::isnan(unlisted));
  EXPECT_EQ(listed, 20.0);  // column c one row back, over rows 1 to 3
  EXPECT_EQ(math::column_mean(d2, view, ctx, nullptr, 0), 20.0);
}

TEST(StatisticsKey, ConstantsUseFifteenSignificantDigits) {
  const Context ctx = context_of({"x"});
  const Expression e = mul(c(0.1), var(0));
  const std::string expected = "0.1*x";
  EXPECT_EQ(e.key_text(nullptr, ctx, "%.15g"), expected);
  EXPECT_EQ(c(1.0 / 3.0).key_text(nullptr, ctx, "%.15g"), "0.333333333333333");
}


// On the search side a call prints as its function's body with the call's arguments put in,
// so that formulas computing the same thing share statistics; on the display side, and
// wherever the program is not at hand, it keeps the call form.
TEST(StatisticsKey, NestedFunctionCallsInlineOnTheSearchSide) {
  Context ctx = context_of({"x", "y"});
  ctx.num_functions = 1;
  ctx.function_context.push_back(context_of({"a", "b"}));
  const std::vector<math::Bytecode> programs{math::Bytecode(sub(var(0), var(1)))};
  const Expression f = call(0, {var(1), mul(c(2), var(0))});
  EXPECT_EQ(f.key_text(&programs, ctx, "%.15g"), "(y - 2*x)");
  EXPECT_EQ(f.key_text(nullptr, ctx, "%.15g"), "f(y, 2*x)");
  EXPECT_EQ(add(var(0), f).key_text(&programs, ctx, "%.15g"), "x + (y - 2*x)");
  std::string out;
  f.print_key(out, &programs, ctx, "%.15g", true);
  EXPECT_EQ(out, "((y - 2*x))");
  EXPECT_EQ(f.to_string(ctx, "%.15g"), "f(y, 2*x)");

  // Calls nested through arguments inline too.
  EXPECT_EQ(call(0, {f, var(0)}).key_text(&programs, ctx, "%.15g"), "((y - 2*x) - x)");

  // Outside the programs, without functions, or without a nested context: the call form.
  EXPECT_EQ(call(1, {var(0)}).key_text(&programs, ctx, "%.15g"), "f1(x)");
  EXPECT_EQ(call(-1, {var(0)}).key_text(&programs, ctx, "%.15g"), "f(x)");
  Context no_functions = ctx;
  no_functions.num_functions = 0;
  EXPECT_EQ(f.key_text(&programs, no_functions, "%.15g"), "f(y, 2*x)");
  Context no_nested = ctx;
  no_nested.function_context.clear();
  EXPECT_EQ(f.key_text(&programs, no_nested, "%.15g"), "f(y, 2*x)");

  // A program that calls a function itself could expand without end: it is not inlined.
  const std::vector<math::Bytecode> calling{math::Bytecode(call(0, {var(0)}))};
  EXPECT_EQ(call(0, {var(1)}).key_text(&calling, ctx, "%.15g"), "f(y)");

  const math::Data_set ds = prepared_column({{1, 2}});
  const Data_set_view view(ds);
  const std::string key = math::statistics_key_text(f, &programs, ctx, 0, view);
  EXPECT_EQ(key.rfind("(y - 2*x);", 0), 0u) << key;
}

// A call whose index is not one of the context's nested functions has no value in the
// walkers that compute statistics, even when a program stands at that index: it keeps the
// call form, so it cannot share a key with a call whose body prints the same.
TEST(StatisticsKey, CallsBeyondTheNestedFunctionsKeepTheCallForm) {
  Context ctx = context_of({"x"});
  ctx.num_functions = 1;
  ctx.function_context = {context_of({"a"}), context_of({"a"})};
  const std::vector<math::Bytecode> programs{math::Bytecode(mul(c(2), var(0))),
                                             math::Bytecode(mul(c(2), var(0)))};
  EXPECT_EQ(call(0, {var(0)}).key_text(&programs, ctx, "%.15g"), "(2*x)");
  EXPECT_EQ(call(1, {var(0)}).key_text(&programs, ctx, "%.15g"), "f1(x)");

  const math::Data_set ds = prepared_column({{1, 2, 3}});
  const Data_set_view view(ds);
  EXPECT_EQ(math::column_mean(call(0, {var(0)}), view, ctx, &programs, 0), 4.0);
  EXPECT_TRUE(std::isnan(math::column_mean(call(1, {var(0)}), view, ctx, &programs, 0)));
}

}  // namespace
