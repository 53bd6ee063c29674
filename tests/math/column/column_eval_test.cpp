/*
 * Pins what evaluating an expression tree over a list of rows gives, in double and in float. A
 * result Vec has two forms: a broadcast, with a non-zero count and one value, or a column with one
 * data entry per listed row. Column_fixture supplies the view, context and programs, and operands
 * are held in slots of a Value_stack, whose use is checked too. Most tests go through the
 * fixture's eval, while others call the column fetches, the columns source or the operator
 * dispatch directly. NaN stands for rows outside the data, malformed nodes and undefined results.
 */
#include "column_test_support.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/series/moving_average.hpp"
#include "math/series/moving_median.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace column_eval_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

// Inside this namespace the name hides the C library's nan function.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Builds a valid constant first and then overwrites its id, so a tree can carry ids outside the
// catalogue, such as 83 and -1.
Expression raw_op(std::int32_t id, std::vector<Expression> args = {}) {
  math::Op o(op::CONSTANT);
  o.id = static_cast<op::OP_ID>(id);
  return Expression(o, std::move(args));
}

template <class T>
class Column_entry_test : public ::testing::Test {
 protected:
  // Built anew for each test, so a test may change the context freely. The expected values below
  // rest on x0 = 1, 2, 3, 4, 5 and x1 = 10, 20, NaN, 40, 50 at rows 0 to 4, which r5 lists.
  Column_fixture f{f1_columns()};
};

using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Column_entry_test, Precisions);

TEST(Column_routing, TableOfArityAndColumnFormMatchesTheCatalogue) {
  // Arity per id 0..82 and the ids without a column form, as the routing relies on them.
  const char* arities = "00022221111211132012301111122211112222222211100111112133111221111110101100011111111";
  const std::vector<int> without = {21, 22, 47, 48, 56, 57, 58, 59, 60, 61, 62, 63,
                                    64, 65, 66, 67, 68, 69, 75, 76, 77};
  // Character id of the string is that operator's arity, so a new operator needs a new digit. With
  // 84 ids, index 83 would read the terminating null and expect an arity of -48.
  for (int id = 0; id < op::num_ops; ++id) {
    EXPECT_EQ(op::arity(id), arities[id] - '0') << id;
    const bool listed = std::find(without.begin(), without.end(), id) != without.end();
    EXPECT_EQ(op::has_column_kernel(id), !listed) << id;
  }
  // Ids just outside the catalogue on either side must be answered with false.
  EXPECT_FALSE(op::has_column_kernel(83));
  EXPECT_FALSE(op::has_column_kernel(-1));
}

TYPED_TEST(Column_entry_test, InvalidNodesGiveTheNanBroadcastAndEmptyRowsTheEmptyColumn) {
  using T = TypeParam;
  // The view has two variables, so -1 and 2 are both out of range. The one-operand ADD has a valid
  // child, so its operand count must be checked before any operand is evaluated.
  const std::vector<Expression> invalid = {
      var(-1), var(2), call(0, {}), call(-1, {}), node(op::ADD, {num(1)}),
      // a leaf with a child and a three-operand operator with four: no fold is defined
      raw_op(op::CONSTANT, {num(1)}), node(op::IF, {num(1), num(2), num(3), num(4)}),
      raw_op(83), raw_op(-1), node(op::MEAN, {}), node(op::DERIVATIVE, {var(0)})};
  for (const Expression& e : invalid) {
    math::Value_stack<Vec<T>> stack;
    EXPECT_TRUE(is_nan_broadcast(this->f.template eval<T>(e, r5, stack), 5)) << e.dump_text();
    // Nothing was evaluated below the node, so no slot was ever created.
    EXPECT_EQ(stack.slots.size(), 0u) << e.dump_text();
  }
  const std::vector<std::int32_t> none;
  // The valid trees added here must give the same empty shape as the invalid ones: count 0 and no
  // data, so an empty row list hides whether a node was valid.
  std::vector<Expression> all = invalid;
  all.push_back(num(3));
  all.push_back(var(0));
  all.push_back(node(op::ADD, {var(0), num(1)}));
  for (const Expression& e : all) {
    const Vec<T> v = this->f.template eval<T>(e, none);
    EXPECT_EQ(v.count, 0) << e.dump_text();
    EXPECT_TRUE(v.data.empty()) << e.dump_text();
  }
}

