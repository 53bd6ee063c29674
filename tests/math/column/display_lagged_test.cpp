/*
 * Compares the display path of column evaluation, entered through evaluate_column_double_view,
 * with the search path behind Column_fixture::eval. The two differ in what a nested function call
 * yields, in how queries see such a call, and in which statistics caches they fill; on trees
 * without calls the display path is also held to the display row walker. The caches are reached
 * through global accessors and outlive a single test, so the tests save hit and miss counters
 * first and check how far they move.
 */
#include "column_test_support.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/row_source.hpp"
#include "math/series/statistics_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace display_lagged_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Unlike the search entry, this one is given no compiled programs. Each call starts with a new
// stack and expects it to be empty again afterwards, so a slot left behind shows up in whichever
// test caused it.
Vec<double> display(const Column_fixture& f, const Expression& e, const std::vector<std::int32_t>& rows) {
  const math::View_rows source{&f.view, 0, &rows};
  math::Value_stack<Vec<double>> stack;
  Vec<double> out;
  e.evaluate_column_double_view(&f.view, 0, &rows, &source, &f.context, &stack, &out);
  EXPECT_EQ(stack.top, 0u);
  return out;
}

// F1 under C0 (no history) with one nested function f0 whose body is its first input.
struct Call_fixture : Column_fixture {
  Call_fixture() : Column_fixture(f1_columns()) {
    context = history_context(0);
    context.num_inputs = 2;
    // Entry 0 is the body of f0; the function count and the list of function contexts below must
    // describe the same single function.
    programs = {math::Bytecode(var(0))};
    context.num_functions = 1;
    context.function_context = {history_context(0)};
    context.function_context[0].num_inputs = 2;
  }
};

TEST(Display_lagged, CallsGiveNanAtEveryLevelWhereTheSearchRunsTheirBody) {
  Call_fixture f;
  const Expression f0 = call(0, {var(0)});
  // The index stored in the call makes no difference on the display path: 0, -1 and 1 each give
  // the NaN broadcast.
  for (const std::int32_t index : {0, -1, 1}) {
    Expression c = f0;
    c.op.misc_index = index;
    EXPECT_TRUE(is_nan_broadcast(display(f, c, r5), 5)) << index;
  }
  EXPECT_TRUE(is_column(f.eval<double>(f0, r5), {1, 2, 3, 4, 5}));

  // Row 0 has nothing before it, so in the search the delay and the two-row average both start
  // with NaN; at row 1 the average is (1 + 2) / 2 = 1.5.
  const Expression delayed = history(op::DELAY, 1, 0, {f0});
  const Expression average = history(op::SMA, 2, 0, {f0});
  EXPECT_TRUE(is_column(f.eval<double>(delayed, r5), {nan, 1, 2, 3, 4}));
  EXPECT_TRUE(is_column(f.eval<double>(average, r5), {nan, 1.5, 2.5, 3.5, 4.5}));
  for (const Expression& e : {delayed, average, node(op::ADD, {delayed, num(1)}),
                              node(op::MEAN, {f0})}) {
    const Vec<double> v = display(f, e, r5);
    // The result may be a broadcast or a stored column depending on the tree, so the length and
    // the elements are read from whichever form it has.
    const std::size_t n = v.count != 0 ? static_cast<std::size_t>(v.count) : v.data.size();
    ASSERT_EQ(n, 5u) << e.dump_text();
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_TRUE(std::isnan(v.count != 0 ? v.value : v.data[i])) << e.dump_text() << " at " << i;
  }
  // A NaN never counts as an occurrence: none on the display path, one each in the search.
  const Expression occurrences = node(op::OCCURRENCES, {f0});
  EXPECT_TRUE(is_column(display(f, occurrences, r5), {0, 0, 0, 0, 0}));
  // The five values of x0 are distinct, so each one occurs once.
  EXPECT_TRUE(is_column(f.eval<double>(occurrences, r5), {1, 1, 1, 1, 1}));
  // Delays and windows over data still work on the display path.
  EXPECT_TRUE(is_column(display(f, history(op::DELAY, 2, 0, {var(0)}), r5), {nan, nan, 1, 2, 3}));
  // The first full window ends at row 2, where (1 + 2 + 3) / 3 = 2.
  EXPECT_TRUE(is_column(display(f, history(op::SMA, 3, 0, {var(0)}), r5), {nan, nan, 2, 3, 4}));
}

