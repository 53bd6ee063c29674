/*
 * Checks column evaluation of random expression trees against the row evaluator, then the reuse
 * and ownership of the scratch stacks that evaluation works on. The parity test computes each tree
 * once over the whole row list and once per row, carrying one column stack and one row stack
 * through all the trees. The scratch tests use the per-thread stacks and compare slot counts, so
 * the order of calls matters there: a first evaluation sizes the buffers, and the second is held
 * to that state.
 */
#include "column_test_support.hpp"
#include "math/column/scratch.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/row_source.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace column_parity_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Element-wise operators with operands (the custom operators and the history forms aside).
std::vector<std::int32_t> inner_ops() {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 3; id < op::num_ops; ++id) {
    // Operators without operands stay out because random_tree makes its leaves itself and needs
    // ids that take arguments.
    if (op::has_column_kernel(id) && op::arity(id) > 0 && !op::is_custom(id)) ids.push_back(id);
  }
  return ids;
}

// Recursion ends at depth 0, or earlier on a random draw, so the trees vary in shape. Leaves name
// x0 to x2, so the fixture must have three columns, and ids must not be empty because an operator
// is picked by index.
Expression random_tree(hv::Random_state& g, int depth, const std::vector<std::int32_t>& ids) {
  if (depth == 0 || hv::random_int(g, 0, 3) == 0) {
    switch (hv::random_int(g, 0, 3)) {
      case 0: return num(hv::random_int(g, -8, 8) * 0.75);
      case 1: return integer_constant(hv::random_int(g, -3, 3));
      default: return var(hv::random_int(g, 0, 2));
    }
  }
  const std::int32_t id = ids[hv::random_int(g, 0, static_cast<int>(ids.size()) - 1)];
  int n = op::arity(id);
  if (id == op::ADD || id == op::MULTIPLY) n += hv::random_int(g, 0, 2);  // flattened sums
  std::vector<Expression> args;
  for (int i = 0; i < n; ++i) args.push_back(random_tree(g, depth - 1, ids));
  return Expression(math::Op(static_cast<op::OP_ID>(id)), std::move(args));
}

// Over a run of rows longer than one evaluation block, a list in scattered order, and a list
// with repeats and rows outside the series; x2 has no missing value, so sums and products on
// it read the stored column directly, while x0 and x1 go through the fetch and its repair.
TEST(Column_parity, DoubleColumnsEqualTheRowEvaluatorBitForBit) {
  hv::Random_state g(20261216);
  constexpr int length = 9000;
  std::vector<std::vector<double>> columns(3);
  for (int r = 0; r < length; ++r) {
    for (int v = 0; v < 3; ++v) {
      // Pick 0 puts NaN into x0 and x1 but leaves the plain value in x2; pick 1 puts an exact zero
      // into whichever column is being filled.
      const int pick = hv::random_int(g, 0, 9);
      const double x = (hv::random_uniform01(g) - 0.3) * 6;
      columns[v].push_back(v < 2 && pick == 0 ? nan : pick == 1 ? 0.0 : x);
    }
  }
  Column_fixture f(columns);
  std::vector<std::int32_t> all(length);
  for (int r = 0; r < length; ++r) all[r] = r;
  std::vector<std::int32_t> scattered;
  for (int r = length - 1; r >= 0; r -= 37) scattered.push_back(r);
  std::vector<std::int32_t> outside = {5, 5, -1, length, 17, 16};
  const std::vector<std::int32_t> ids = inner_ops();
  // Both stacks outlive each tree, so an evaluation also runs on slots used by earlier trees; the
  // check that top is back at 0 keeps a leftover slot from passing to the next one.
  math::Value_stack<Vec<double>> stack;
  math::Value_stack<double> row_stack;
  for (const auto* rows : {&all, &scattered, &outside}) {
    // Each row is evaluated again by the row walker, so the long list gets fewer trees: 30 over
    // 9000 rows is already 270,000 row evaluations, against 73,200 for 300 trees over the 244
    // scattered rows.
    const int trees = rows == &all ? 30 : 300;
    for (int t = 0; t < trees; ++t) {
      const Expression tree = random_tree(g, 5, ids);
      const Vec<double> column = f.eval<double>(tree, *rows, stack);
      ASSERT_EQ(stack.top, 0u);
      ASSERT_EQ(column.row_count(), rows->size());
      for (std::size_t i = 0; i < rows->size(); ++i) {
        int row = (*rows)[i];
        const math::View_row source{&f.view, 0, &row};
        double expected = 0;
        tree.evaluate_row_double_set(&f.view, 0, &row, &source, &f.context, &f.programs, row_stack, &expected);
        // A nonzero count marks a broadcast, whose single value stands for every row and which has
        // no element i to read.
        const double got = column.count != 0 ? column.value : column.data[i];
        if (std::isnan(expected)) {
          ASSERT_TRUE(std::isnan(got)) << tree.dump_text() << " row " << row;
        } else {
          // Comparing bits tells -0.0 from 0.0, which == would not; NaN results are matched above
          // by kind, whatever their payload.
          ASSERT_EQ(bits(got), bits(expected)) << tree.dump_text() << " row " << row << ": " << got << " vs " << expected;
        }
      }
    }
  }
}

