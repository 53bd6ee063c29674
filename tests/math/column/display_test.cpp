/*
 * Checks the display evaluation of expressions, which is given no function programs, against the
 * search entry and against hand-computed values. The first part compares whole columns over a row
 * list, using random trees from `grow` and then hand-picked nodes that come out NaN. The rest goes
 * through the wrappers: all series with a callback, one series with the caller's scratch, and
 * single rows at or beyond the end. A result is either a broadcast, with a nonzero `count` and one
 * `value`, or a stored column with `count` 0 and one element of `data` per row.
 */
#include "column_test_support.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/series/statistics_cache.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace display_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The display column of `e` over `rows` of series 0.
Vec<double> display(const Column_fixture& f, const Expression& e, const std::vector<std::int32_t>& rows,
                    math::Value_stack<Vec<double>>& stack) {
  const math::View_rows source{&f.view, 0, &rows};
  Vec<double> out;
  e.evaluate_column_double_view(&f.view, 0, &rows, &source, &f.context, &stack, &out);
  return out;
}
// The scratch stack dies with this call, so a test that inspects `slots` or `top`, or wants
// scratch reused between trees, must pass its own stack.
Vec<double> display(const Column_fixture& f, const Expression& e, const std::vector<std::int32_t>& rows) {
  math::Value_stack<Vec<double>> stack;
  return display(f, e, rows, stack);
}

// Operators that read no nested function, query or statistic: every id with a column form,
// the history forms and the derivative.
std::vector<std::int32_t> plain_ops() {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 3; id < op::num_ops; ++id) {
    if (id == op::FUNCTION || op::is_statistic(id)) continue;
    // The second condition admits history forms on a variable, which name their variable in the
    // operator and so need no child.
    if (op::arity(id) > 0 || op::is_variable_history(id)) ids.push_back(id);
  }
  return ids;
}

// Builds a random tree at most `depth` operators deep; one draw in five ends a branch early. The
// shape depends on the order of draws from `g`, so an added or moved draw changes every later tree
// of the test.
Expression grow(hv::Random_state& g, int depth, const std::vector<std::int32_t>& ids) {
  if (depth == 0 || hv::random_int(g, 0, 4) == 0) {
    if (hv::random_int(g, 0, 1) == 0) return num(hv::random_int(g, -6, 6) * 0.5);
    // Index -1 names no column and gives NaN, so trees with an invalid variable are compared too.
    return var(hv::random_int(g, -1, 2));
  }
  math::Op o(static_cast<op::OP_ID>(ids[hv::random_int(g, 0, static_cast<int>(ids.size()) - 1)]));
  // Both fields are filled whatever the operator. The range gives lags and windows of either sign
  // and of 0, and `misc_index` stays within the three columns of the test.
  o.integer = hv::random_int(g, -3, 3);
  o.misc_index = hv::random_int(g, 0, 2);
  std::int32_t n = op::arity(o.id);
  // Flattened sums and products, and now and then a node short of a child.
  if (o.id == op::ADD || o.id == op::MULTIPLY) n += hv::random_int(g, 0, 2);
  // One node in twenty loses a child, so a unary operator can end up with none. Both entries must
  // agree on such malformed nodes as well.
  if (n > 0 && hv::random_int(g, 0, 19) == 0) --n;
  std::vector<Expression> args;
  for (std::int32_t i = 0; i < n; ++i) args.push_back(grow(g, depth - 1, ids));
  return Expression(o, std::move(args));
}