TYPED_TEST(Column_entry_test, SumsFoldFromTheLeftWithTwoSlots) {
  using T = TypeParam;
  // A right fold gives 1.0000000000000002e16 in double.
  const Vec<T> sum = this->f.template eval<T>(node(op::ADD, {num(1e16), num(1), num(1), num(0)}), r5);
  EXPECT_EQ(sum.count, 5);
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 ties back to 1e16 at each step of the left fold. A
  // right fold would add 1 + (1 + 0) = 2 at once and keep it.
  EXPECT_EQ(sum.value, static_cast<T>(1e16));
  EXPECT_TRUE(is_column(this->f.template eval<T>(node(op::ADD, {var(0), var(0), var(0), var(0)}), r5),
                        {4, 8, 12, 16, 20}));
  // Products fold the same way; a one-operand operator repeats on the first child.
  EXPECT_TRUE(is_column(this->f.template eval<T>(node(op::MULTIPLY, {var(0), num(2), var(0)}), r5),
                        {2, 8, 18, 32, 50}));
  // Three children make two fold steps: x0 becomes -x0 and then x0 again, and 7 and 8 do not
  // affect the result.
  EXPECT_TRUE(is_column(this->f.template eval<T>(node(op::NEGATE, {var(0), num(7), num(8)}), r5),
                        {1, 2, 3, 4, 5}));
}

TYPED_TEST(Column_entry_test, EachNodeTakesItsOperandsAsOneBlockAndGivesItBack) {
  using T = TypeParam;
  const struct {
    Expression tree;
    // New slots needed at the deepest point, not the sum over the nodes. SUBTRACT holds 2; SIN
    // borrows 1 and returns it, then ADD borrows 2 and reuses that one, so the total is 4. Leaves
    // write straight to the output and need none.
    std::uint64_t slots_created;
  } cases[] = {
      {node(op::ADD, {num(0), num(1), num(2), num(3)}), 2},
      {node(op::IF, {num(1), num(2), num(3)}), 3},
      {node(op::SUBTRACT, {node(op::SIN, {var(0)}), node(op::ADD, {var(1), num(2)})}), 4},
      {history(op::DELAYED_VARIABLE, 1, 0), 0},
      {var(0), 0},
  };
  // A list longer than the ones the flat program takes, so that every node runs on the stack.
  std::vector<std::int32_t> long_list;
  for (int k = 0; k < 60; ++k) long_list.insert(long_list.end(), r5.begin(), r5.end());
  for (const auto& c : cases) {
    math::Value_stack<Vec<T>> stack;
    // Stands for a caller that already holds one slot. It is taken before the counter is read, so
    // it is not in the difference.
    const math::Stack_slots<Vec<T>> caller(stack, 1);
    const std::uint64_t before = slot_count();
    this->f.template eval<T>(c.tree, long_list, stack);
    EXPECT_EQ(slot_count() - before, c.slots_created) << c.tree.dump_text();
    // Slots stay allocated for reuse after a node gives its block back. Just top and frames return
    // to the caller's state, one slot and one frame.
    EXPECT_EQ(stack.slots.size(), 1 + c.slots_created);
    EXPECT_EQ(stack.top, 1u);
    ASSERT_EQ(stack.frames.size(), 1u);
  }
  math::Value_stack<Vec<T>> stack;
  const math::Stack_slots<Vec<T>> caller(stack, 1);
  const Vec<T> v = this->f.template eval<T>(node(op::IF, {num(1), num(2), num(3)}), r5, stack);
  EXPECT_EQ(v.count, 5);
  EXPECT_EQ(v.value, T(2));
}

TEST(Column_fetch, ViewFetchReplacesWhateverTheOutputHeld) {
  Column_fixture f(f1_columns());
  Vec<double> out;
  // Starts as a broadcast of seven 4.0s. If the fetch filled data but left count set, the result
  // would still read as a broadcast.
  out.count = 7;
  out.value = 4.0;
  math::Data_set_view::get_column_double(f.view, 0, {0, 2, 9}, 0, &out);
  EXPECT_TRUE(is_column(out, {1, 3, nan}));
  // A series the view does not have, a negative row, and a stored NaN kept in raw mode.
  math::Data_set_view::get_column_double(f.view, 1, {0}, 0, &out);
  EXPECT_TRUE(is_column(out, {nan}));
  math::Data_set_view::get_column_double(f.view, 0, {4, -1, 2, 2}, 1, &out);
  EXPECT_TRUE(is_column(out, {50, nan, nan, nan}));
}

