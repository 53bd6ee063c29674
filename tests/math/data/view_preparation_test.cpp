// The refresh's row steps: outlier removal and rows dropped for missing values.

#include "view_test_support.hpp"

#include <gtest/gtest.h>

namespace view_preparation_test {

using namespace plx_test;
using math::Data_set_view;

// iqr 4 (12 - 8), iqm 10: with factor 2 only 18.5 lies more than 8 from the centre.
math::Data_set outlier_column(std::initializer_list<double> extra = {}) {
  hv::aligned_vector<double> c = column({2, 8, 8, 10, 10, 12, 12, 18, 18.5});
  for (double x : extra) c.push_back(x);
  math::Data_series s;
  s.x.push_back(std::move(c));
  return data_set({s});
}

std::vector<evo::Variable_options> outlier_options(double factor) {
  auto o = options(1);
  o[0].outliers = true;
  o[0].outliers_factor = factor;
  return o;
}

TEST(View_preparation, removes_the_rows_further_than_factor_times_iqr_from_the_iqm) {
  const math::Data_set ds = outlier_column();
  ASSERT_EQ(ds.x_stats[0].iqr, 4.0);
  ASSERT_EQ(ds.x_stats[0].iqm, 10.0);
  Data_set_view view(ds);
  view.set_variable_options(outlier_options(2), nullptr, true, true);
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 1, 2, 3, 4, 5, 6, 7}}));
  EXPECT_EQ(view.weights[0].size(), 8u);
  EXPECT_EQ(read(view, 0, 0, 0), 2.0);   // |2 - 10| = 8 is not above 8
  EXPECT_EQ(read(view, 0, 7, 0), 18.0);
  EXPECT_EQ(view.value_mode, Data_set_view::prepared_mode);

  view.refresh();  // a second refresh finds nothing more
  EXPECT_EQ(view.rows[0].size(), 8u);
}

TEST(View_preparation, outlier_removal_is_skipped_or_spares_rows_it_cannot_judge) {
  struct Case {
    const char* name;
    double factor;
    bool normalized;
    std::size_t kept;
  };
  const Case cases[] = {
      {"factor 0", 0, false, 10},
      {"negative factor", -1, false, 10},
      {"NaN factor", NaN, false, 10},
      // Outliers are judged on stored values: normalisation changes nothing, also on a
      // second refresh.
      {"normalised", 2, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const math::Data_set ds = outlier_column({NaN});  // a missing value is never an outlier
    Data_set_view view(ds);
    auto o = outlier_options(c.factor);
    o[0].normalized = c.normalized;
    o[0].normalized_offset_effective = 100;
    o[0].normalized_scale_effective = 0.01;
    view.set_variable_options(o, nullptr, true, true);
    EXPECT_EQ(view.rows[0].size(), c.kept);
    view.refresh();
    EXPECT_EQ(view.rows[0].size(), c.kept);
  }

  // A column of one repeated value has iqr 0.
  const math::Data_set constant = data_set({series({}, {{5, 5, 5}}), series({}, {{5}})});
  Data_set_view view(constant);
  view.set_variable_options(outlier_options(2), nullptr, true, true);
  EXPECT_EQ(view.series.size(), 2u);
}

TEST(View_preparation, each_outlier_variable_removes_its_own_rows) {
  // Variable 0 flags row 4, variable 1 flags row 0; variable 2 is not examined.
  const math::Data_set ds = data_set({series({1, 2, 3, 4, 5}, {{1, 2, 2, 3, 100}, {-50, 2, 2, 3, 4}, {0, 0, 0, 0, 1e9}})});
  auto o = options(3);
  for (std::size_t v : {0u, 1u}) {
    o[v].outliers = true;
    o[v].outliers_factor = 3;
  }
  Data_set_view view(ds);
  view.set_variable_options(o, nullptr, true, true);
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{1, 2, 3}}));
  EXPECT_EQ(view.weights, (std::vector<std::vector<double>>{{2, 3, 4}}));
}

TEST(View_preparation, method_0_removes_the_rows_where_that_variable_is_missing) {
  const math::Data_set ds =
      data_set({series({}, {{1, NaN, 3}, {NaN, 5, 6}}), series({}, {{NaN, NaN}, {1, 2}}), series({}, {{7}, {8}})});
  auto o = options(2);
  o[0].missing = true;  // method 0 on variable 0 only
  Data_set_view view(ds);
  view.set_variable_options(o, nullptr, true, true);
  // Series 1 loses every row and disappears; the NaN of variable 1 keeps its row.
  EXPECT_EQ(view.series, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(view.rows, (std::vector<std::vector<std::int32_t>>{{0, 2}, {0}}));
  EXPECT_EQ(read(view, 0, 0, 1), ds.x_stats[1].iqm);
  EXPECT_EQ(read(view, 1, 0, 1), 8.0);
}

}  // namespace view_preparation_test
