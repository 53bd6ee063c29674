// The shared preamble of the history operators, the row shifts and the delayed variable.

#include "history_test_support.hpp"
#include "math/series/history_window.hpp"
#include "math/series/moving_average.hpp"
#include "math/series/moving_median.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using plx_test::expect_nan_column;
using plx_test::expect_rows;
using plx_test::History_fixture;
using plx_test::nan_d;

// The magnitude of int_min is 2^31, which an int32 cannot hold, so these bounds test that wrapping
// and shifting work in a wider range.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// The inputs of one history_window call and the window it should give. The variable is compared
// only for a usable window, while the length is computed even when the variable is rejected.
struct Preamble_case {
  std::string name;
  std::int32_t num_raw_variables;
  std::vector<std::int32_t> allowed;
  std::int32_t max_history_offset;
  std::int32_t view_variables;
  std::int32_t misc_index;
  std::int32_t integer;
  bool usable;
  std::int32_t variable;  // checked when usable
  std::int32_t length;    // checked always
};

TEST(HistoryWindow, WrapsTheVariableAndTheWindowAndRejectsWhatCannotBeRead) {
  const std::vector<std::int32_t> all = {0, 1, 2, 3, 4};
  // The variable is |misc_index| modulo the raw variable count, and the length is |integer| modulo
  // the limit plus one: 25 mod 11 is 3, and 2^31 mod 5 is 3. With a count of 0 the largest allowed
  // index plus one stands in, so {0, 2} gives 3; misc 4 then wraps to 1, which is not allowed, and
  // misc 5 to 2, which is. A limit of zero or less gives length 0 and no usable window.
  const std::vector<Preamble_case> cases = {
      {"plain", 5, all, 10, 5, 2, 3, true, 2, 3},
      {"negative misc wraps by magnitude", 5, all, 10, 5, -7, 3, true, 2, 3},
      {"INT_MIN misc is 2^31", 5, all, 10, 5, int_min, 1, true, 3, 1},
      {"negative integer", 5, all, 10, 5, 2, -3, true, 2, 3},
      {"m + 1 wraps to 0", 5, all, 10, 5, 2, 11, true, 2, 0},
      {"25 mod 11", 5, all, 10, 5, 2, 25, true, 2, 3},
      {"INT_MIN integer is 2^31", 5, all, 10, 5, 2, int_min, true, 2, 2},
      {"INT_MAX integer", 5, all, int_max, 5, 2, int_max, true, 2, int_max},
      {"derived count 3, wraps to a variable not allowed", 0, {0, 2}, 10, 5, 4, 1, false, 0, 1},
      {"derived count 3, wraps to an allowed variable", 0, {0, 2}, 10, 5, 5, 1, true, 2, 1},
      {"no count at all", 0, {}, 10, 5, 3, 1, false, 0, 1},
      {"negative count", -1, all, 10, 5, 3, 1, false, 0, 1},
      {"allowed but not a view variable", 5, all, 10, 2, 2, 1, false, 0, 1},
      {"no history allowed", 5, all, 0, 5, 2, 0, false, 0, 0},
      {"negative history limit", 5, all, -4, 5, 2, 7, false, 0, 0},
  };
  History_fixture f({{1, 2, 3}});
  for (const Preamble_case& c : cases) {
    SCOPED_TRACE(c.name);
    math::Context context;
    context.num_raw_variables = c.num_raw_variables;
    context.allowed_raw_vars = c.allowed;
    context.max_history_offset = c.max_history_offset;
    // A copy, so that resizing its variable list for one case leaves the fixture's view whole for
    // the next.
    math::Data_set_view view = f.view;
    view.variables.resize(static_cast<std::size_t>(c.view_variables));
    const math::History_window w = math::history_window(view, context, c.misc_index, c.integer);
    EXPECT_EQ(w.usable, c.usable);
    if (c.usable) {
      EXPECT_EQ(w.variable, c.variable);
    }
    EXPECT_EQ(w.length, c.length);
  }
}

