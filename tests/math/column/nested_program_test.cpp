/*
 * Runs expression trees whose call nodes execute small register programs, and checks the columns
 * that come back. Each test puts bodies into the fixture's program list, evaluates a call over a
 * row list, and compares the result with literal values, a NaN broadcast or the same operator
 * evaluated directly. A call index needs both a program and a function context entry, so tests
 * keep the two lists in step unless a mismatch is the point. The typed tests run in double and
 * float; the last one calls both column evaluators itself, to give arguments and history different
 * sources.
 */
#include "call_test_support.hpp"
#include "math/series/statistics_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace plx_test;
using math::Bytecode;
using math::Expression;
using math::Vec;
namespace op = math::op;

// The constructor installs one function context, enough for call(0, ...). A test that calls a
// second program has to replace the context with a larger one first.
template <class T>
class Program_test : public ::testing::Test {
 protected:
  // As the expected columns below show, variable 0 holds 1 to 5 and variable 1 holds 10, 20, NaN,
  // 40, 50 over the rows of r5.
  Column_fixture f{f1_columns()};
  Program_test() { f.context = with_functions(history_context(), 1); }
};

using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Program_test, Precisions);

TYPED_TEST(Program_test, EmptyAndConstantBodiesAndTheEmptyRowList) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.programs = {Bytecode()};
  {
    math::Value_stack<Vec<T>> stack;
    // Holding one slot puts top at 1 before the call. The count is read after this, so only slots
    // taken by the evaluation itself can change it.
    const math::Stack_slots<Vec<T>> caller(stack, 1);
    const std::uint64_t before = slot_count();
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0)}), r5, stack), 5));
    // No register was taken for the empty program.
    EXPECT_EQ(stack.top, 1u);
    // A slot taken and given back would restore top but leave the stack's slot list longer, so the
    // size is checked too.
    EXPECT_EQ(stack.slots.size(), 1u);
    EXPECT_EQ(slot_count(), before);
  }
  f.programs = {program({real_ins(2.5)})};
  const Vec<T> v = f.eval<T>(call(0, {var(0)}), r5);
  // A constant body stays a broadcast: count is the number of rows, value serves them all and data
  // remains empty.
  EXPECT_EQ(v.count, 5);
  EXPECT_EQ(v.value, static_cast<T>(2.5));
  EXPECT_TRUE(v.data.empty());

  const std::vector<std::int32_t> none;
  const std::vector<Bytecode> bodies[] = {
      {Bytecode()}, {program({real_ins(2.5)})}, {program({argument_ins(0), real_ins(1), ins(op::ADD, 0, 1)})}};
  for (const auto& b : bodies) {
    f.programs = b;
    const Vec<T> empty = f.eval<T>(call(0, {var(0)}), none);
    // With no rows, a constant body and a per-row body must look alike: count 0 and no data.
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.data.empty());
  }
}

TYPED_TEST(Program_test, ArgumentsBindByIndexWhateverTheDeclaredInputs) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.context.function_context[0].num_inputs = 3;
  f.programs = {program({argument_ins(1)})};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(is_column(f.eval<T>(call(0, {var(0), var(1)}), r5), {10, 20, nan, 40, 50}));
  // Both indexes lie just outside the two arguments passed. Index 2 is within the three declared
  // inputs, so its NaN shows that the passed arguments set the bound.
  for (std::int32_t k : {-1, 2}) {
    f.programs = {program({argument_ins(k)})};
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0), var(1)}), r5), 5)) << k;
  }
}

TYPED_TEST(Program_test, CallsNestThroughArgumentsOnlyAndBadIndexesGiveNan) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.context = with_functions(history_context(), 2);
  f.programs = {program({argument_ins(0), integer_ins(1), ins(op::ADD, 0, 1)}),
                program({argument_ins(0), real_ins(2), ins(op::MULTIPLY, 0, 1)})};
  // The inner call doubles and the outer adds 1, so row 0 gives 1 * 2 + 1 = 3 and row 4 gives 5 *
  // 2 + 1 = 11. The opposite order would start with 4.
  EXPECT_TRUE(is_column(f.eval<T>(call(0, {call(1, {var(0)})}), r5), {3, 5, 7, 9, 11}));
  // A body cannot call: the register is NaN, and so is everything built on it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  f.programs[0] = program({argument_ins(0), call_ins(0), ins(op::ADD, 0, 1)});
  EXPECT_TRUE(is_column(f.eval<T>(call(0, {var(0)}), r5), {nan, nan, nan, nan, nan}));
  f.programs[0] = program({call_ins(1)});
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0)}), r5), 5));
  // Indexes outside the programs, or without a function context, never run a program.
  f.programs = {program({real_ins(1)}), program({real_ins(2)})};
  f.context.function_context.resize(1);
  // Index 1 has a program but no context any more, 2 has neither, and -1 is below both lists.
  for (std::int32_t i : {-1, 1, 2}) EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(i, {}), r5), 5)) << i;
  EXPECT_EQ(f.eval<T>(call(0, {}), r5).value, T(1));
}