TEST(Column_fetch, FloatFetchRoundsEachValueOnceAndKeepsNanQuiet) {
  Column_fixture f({{0.1, nan}});
  Vec<float> out;
  math::Data_set_view::get_column_float(f.view, 0, {0, 1}, 0, &out);
  ASSERT_EQ(out.data.size(), 2u);
  // The float nearest to 0.1; the next line gives its exact decimal value.
  EXPECT_EQ(bits(out.data[0]), 0x3dcccccdu);
  EXPECT_EQ(static_cast<double>(out.data[0]), 0.100000001490116119384765625);
  // Compared as bits because NaN equals nothing, itself included: this is the positive quiet NaN
  // with no payload.
  EXPECT_EQ(bits(out.data[1]), 0x7fc00000u);
}

// The fetch decides per call how to read; every path must give what the view's lookup gives.
TEST(Column_fetch, EveryReadingPathAgreesWithTheViewLookup) {
  // 1e39 is beyond the largest float, about 3.4e38, so a plain float read of it gives infinity.
  Column_fixture f({{1, nan, 3, 1e39, -5, nan, 7, 8}, {nan, 2, 2, 2, nan, 2, 2, 2}});
  f.view.value_mode = math::Data_set_view::prepared_mode;
  f.view.variable_options.resize(2);
  f.view.variable_options[0].missing = true;
  f.view.variable_options[0].missing_method = 1;  // interpolate
  f.view.variable_options[1].missing = true;
  f.view.variable_options[1].missing_method = 5;  // zero
  // The view shows data-set rows 1..7, so view row j is data-set row j + 1.
  f.view.rows[0] = {1, 2, 3, 4, 5, 6, 7};
  // A full run, a shorter run, a scattered list with a repeated row, and an empty list. The view
  // shows 7 rows, so -2 and 9 lie outside it.
  const std::vector<std::vector<std::int32_t>> lists = {
      {0, 1, 2, 3, 4, 5, 6}, {2, 3, 4}, {6, 0, 3, -2, 9, 3}, {}};
  const auto check = [&](const char* what) {
    for (const auto& rows : lists) {
      for (std::int32_t v = 0; v < 2; ++v) {
        Vec<double> d;
        Vec<float> s;
        math::Data_set_view::get_column_double(f.view, 0, rows, v, &d);
        math::Data_set_view::get_column_float(f.view, 0, rows, v, &s);
        ASSERT_EQ(d.data.size(), rows.size());
        ASSERT_EQ(s.data.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
          // Left unset, so the comparison relies on get_value writing a result for rows outside
          // the view as well.
          double x;
          f.view.get_value(0, rows[i], v, &x);
          EXPECT_EQ(bits(d.data[i]), bits(x)) << what << " v" << v << " row " << rows[i];
          // The float fetch must equal the double lookup rounded once at the end; doing the repair
          // or scaling in float could change the last bit.
          EXPECT_EQ(bits(s.data[i]), bits(static_cast<float>(x))) << what << " v" << v << " row " << rows[i];
        }
      }
    }
  };
  check("repaired");
  // Settings pile up from here: the normalised check keeps the repair, and the cached and stored
  // checks keep both. Expected values come from get_value under the same settings, so no numbers
  // are listed.
  f.view.variable_options[0].normalized = true;
  f.view.variable_options[0].normalized_offset_effective = 0.5;
  f.view.variable_options[0].normalized_scale_effective = 3.0;
  check("normalised");
  f.view.cached_values[{0, 2, 0}] = 99.0;
  check("cached");
  f.data.prepared = true;
  check("stored");
}