TEST(HistoryWindow, EveryKernelGivesTheNanColumnWhenThePreambleRejects) {
  using Kernel_d = math::History_kernel<double>*;
  using Kernel_f = math::History_kernel<float>*;
  const std::vector<std::pair<Kernel_d, Kernel_f>> kernels = {
      {math::delayed_variable_column<double>, math::delayed_variable_column<float>},
      {math::kernel_sma_double_set, math::kernel_sma_float_set},
      {math::kernel_wma_double_set, math::kernel_wma_float_set},
      {math::kernel_mma_double_set, math::kernel_mma_float_set},
      {math::kernel_smm_double_set, math::kernel_smm_float_set},
  };
  History_fixture f({{1, 2, 3, 4, 5}});
  // Three separate reasons to reject: no history to read, column 2 missing from the allowed list,
  // and neither a raw variable count nor an allowed list to derive one from.
  math::Context no_history = f.context;
  no_history.max_history_offset = 0;
  math::Context not_allowed = f.context;
  not_allowed.allowed_raw_vars = {0, 1, 3};
  math::Context no_count = f.context;
  no_count.num_raw_variables = 0;
  no_count.allowed_raw_vars.clear();
  const std::vector<math::Index<double>> row_lists = {{0, 1, 2, 3, 4}, {3, 1}, {}};
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    for (const math::Context* context : {&no_history, &not_allowed, &no_count}) {
      for (const std::int32_t integer : {0, 1, 3}) {
        for (const auto& rows : row_lists) {
          SCOPED_TRACE("kernel " + std::to_string(k) + " integer " + std::to_string(integer));
          // The slot starts with seven stored values, so a kernel that set only the broadcast
          // fields would fail the check that data is empty. An empty row list must give count 0.
          auto d = plx_test::used_result<double>();
          kernels[k].first(f.view, 0, rows, *context, 2, integer, d);
          expect_nan_column(d, rows.size());
          auto s = plx_test::used_result<float>();
          kernels[k].second(f.view, 0, rows, *context, 2, integer, s);
          expect_nan_column(s, rows.size());
        }
      }
    }
  }
}

// Shifting keeps the order and length of the list and does not drop rows that become negative: -1
// moved back by 3 stays in as -4. Dropping them would break the match between result rows and
// requested rows.
TEST(HistoryWindow, ShiftAndAdvanceCopyEveryEntryAndSaturateAtTheInt32Bounds) {
  const math::Index<double> rows = {5, 2, -1, 9};
  EXPECT_EQ(math::shift_rows_double(rows, 3), (math::Index<double>{2, -1, -4, 6}));
  EXPECT_EQ(math::shift_rows_float(rows, 3), (math::Index<float>{2, -1, -4, 6}));
  EXPECT_EQ(math::advance_rows_double(rows, 2), (math::Index<double>{7, 4, 1, 11}));
  EXPECT_EQ(math::advance_rows_float(rows, 0), rows);
  EXPECT_EQ(math::shift_rows_double({}, 4), math::Index<double>{});
  // The calls above return new lists; the caller's rows must be unchanged.
  EXPECT_EQ(rows, (math::Index<double>{5, 2, -1, 9}));

  // int_min + 1 moved back by 5 would pass the lower bound, so it stops at int_min, while the 0
  // beside it moves normally to -5.
  EXPECT_EQ(math::shift_rows_double({int_min + 1, 0}, 5), (math::Index<double>{int_min, -5}));
  EXPECT_EQ(math::advance_rows_double({int_max - 1}, int_max), (math::Index<double>{int_max}));
  // step_rows_back changes the list in place by one row, and an entry already at int_min stays
  // there instead of wrapping to a large positive row.
  math::Index<double> back = {int_min, 0};
  math::step_rows_back(back);
  EXPECT_EQ(back, (math::Index<double>{int_min, -1}));
}

// One delay over column 2 of a single series, with the value expected for each requested row.
struct Delay_case {
  std::vector<double> values;
  std::int32_t integer;
  math::Index<double> rows;
  std::vector<double> expected;  // also the float result, every value being a float
};