// Both entries evaluate the same 400 trees over the same rows and share one scratch stack. The
// comparison is on bits because `==` would reject equal NaNs and accept -0.0 for 0.0.
TEST(Display_column, EqualsTheSearchEntryBitForBitWithoutCallsQueriesOrStatistics) {
  hv::Random_state g(1216);
  std::vector<std::vector<double>> columns(3);
  for (int r = 0; r < 30; ++r) {
    for (auto& c : columns) {
      const int pick = hv::random_int(g, 0, 11);
      // About one value in twelve is NaN and one in twelve is -0.0; the others lie between -2 and
      // 3, so operators meet both signs.
      c.push_back(pick == 0 ? nan : pick == 1 ? -0.0 : (hv::random_uniform01(g) - 0.4) * 5);
    }
  }
  Column_fixture f(columns);
  std::vector<std::int32_t> rows;
  // The list runs 29, 27, down to 1, then adds 3 twice more, -2 and 30. It is therefore
  // descending, has duplicates and names two rows outside 0 to 29.
  for (int r = 29; r >= 0; r -= 2) rows.push_back(r);
  rows.insert(rows.end(), {3, 3, -2, 30});
  const std::vector<std::int32_t> ids = plain_ops();
  math::Value_stack<Vec<double>> stack;
  for (int t = 0; t < 400; ++t) {
    const Expression tree = grow(g, 4, ids);
    const Vec<double> expected = f.eval<double>(tree, rows, stack);
    const Vec<double> got = display(f, tree, rows, stack);
    ASSERT_EQ(stack.top, 0u);
    ASSERT_EQ(got.count, expected.count) << tree.dump_text();
    // For a broadcast only `value` counts and there are no elements to compare, hence the
    // `continue`.
    if (got.count != 0) {
      EXPECT_EQ(bits(got.value), bits(expected.value)) << tree.dump_text();
      continue;
    }
    ASSERT_EQ(got.data.size(), expected.data.size()) << tree.dump_text();
    for (std::size_t i = 0; i < got.data.size(); ++i)
      EXPECT_EQ(bits(got.data[i]), bits(expected.data[i])) << tree.dump_text() << " at " << i;
  }
}

TEST(Display_column, CallsAreNanWhateverTheirIndexAndLeavesWithChildrenEvaluateNothing) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  // A program and a nested context for function 0: the display path still runs none.
  f.programs.resize(1);
  f.context.function_context.resize(1);
  f.context.num_functions = 1;
  math::Op three(op::IF);
  // The call indices are one that has a program (0), a negative one and one past the end (5). The
  // remaining nodes cover calls below history operators, wrong numbers of children and variables
  // without a column.
  const std::vector<Expression> nan_nodes = {
      call(0, {var(0)}), call(-1, {var(0)}), call(5, {}),
      node(op::DELAY, {call(0, {var(0)})}), history(op::SMA, 2, 0, {call(0, {var(0)})}),
      // surplus children of a leaf and of a three-operand operator: no fold, no child evaluated
      Expression(math::Op(op::CONSTANT), {var(0)}),
      Expression(three, {var(0), var(1), var(0), var(1)}),
      node(op::SIN), var(-1), var(2)};
  for (const Expression& e : nan_nodes) {
    // A fresh stack for each expression makes the slot check below speak for that expression
    // alone.
    math::Value_stack<Vec<double>> stack;
    EXPECT_TRUE(is_nan_broadcast(display(f, e, r5, stack), 5)) << e.dump_text();
    if (!e.contains_function_call()) {
      // An untouched stack shows that no operand was put into scratch. Trees with calls are left
      // out of this check.
      EXPECT_EQ(stack.slots.size(), 0u) << e.dump_text();
    }
  }
  // Over the empty row list every result is the empty column.
  const std::vector<std::int32_t> none;
  for (const Expression& e : nan_nodes) {
    const Vec<double> v = display(f, e, none);
    EXPECT_EQ(v.count, 0);
    EXPECT_TRUE(v.data.empty());
  }
}

// Three series: x0 = [1, 2], no rows, [7].
struct Three_series {
  math::Data_set data;
  math::Data_set_view view;
  math::Context context = history_context(0);