TEST(Column_fetch, ColumnsSourceReadsStoredValuesBoundedByEachColumn) {
  Column_fixture f(f1_columns());
  // Column 1 is one row shorter than the series: its row 4 is outside it.
  f.data.series[0].x[1] = {};
  // Gives x1 four entries, rows 0 to 3, while x0 keeps five. Row 4 is therefore valid for x0 and
  // NaN for x1.
  for (double v : {10.0, 20.0, nan, 40.0}) f.data.series[0].x[1].push_back(v);
  const math::Data_series& series = f.data.series[0];
  const auto eval = [&](const Expression& e, const std::vector<std::int32_t>& rows) {
    // Holds the addresses of the series and the row list, so both must outlive the evaluation.
    const math::Column_rows source{&series, &rows};
    math::Value_stack<Vec<double>> stack;
    Vec<double> out;
    Expression::evaluate_column_double_columns(e, &f.view, 0, &rows, &source, &f.context, f.programs, &stack, &out);
    return out;
  };
  EXPECT_TRUE(is_column(eval(var(0), {-1, 0, 5}), {nan, 1, nan}));
  EXPECT_TRUE(is_column(eval(var(1), {2}), {nan}));
  EXPECT_TRUE(is_column(eval(var(1), {3, 4}), {40, nan}));
  // A variable the series does not have gives a NaN broadcast, while a row outside an existing
  // column gives NaN in that entry of a normal column.
  EXPECT_TRUE(is_nan_broadcast(eval(var(2), {0, 1}), 2));
  // Float twin: rounded once.
  const std::vector<std::int32_t> rows = {0};
  const math::Column_rows source{&series, &rows};
  math::Value_stack<Vec<float>> stack;
  Vec<float> out;
  Expression::evaluate_column_float_columns(node(op::ADD, {var(0), var(1)}), &f.view, 0, &rows, &source, &f.context,
                                            f.programs, &stack, &out);
  EXPECT_TRUE(is_column(out, {11}));
}