TEST(Display_lagged, QueriesSeeCallsAsWritten) {
  Call_fixture f;
  // f0(x0, x1): its body reads only its first input.
  const Expression f0 = call(0, {var(0), var(1)});
  const Expression used = node(op::NUM_VARIABLES, {f0});
  const Vec<double> shown = display(f, used, r5);
  EXPECT_EQ(shown.count, 5);
  // Display counts the variables in the call's arguments, x0 and x1, while the search counts those
  // left once the body replaces the call, x0 alone.
  EXPECT_EQ(shown.value, 2.0);
  const Vec<double> searched = f.eval<double>(used, r5);
  EXPECT_EQ(searched.count, 5);
  EXPECT_EQ(searched.value, 1.0);
  // Whether the argument holds x1: as written it does, the inlined body does not.
  const Expression holds_x1 = node(op::CONTAINS, {f0, var(1)});
  EXPECT_EQ(display(f, holds_x1, r5).value, 1.0);
  EXPECT_EQ(f.eval<double>(holds_x1, r5).value, 0.0);
}

TEST(Display_lagged, StatisticsKeepTheDisplayCachesApartFromTheSearchCaches) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  const Expression mean = node(op::MEAN, {var(0)});
  math::Statistics_cache& search = math::search_statistics_caches().mean;
  math::Statistics_cache& shown = math::display_statistics_caches().mean;

  // The search goes first, so its cache already holds this mean; if the two paths shared a cache,
  // the display lookup below would be a hit instead of the expected miss.
  const Vec<double> searched = f.eval<double>(mean, r5);
  EXPECT_EQ(searched.count, 5);
  EXPECT_EQ(searched.value, 3.0);
  const std::int64_t search_hits = search.hits(), search_misses = search.misses();
  const std::int64_t hits = shown.hits(), misses = shown.misses();

  const Vec<double> first = display(f, mean, r5);
  EXPECT_EQ(first.count, 5);
  EXPECT_EQ(first.value, 3.0);
  EXPECT_EQ(shown.misses(), misses + 1);
  EXPECT_EQ(shown.hits(), hits);
  EXPECT_EQ(search.hits(), search_hits);
  EXPECT_EQ(search.misses(), search_misses);

  // The mean covers the whole view and not the row list: asking for row 4 alone still gives 3, not
  // 5. It is also a hit, so the entry made for the five-row list serves this list too.
  EXPECT_EQ(display(f, mean, {4}).value, 3.0);
  EXPECT_EQ(shown.hits(), hits + 1);
  EXPECT_EQ(shown.misses(), misses + 1);
  EXPECT_EQ(search.hits(), search_hits);
  EXPECT_EQ(search.misses(), search_misses);
}

