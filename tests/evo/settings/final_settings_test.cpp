// The final settings of a search and of a report.

#include "evo/settings/final_settings.hpp"
#include "settings_support.hpp"

#include "math/data/data_series.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace final_settings_test {

// One series of n rows: "<row>", x = r - 10, y = 2 x + 1.
std::shared_ptr<math::Data_set> line_data(int n) {
  auto d = std::make_shared<math::Data_set>();
  math::Data_series s(n, 3);
  for (int r = 0; r < n; ++r) {
    s.x[0][r] = r + 1;
    // Starting at -10 gives negative values in rows 0 to 9 and zero in row 10, which the weight
    // tests use to reach the non-positive weights.
    s.x[1][r] = r - 10;
    s.x[2][r] = 2.0 * (r - 10) + 1;
  }
  d->series.push_back(std::move(s));
  d->update_stats();
  return d;
}

void install(evo::Desktop_settings& s, const math::Data_set& data, const char* relation) {
  s.set_variables({"x", "y"});
  *s.data_original = data;
  // Parsing needs the variable names set above, and true builds the effective data and views from
  // data_original, so this call comes last.
  s.set_search_relation(math::Expression::from_string(relation, s.context), true);
}

bool same_bits(const math::Data_set& a, const math::Data_set& b) {
  // The stored hash is compared together with a digest taken from the series at this moment, so a
  // change to either one shows up.
  return a.hash == b.hash && math::digest_text(a.series) == math::digest_text(b.series);
}

TEST(Final_settings, history_limits_are_pinned_from_the_caller_data) {
  evo::Desktop_settings s;
  const auto data = line_data(100);
  install(s, *data, "y = f(delay(x, 3))");
  const auto search = evo::make_search_settings(s, s.data_holder, true);
  // The limit is a fifth of 100 rows less one, 19. The argument -1 is the value returned when no
  // override is set, so 19 shows that one was stored.
  EXPECT_EQ(search->override_max_history_offset(-1), 19);
  // The relation already reaches back 3 rows, which leaves 19 - 3 = 16 for the function.
  EXPECT_EQ(search->override_function_max_history_offset(-1), 16);
  EXPECT_EQ(search->context.max_history_offset, 19);
  // A later rebuild of the views must keep the stored limits and not derive new ones from the
  // search's own copy.
  search->update_data_views(true);
  EXPECT_EQ(search->context.max_history_offset, 19);
  EXPECT_EQ(search->context.function_context.at(0).max_history_offset, 16);
  // The user's settings get no overrides.
  EXPECT_EQ(s.override_max_history_offset(-1), -1);
}

TEST(Final_settings, weights_go_into_the_search_data_and_into_the_report_views) {
  evo::Desktop_settings s;
  const auto data = line_data(30);
  install(s, *data, "y = f(x)");
  s.set_weight_expression("x");
  s.update_effective_datasets(true);
  // A copy by value, since a second pointer to the same data set would change along with it.
  const math::Data_set before = *s.data_holder;

  const auto search = evo::make_search_settings(s, s.data_holder, true);
  // The weights already sit in the data column, so the search keeps no expression that could be
  // multiplied in again.
  EXPECT_FALSE(search->has_weight_expression());
  ASSERT_EQ(search->data_holder->series.size(), 1u);
  ASSERT_EQ(search->data_holder->series[0].w.size(), 30u);
  // Row 15 has x = 5. The caller's data carry that weight already, so 5 and not 25 shows that it
  // is counted once.
  EXPECT_EQ(search->data_holder->series[0].w[15], 5.0);
  // Row 3 has x = -7, and a negative weight becomes 0.
  EXPECT_EQ(search->data_holder->series[0].w[3], 0.0);
  EXPECT_TRUE(search->data_holder->prepared);
  EXPECT_NE(search->data_holder, s.data_holder);
  EXPECT_TRUE(same_bits(*s.data_holder, before));  // the caller's data are not written

  const auto report = evo::make_report_settings(s, s.data_holder);
  EXPECT_TRUE(report->has_weight_expression());
  EXPECT_EQ(report->data_holder, s.data_holder);  // shared
  ASSERT_EQ(report->full_view->weights.size(), 1u);
  // The report shares the caller's data and must not write to them, so its weights are found in
  // the view. Here too the value is 5 and not 25.
  EXPECT_EQ(report->full_view->weights[0].at(15), 5.0);
  EXPECT_EQ(report->full_view->weights[0].at(3), 0.0);
  EXPECT_TRUE(same_bits(*s.data_holder, before));
}