// Constant trees over R5, each precision with its own expected broadcast value.
TEST(Column_dispatch, OperatorsOverBroadcastsInBothPrecisions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double pi = 3.14159265358979323846;
  // The two expected values differ where rounding to float changes the outcome. 1e-300 becomes 0,
  // so IF takes its third operand; 1.00000001 becomes 1, so EQUAL holds; 16777217 is 2^24 + 1,
  // which float cannot hold. For ROUND, adding 0.5 to 0.49999997 in float already gives 1.
  const struct {
    // MOD takes the sign of the divisor, as x - y * floor(x / y) does: -1 mod 3 = -1 + 3 = 2 and 1
    // mod -3 = 1 - 3 = -2. In float, 100000000 / 3 rounds to 33333334, and three times that rounds
    // back to 100000000, which leaves 0 and not 1.
    Expression tree;
    // A NaN operand makes comparisons, logic and MIN give NaN, but a NaN condition in IF selects
    // the third operand. Truth means greater than zero, so XOR of 1 and -1 is 1.
    double in_double;
    // Float overflow differs by operator: EXP of 89 gives infinity, while FACTORIAL of 35, about
    // 1.03e40, gives NaN.
    double in_float;
  } cases[] = {
      {node(op::IF, {num(1e-300), num(1), num(2)}), 1, 2},
      {node(op::IF, {num(nan), num(1), num(2)}), 2, 2},
      {node(op::IF, {num(-0.0), num(1), num(2)}), 2, 2},
      {node(op::EQUAL, {num(1), num(1.00000001)}), 0, 1},
      {num(1e39), 1e39, inf},
      {integer_constant(16777217), 16777217, 16777216},
      {node(op::MOD, {num(100000000), num(3)}), 1, 0},
      {node(op::MOD, {num(5.5), num(2)}), 1.5, 1.5},
      {node(op::MOD, {num(-1), num(3)}), 2, 2},
      {node(op::MOD, {num(1), num(-3)}), -2, -2},
      {node(op::MOD, {num(5), num(0)}), nan, nan},
      {node(op::ROUND, {num(0.49999997)}), 0, 1},
      {node(op::ROUND, {num(-2.5)}), -3, -3},
      {node(op::EXP, {num(89)}), std::exp(89.0), inf},
      {node(op::FACTORIAL, {num(34)}), std::tgamma(35.0), static_cast<double>(static_cast<float>(std::tgamma(35.0)))},
      {node(op::FACTORIAL, {num(35)}), std::tgamma(36.0), nan},
      {node(op::FACTORIAL, {num(-1)}), nan, nan},
      {node(op::LESS, {num(nan), num(1)}), nan, nan},
      {node(op::GREATER_OR_EQUAL, {num(2), num(2)}), 1, 1},
      {node(op::AND, {num(nan), num(0)}), nan, nan},
      {node(op::OR, {num(1), num(nan)}), nan, nan},
      {node(op::XOR, {num(1), num(-1)}), 1, 1},
      {node(op::NOT, {num(0)}), 1, 1},
      {node(op::REQUIRE, {num(2)}), 0, 0},
      {node(op::SGN, {num(-0.0)}), 0, 0},
      {node(op::MIN, {num(1), num(nan)}), nan, nan},
      {node(op::MAX, {num(3), num(2)}), 3, 3},
      {node(op::POW, {num(2), num(10)}), 1024, 1024},
      {node(op::SUBTRACT, {num(2), num(10)}), -8, -8},
      {node(op::BETWEEN, {num(2), num(3), num(1)}), 0, 0},
      {node(op::CONSTRAIN, {num(2), num(3), num(1)}), 3, 3},
      {node(op::CONSTRAIN, {num(5), num(1), num(3)}), 3, 3},
      {node(op::ATAN2, {num(0), num(-1)}), pi, static_cast<double>(std::atan2(0.0f, -1.0f))},
      {node(op::ATANH, {num(1)}), nan, nan},
      {node(op::ACOSH, {num(0.5)}), nan, nan},
      {node(op::EQUATION_EQUAL, {num(3), num(3)}), 1, 1},
  };
  Column_fixture f(f1_columns());
  for (const auto& c : cases) {
    const Vec<double> d = f.eval<double>(c.tree, r5);
    const Vec<float> s = f.eval<float>(c.tree, r5);
    // A tree made of constants must stay a broadcast over the five rows and not be expanded into a
    // column.
    EXPECT_EQ(d.count, 5) << c.tree.dump_text();
    EXPECT_EQ(s.count, 5) << c.tree.dump_text();
    if (std::isnan(c.in_double)) {
      EXPECT_TRUE(std::isnan(d.value)) << c.tree.dump_text();
    } else {
      EXPECT_EQ(d.value, c.in_double) << c.tree.dump_text();
    }
    if (std::isnan(c.in_float)) {
      EXPECT_TRUE(std::isnan(s.value)) << c.tree.dump_text();
    } else {
      EXPECT_EQ(s.value, static_cast<float>(c.in_float)) << c.tree.dump_text();
    }
  }
  // factorial(34) stays finite in float, about 2.952328e38.
  const Vec<float> f34 = f.eval<float>(node(op::FACTORIAL, {num(34)}), r5);
  EXPECT_TRUE(std::isfinite(f34.value));
  // Scaled down by 1e38 so that the tolerance of 1e-5 means something.
  EXPECT_NEAR(f34.value / 1e38f, 2.952328f, 1e-5f);
}

TYPED_TEST(Column_entry_test, DelayedRawVariableWrapsIndexAndLagIn64Bits) {
  using T = TypeParam;
  const struct {
    // Used as its absolute value modulo the number of raw variables, 2 here, so -1 selects x1.
    std::int32_t misc_index;
    // The lag is the absolute value modulo 11 in this context, so -3 means a lag of 3. With r5, a
    // lag of k makes the first k entries NaN.
    std::int32_t integer;
    std::vector<double> expected;
  } cases[] = {
      {0, 12, {nan, 1, 2, 3, 4}},   // 12 mod 11 = 1
      {0, -3, {nan, nan, nan, 1, 2}},
      {-1, 1, {nan, 10, 20, nan, 40}},
      {0, 0, {1, 2, 3, 4, 5}},
      // |INT_MIN| = 2^31: 2^31 mod 11 = 2, and 2^31 mod 2 = 0 selects x0
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(), {nan, nan, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_column(this->f.template eval<T>(history(op::DELAYED_VARIABLE, c.integer, c.misc_index), r5),
                          c.expected))
        << c.misc_index << " " << c.integer;
  }
  // A row list that is not in order is delayed entry by entry.
  EXPECT_TRUE(is_column(this->f.template eval<T>(history(op::DELAYED_VARIABLE, 1, 0), {4, 0, 2}), {4, nan, 2}));
  // No history, a variable that is not allowed, or one beyond the view: the NaN broadcast.
  this->f.context = history_context(0);
  EXPECT_TRUE(is_nan_broadcast(this->f.template eval<T>(history(op::DELAYED_VARIABLE, 1, 0), r5), 5));
  this->f.context = history_context();
  // Index 0 is asked for while the context allows just variable 1.
  this->f.context.allowed_raw_vars = {1};
  EXPECT_TRUE(is_nan_broadcast(this->f.template eval<T>(history(op::DELAYED_VARIABLE, 1, 0), r5), 5));
  this->f.context = history_context();
  // With five variables, index 4 is unchanged by the modulo and the context allows it, but the
  // view holds two columns, so the view's own bound must be checked too.
  this->f.context.num_raw_variables = 5;
  this->f.context.allowed_raw_vars = {0, 1, 4};
  EXPECT_TRUE(is_nan_broadcast(this->f.template eval<T>(history(op::DELAYED_VARIABLE, 1, 4), r5), 5));
}

