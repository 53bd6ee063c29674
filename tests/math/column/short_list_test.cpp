// Short row lists run as one flat program; its columns must be the row evaluators' values and
// have the form the stack-based evaluation gives (a broadcast exactly where it gives one), for
// every shape of list up to and past the limit, in both precisions, over stored data with
// missing values and over a prepared data set read through its float mirror.

#include "column_test_support.hpp"
#include "math/column/small_program.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace short_list_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

constexpr int length = 3000;

// Mostly arithmetic, which the program runs itself, with every other operator now and then,
// sums of three or four terms, and leaves that name no variable (-1, 3).
Expression random_tree(hv::Random_state& g, int depth, const std::vector<std::int32_t>& others) {
  if (depth == 0 || hv::random_int(g, 0, 4) == 0) {
    switch (hv::random_int(g, 0, 9)) {
      case 0: return num(hv::random_int(g, -8, 8) * 0.75);
      case 1: return integer_constant(hv::random_int(g, -3, 3));
      case 2: return var(hv::random_int(g, 0, 4) == 0 ? 3 : -1);
      default: return var(hv::random_int(g, 0, 2));
    }
  }
  std::int32_t id = op::ADD + hv::random_int(g, 0, 3);
  if (hv::random_int(g, 0, 5) == 0) id = others[hv::random_int(g, 0, static_cast<int>(others.size()) - 1)];
  int n = op::arity(id);
  if (id == op::ADD && hv::random_int(g, 0, 5) == 0) n += hv::random_int(g, 1, 2);
  std::vector<Expression> args;
  for (int i = 0; i < n; ++i) args.push_back(random_tree(g, depth - 1, others));
  return Expression(math::Op(static_cast<op::OP_ID>(id)), std::move(args));
}

std::vector<std::int32_t> other_ops() {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = op::DIVIDE + 1; id < op::num_ops; ++id) {
    if (op::has_column_kernel(id) && op::arity(id) > 0 && !op::is_custom(id)) ids.push_back(id);
  }
  return ids;
}

template <class T>
Vec<T> evaluate(const Column_fixture& f, const Expression& e, const std::vector<std::int32_t>& rows,
                math::Value_stack<Vec<T>>& stack) {
  const math::Stack_slots<Vec<T>> held(stack, 1);
  Vec<T>& out = *held.ptr(0);
  const math::View_rows source{&f.view, 0, &rows};
  if constexpr (std::is_same_v<T, double>) {
    Expression::evaluate_column_double_set(e, &f.view, 0, &rows, &source, &f.context, f.programs, &stack, &out);
  } else {
    Expression::evaluate_column_float_set(e, &f.view, 0, &rows, &source, &f.context, f.programs, &stack, &out);
  }
  return out;
}

// NaN matches NaN: which of two NaN operands an arithmetic operation passes on is the
// processor's choice.
template <class T>
bool same(T got, T expected) {
  return std::isnan(expected) ? std::isnan(got) : bits(got) == bits(expected);
}

std::vector<std::vector<double>> columns_with_gaps(hv::Random_state& g) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> columns(3);
  for (int r = 0; r < length; ++r) {
    for (int v = 0; v < 3; ++v) {
      const int pick = hv::random_int(g, 0, 15);
      columns[v].push_back(v == 1 && pick == 0 ? nan : pick == 1 ? 0.0 : (hv::random_uniform01(g) - 0.3) * 4);
    }
  }
  return columns;
}

struct Lists {
  std::vector<std::vector<std::int32_t>> all;
  explicit Lists(hv::Random_state& g) {
    auto run = [](int from, int n) {
      std::vector<std::int32_t> rows(n);
      for (int i = 0; i < n; ++i) rows[i] = from + i;
      return rows;
    };
    std::vector<std::int32_t> scattered;
    for (int i = 0; i < 32; ++i) scattered.push_back(hv::random_int(g, 0, length - 1));
    std::vector<std::int32_t> sorted = scattered;
    std::sort(sorted.begin(), sorted.end());
    const auto limit = static_cast<int>(math::column::small_rows);
    all = {
        {},
        {1234},
        run(100, 32),
        sorted,
        scattered,
        {7, 7, 7, 2999, 0, 7},
        {5, -1, length, 17},
        run(0, limit),
        run(1, limit + 1),
        run(length - limit, limit),
        run(0, 2048),
        run(3, 2049),
    };
  }
};