TEST(Final_settings, pruned_copy_and_caller_data_untouched) {
  evo::Desktop_settings s;
  const auto data = line_data(40);
  install(s, *data, "y = f(x*x)");
  const math::Data_set before = *s.data_holder;
  const auto search = evo::make_search_settings(s, s.data_holder, true);
  EXPECT_TRUE(same_bits(*s.data_holder, before));
  // "<row>" is dropped, x*x becomes a computed variable; y and the new column remain (x too
  // when the computed column still needs it as input: only read columns stay).
  const auto& names = search->context.variable_names;
  EXPECT_EQ(std::count(names.begin(), names.end(), "<row>"), 0);
  // Names, columns, options and num_inputs have to shrink and grow together, because a variable's
  // index is used in all of them.
  EXPECT_EQ(search->data_holder->series[0].x.size(), names.size());
  EXPECT_EQ(static_cast<int>(search->variable_options.size()), search->context.num_inputs);
  // The search's full view reads its own data.
  EXPECT_EQ(search->full_view->data_set, search->data_holder.get());
  // The source keeps its relation and variables.
  EXPECT_EQ(s.context.variable_names.size(), 3u);
}

TEST(Final_settings, normalised_variable_in_the_search_copy_and_in_report_units) {
  evo::Desktop_settings s;
  const auto data = line_data(20);
  install(s, *data, "y = f(x)");
  s.variable_options[1].normalized = true;
  s.variable_options[1].normalized_offset = "2";
  s.variable_options[1].normalized_scale = "4";
  s.update_effective_datasets(true);

  // From the raw data: the search's copy holds the normalised values.
  const auto search = evo::make_search_settings(s, s.data_original, false);
  // Row 14 has x = 14 - 10 = 4, which gives 0.5. With false as the last argument x is still column
  // 1; a pruned copy could have moved it.
  EXPECT_DOUBLE_EQ(search->data_holder->series[0].x[1][14], (4.0 - 2) / 4);
  EXPECT_TRUE(search->variable_options[1].normalized);
  // The scale is entered as text, and the effective field holds the number worked out from it.
  EXPECT_EQ(search->variable_options[1].normalized_scale_effective, 4.0);
  // The user's effective data hold them already, and a copy of them keeps them.
  EXPECT_DOUBLE_EQ(evo::make_search_settings(s, s.data_holder, false)->data_holder->series[0].x[1][14], 0.5);

  const auto report = evo::make_report_settings(s, s.data_original);
  double v = 0;
  report->full_view->get_value(0, 14, 1, &v);
  // The report shows x in the user's units, so row 14 reads 4 and not 0.5.
  EXPECT_EQ(v, 4.0);
  // As f was fitted on normalised values, the printed relation has to spell out the conversion for
  // a reader who puts in raw x.
  EXPECT_EQ(report->search_relation_text("%.15g"), "y = f((x - 2)/4)");
}

TEST(Final_settings, search_views_match_the_desktop_views) {
  // Two columns, both read by the relation: nothing is pruned or computed.
  evo::Desktop_settings s;
  auto data = line_data(300);
  for (math::Data_series& series : data->series) series.x.erase(series.x.begin());
  data->update_stats();
  // set_variables would put "<row>" at index 0, but that column has just been erased. The names
  // are therefore bound to columns 0 and 1 by hand, and the options are sized to match.
  s.context.add_variable("x", 0);
  s.context.add_variable("y", 1);
  s.variable_options.resize(2);
  *s.data_original = *data;
  s.set_search_relation(math::Expression::from_string("y = f(x)", s.context), true);
  s.set_weight_expression("x");
  s.update_effective_datasets(true);
  const auto search = evo::make_search_settings(s, s.data_holder, true);
  for (auto [mine, theirs] : {std::pair{s.training_view.get(), search->training_view.get()},
                              std::pair{s.validation_view.get(), search->validation_view.get()}}) {
    // Indexes can be compared directly here, because the copy has the same columns and rows as the
    // desktop data.
    EXPECT_EQ(mine->series, theirs->series);
    EXPECT_EQ(mine->rows, theirs->rows);
    EXPECT_EQ(mine->weights, theirs->weights);
  }
  // If every row were in training, equal views would say little about whether the split was
  // carried over.
  EXPECT_LT(s.training_view->rows.at(0).size(), 300u);  // a real split
}