TEST(Display_lagged, EveryStatisticFillsOnlyItsDisplayCache) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  using Cache = math::Statistics_cache math::Statistics_cache_set::*;
  // Each member pointer selects the same statistic in both cache sets, so one loop can check the
  // pair.
  const std::pair<Expression, Cache> statistics[] = {
      {node(op::MEAN, {var(1)}), &math::Statistics_cache_set::mean},
      {node(op::STD, {var(1)}), &math::Statistics_cache_set::std_dev},
      {node(op::MEDIAN, {var(1)}), &math::Statistics_cache_set::median},
      {node(op::IQR, {var(1)}), &math::Statistics_cache_set::iqr},
      {node(op::IQM, {var(1)}), &math::Statistics_cache_set::iqm},
      {node(op::SUM, {var(1)}), &math::Statistics_cache_set::sum},
      {node(op::OCCURRENCES, {var(1)}), &math::Statistics_cache_set::occurrences},
      {node(op::DENSITY, {var(1)}), &math::Statistics_cache_set::density},
  };
  for (const auto& [e, cache] : statistics) {
    math::Statistics_cache& search = math::search_statistics_caches().*cache;
    math::Statistics_cache& shown = math::display_statistics_caches().*cache;
    // Hits and misses are added because a lookup of either kind would mean that the display path
    // had touched the search cache.
    const std::int64_t search_lookups = search.hits() + search.misses();
    const std::int64_t shown_misses = shown.misses();
    display(f, e, r5);
    EXPECT_EQ(search.hits() + search.misses(), search_lookups) << e.dump_text();
    EXPECT_GT(shown.misses(), shown_misses) << e.dump_text();
  }
}

TEST(Display_lagged, StatisticsAgreeWithTheDisplayRowWalkerAtEveryRow) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  const std::vector<Expression> trees = {
      node(op::MEAN, {var(1)}),
      node(op::STD, {var(0)}),
      node(op::MEDIAN, {node(op::ADD, {var(0), var(1)})}),
      node(op::IQR, {var(0)}),
      node(op::IQM, {var(1)}),
      node(op::SUM, {var(0)}),
      node(op::NUM_POINTS),
      node(op::OCCURRENCES, {node(op::FLOOR, {node(op::DIVIDE, {var(0), num(2)})})}),
      node(op::DENSITY),
      node(op::DENSITY, {var(0)}),
      node(op::ADD, {node(op::MEAN, {var(0)}), history(op::DELAY, 1, 0, {node(op::SUM, {var(1)})})}),
  };
  // Out of order, with row 2 repeated and row 7 beyond the five rows of the view, so the column
  // must follow the list entry by entry.
  const std::vector<std::int32_t> rows = {4, 0, 2, 2, 7};
  static const std::vector<math::Bytecode> no_programs;
  for (const Expression& e : trees) {
    const Vec<double> column = display(f, e, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The row walker takes the address of the row, so it needs a variable of its own.
      std::int32_t row = rows[i];
      const math::View_row source{&f.view, 0, &row};
      math::Value_stack<double> stack;
      double expected = 0;
      e.evaluate_row_double(&f.view, 0, &row, &source, &f.context, &no_programs, stack, &expected);
      // A stored column shorter than the row list makes at() throw instead of reading past the
      // end.
      const double got = column.count != 0 ? column.value : column.data.at(i);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << e.dump_text() << " row " << row;
      } else {
        EXPECT_EQ(got, expected) << e.dump_text() << " row " << row;
      }
    }
  }
  // N counts the usable rows of the view.
  f.context.max_history_offset = 2;
  const Vec<double> n = display(f, node(op::NUM_POINTS), rows);
  EXPECT_EQ(n.count, 5);
  // Five rows less two of history leave 3 usable ones, while the count of 5 is the length of the
  // row list.
  EXPECT_EQ(n.value, 3.0);
}

TEST(Display_lagged, EmptyCallbackThrowsAfterTheFirstSeriesWasEvaluated) {
  Column_fixture f(f1_columns());
  f.context = history_context(0);
  math::Statistics_cache& shown = math::display_statistics_caches().mean;
  const std::int64_t misses = shown.misses();
  // Slots in use before the call, compared afterwards to show that the exception released those
  // the evaluation had taken.
  const std::uint64_t before = slot_count();
  const std::function<void(int, Vec<double>&)> empty;
  EXPECT_THROW(node(op::ADD, {node(op::MEAN, {var(0)}), var(0)}).evaluate_all_double(f.view, f.context, empty),
               std::bad_function_call);
  // The one new miss proves that the mean was computed before the empty callback threw.
  EXPECT_EQ(shown.misses(), misses + 1);
  EXPECT_EQ(slot_count(), before);
}

}  // namespace display_lagged_test
