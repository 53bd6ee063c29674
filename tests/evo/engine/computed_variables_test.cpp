// Computed variables: which sub-expressions of a relation become variables, the four places a
// new variable is registered in, the values of plain and derivative columns, reuse by name,
// and names under a comma-decimal locale.

#include "evo/engine/computed_variables.hpp"

#include "math/data/data_set.hpp"
#include "math/fit/view_column_store.hpp"
#include "math/parse/parse.hpp"
#include "support/comma_locale.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace computed_variables_test {

using math::Expression;
namespace op = math::op;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Data, context and options as the settings lay them out: "<row>" first, then the columns.
struct Fixture {
  math::Data_set data;
  math::Context context;
  std::vector<evo::Variable_options> options;

  // One series of `rows` rows; column j of row r holds columns[j](r).
  Fixture(std::vector<std::string> names, const std::vector<std::function<double(int)>>& columns, int rows) {
    data.series.resize(1);
    for (const auto& f : columns) {
      hv::aligned_vector<double>& column = data.series[0].x.emplace_back();
      for (int r = 0; r < rows; ++r) column.push_back(f(r));
    }
    data.update_stats();
    context = plx_test::context_of(std::move(names));
    context.num_raw_variables = context.num_inputs;
    options.resize(context.variable_names.size());
  }

  // Parses `text`, walks it with a new creator and returns whether it changed anything.
  bool walk(Expression& relation, const std::string& text, bool reuse_only) {
    EXPECT_EQ(math::parse_expression(text, context, relation), -1) << text;
    return walk(relation, reuse_only);
  }

  bool walk(Expression& relation, bool reuse_only) {
    evo::Computed_var_creator creator(data, context, options, reuse_only);
    relation.accept_mutator(creator);
    // The creator's view must follow every new hash of the data set.
    EXPECT_EQ(creator.view.data_set_hash, data.hash);
    return creator.changed;
  }

  std::vector<double> column(std::int32_t v, std::size_t s = 0) const {
    const auto& c = data.series.at(s).x.at(static_cast<std::size_t>(v));
    return std::vector<double>(c.begin(), c.end());
  }
};

// x, z and t are not constant; y is x + z.
Fixture twenty_rows() {
  return Fixture({"<row>", "x", "y", "z", "t"},
                 {[](int r) { return double(r); }, [](int r) { return 1.0 + 0.5 * r; },
                  [](int r) { return 1.0 + 0.5 * r + std::sin(r); }, [](int r) { return std::sin(r); },
                  [](int r) { return 3.0 - 0.25 * r; }},
                 20);
}

// t = 0 .. 100, y = t², x = 2t.
Fixture parabola() {
  return Fixture({"<row>", "x", "y", "z", "t"},
                 {[](int r) { return double(r); }, [](int r) { return 2.0 * r; },
                  [](int r) { return double(r) * r; }, [](int r) { return std::cos(r); },
                  [](int r) { return double(r); }},
                 101);
}

// What every caller relies on after a walk: one name, column, statistics record and options
// record per input, and every column as long as its series.
void expect_in_step(const Fixture& f) {
  const auto n = static_cast<std::size_t>(f.context.num_inputs);
  EXPECT_EQ(f.context.variable_names.size(), n);
  EXPECT_EQ(f.data.x_stats.size(), n);
  EXPECT_EQ(f.options.size(), n);
  for (const math::Data_series& s : f.data.series) {
    ASSERT_EQ(s.x.size(), n);
    for (const auto& c : s.x) EXPECT_EQ(c.size(), s.x.front().size());
  }
}

