// The target relation, the input variables, the example content and the row weights.

#include "evo/settings/example_data.hpp"
#include "evo/settings/settings.hpp"
#include "settings_support.hpp"

#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"
#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <boost/random/uniform_01.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace op = math::op;

// Builds the layout the settings read: cell row 0 holds a description and cell row 1 the column's
// name, so data row r lands in cell row r + 2. Two names and three rows give a sheet of 5 by 2.
// Each row needs at least as many values as there are names, since rows[r][c] is not checked.
hv::Spreadsheet_data sheet_of(const std::vector<std::string>& names, const std::vector<std::vector<double>>& rows) {
  hv::Spreadsheet_data sheet(static_cast<int>(rows.size()) + 2, static_cast<int>(names.size()));
  for (std::size_t c = 0; c < names.size(); ++c) {
    sheet.csv.set_cell_text(0, static_cast<int>(c), "description");
    sheet.csv.set_cell_text(1, static_cast<int>(c), names[c]);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      sheet.csv.columns[c][r + 2].set_payload(hv::CELL_REAL, rows[r][c]);
    }
  }
  return sheet;
}

// The text is parsed against the settings' own context, so set_variables has to run first for the
// names to resolve. The result of set_search_relation is dropped; tests that need it make the call
// themselves.
void set_relation(evo::Base_settings& s, const char* text) {
  s.set_search_relation(math::Expression::from_string(text, s.context), true);
}