TEST(Column_dispatch, OperatorsWithoutAColumnFormGiveTheNanBroadcastWhenCalledDirectly) {
  Column_fixture f(f1_columns());
  const std::vector<std::int32_t> no_rows;
  for (const std::vector<std::int32_t>* rows : {&r5, &no_rows}) {
    const math::View_rows source{&f.view, 0, rows};
    // Ids 17 to 20 have a column kernel according to the routing table above, and 21 and 22 have
    // none; called directly, the dispatch gives the NaN broadcast for both groups.
    for (std::int32_t id : {83, -1, 17, 18, 19, 20, 21, 22}) {
      math::Value_stack<Vec<double>> stack;
      // A block of no slots: the NaN result has to come without reading any operand.
      const math::Stack_slots<Vec<double>> none(stack, 0);
      Vec<double> out;
      Expression::apply_column_op_double_set(raw_op(id), &f.view, 0, *rows, source, f.context, none, out);
      EXPECT_TRUE(is_nan_broadcast(out, static_cast<std::int64_t>(rows->size()))) << id;
      math::Value_stack<Vec<float>> fstack;
      const math::Stack_slots<Vec<float>> fnone(fstack, 0);
      Vec<float> fout;
      Expression::apply_column_op_float_set(raw_op(id), &f.view, 0, *rows, source, f.context, fnone, fout);
      EXPECT_TRUE(is_nan_broadcast(fout, static_cast<std::int64_t>(rows->size()))) << id;
    }
  }
}

TEST(Column_dispatch, ShapeOfTwoOperandResultsFollowsTheFirstOperand) {
  Column_fixture f(f1_columns());
  const Vec<double> mixed = f.eval<double>(node(op::LESS, {num(2.5), var(0)}), r5);
  // A broadcast combined with a column gives a column: 2.5 is compared with each of 1 to 5. Two
  // broadcasts, as in the MOD below, stay a broadcast.
  EXPECT_TRUE(is_column(mixed, {0, 0, 1, 1, 1}));
  const Vec<double> both = f.eval<double>(node(op::MOD, {num(7), num(4)}), r5);
  EXPECT_EQ(both.count, 5);
  EXPECT_TRUE(both.data.empty());
  // The choice is made row by row. Rows 0 and 1 fail x0 > 2 and take -1; rows 2 to 4 take x1,
  // whose NaN at row 2 passes through.
  EXPECT_TRUE(is_column(f.eval<double>(node(op::IF, {node(op::GREATER, {var(0), num(2)}), var(1), num(-1)}), r5),
                        {-1, -1, nan, 40, 50}));
}

}  // namespace column_eval_test