TYPED_TEST(Program_test, OperandsOutsideTheEarlierRegistersGiveNanAndAreNotMarkedLive) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  f.programs = {program({real_ins(1), ins(op::ADD, 0, 5)})};
  EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0)}), r5), 5));
  // There is one flag per instruction. The final ADD is live as the result and register 0 as its
  // valid operand; operand 5 would fall beyond the two flags.
  EXPECT_EQ(f.programs[0].live, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_FALSE(f.programs[0].dirty);
  // An operand naming the instruction itself or a negative index is no earlier register
  // either; an unknown operator id gives NaN for its own register.
  for (const Bytecode& p : {program({real_ins(1), ins(op::SIN, 1)}), program({real_ins(1), ins(op::SIN, -1)}),
                            program({real_ins(1), ins(static_cast<op::OP_ID>(83), 0)}),
                            program({real_ins(1), ins(static_cast<op::OP_ID>(-1), 0), ins(op::ADD, 0, 1)})}) {
    f.programs = {p};
    // In the last program the unknown operator is not the result, so its NaN has to travel through
    // the closing ADD.
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0)}), r5), 5));
  }
}

TYPED_TEST(Program_test, OperatorsWithoutAProgramFormGiveNanInsideABody) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  for (std::int32_t id : {17, 18, 19, 20, 21, 22, 47, 48, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69,
                          75, 76, 77}) {
    // Both operands are valid registers holding variable 0, which has no NaN, so a NaN result can
    // only come from the operator.
    f.programs = {program({argument_ins(0), argument_ins(0), ins(static_cast<op::OP_ID>(id), 0, 1)})};
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0)}), r5), 5)) << id;
  }
  // The same statistic in the calling expression passes its value in (every row usable).
  f.context.max_history_offset = 0;
  f.programs = {program({argument_ins(0)})};
  // The body only hands its argument on. The mean of 1 to 5 is 3, one value for every row, hence a
  // broadcast.
  const Vec<T> mean = f.eval<T>(call(0, {node(op::MEAN, {var(0)})}), r5);
  EXPECT_EQ(mean.count, 5);
  EXPECT_EQ(mean.value, T(3));
}

TYPED_TEST(Program_test, HistoryFormsReadTheCallersViewUnderTheFunctionsContext) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Raw variable 0 of the view, whatever the argument holds.
  f.programs = {program({history_ins(op::DELAYED_VARIABLE, 2, 0)})};
  // The argument is variable 1, yet the values are variable 0 two rows back: rows 0 and 1 reach
  // before the start, and row 2 reads 1.
  EXPECT_TRUE(is_column(f.eval<T>(call(0, {var(1)}), r5), {nan, nan, 1, 2, 3}));
  f.programs = {program({history_ins(op::SMA_VARIABLE, 2, 0)})};
  // The call passes no argument at all. Row 1 is (1 + 2) / 2 = 1.5, and row 0 lacks a full window
  // of two.
  EXPECT_TRUE(is_column(f.eval<T>(call(0, {}), r5), {nan, 1.5, 2.5, 3.5, 4.5}));
  // The function's own history limit, not the caller's.
  f.context.function_context[0] = history_context(0);
  // The limit of 0 rules out even a length or delay of 1, so later rows that do have earlier data
  // are NaN as well.
  for (op::OP_ID id : {op::DELAYED_VARIABLE, op::SMA_VARIABLE, op::WMA_VARIABLE, op::MMA_VARIABLE, op::SMM_VARIABLE}) {
    f.programs = {program({history_ins(id, 1, 0)})};
    EXPECT_TRUE(is_nan_broadcast(f.eval<T>(call(0, {var(0)}), r5), 5)) << id;
  }
}