TEST(Final_settings, a_search_without_the_weight_key_carries_no_sibling_weights) {
  // Two searches of one spreadsheet share one raw data set after a project load.
  const auto shared = line_data(30);
  evo::Desktop_settings a;
  evo::Desktop_settings b;
  for (evo::Desktop_settings* s : {&a, &b}) {
    s->set_variables({"x", "y"});
    // With false nothing is rebuilt yet: the raw data arrive only on the next line, where both
    // settings take the same pointer.
    s->set_search_relation(math::Expression::from_string("y = f(x)", s->context), false);
    s->data_original = shared;
  }
  a.set_weight_expression("x");
  a.update_effective_datasets(true);
  // The order is the point of the test: a builds its weighted data first, and b then rebuilds from
  // the same raw set and must come out with weight 1 throughout.
  b.update_effective_datasets(true);
  for (double w : b.data_holder->series[0].w) EXPECT_EQ(w, 1.0);
  for (double w : b.training_view->weights.at(0)) EXPECT_EQ(w, 1.0);
  const auto search = evo::make_search_settings(b, b.data_holder, true);
  for (double w : search->training_view->weights.at(0)) EXPECT_EQ(w, 1.0);
  // A's effective data were built before and keep their weights.
  ASSERT_EQ(a.data_holder->series[0].w.size(), 30u);
  // Row 3 has x = -7 and weighs 0, row 15 has x = 5 and weighs 5, as before b was rebuilt.
  EXPECT_EQ(a.data_holder->series[0].w[3], 0.0);
  EXPECT_EQ(a.data_holder->series[0].w[15], 5.0);
}

TEST(Final_settings, context_without_the_rows) {
  evo::Desktop_settings s;
  const auto data = line_data(100);
  install(s, *data, "y = f(delay(x, 3))");
  const evo::Search_context c = evo::make_search_context(s, s.data_holder);
  EXPECT_EQ(c.context.max_history_offset, 19);
  EXPECT_EQ(c.relation.op.id, math::op::EQUATION_EQUAL);
  // Building the context leaves the caller's rows in place: all 100 are still there.
  EXPECT_EQ(s.data_holder->series[0].x[0].size(), 100u);
}


// Counts the listed rows over all series without looking at weights, so a row of weight 0 still
// counts.
std::size_t view_rows(const math::Data_set_view& view) {
  std::size_t n = 0;
  for (const auto& rows : view.rows) n += rows.size();
  return n;
}

// a, b, c over rows that the relation a = f(b) does not read c in: a step of c's preparation
// that leaves rows out leaves them out of the search as it does of every figure.
TEST(Final_settings, a_step_of_an_unread_variable_leaves_the_same_rows_out_of_the_search_and_the_figures) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<double> c;
    void (*prepare)(evo::Variable_options&);
    std::size_t rows;
  };
  const Case cases[] = {
      {"c missing in two rows, those rows left out", {1, nan, nan, 4},
       [](evo::Variable_options& o) { o.missing = true; }, 2},
      {"c missing in two rows, filled in", {1, nan, nan, 4},
       [](evo::Variable_options& o) {
         o.missing = true;
         // This method fills the gaps, so all four rows remain, whereas the case above leaves out
         // the two missing ones.
         o.missing_method = 3;
       },
       4},
      {"c filtered", {1, 2, 3, 4},
       [](evo::Variable_options& o) {
         o.filter = true;
         // A row stays where the expression is positive: 1 and 2 give -1.5 and -0.5 and drop out,
         // 3 and 4 give 0.5 and 1.5 and remain.
         o.filter_expression = "c - 2.5";
       },
       2},
      {"an outlier of c removed", {1, 1.1, 0.9, 1, 1.05, 0.95, 1, 40},
       [](evo::Variable_options& o) { o.outliers = true; }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = std::make_shared<math::Data_set>();
    const int n = static_cast<int>(c.c.size());
    math::Data_series s(n, 4);
    for (int r = 0; r < n; ++r) {
      s.x[0][r] = r + 1;
      s.x[1][r] = 3.0 * r + 1;
      s.x[2][r] = r;
      s.x[3][r] = c.c[static_cast<std::size_t>(r)];
    }
    data->series.push_back(std::move(s));
    data->update_stats();
    evo::Desktop_settings settings;
    settings.set_variables({"a", "b", "c"});
    *settings.data_original = *data;
    settings.set_search_relation(math::Expression::from_string("a = f(b)", settings.context), true);
    // Index 3 is c, after "<row>", a and b. The option is set after the relation was installed, so
    // the effective data must be rebuilt before they reflect it.
    c.prepare(settings.variable_options.at(3));
    settings.update_effective_datasets(true);

    // Both copies start from the raw data, so each has to carry out the preparation of c itself
    // and arrive at the same number of rows.
    const auto search = evo::make_search_settings(settings, settings.data_original, true);
    const auto report = evo::make_report_settings(settings, settings.data_original);
    EXPECT_EQ(view_rows(*search->full_view), c.rows);
    EXPECT_EQ(view_rows(*report->full_view), c.rows);
    const auto& names = search->context.variable_names;
    // In the filled case 4 of 4 rows remain, so c has no effect on the search and is pruned. In
    // the filtered case 2 of 4 remain, and c must stay although the relation does not read it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "c"), c.rows < c.c.size() ? 1 : 0)
        << "kept only for the rows it leaves out";
  }
}

}  // namespace final_settings_test