TEST(Variables, from_a_spreadsheet_with_the_row_number_first) {
  evo::Desktop_settings s;
  s.set_variables_from_spreadsheet(sheet_of({"a", "b"}, {{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(s.context.variable_names, (std::vector<std::string>{"<row>", "a", "b"}));
  // Raw indexes count the row number as 0, so the first column of the sheet is 1.
  EXPECT_EQ(s.context.allowed_raw_vars, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(s.context.num_inputs, 3);
  EXPECT_EQ(s.context.num_raw_variables, 3);
  EXPECT_EQ(s.variable_options.size(), 3u);
  ASSERT_EQ(s.data_original->series.size(), 1u);
  EXPECT_EQ(s.data_original->series[0].x[0][0], 1.0);
  // x is indexed by column, then row: x[2][2] is b in the third row, 6, while x[0][0] above is the
  // row number, which counts from 1.
  EXPECT_EQ(s.data_original->series[0].x[2][2], 6.0);
  ASSERT_EQ(s.data_holder->series.size(), 1u);  // the effective data follow
  EXPECT_EQ(s.data_holder->series[0].x[1][1], 3.0);

  // A table of fewer than two rows names no column.
  evo::Desktop_settings t;
  // One row leaves no place for the names in cell row 1, so the sheet's two columns are ignored
  // and the row number stays the sole variable.
  t.set_variables_from_spreadsheet(hv::Spreadsheet_data(1, 2));
  EXPECT_EQ(t.context.variable_names, (std::vector<std::string>{"<row>"}));
  EXPECT_EQ(t.variable_options.size(), 1u);
}

TEST(Relation, function_contexts_follow_the_calls) {
  evo::Original_settings s;
  s.set_variables({"x", "y", "z"});

  set_relation(s, "y = f(x, z^2)");
  EXPECT_EQ(s.context.num_functions, 1);
  ASSERT_EQ(s.context.function_context.size(), 1u);
  EXPECT_EQ(s.context.function_context[0].variable_names, (std::vector<std::string>{"x", "(z^2)"}));
  // x is raw variable 1, behind the row number; z^2 is an expression and not a plain variable, so
  // its place holds -1.
  EXPECT_EQ(s.context.function_context[0].allowed_raw_vars, (std::vector<std::int32_t>{1, -1}));
  EXPECT_EQ(s.function_options.size(), 1u);

  // True, because the functions change from one to two. The base class's method is named
  // explicitly to get at this result.
  EXPECT_TRUE(s.Base_settings::set_search_relation(math::Expression::from_string("y = f0(x) + f1(x, z)", s.context), true));
  EXPECT_EQ(s.context.num_functions, 2);
  EXPECT_EQ(s.context.function_context[1].num_inputs, 2);
  set_relation(s, "y = f1(x)");
  // f1 keeps its index although f0 is no longer called, so the count stays 2 and f0 remains as a
  // function without inputs. Renumbering it to f0 would change the text checked next.
  EXPECT_EQ(s.context.num_functions, 2);
  EXPECT_EQ(s.search_relation_text("%.15g"), "y = f1(x)");
  EXPECT_EQ(s.context.function_context[0].num_inputs, 0);
  EXPECT_TRUE(s.context.function_context[0].variable_names.empty());
  EXPECT_EQ(s.context.function_context[1].variable_names, (std::vector<std::string>{"x"}));

  // Calls of one function with different argument counts, the shorter last: names by position.
  set_relation(s, "y = f(x, z) + f(x)");
  // The longer call sets the number of inputs, even though the shorter one comes last. Place 0 is
  // x in both calls and keeps raw index 1; place 1, filled by one call alone, gets -1.
  EXPECT_EQ(s.context.function_context[0].variable_names, (std::vector<std::string>{"_0", "_1"}));
  EXPECT_EQ(s.context.function_context[0].allowed_raw_vars, (std::vector<std::int32_t>{1, -1}));
}

TEST(Relation, wrapped_and_completed) {
  evo::Original_settings s;
  s.set_variables({"x", "y"});

  set_relation(s, "f(x)");
  EXPECT_EQ(s.search_relation.op.id, op::EQUATION_EQUAL);
  // An expression that is no equation becomes the right side of one whose left side is 0.
  EXPECT_EQ(s.search_relation_text("%.15g"), "0 = f(x)");

  set_relation(s, "y = f(x)");
  // A relation without a function keeps no function and gets no stray "0*f()" term, however
  // often it is edited.
  for (const char* text : {"y = x + 1", "y = 2*x", "y = 2*x"}) {
    // The result speaks of the functions and not of the text: "y = 2*x" after "y = x + 1" is a new
    // relation and still gives false, because there were no functions before it and none after.
    const bool changed = s.Base_settings::set_search_relation(math::Expression::from_string(text, s.context), true);
    EXPECT_EQ(changed, std::string(text) == "y = x + 1") << text;  // only the first loses f0
    EXPECT_EQ(s.context.num_functions, 0);
    EXPECT_EQ(s.search_relation_text("%.15g"), text);
  }

  // No function before and none now: 0 = (relation), no functions.
  evo::Original_settings t;
  t.set_variables({"x"});
  set_relation(t, "x + 1");
  EXPECT_EQ(t.context.num_functions, 0);
  EXPECT_EQ(t.search_relation.op.id, op::EQUATION_EQUAL);
  // The added left side is the first argument, the constant 0; the relation as typed is the
  // second.
  EXPECT_EQ(t.search_relation.args.at(0).op.real, 0.0);
  // A text that does not parse is the empty node, wrapped the same way.
  set_relation(t, "x +");
  EXPECT_EQ(t.search_relation.op.id, op::EQUATION_EQUAL);
  // The empty node shows as a NaN value, which compares unequal even to itself, hence isnan.
  EXPECT_TRUE(std::isnan(t.search_relation.args.at(1).op.real));
}

TEST(Weights, of_a_data_set_and_of_a_view) {
  evo::Desktop_settings s;
  s.set_variables({"x"});
  // The second column is x, with one row for each kind of weight: negative, zero, positive and
  // missing.
  math::Data_set d = plx_test::columns_data_set({{1, 2, 3, 4}, {-1, 0, 2, NAN}});

  // Without the key the weights are emptied.
  d.series[0].w.resize(4);
  // Leftover weights, so that an empty vector afterwards shows they were removed and not merely
  // never set.
  for (double& w : d.series[0].w) w = 7.0;
  s.apply_weight_expression_to_data(d);
  EXPECT_TRUE(d.series[0].w.empty());

  EXPECT_FALSE(s.weighs_rows());
  s.set_weight_expression("x");
  s.apply_weight_expression_to_data(d);
  // Weights are x where it is positive and 0 elsewhere: -1 and NaN both become 0, and 2 stays 2.
  EXPECT_EQ(std::vector<double>(d.series[0].w.begin(), d.series[0].w.end()), (std::vector<double>{0, 0, 2, 0}));
  EXPECT_TRUE(s.weighs_rows());

  // A constant or a text that does not parse weighs every row 1: no row is weighed.
  for (const char* text : {"1", "x +", "<none>", ""}) {
    s.set_weight_expression(text);
    s.apply_weight_expression_to_data(d);
    // The rows still held 0, 0, 2, 0 or the ones of the round before; a text that fails to parse
    // must therefore write ones and not leave the old weights standing.
    EXPECT_EQ(std::vector<double>(d.series[0].w.begin(), d.series[0].w.end()), (std::vector<double>{1, 1, 1, 1}))
        << text;
    EXPECT_FALSE(s.weighs_rows()) << text;
  }

  // A view: rows the view weighs 0 keep 0.
  s.set_weight_expression("x");
  math::Data_set_view view(d);
  // One vector of row weights for each series; the data set has a single series of four rows.
  view.weights = {{0, 1, 1, 1}};
  s.apply_weight_expression_to_view(view);
  // Only the third row has a weight above 0 both in the view and from x, so it alone ends up with
  // one: 2.
  EXPECT_EQ(view.weights[0], (std::vector<double>{0, 0, 2, 0}));
}

// The example rule: N1 and N2 as sqrt(-2 ln(1 - u2)) cos(2 pi u1) from two consecutive outputs.
double pair_normal(hv::Random_state& g) {
  boost::random::uniform_01<double> u;
  // Two separate statements fix the order of the draws. Inside one expression the compiler could
  // take either first, and the values would no longer match the table.
  const double u1 = u(g);
  const double u2 = u(g);
  // The draws lie in [0, 1), so 1 - u2 is never 0 and the logarithm stays finite; u2 = 0 gives
  // log(1) = 0 and a result of 0.
  return std::sqrt(-2 * std::log(1 - u2)) * std::cos(2 * M_PI * u1);
}

TEST(Example_data, the_embedded_table_is_the_example_formula) {
  // Noise in y and jitter in x have generators of their own. Each row takes one pair from both, so
  // an extra draw anywhere would shift every later row of that stream.
  hv::Random_state noise(201527);
  hv::Random_state jitter(48879);
  std::string expected = "\"Example data variable\",\"Example data variable\",\"Example data variable\"\nx,y,w\n";
  // j runs from 2 to 99, which gives 98 rows.
  for (int j = 2; j < 100; ++j) {
    const double n1 = pair_normal(noise);
    const double n2 = pair_normal(jitter);
    const double e = 0.3 * n1;
    // For j = 2 this is 0.12 - 3 = -2.88 before the jitter, and -2.87804099528782 with it.
    const double x = 6.0 * j / 100 - 3 + 0.0025 * n2;
    char line[128];
    // The third column is a weight that falls as the noise grows: 1 for e = 0, and about 0.545 in
    // the first row, where e is near -0.29.
    std::snprintf(line, sizeof line, "%.15g,%.15g,%.15g\n", x, (x - 1) * std::sin(2 * x) + e, 0.1 / (e * e + 0.1));
    expected += line;
  }
  // The whole text is compared, so a difference in the last printed digit of one number fails the
  // test.
  EXPECT_EQ(std::string(evo::example_data_text()), expected);
}

TEST(Example_data, tables_by_row_and_column_count) {
  const hv::Spreadsheet_data sheet = evo::make_example_spreadsheet(98, 3);
  ASSERT_EQ(sheet.csv.row_count(), 100);
  ASSERT_EQ(sheet.csv.column_count(), 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(hv::cell_to_string(sheet.csv.columns[c][0]), "Example data variable");
  EXPECT_EQ(sheet.column_names(), (std::vector<std::string>{"x", "y", "w"}));
  // Takes the row of the sheet and not of the data: 2 is the first data row and 99 the last.
  auto value = [&](int row, int column) { return hv::cell_to_double(sheet.csv.columns[column][row]); };
  EXPECT_EQ(value(2, 0), -2.87804099528782);
  EXPECT_EQ(value(2, 1), -2.23948608190322);
  EXPECT_EQ(value(2, 2), 0.545398819270635);
  EXPECT_EQ(value(3, 0), -2.82079043304137);
  EXPECT_EQ(value(99, 0), 2.94030953366633);
  EXPECT_EQ(value(99, 1), -0.662051466296996);
  EXPECT_EQ(value(99, 2), 0.912172408507012);

  // Other sizes come from Boost's normal distribution: fixed for the same arguments.
  const hv::Spreadsheet_data small = evo::make_example_spreadsheet(10, 5);
  EXPECT_EQ(small.csv.row_count(), 12);
  EXPECT_EQ(small.column_names(), (std::vector<std::string>{"x", "y", "w", "r1", "r2"}));
  // Two calls give the same text, so no generator state carries over from one call to the next.
  EXPECT_EQ(small.csv.to_string(), evo::make_example_spreadsheet(10, 5).csv.to_string());
  EXPECT_EQ(small.csv.columns[0][2].type, hv::CELL_REAL);
  // x runs from -3 + 6 * 2 / 12 with a little noise.
  EXPECT_NEAR(hv::cell_to_double(small.csv.columns[0][2]), -2.0, 0.02);

  // 98 rows go with three columns alone, and at another row count two columns are too few for x, y
  // and w.
  EXPECT_THROW(evo::make_example_spreadsheet(98, 4), std::invalid_argument);
  EXPECT_THROW(evo::make_example_spreadsheet(10, 2), std::invalid_argument);
}

TEST(Example_data, default_settings) {
  const evo::Original_settings s = evo::Original_settings::create_default(98, 3, false);
  // w is a column of the data here but no input of f; the wider table below does list it among the
  // inputs.
  EXPECT_EQ(s.search_relation_text("%.15g"), "y = f(x)");
  EXPECT_EQ(s.context.variable_names, (std::vector<std::string>{"<row>", "x", "y", "w"}));
  EXPECT_EQ(s.context.num_functions, 1);
  ASSERT_EQ(s.function_options.size(), 1u);
  evo::Function_options defaults;
  for (std::size_t j = 0; j < defaults.ops.size(); ++j) {
    EXPECT_EQ(s.function_options[0].ops[j].enabled, defaults.ops[j].enabled) << j;
  }
  ASSERT_EQ(s.data_original->series.size(), 1u);
  EXPECT_EQ(s.data_original->series[0].x.size(), 4u);
  EXPECT_EQ(s.data_original->series[0].x[1][0], -2.87804099528782);
  // Column 0 holds the row numbers from 1, so index 97 is row 98, and x starts at column 1.
  EXPECT_EQ(s.data_original->series[0].x[0][97], 98.0);

  evo::Original_settings wide;
  wide.set_default_relation(10, 5, false);
  EXPECT_EQ(wide.search_relation_text("%.15g"), "y = f(x, w, r1, r2)");
  evo::Original_settings classes;
  classes.set_default_relation(98, 3, true);
  // The last argument switches to a relation of three functions for the same table of 98 rows.
  EXPECT_EQ(classes.context.num_functions, 3);
  EXPECT_EQ(classes.context.function_context[1].variable_names, (std::vector<std::string>{"x"}));
}

}  // namespace