// A full binary tree of `leaves` leaves over x0 and x1: 2 * leaves - 1 nodes.
Expression balanced(int leaves, int& next) {
  if (leaves == 1) return var(next++ % 2);
  const int left = leaves / 2;
  Expression a = balanced(left, next);
  Expression b = balanced(leaves - left, next);
  // By now next counts the leaves made so far. From next = 0, three leaves give x0 * (x1 * x0):
  // both nodes are built when next is 3, a multiple of three.
  return Expression(math::Op(next % 3 == 0 ? op::MULTIPLY : op::SUBTRACT), {std::move(a), std::move(b)});
}

TEST(Column_scratch, SecondEvaluationOfATreeAllocatesNoSlotAndGrowsNoBuffer) {
  std::vector<std::vector<double>> columns(2);
  for (int r = 0; r < 12800; ++r) {
    columns[0].push_back(1 + r % 7);
    columns[1].push_back(2 + r % 5);
  }
  Column_fixture f(columns);
  std::vector<std::int32_t> rows(12800);
  for (int r = 0; r < 12800; ++r) rows[r] = r;
  int next = 0;
  // 31 leaves make 61 nodes, and the ADD and its constant bring the tree to 63.
  const Expression tree63 = node(op::ADD, {balanced(31, next), num(1)});
  ASSERT_EQ(tree63.size(), 63);
  math::Value_stack<Vec<float>>& stack = *math::tls_value_stack_vec_float();
  // The result lives in a slot of the same stack and stays held to the end of the test, which is
  // why top is expected to be 1 at the end rather than 0.
  const math::Stack_slots<Vec<float>> caller(stack, 1);
  const math::View_rows source{&f.view, 0, &rows};
  const auto evaluate = [&] {
    Expression::evaluate_column_float_set(tree63, &f.view, 0, &rows, &source, &f.context, f.programs, &stack,
                                          &caller[0]);
  };
  evaluate();
  // Taken after the first evaluation, which may allocate; from here on neither the slot count nor
  // a capacity may change.
  const std::uint64_t counted = slot_count();
  std::vector<std::size_t> capacities;
  for (const auto& slot : stack.slots) capacities.push_back(slot->data.capacity());
  evaluate();
  const Vec<float>& out = caller[0];
  EXPECT_EQ(out.data.size(), 12800u);
  EXPECT_EQ(slot_count(), counted);
  ASSERT_EQ(stack.slots.size(), capacities.size());
  for (std::size_t i = 0; i < capacities.size(); ++i) EXPECT_EQ(stack.slots[i]->data.capacity(), capacities[i]) << i;
  EXPECT_EQ(stack.top, 1u);
}

TEST(Column_scratch, EachThreadHasItsOwnObjectsAndGivesTheirSlotsBackWhenItEnds) {
  math::Value_stack<Vec<double>>* here = math::tls_value_stack_vec_double();
  EXPECT_EQ(here, math::tls_value_stack_vec_double());
  EXPECT_NE(static_cast<void*>(math::tls_index_vec_double()), static_cast<void*>(math::tls_index_vec_float()));
  EXPECT_NE(static_cast<void*>(math::tls_index_vec_double()), static_cast<void*>(math::tls_index_double()));
  const std::uint64_t before = slot_count();
  std::atomic<bool> fresh{false};
  // A plain integer is enough, since the join orders the worker's write before the read below.
  std::uint64_t during = 0;
  std::thread worker([&] {
    math::Value_stack<Vec<double>>* there = math::tls_value_stack_vec_double();
    math::Vec<float>* value = math::tls_vec_float();
    fresh = there != here && there->slots.empty() && there->top == 0 && value->count == 0 &&
            value->data.empty() && math::tls_index_list_vec_float()->empty() && *math::tls_double() == 0.0;
    { const math::Stack_slots<Vec<double>> block(*there, 7); }
    // The block has already ended here, yet its seven slots still count: a stack keeps released
    // slots for reuse, and they go only when the thread ends.
    during = slot_count();
  });
  worker.join();
  EXPECT_TRUE(fresh);
  EXPECT_EQ(during, before + 7);
  EXPECT_EQ(slot_count(), before);
}

}  // namespace column_parity_test