TEST(ComputedVariables, RelationsAreRewrittenBottomUp) {
  const struct {
    const char* relation;
    bool reuse_only;
    const char* rewritten;
    std::vector<std::string> new_names;
    bool changed;
  } cases[] = {
      {"y = f(x*z)", false, "y = f((x*z))", {"(x*z)"}, true},
      {"log(x*z) = f(x)", false, "(log((x*z))) = f(x)", {"(x*z)", "(log((x*z)))"}, true},
      // The second x*z finds the variable the first one made.
      {"y = f(x*z) + x*z", false, "y = f((x*z)) + (x*z)", {"(x*z)"}, true},
      {"y - x*z = f(t, x + 1)", false, "(y - (x*z)) = f(t, (x + 1))",
       {"(x*z)", "(y - (x*z))", "(x + 1)"}, true},
      // A constant sub-expression is replaced like any other; bare leaves never are.
      {"y = f(x) + (2 + 3)", false, "y = f(x) + (2 + 3)", {"(2 + 3)"}, true},
      {"y = f(x, 2.5, 3)", false, "y = f(x, 2.5, 3)", {}, false},
      {"y = f(x)", false, "y = f(x)", {}, false},
      {"contains(x*z, x) = f(contains_op(x, sin(z)))", false, "contains(x*z, x) = f(contains_op(x, sin(z)))",
       {}, false},
      {"y = f(x*z)", true, "y = f(x*z)", {}, false},
      {"D(y, t) = f(x*z)", true, "(D(y, t)) = f(x*z)", {"(D(y, t))"}, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.relation);
    Fixture f = twenty_rows();
    const math::Context before = f.context;
    Expression relation;
    EXPECT_EQ(f.walk(relation, tc.relation, tc.reuse_only), tc.changed);
    EXPECT_EQ(relation.to_string(f.context, "%.15g"), tc.rewritten);
    const std::vector<std::string> added(f.context.variable_names.begin() + before.num_inputs,
                                         f.context.variable_names.end());
    EXPECT_EQ(added, tc.new_names);
    std::vector<std::int32_t> allowed = before.allowed_raw_vars;
    for (std::int32_t i = before.num_inputs; i < f.context.num_inputs; ++i) allowed.push_back(i);
    EXPECT_EQ(f.context.allowed_raw_vars, allowed);
    EXPECT_EQ(f.data.series[0].x.size(), 5 + tc.new_names.size());
    expect_in_step(f);
  }
}