namespace column_eval_test {

TEST(Column_dispatch, MovingWindowsOnARawVariableAreTheSeriesKernels) {
  using namespace plx_test;
  Column_fixture f(f1_columns());
  const struct {
    math::op::OP_ID id;
    void (*kernel_double)(const math::Data_set_view&, std::int32_t, const math::Index<double>&, const math::Context&,
                          std::int32_t, std::int32_t, math::Vec<double>&);
  } cases[] = {{math::op::SMA_VARIABLE, math::kernel_sma_double_set},
               {math::op::WMA_VARIABLE, math::kernel_wma_double_set},
               {math::op::MMA_VARIABLE, math::kernel_mma_double_set},
               {math::op::SMM_VARIABLE, math::kernel_smm_double_set}};
  // The rows are out of order, so each entry has to come from its own window and not from the
  // previous entry. For x1 with a window of 2, row 1 gives (20 + 10) / 2 = 15, and row 3 gives NaN
  // because its window includes row 2.
  const std::vector<std::int32_t> rows = {4, 1, 3};
  for (const auto& c : cases) {
    const math::Vec<double> got = f.eval<double>(history(c.id, 2, -1), rows);
    math::Vec<double> expected;
    // The kernel takes the variable index before the window length, the reverse of the history
    // call above.
    c.kernel_double(f.view, 0, rows, f.context, -1, 2, expected);
    ASSERT_EQ(got.row_count(), 3u);
    ASSERT_EQ(got.count, expected.count);
    // Compared as bits, so that a NaN entry can match.
    for (std::size_t i = 0; i < got.data.size(); ++i) EXPECT_EQ(bits(got.data[i]), bits(expected.data[i])) << c.id;
  }
  // sma of x1 over two rows: (50 + 40) / 2 at row 4, NaN where the window meets x1's NaN.
  EXPECT_TRUE(is_column(f.eval<float>(history(math::op::SMA_VARIABLE, 2, 1), rows), {45, 15, nan}));
}

}  // namespace column_eval_test

namespace column_eval_test {

// Arithmetic on variables in single precision: each stored value rounded to float once, then
// the operation in float, whichever way the operands are read.
TEST(Column_dispatch, FloatArithmeticOnVariablesRoundsEachValueOnce) {
  using namespace plx_test;
  std::vector<std::vector<double>> columns(2);
  for (int r = 0; r < 6000; ++r) {
    columns[0].push_back(0.1 * r + 1.0 / 3.0);
    // Row 77 is the one NaN; the scattered list below includes it, and also repeats row 3.
    columns[1].push_back(r == 77 ? nan : 1e-3 * r - 2.7);
  }
  Column_fixture f(columns);
  std::vector<std::int32_t> all(6000);
  for (int r = 0; r < 6000; ++r) all[r] = r;
  std::vector<std::int32_t> scattered = {5999, 3, 77, 2500, 3};
  // The reference value: the stored double rounded to float once, before any arithmetic.
  const auto x = [&](int v, std::int32_t r) { return static_cast<float>(columns[v][r]); };
  // One list is a run of 6000 consecutive rows and the other five scattered rows; both must give
  // the same bits for a given row.
  for (const auto* rows : {&all, &scattered}) {
    const Vec<float> a = f.eval<float>(node(math::op::DIVIDE, {var(0), node(math::op::SUBTRACT, {var(1), num(0.7)})}), *rows);
    const Vec<float> b = f.eval<float>(node(math::op::MULTIPLY, {var(0), var(0)}), *rows);
    const Vec<float> c = f.eval<float>(node(math::op::ADD, {num(0.1), var(1)}), *rows);
    const Vec<float> d =
        f.eval<float>(node(math::op::MULTIPLY, {var(0), num(0.1), var(0), node(math::op::NEGATE, {var(0)})}), *rows);
    ASSERT_EQ(d.data.size(), rows->size());
    ASSERT_EQ(a.data.size(), rows->size());
    ASSERT_EQ(b.data.size(), rows->size());
    ASSERT_EQ(c.data.size(), rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const std::int32_t r = (*rows)[i];
      const float ea = x(0, r) / (x(1, r) - 0.7f);
      const float eb = x(0, r) * x(0, r);
      const float ec = 0.1f + x(1, r);
      EXPECT_EQ(bits(a.data[i]), bits(ea)) << r;
      EXPECT_EQ(bits(b.data[i]), bits(eb)) << r;
      // The parentheses follow the left fold of the four operands. Float products depend on
      // grouping, so another order could differ in the last bit.
      EXPECT_EQ(bits(d.data[i]), bits(((x(0, r) * 0.1f) * x(0, r)) * -x(0, r))) << r;
      // At row 77 any NaN is accepted for the sum, whereas the quotient above must match the NaN's
      // bits as well.
      if (std::isnan(ec)) {
        EXPECT_TRUE(std::isnan(c.data[i]));
      } else {
        EXPECT_EQ(bits(c.data[i]), bits(ec)) << r;
      }
    }
  }
}

}  // namespace column_eval_test
