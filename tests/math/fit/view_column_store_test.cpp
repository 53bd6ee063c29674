/*
 * Checks that storing a column through a view writes each value to the data-set row the view lists
 * for it, and changes nothing when the series, column or value count does not fit. Each case
 * builds a new fixture, makes one store call and compares whole columns, so a stray write shows up
 * as well as a missing one. The first test varies the values and row lists, the second the map
 * from view series to data-set series.
 */
#include "math/fit/view_column_store.hpp"

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/kernels/vec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Columns = std::vector<std::vector<double>>;

// Two data-set series of two columns (5 and 3 rows); view series 0 shows rows 4 and 1 of
// series 0, view series 1 row 2 of series 1.
struct Store_fixture {
  math::Data_set data;
  math::Data_set_view view;
  Store_fixture() {
    for (const int n : {5, 3}) {
      data.series.emplace_back();
      for (int v = 0; v < 2; ++v) {
        hv::aligned_vector<double> column;
        // Each cell encodes its own position: 102 is row 2 of column 1, so a misplaced write can
        // be read off a failure.
        for (int r = 0; r < n; ++r) column.push_back(100.0 * v + r);
        data.series.back().x.push_back(std::move(column));
      }
    }
    // Points into this same object, so a copied fixture's view would still refer to the original's
    // data.
    view.data_set = &data;
    view.series = {0, 1};
    view.rows = {{4, 1}, {2}};
  }
  // Returns a deep copy, which keeps its values as a snapshot across a later store.
  Columns series(std::size_t d) const {
    Columns out;
    for (const auto& column : data.series[d].x) out.emplace_back(column.begin(), column.end());
    return out;
  }
};

math::Vec<double> stored(std::vector<double> values) {
  math::Vec<double> v;
  v.data = std::move(values);
  return v;
}

math::Vec<double> broadcast(double value) {
  math::Vec<double> v;
  v.count = 7;
  v.value = value;
  v.data = {-1.0};  // left over from an earlier use; not read
  return v;
}

TEST(View_column_store, writes_at_the_listed_rows_or_refuses) {
  const Columns untouched = Store_fixture().series(0);
  struct Case {
    const char* name;
    math::Vec<double> values;
    std::int32_t s;
    std::int32_t v;
    std::vector<std::vector<std::int32_t>> rows;  // the view's row lists; empty: the fixture's
    Columns expected;                             // series 0 afterwards
  };
  // Skipped rows still use up their value: rows {4, 99, -1, 0} with values 1 to 4 put 1 in row 4
  // and 4 in row 0.
  const std::vector<Case> cases = {
      {"broadcast", broadcast(7.0), 0, 1, {}, {untouched[0], {100, 7, 102, 103, 7}}},
      {"stored, longer than the rows", stored({1, 2, 3}), 0, 0, {}, {{0, 2, 2, 3, 1}, untouched[1]}},
      {"a row listed twice keeps the last", stored({5, 6}), 0, 0, {{1, 1}, {2}}, {{0, 6, 2, 3, 4}, untouched[1]}},
      {"rows outside the column skipped", stored({1, 2, 3, 4}), 0, 0, {{4, 99, -1, 0}, {2}},
       {{4, 1, 2, 3, 1}, untouched[1]}},
      {"empty row list", broadcast(7.0), 0, 0, {{}, {2}}, untouched},
      {"s at the number of row lists", broadcast(7.0), 2, 0, {}, untouched},
      {"negative s", broadcast(7.0), -1, 0, {}, untouched},
      {"column beyond the series", broadcast(7.0), 0, 2, {}, untouched},
      {"negative column", broadcast(7.0), 0, -1, {}, untouched},
      {"fewer values than rows", stored({1}), 0, 0, {}, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store_fixture f;
    // A case with an empty first list, {{}, {2}}, still replaces the fixture's rows, because the
    // outer list has two entries.
    if (!c.rows.empty()) f.view.rows = c.rows;
    const Columns other = f.series(1);
    math::store_view_column(c.values, f.data, f.view, c.s, c.v);
    EXPECT_EQ(f.series(0), c.expected);
    EXPECT_EQ(f.series(1), other);
  }
}

TEST(View_column_store, follows_the_series_map) {
  Store_fixture f;
  // View series 1 lists row 2 of series 1, so 9 replaces 102.
  math::store_view_column(stored({9}), f.data, f.view, 1, 1);
  EXPECT_EQ(f.series(1), (Columns{{0, 1, 2}, {100, 101, 9}}));
  // A map entry that is no series of the data set, or a view series without a map entry.
  for (const std::vector<std::int32_t>& map : {std::vector<std::int32_t>{0, 5}, std::vector<std::int32_t>{0, -1},
                                               std::vector<std::int32_t>{0}}) {
    Store_fixture g;
    g.view.series = map;
    const Columns before = g.series(1);
    math::store_view_column(broadcast(3.0), g.data, g.view, 1, 0);
    EXPECT_EQ(g.series(1), before);
  }
}

}  // namespace