TEST(DelayedVariable, ReadsTheRowThatManyPlacesBackInTheSameSeries) {
  // The bounds apply to the row that is read, not the one requested. With three values and delay
  // 1, row 3 lies past the end but reads row 2 and gives 3, while row -1 reads row -2 and gives
  // NaN. An integer of 11 wraps to delay 0, so each row reads itself; 25 wraps to 3.
  const std::vector<Delay_case> cases = {
      {{10, 20, 30, 40}, 2, {0, 1, 2, 3}, {nan_d, nan_d, 10, 20}},
      {{1, 2, 3, 4, 5, 6}, 3, {5, 2}, {3, nan_d}},
      {{1, 2, 3, 4, 5, 6}, -3, {5, 2}, {3, nan_d}},
      {{1, 2, 3, 4, 5, 6}, 11, {5, 2}, {6, 3}},
      {{1, 2, 3, 4, 5, 6}, 25, {5, 2}, {3, nan_d}},
      {{1, 2, 3}, 1, {-1, 3, 2}, {nan_d, 3, 2}},
      {{1, 2, 3}, 1, {}, {}},
  };
  for (const Delay_case& c : cases) {
    SCOPED_TRACE("integer " + std::to_string(c.integer));
    History_fixture f({c.values});
    auto d = plx_test::used_result<double>();
    math::delayed_variable_column(f.view, 0, c.rows, f.context, 2, c.integer, d);
    // The result is in stored form even when some rows are NaN; the broadcast NaN column is kept
    // for windows the preamble rejects.
    EXPECT_EQ(d.count, 0);
    expect_rows(d, c.expected);
    // The program form of the kernel must give the same rows.
    math::Vec<double> p;
    math::kernel_delay_double_set_program(f.view, 0, c.rows, f.context, 2, c.integer, p);
    expect_rows(p, c.expected);
    auto s = plx_test::used_result<float>();
    math::delayed_variable_column(f.view, 0, c.rows, f.context, 2, c.integer, s);
    expect_rows(s, c.expected);
  }
}

// Row 0 of the second series with delay 1 must be NaN, not the 3 that ends the first series.
TEST(DelayedVariable, NeverCrossesIntoTheSeriesBeforeAndRepairsOnlyRowsInsideTheSeries) {
  History_fixture two({{1, 2, 3}, {4, 5, 6}});
  math::Vec<double> out;
  math::delayed_variable_column(two.view, 1, {0, 1, 2}, two.context, 2, 1, out);
  expect_rows(out, {nan_d, 4, 5});

  // Without the stored-values flag and without options a missing value reads as the column's
  // iqm, but a row before the series start stays NaN.
  History_fixture repaired({{nan_d, 10, 20, 30}}, false);
  // The expected value is read through the view itself. It must not be NaN, because the comparison
  // lets any NaN match any other and could not then tell a repaired value from an unrepaired one.
  double iqm = 0;
  repaired.view.get_value(0, 0, 2, &iqm);
  ASSERT_FALSE(std::isnan(iqm));
  math::delayed_variable_column(repaired.view, 0, {0, 1, 2}, repaired.context, 2, 1, out);
  expect_rows(out, {nan_d, iqm, 10});
}

// Delay 0 makes each row read itself, leaving only the conversion to float: 0.1 becomes the
// nearest float, 1e39 exceeds the float range and becomes infinity, and -1e-50 underflows to zero
// but keeps its sign, which only the bit pattern shows.
TEST(DelayedVariable, FloatRoundsEachValueOnceAtTheFetch) {
  History_fixture f({{0.1, 1e39, -1e-50}});
  math::Vec<float> out;
  math::delayed_variable_column(f.view, 0, {0, 1, 2}, f.context, 2, 0, out);
  ASSERT_EQ(out.data.size(), 3u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(out.data[0]), 0x3dcccccdu);
  EXPECT_EQ(out.data[1], std::numeric_limits<float>::infinity());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(out.data[2]), 0x80000000u);
}

}  // namespace