TYPED_TEST(Program_test, AnArgumentIsEvaluatedEachTimeALiveInstructionReadsIt) {
  using T = TypeParam;
  Column_fixture& f = this->f;
  math::Statistics_cache& cache = math::search_statistics_caches().mean;
  const Expression argument = node(op::MEAN, {node(op::ADD, {var(0), num(0.25)})});
  const auto lookups = [&](const Bytecode& body) {
    f.programs = {body};
    // Hits and misses are summed because a second read of the argument may be answered from the
    // cache and still counts as an evaluation. The difference leaves out lookups made by earlier
    // work.
    const std::int64_t before = cache.hits() + cache.misses();
    f.eval<T>(call(0, {argument}), r5);
    return cache.hits() + cache.misses() - before;
  };
  EXPECT_EQ(lookups(program({argument_ins(0), argument_ins(0), ins(op::ADD, 0, 1)})), 2);
  // Read only by a dead instruction: never evaluated.
  EXPECT_EQ(lookups(program({argument_ins(0), real_ins(4)})), 0);
}

// Every column in one series: every combination of the interesting values in x0, x1, x2.
std::vector<std::vector<double>> corner_columns() {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 2.5, inf, -inf, std::numeric_limits<double>::quiet_NaN()};
  std::vector<std::vector<double>> columns(3);
  // Eight values in three columns make 512 rows, with the third column changing fastest: row 1 is
  // (0, 0, -0) and row 8 is (0, -0, 0).
  for (double a : values) {
    for (double b : values) {
      for (double c : values) {
        columns[0].push_back(a);
        columns[1].push_back(b);
        columns[2].push_back(c);
      }
    }
  }
  return columns;
}

TYPED_TEST(Program_test, EachElementWiseStepEqualsTheTreeDispatch) {
  using T = TypeParam;
  // This local fixture hides the suite's own, whose columns are too short, so it needs its
  // function context set again.
  Column_fixture f(corner_columns());
  f.context = with_functions(history_context(), 1);
  std::vector<std::int32_t> rows(f.view.rows[0].size());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int32_t>(i);
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 3; id <= 16; ++id) ids.push_back(id);
  for (std::int32_t id = 23; id <= 44; ++id) ids.push_back(id);
  for (std::int32_t id = 49; id <= 55; ++id) ids.push_back(id);
  for (std::int32_t id : {70, 71, 78, 79, 80, 81, 82}) ids.push_back(id);
  for (const std::int32_t id : ids) {
    const op::OP_ID o = static_cast<op::OP_ID>(id);
    std::vector<Expression> operands;
    // The tree form gets exactly as many operands as the operator takes, in variable order, to
    // line up with registers 0, 1 and 2 of the body.
    for (int k = 0; k < op::arity(id); ++k) operands.push_back(var(k));
    const Vec<T> direct = f.eval<T>(node(o, operands), rows);
    // The step names three registers whatever the arity. For a unary operator, registers 1 and 2
    // must not influence the result, or it would differ from the tree's.
    f.programs = {program({argument_ins(0), argument_ins(1), argument_ins(2), ins(o, 0, 1, 2)})};
    const Vec<T> stepped = f.eval<T>(call(0, {var(0), var(1), var(2)}), rows);
    EXPECT_TRUE(same_column(direct, stepped)) << op::long_name(id);
  }
}

TEST(Program_columns, ArgumentsReadTheDataSeriesAndHistoryTheView) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Column_fixture f(f1_columns());
  f.context = with_functions(history_context(), 1);
  // The series holds other values than the view shows, so each read shows its source.
  const math::Data_series series = series_of({{100, 200, 300, 400, 500}});
  // Arguments are read through this source, while the view passed beside it still holds 1 to 5 for
  // the history forms.
  const math::Column_rows source{&series, &r5};
  f.programs = {program({argument_ins(0), history_ins(op::DELAYED_VARIABLE, 1, 0), ins(op::ADD, 0, 1)})};
  const Expression tree = call(0, {var(0)});
  math::Value_stack<Vec<double>> stack;
  Vec<double> d;
  Expression::evaluate_column_double_columns(tree, &f.view, 0, &r5, &source, &f.context, f.programs, &stack, &d);
  // Row 1 is 200 from the series plus 1 from the view's previous row, and row 4 is 500 + 4.
  // Reading both from one source would give 3 or 300 at row 1.
  EXPECT_TRUE(is_column(d, {nan, 201, 302, 403, 504}));
  math::Value_stack<Vec<float>> float_stack;
  Vec<float> s;
  Expression::evaluate_column_float_columns(tree, &f.view, 0, &r5, &source, &f.context, f.programs, &float_stack,
                                            &s);
  EXPECT_TRUE(is_column(s, {nan, 201, 302, 403, 504}));
  EXPECT_EQ(stack.top, 0u);
}

}  // namespace