template <class T>
void short_lists_match_row_values(bool prepared) {
  hv::Random_state g(prepared ? 606 : 505);
  Column_fixture f(columns_with_gaps(g));
  if (prepared) {
    f.data.prepared = true;
    f.data.build_float_mirror();
  }
  const Lists lists(g);
  const std::vector<std::int32_t> others = other_ops();
  math::Value_stack<Vec<T>> stack;
  for (const auto& rows : lists.all) {
    SCOPED_TRACE(testing::Message() << rows.size() << " rows, prepared " << prepared);
    // Past the limit, so that the stack-based evaluation gives the reference form.
    std::vector<std::int32_t> padded = rows;
    while (padded.size() <= math::column::small_rows) padded.push_back(static_cast<std::int32_t>(padded.size()));
    const int trees = rows.size() > 300 ? 8 : 120;
    for (int t = 0; t < trees; ++t) {
      const Expression tree = random_tree(g, 5, others);
      const Vec<T> column = evaluate<T>(f, tree, rows, stack);
      ASSERT_EQ(stack.top, 0u);
      if (rows.empty()) {
        ASSERT_EQ(column.count, 0) << tree.dump_text();
        ASSERT_TRUE(column.data.empty()) << tree.dump_text();
        continue;
      }
      const Vec<T> reference = evaluate<T>(f, tree, padded, stack);
      ASSERT_EQ(column.count != 0, reference.count != 0) << tree.dump_text();
      ASSERT_EQ(column.row_count(), rows.size()) << tree.dump_text();
      if (column.count != 0) {
        ASSERT_TRUE(same(column.value, reference.value)) << tree.dump_text();
      }
      const std::size_t step = rows.size() > 300 ? 97 : 1;
      for (std::size_t i = 0; i < rows.size(); i += step) {
        const T got = column.count != 0 ? column.value : column.data[i];
        const T expected = row_value<T>(f, tree, rows[i]);
        ASSERT_TRUE(same(got, expected)) << tree.dump_text() << " row " << rows[i] << ": " << got << " vs " << expected;
      }
    }
  }
}

TEST(Short_lists, EveryShapeOfListGivesTheRowValuesAndTheStackEvaluationsForm) {
  for (const bool prepared : {false, true}) {
    short_lists_match_row_values<double>(prepared);
    short_lists_match_row_values<float>(prepared);
  }
}

// The program takes stack slots only for the operands of operators it does not run itself, and
// gives every one back.
TEST(Short_lists, OnlyOperatorsOutsideTheProgramTakeSlots) {
  Column_fixture f(f1_columns());
  const struct {
    Expression tree;
    std::uint64_t slots;
  } cases[] = {
      {node(op::SUBTRACT, {node(op::MULTIPLY, {var(0), var(1)}), node(op::ADD, {var(1), num(2)})}), 0},
      {node(op::SUBTRACT, {node(op::SIN, {var(0)}), node(op::ADD, {var(1), num(2)})}), 1},
      // The operands of atan2 are given back before those of the choice are taken.
      {node(op::IF, {var(0), node(op::ATAN2, {var(1), var(0)}), num(3)}), 3},
  };
  for (const auto& c : cases) {
    math::Value_stack<Vec<double>> stack;
    const std::uint64_t before = slot_count();
    f.eval<double>(c.tree, r5, stack);
    EXPECT_EQ(slot_count() - before, c.slots) << c.tree.dump_text();
    EXPECT_EQ(stack.top, 0u);
    EXPECT_TRUE(stack.frames.empty());
  }
}

}  // namespace short_list_test