  Three_series() {
    data.series = {series_of({{1, 2}}), series_of({{5}}), series_of({{7}})};
    view.data_set = &data;
    view.series = {0, 1, 2};
    // Series 1 holds the value 5 but lists no rows, so 5 must not turn up in a result.
    view.rows = {{0, 1}, {}, {0}};
    view.variables = {0};
    view.value_mode = math::Data_set_view::raw_mode;
  }
  // `view.data_set` points at this object's own `data`; a copied view would still point into the
  // source object.
  Three_series(const Three_series&) = delete;
};

TEST(Display_all_series, OneCallPerSeriesWithRowsInOrderWithOneReusedResult) {
  Three_series t;
  std::vector<int> seen;
  std::vector<std::vector<double>> values;
  // The values are copied out because the vector behind `v` is overwritten for the next series.
  var(0).evaluate_all_double(t.view, t.context, [&](int s, Vec<double>& v) {
    seen.push_back(s);
    values.push_back(v.data);
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
  EXPECT_EQ(values, (std::vector<std::vector<double>>{{1, 2}, {7}}));

  // A reference kept from the first call sees the next series' values.
  std::vector<double> first_seen_later;
  // The pointer is followed only inside the later callback, while the result vector still exists.
  // It was taken at series 0 but reads 7, the value of series 2.
  const Vec<double>* first = nullptr;
  node(op::ADD, {var(0), num(0)}).evaluate_all_double(t.view, t.context, [&](int s, Vec<double>& v) {
    if (s == 0) first = &v;
    else first_seen_later = first->data;
  });
  EXPECT_EQ(first_seen_later, (std::vector<double>{7}));

  // A series list longer than the row lists: the missing ones have no rows.
  t.view.series.push_back(0);
  seen.clear();
  // The view now names four series but has three row lists, so the fourth entry produces no call.
  var(0).evaluate_all_double(t.view, t.context, [&](int s, Vec<double>&) { seen.push_back(s); });
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
}

TEST(Display_all_series, EmptyCallbackThrowsAtTheFirstSeriesWithRowsOnly) {
  Three_series t;
  const std::function<void(int, Vec<double>&)> empty;
  EXPECT_THROW(var(0).evaluate_all_double(t.view, t.context, empty), std::bad_function_call);
  // With no rows anywhere the callback is not reached, so an empty one does no harm.
  t.view.rows = {{}, {}, {}};
  EXPECT_NO_THROW(var(0).evaluate_all_double(t.view, t.context, empty));
}

TEST(Display_all_series, ScratchOfTheEntriesIsGoneAfterwardsAlsoWhenTheyThrow) {
  Three_series t;
  // |1| is an operator outside the flat program of short lists: its operand takes a slot.
  const Expression e = node(op::ADD, {node(op::MULTIPLY, {var(0), num(2)}), node(op::ABS, {num(1)})});
  // The counts are compared with this starting value, not with zero.
  const std::uint64_t before = slot_count();
  std::uint64_t during = 0;
  e.evaluate_all_double(t.view, t.context, [&](int, Vec<double>&) { during = slot_count(); });
  EXPECT_GT(during, before);
  EXPECT_EQ(slot_count(), before);

  // Here the scratch has to be released by stack unwinding, as the callback leaves by an
  // exception.
  EXPECT_THROW(e.evaluate_all_double(t.view, t.context,
                                     [&](int, Vec<double>&) { throw std::runtime_error("callback"); }),
               std::runtime_error);
  EXPECT_EQ(slot_count(), before);

  Vec<double> out;
  // Series 2 holds 7, so the result is 7 * 2 + |1| = 15.
  e.evaluate_series_double_standalone(t.view, 2, t.context, out);
  EXPECT_TRUE(is_column(out, {15}));
  EXPECT_EQ(slot_count(), before);

  // Series 0 has rows 0 and 1. The next row is 2, where x0 is NaN; at row 1 the value is 2 * 2 + 1
  // = 5.
  EXPECT_TRUE(std::isnan(e.evaluate_next_row_double(t.view, 0, t.context)));
  EXPECT_EQ(e.evaluate_row_at_double(t.view, 0, 1, t.context), 5.0);
  EXPECT_EQ(slot_count(), before);
}

TEST(Display_series, EveryRowOfOneSeriesThroughTheCallersScratch) {
  Column_fixture f(f1_columns());
  // Seven stale entries show that the call replaces the list with rows 0 to 4 and does not append
  // to it.
  std::vector<std::int32_t> rows = {9, 9, 9, 9, 9, 9, 9};
  math::Value_stack<Vec<double>> stack;
  Vec<double> out;
  var(1).evaluate_series_double(f.view, 0, f.context, rows, stack, out);
  EXPECT_EQ(rows, r5);
  EXPECT_TRUE(is_column(out, {10, 20, nan, 40, 50}));
  EXPECT_EQ(stack.top, 0u);
  // No such series: no rows, so the empty column.
  for (const std::int32_t s : {-1, 1}) {
    // `rows` and `out` still hold the previous results, so both must be emptied.
    var(0).evaluate_series_double(f.view, s, f.context, rows, stack, out);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(out.data.empty());
  }
  num(2.5).evaluate_series_double(f.view, 0, f.context, rows, stack, out);
  EXPECT_EQ(out.count, 5);
  EXPECT_EQ(out.value, 2.5);
}

TEST(Display_single_rows, AtARowAndBeyondTheSeries) {
  Column_fixture f(f1_columns());
  EXPECT_EQ(var(0).evaluate_row_at_double(f.view, 0, 2, f.context), 3.0);
  EXPECT_TRUE(std::isnan(var(0).evaluate_row_at_double(f.view, 0, 5, f.context)));
  EXPECT_EQ(num(2.5).evaluate_next_row_double(f.view, 0, f.context), 2.5);

  Column_fixture ten({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  EXPECT_TRUE(var(0).evaluate_beyond_series_double(ten.view, 0, ten.context, 0).empty());
  const std::vector<double> beyond = var(0).evaluate_beyond_series_double(ten.view, 0, ten.context, 3);
  ASSERT_EQ(beyond.size(), 3u);
  for (const double v : beyond) EXPECT_TRUE(std::isnan(v));
  // A constant is a broadcast inside the evaluator, but this entry returns one element per
  // requested row.
  EXPECT_EQ(num(2.5).evaluate_beyond_series_double(ten.view, 0, ten.context, 3),
            (std::vector<double>{2.5, 2.5, 2.5}));
  // Delay(x0, 1) at row 10 is the series' last value: the rows really are 10, 11, 12.
  Expression delayed = history(op::DELAY, 1, 0, {var(0)});
  EXPECT_EQ(delayed.evaluate_next_row_double(ten.view, 0, ten.context), 9.0);
  // A series the view does not have counts as one of 0 rows.
  EXPECT_EQ(delayed.evaluate_beyond_series_double(ten.view, 4, ten.context, 1).size(), 1u);
}

TEST(Display_single_rows, NegativeCountThrowsBeforeAnyRowIsEvaluated) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  const Expression mean = node(op::MEAN, {var(0)});
  math::Statistics_cache& cache = math::display_statistics_caches().mean;
  // The cache outlives this test, so only changes in its counters are meaningful. Unchanged hits
  // and misses show that the mean was not looked up before the throw.
  const std::int64_t misses = cache.misses(), hits = cache.hits();
  EXPECT_THROW(mean.evaluate_beyond_series_double(f.view, 0, f.context, -1), std::length_error);
  EXPECT_EQ(cache.misses(), misses);
  EXPECT_EQ(cache.hits(), hits);
  // The same call with a count evaluates the mean through the display cache.
  EXPECT_EQ(mean.evaluate_beyond_series_double(f.view, 0, f.context, 1), std::vector<double>{3});
  EXPECT_EQ(cache.misses(), misses + 1);
}

}  // namespace display_test
