#include "evo/settings/sort_values.hpp"
#include "instance_support.hpp"
#include "math/data/data_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace evaluator_instances_test {

using namespace plx_test;
using math::Expression;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

Expression unary(op::OP_ID id, Expression a) { return node(id, {std::move(a)}); }

// Settings instance: the row source is the data-set series as stored, bounded by its first
// column; calls have no value anywhere.
TEST(Evaluator_instances, SettingsInstanceReadsTheSeriesRowAsStored) {
  Fixture_t f({1, nan, 3});
  f.data.series[0].x.push_back(f.data.series[0].x[0]);  // a second column
  struct Case {
    const char* what;
    Expression e;
    int row;
    double expected;
  };
  const Case cases[] = {
      {"x at row 0", var(0), 0, 1},
      {"second column at row 2", var(1), 2, 3},
      {"row -1", var(0), -1, nan},
      {"row = column length", var(0), 3, nan},
      {"x = column count", var(2), 0, nan},
      {"x = -1", var(-1), 0, nan},
      {"stored NaN, no repair", var(0), 1, nan},
      {"x + 1 at row 2", node(op::ADD, {var(0), num(1)}), 2, 4},
      {"f_ at the root", call(0, {var(0)}), 0, nan},
      {"f_ under a delay", history(op::DELAY, 0, 0, {call(0, {var(0)})}), 0, nan},
      {"f_ under sma", history(op::SMA, 1, 0, {call(0, {num(1)})}), 2, nan},
  };
  f.view.value_mode = math::Data_set_view::prepared_mode;  // the view would repair the NaN
  for (const Case& c : cases) expect_value(c.expected, entry_at(Family::settings, f, c.e, c.row), c.what);
  // Below a deep operator the view is read, with its repair.
  EXPECT_FALSE(std::isnan(entry_at(Family::settings, f, history(op::DELAY, 0, 0, {var(0)}), 1)));
}

// The row source of each family at the entry, and the view below every deep operator.
TEST(Evaluator_instances, EachFamilyReadsItsOwnRowSourceAtTheEntryOnly) {
  Fixture_t f({1, nan, 3});
  f.view.value_mode = math::Data_set_view::prepared_mode;
  const std::vector<double> values{7};
  const double repaired = entry_at(Family::interface, f, var(0), 1);
  ASSERT_FALSE(std::isnan(repaired));
  EXPECT_EQ(entry_at(Family::search, f, var(0), 1), repaired);
  EXPECT_TRUE(std::isnan(entry_at(Family::settings, f, var(0), 1)));
  EXPECT_EQ(entry_at(Family::folding, f, var(0), 1, nullptr, values), 7);
  EXPECT_TRUE(std::isnan(entry_at(Family::folding, f, var(1), 1, nullptr, values)));
  const Expression deep = history(op::DELAY, 0, 0, {var(0)});
  for (const Family family : {Family::search, Family::interface, Family::settings, Family::folding})
    EXPECT_EQ(entry_at(family, f, deep, 1, nullptr, values), repaired) << family_name(family);
}

// Only the search family has function bodies: at the entry, below a deep operator and inside
// a query.
TEST(Evaluator_instances, CallsHaveValuesOnlyInTheSearchFamily) {
  Fixture_t f;
  const std::vector<math::Bytecode> programs = constant_three_function(f);
  const Expression cases[] = {call(0, {var(2)}), history(op::DELAY, 0, 0, {call(0, {var(2)})})};
  for (const Expression& e : cases) {
    EXPECT_EQ(entry_at(Family::search, f, e, 0, &programs), 3);
    for (const Family family : {Family::interface, Family::settings, Family::folding})
      EXPECT_TRUE(std::isnan(entry_at(family, f, e, 0, &programs))) << family_name(family);
  }
  EXPECT_TRUE(std::isnan(entry_at(Family::search, f, call(1, {var(2)}), 0, &programs)));
  EXPECT_TRUE(std::isnan(entry_at(Family::search, f, call(-1, {var(2)}), 0, &programs)));
  const Expression variables = unary(op::NUM_VARIABLES, call(0, {var(2)}));
  EXPECT_EQ(entry_at(Family::search, f, variables, 0, &programs), 0);
  for (const Family family : {Family::interface, Family::settings, Family::folding})
    EXPECT_EQ(entry_at(family, f, variables, 0, &programs), 1) << family_name(family);
}