TEST(ComputedVariables, ANewVariableIsRegisteredInEveryPlace) {
  Fixture f = twenty_rows();
  const std::string old_hash = f.data.hash;
  Expression relation;
  ASSERT_TRUE(f.walk(relation, "y = f(x*z)", false));

  EXPECT_EQ(f.context.num_inputs, 6);
  EXPECT_EQ(f.context.variable_names.at(5), "(x*z)");
  EXPECT_EQ(f.context.allowed_raw_vars, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(f.context.num_raw_variables, 6);

  const std::vector<double> x = f.column(1), z = f.column(3), product = f.column(5);
  ASSERT_EQ(product.size(), 20u);
  double sum = 0;
  for (std::size_t r = 0; r < 20; ++r) {
    EXPECT_EQ(product[r], x[r] * z[r]) << r;
    sum += x[r] * z[r];
  }
  EXPECT_DOUBLE_EQ(f.data.x_stats.at(5).mean, sum / 20);
  EXPECT_EQ(f.data.x_stats.at(5).datatype, math::Data_stats::numeric_type);
  EXPECT_NE(f.data.hash, old_hash);

  // The searched function stays, now applied to the new variable.
  ASSERT_EQ(relation.op.id, op::EQUATION_EQUAL);
  const Expression& call = relation.args.at(1);
  EXPECT_EQ(call.op.id, op::FUNCTION);
  EXPECT_EQ(call.args, std::vector<Expression>{plx_test::var(5)});

  ASSERT_EQ(f.options.size(), 6u);
  const evo::Variable_options computed = f.options[5];
  EXPECT_EQ(computed, evo::Variable_options::unprepared());
  EXPECT_FALSE(computed.smooth);
  EXPECT_TRUE(computed.missing);
  EXPECT_EQ(computed.missing_method, 8);
  EXPECT_FALSE(computed.normalized);
  EXPECT_FALSE(computed.filter);
  EXPECT_EQ(computed.filter_expression, "1");
  for (std::size_t v = 0; v < 5; ++v) EXPECT_FALSE(f.options[v].missing) << v;
}

TEST(ComputedVariables, RowFiltersDoNotHideRowsFromTheNewColumn) {
  Fixture f = twenty_rows();
  f.options[1].filter = true;
  f.options[1].filter_expression = "x > 5";
  f.context.num_raw_variables = 9;  // already above the new index: kept
  Expression relation;
  ASSERT_TRUE(f.walk(relation, "y = f(x*z)", false));
  const std::vector<double> x = f.column(1), z = f.column(3), product = f.column(5);
  for (std::size_t r = 0; r < 20; ++r) EXPECT_EQ(product[r], x[r] * z[r]) << r;
  EXPECT_TRUE(f.options[1].filter);  // the settings' own records are not touched
  EXPECT_EQ(f.context.num_raw_variables, 9);
}

TEST(ComputedVariables, RowsWithoutAValueAreMissingNotUninitialised) {
  Fixture f = twenty_rows();
  f.data.series[0].x[2][7] = 1e6;  // an outlier of y: the view leaves row 7 out
  f.data.update_stats();
  f.options[2].outliers = true;
  Expression relation;
  ASSERT_TRUE(f.walk(relation, "y = f(x*z)", false));
  const std::vector<double> x = f.column(1), z = f.column(3), product = f.column(5);
  for (std::size_t r = 0; r < 20; ++r) {
    if (r == 7) {
      EXPECT_TRUE(std::isnan(product[r]));
    } else {
      EXPECT_EQ(product[r], x[r] * z[r]) << r;
    }
  }
  EXPECT_EQ(f.data.x_stats.at(5).nans, 1.0);
}

TEST(ComputedVariables, TheViewGetsTheRecordAndTheColumn) {
  Fixture f = twenty_rows();
  evo::Computed_var_creator creator(f.data, f.context, f.options, false);
  creator.add_computed_variable("(w)", 5);
  EXPECT_EQ(creator.view.variables, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(creator.view.variable_options.size(), 6u);
  EXPECT_EQ(creator.view.variable_options[5], evo::Variable_options::unprepared());
  // Placeholder statistics until the column has values; the new column starts as missing.
  EXPECT_EQ(f.data.x_stats.at(5), math::Data_stats{});
  for (double v : f.column(5)) EXPECT_TRUE(std::isnan(v));
  expect_in_step(f);
  // Not the next index: refused before anything changes.
  EXPECT_THROW(creator.add_computed_variable("(v)", 7), std::logic_error);
  EXPECT_EQ(f.context.num_inputs, 6);
  expect_in_step(f);
}

TEST(ComputedVariables, SeriesAreBroughtToTheirRowCount) {
  Fixture f = twenty_rows();
  // A second series whose last column is short and whose weights are too few; a third
  // without rows.
  math::Data_series second;
  for (int c = 0; c < 5; ++c) {
    auto& column = second.x.emplace_back();
    for (int r = 0; r < (c == 4 ? 2 : 4); ++r) column.push_back(10.0 * c + r);
  }
  second.w.push_back(0.5);
  f.data.series.push_back(second);
  f.data.series.emplace_back().x.resize(5);
  Expression relation;
  ASSERT_TRUE(f.walk(relation, "y = f(x + 1)", false));
  ASSERT_EQ(f.data.series.size(), 3u);
  EXPECT_EQ(f.column(5, 1), (std::vector<double>{11, 12, 13, 14}));
  const std::vector<double> short_column = f.column(4, 1);
  ASSERT_EQ(short_column.size(), 4u);
  EXPECT_EQ(short_column[1], 41.0);
  EXPECT_TRUE(std::isnan(short_column[2]) && std::isnan(short_column[3]));
  const auto& w = f.data.series[1].w;
  EXPECT_EQ(std::vector<double>(w.begin(), w.end()), (std::vector<double>{0.5, 1, 1, 1}));
  EXPECT_TRUE(f.column(5, 2).empty());
  EXPECT_EQ(f.data.series[0].w.size(), 0);
  expect_in_step(f);
}

TEST(ComputedVariables, ExistingVariablesAreReusedByName) {
  const struct {
    std::vector<std::string> names;  // variables 5 and 6
    bool reuse_only;
  } cases[] = {
      {{"(x*z)", "x*z"}, false},
      {{"x*z", "(x*z)"}, false},
      {{"x*z", "(x*z)"}, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.names[0] + (tc.reuse_only ? " reuse only" : ""));
    Fixture f = twenty_rows();
    Expression relation;
    // Parsed before the names exist, so that x*z is the product and not a name.
    ASSERT_EQ(math::parse_expression("y = f(x*z)", f.context, relation), -1);
    for (const std::string& name : tc.names) {
      auto& column = f.data.series[0].x.emplace_back();
      for (int r = 0; r < 20; ++r) column.push_back(7.0);  // not x*z: values are not recomputed
      f.data.x_stats.emplace_back();
      f.options.emplace_back();
      f.context.variable_names.push_back(name);
      f.context.allowed_raw_vars.push_back(f.context.num_inputs);
      ++f.context.num_inputs;
    }
    const std::string hash = f.data.hash;
    EXPECT_TRUE(f.walk(relation, tc.reuse_only));
    EXPECT_EQ(relation.args.at(1).args, std::vector<Expression>{plx_test::var(5)});
    EXPECT_EQ(f.context.num_inputs, 7);
    EXPECT_EQ(f.column(5), std::vector<double>(20, 7.0));
    EXPECT_EQ(f.data.hash, hash);
    expect_in_step(f);
  }
}

TEST(ComputedVariables, ValuesOutsideTheDomainAreMissing) {
  Fixture f = twenty_rows();
  Expression relation;
  // x runs from 1 to 10.5: the square root is missing on the rows where x < 4. The
  // difference becomes variable 5 first.
  ASSERT_TRUE(f.walk(relation, "sqrt(x - 4) = f(t)", false));
  EXPECT_EQ(f.context.variable_names.at(6), "(sqrt((x - 4)))");
  const std::vector<double> root = f.column(6);
  for (int r = 0; r < 20; ++r) {
    if (r < 6) {
      EXPECT_TRUE(std::isnan(root[r])) << r;
    } else {
      EXPECT_DOUBLE_EQ(root[r], std::sqrt(0.5 * r - 3.0)) << r;
    }
  }
  EXPECT_EQ(f.data.x_stats.at(6).nans, 6.0);
  EXPECT_EQ(f.data.x_stats.at(5).nans, 0.0);
}

TEST(ComputedVariables, AContextWithoutInputsStartsAtIndexZero) {
  Fixture f({}, {}, 0);
  f.data.series.resize(1);
  Expression relation = plx_test::eq(plx_test::add(plx_test::c(2), plx_test::c(3)), plx_test::call(0));
  // The data set has a series but no columns and so no rows: the new column is empty.
  EXPECT_TRUE(f.walk(relation, false));
  EXPECT_EQ(f.context.variable_names, std::vector<std::string>{"(2 + 3)"});
  EXPECT_EQ(relation.args.at(0), plx_test::var(0));
  expect_in_step(f);
}

TEST(ComputedVariables, DerivativeOrderOfTheThirdArgument) {
  const struct {
    math::Op op;
    std::int32_t order;
  } cases[] = {
      {plx_test::n(2).op, 2},         {plx_test::n(0).op, 1},      {plx_test::n(-4).op, 1},
      {plx_test::n(12).op, 10},       {plx_test::c(2.0).op, 2},    {plx_test::c(2.9).op, 2},
      {plx_test::c(0.5).op, 1},       {plx_test::c(-1e300).op, 1}, {plx_test::c(1e300).op, 10},
      {plx_test::c(inf).op, 10},      {plx_test::c(-inf).op, 1},   {plx_test::c(NaN).op, 1},
      {plx_test::var(3).op, 1},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(evo::derivative_order(tc.op), tc.order) << tc.op.real << " " << tc.op.integer;
  }
}

// The column that D(...) = f(x) makes on a fresh parabola fixture, under the name that the
// printer gives it (a real constant 2.0 prints as 2).
std::vector<double> derivative_column(const std::string& derivative, const std::string& printed = "") {
  Fixture f = parabola();
  Expression relation;
  EXPECT_TRUE(f.walk(relation, derivative + " = f(x)", false));
  EXPECT_EQ(f.context.variable_names.back(), "(" + (printed.empty() ? derivative : printed) + ")");
  EXPECT_EQ(relation.args.at(0), plx_test::var(5));
  expect_in_step(f);
  return f.column(5);
}

TEST(ComputedVariables, DerivativesComeFromTheSmoothingSpline) {
  const std::vector<double> first = derivative_column("D(y, t)");
  const std::vector<double> second = derivative_column("D(y, t, 2)");
  const std::vector<double> along_x = derivative_column("D(y, x)");
  ASSERT_EQ(first.size(), 101u);
  for (int r = 0; r < 101; ++r) {
    EXPECT_NEAR(first[r], 2.0 * r, 1e-6 * (1 + r)) << r;
    EXPECT_NEAR(second[r], 2.0, 1e-4) << r;
    EXPECT_NEAR(along_x[r], r, 1e-6 * (1 + r)) << r;
  }
  // Without a second argument D differentiates along "<row>", which equals t here.
  EXPECT_EQ(derivative_column("D(y)"), first);
  // Orders are clamped to 1 .. 10; a real order counts like the integer it holds.
  EXPECT_EQ(derivative_column("D(y, t, 0)"), first);
  EXPECT_EQ(derivative_column("D(y, t, 12)"), derivative_column("D(y, t, 10)"));
  // D(y, t, 2.0) and D(y, t, 2) share one name, so either may meet the other's variable.
  EXPECT_EQ(derivative_column("D(y, t, 2.0)", "D(y, t, 2)"), second);
}

TEST(ComputedVariables, ADerivativeWithoutRowsIsMissing) {
  Fixture f({"<row>", "y"}, {[](int r) { return double(r); }, [](int r) { return double(r); }}, 0);
  Expression relation;
  EXPECT_TRUE(f.walk(relation, "D(y) = f(y)", false));
  EXPECT_EQ(f.context.num_inputs, 3);
  EXPECT_TRUE(f.column(2).empty());
  expect_in_step(f);
}

TEST(ComputedVariables, NamesIgnoreTheProcessLocale) {
  Fixture f = twenty_rows();
  Expression relation;
  ASSERT_EQ(math::parse_expression("y = f(x*0.5)", f.context, relation), -1);
  {
    plx_test::Comma_locale comma;
    if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    EXPECT_TRUE(f.walk(relation, false));
  }
  EXPECT_EQ(f.context.variable_names.at(5), "(x*0.5)");
  const std::vector<double> x = f.column(1), half = f.column(5);
  for (std::size_t r = 0; r < 20; ++r) EXPECT_EQ(half[r], 0.5 * x[r]) << r;
}

TEST(ComputedVariables, EvaluateAndStoreFollowTheViewRows) {
  Fixture f = twenty_rows();
  math::Data_set_view view(f.data);
  // View series 0 shows rows 3 and 7 only.
  view.set_rows({0}, {{3, 7}}, {{1.0, 1.0}});
  const Expression x_times_z = plx_test::mul(plx_test::var(1), plx_test::var(3));
  const math::Vec<double> product = evo::evaluate_over_series(view, x_times_z, 0, f.context);
  ASSERT_EQ(product.count, 0);
  ASSERT_EQ(product.data.size(), 2u);
  math::store_view_column(product, f.data, view, 0, 2);
  const std::vector<double> y = f.column(2);
  EXPECT_EQ(y[3], f.column(1)[3] * f.column(3)[3]);
  EXPECT_EQ(y[7], f.column(1)[7] * f.column(3)[7]);
  EXPECT_EQ(y[4], 1.0 + 0.5 * 4 + std::sin(4));  // rows the view leaves out keep their values

  const math::Vec<double> constant = evo::evaluate_over_series(view, plx_test::c(4.5), 0, f.context);
  EXPECT_NE(constant.count, 0);
  math::store_view_column(constant, f.data, view, 0, 0);
  EXPECT_EQ(f.column(0)[3], 4.5);
  EXPECT_EQ(f.column(0)[7], 4.5);
  EXPECT_EQ(f.column(0)[4], 4.0);

  EXPECT_EQ(evo::evaluate_over_series(view, plx_test::var(1), 3, f.context).row_count(), 0u);
}

}  // namespace computed_variables_test