// The interface, settings and folding families share the display set's mean; each of the four
// has a density cache of its own.
TEST(Evaluator_instances, StatisticsSetsAndDensityCaches) {
  Fixture_t f({1, 2, 4, 8});
  const Expression mean = unary(op::MEAN, var(0));
  const Counts display(math::display_statistics_caches().mean);
  const Counts search(math::search_statistics_caches().mean);
  EXPECT_EQ(entry_at(Family::interface, f, mean, 0), 3.75);
  EXPECT_EQ(entry_at(Family::settings, f, mean, 1), 3.75);
  EXPECT_EQ(entry_at(Family::folding, f, mean, 2), 3.75);
  EXPECT_EQ(display.misses(), 1);
  EXPECT_EQ(display.hits(), 2);
  EXPECT_EQ(search.misses(), 0);

  const Counts density_caches[] = {
      Counts{math::search_statistics_caches().density}, Counts{math::display_statistics_caches().density},
      Counts{math::settings_statistics_caches().density}, Counts{math::folding_statistics_caches().density}};
  const Family families[] = {Family::search, Family::interface, Family::settings, Family::folding};
  const std::vector<double> values{1};  // the folding family's row point: x = 1, as at row 0
  for (const Family family : families)
    EXPECT_EQ(entry_at(family, f, node(op::DENSITY, {var(0)}), 0, nullptr, values), 2) << family_name(family);
  for (const Counts& c : density_caches) {
    EXPECT_EQ(c.misses(), 1);
    EXPECT_EQ(c.hits(), 0);
  }
  // The row's own point is evaluated by the family's deep walker, which reads the view like
  // every walker: the folding family's value vector does not move it.
  const Expression shifted = node(op::DENSITY, {node(op::ADD, {var(0), num(0)})});
  EXPECT_EQ(entry_at(Family::folding, f, shifted, 0, nullptr, {8}), entry_at(Family::interface, f, shifted, 0));
}

// Constant folding as the simplifier calls it: the empty view, no values.
TEST(Evaluator_instances, FoldingOverTheEmptyView) {
  const math::Data_set_view& view = math::folding_view();
  EXPECT_EQ(view.data_set, &math::folding_data_set());
  EXPECT_TRUE(math::folding_data_set().prepared);
  math::Context context;
  context.num_inputs = 2;
  context.allowed_raw_vars = {0};
  context.max_history_offset = 3;
  const std::vector<double> values;
  const auto fold = [&](const Expression& e) {
    math::Value_stack<double> stack;
    const int row = 0;
    double out = -1;
    e.evaluate_row_double_folding(&view, 0, &row, &values, &context, nullptr, stack, &out);
    return out;
  };
  struct Case {
    const char* what;
    Expression e;
    double expected;
  };
  const Case cases[] = {
      {"2 * 3 + 1", node(op::ADD, {node(op::MULTIPLY, {num(2), num(3)}), num(1)}), 7},
      {"x", var(0), nan},
      {"delayed x", history(op::DELAYED_VARIABLE, 1, 0), nan},
      {"sma of x", history(op::SMA_VARIABLE, 2, 0), nan},
      {"smm of x", history(op::SMM_VARIABLE, 2, 0), nan},
      {"delay of 2", history(op::DELAY, 1, 0, {num(2)}), 2},
      {"variables(x + y)", unary(op::NUM_VARIABLES, node(op::ADD, {var(0), var(1)})), 2},
      {"constants(1 + 2)", unary(op::NUM_CONSTANTS, node(op::ADD, {num(1), num(2)})), 2},
      {"contains(x + 1, x)", node(op::CONTAINS, {node(op::ADD, {var(0), num(1)}), var(0)}), 1},
      {"contains_op(x, sin(x))", node(op::CONTAINS_OP, {var(0), unary(op::SIN, var(0))}), 0},
      {"N", node(op::NUM_POINTS), 0},
      // No usable rows: mean, std, iqr, iqm and sum are 0, the median NaN.
      {"mean(1)", unary(op::MEAN, num(1)), 0},
      {"std(1)", unary(op::STD, num(1)), 0},
      {"iqr(1)", unary(op::IQR, num(1)), 0},
      {"iqm(1)", unary(op::IQM, num(1)), 0},
      {"sum(1)", unary(op::SUM, num(1)), 0},
      {"median(1)", unary(op::MEDIAN, num(1)), nan},
      {"f_", call(0, {num(1)}), nan},
  };
  for (const Case& c : cases) expect_value(c.expected, fold(c.e), c.what);
}

TEST(Evaluator_instances, CallWithoutBodyBecomesTheNanConstant) {
  Expression e = call(2, {var(0), num(1)});
  e.replace_call_without_body();
  EXPECT_EQ(e.op.id, op::CONSTANT);
  EXPECT_TRUE(std::isnan(e.op.real));
  EXPECT_TRUE(e.args.empty());
  Expression other = node(op::ADD, {var(0), call(0, {})});
  const Expression before = other;
  other.replace_call_without_body();
  EXPECT_EQ(other, before);
}

TEST(Evaluator_instances, SortValuesPutsNanLast) {
  std::vector<double> v{3, nan, -1, 2, nan, 0};
  math::sort_values(v.data(), v.data() + v.size());
  EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 4), (std::vector<double>{-1, 0, 2, 3}));
  EXPECT_TRUE(std::isnan(v[4]) && std::isnan(v[5]));
}

}  // namespace evaluator_instances_test
