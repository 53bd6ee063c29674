// Column buffers grow without zeroing what they gain, so every element a kernel or a fetch
// hands out must be one it wrote. Here every slot of the stack first holds a long column, then
// its whole buffer is overwritten with a marker value and emptied, as a slot is after a larger
// evaluation; shorter evaluations on the same stack must still give exactly the row
// evaluator's values, never the marker.

#include "column_test_support.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace slot_reuse_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

constexpr double marker = 1234.5;

Expression random_tree(hv::Random_state& g, int depth) {
  if (depth == 0 || hv::random_int(g, 0, 3) == 0) {
    switch (hv::random_int(g, 0, 4)) {
      case 0: return num(hv::random_int(g, -8, 8) * 0.75);
      case 1: return integer_constant(hv::random_int(g, -3, 3));
      default: return var(hv::random_int(g, 0, 2));
    }
  }
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 3; id < op::num_ops; ++id) {
    if (op::has_column_kernel(id) && op::arity(id) > 0 && !op::is_custom(id)) ids.push_back(id);
  }
  const std::int32_t id = ids[hv::random_int(g, 0, static_cast<int>(ids.size()) - 1)];
  std::vector<Expression> args;
  for (int i = 0; i < op::arity(id); ++i) args.push_back(random_tree(g, depth - 1));
  return Expression(math::Op(static_cast<op::OP_ID>(id)), std::move(args));
}

template <class T>
void mark_every_slot(math::Value_stack<Vec<T>>& stack) {
  for (auto& slot : stack.slots) {
    slot->data.assign(slot->data.capacity(), static_cast<T>(marker));
    slot->data.clear();
  }
}

template <class T>
void shorter_evaluations_read_no_marker() {
  hv::Random_state g(777);
  constexpr int length = 3000;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> columns(3);
  for (int r = 0; r < length; ++r) {
    columns[0].push_back(1.0 + r % 13);
    columns[1].push_back(r % 97 == 5 ? nan : 0.25 * (r % 11) - 1);
    columns[2].push_back(-2.0 + (r % 7) * 0.5);
  }
  Column_fixture f(columns);
  std::vector<std::int32_t> all(length);
  for (int r = 0; r < length; ++r) all[r] = r;
  math::Value_stack<Vec<T>> stack;
  // Long columns in as many slots as the deepest tree takes.
  for (int t = 0; t < 20; ++t) f.eval<T>(random_tree(g, 6), all, stack);
  ASSERT_EQ(stack.top, 0u);

  const std::vector<std::vector<std::int32_t>> lists = {
      {0, 1, 2, 3, 4, 5, 6, 7},
      {2999, 5, 5, 1500, 97 + 5, 3},
      std::vector<std::int32_t>(all.begin() + 100, all.begin() + 1100),
  };
  // The output too is a slot of the stack that held a long column, as the search's is.
  const math::Stack_slots<Vec<T>> held(stack, 1);
  for (const auto& rows : lists) {
    for (int t = 0; t < 60; ++t) {
      const Expression tree = random_tree(g, 6);
      mark_every_slot(stack);
      const math::View_rows source{&f.view, 0, &rows};
      Vec<T>& column = *held.ptr(0);
      if constexpr (std::is_same_v<T, double>) {
        Expression::evaluate_column_double_set(tree, &f.view, 0, &rows, &source, &f.context, f.programs, &stack,
                                               &column);
      } else {
        Expression::evaluate_column_float_set(tree, &f.view, 0, &rows, &source, &f.context, f.programs, &stack,
                                              &column);
      }
      ASSERT_EQ(column.row_count(), rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const T expected = row_value<T>(f, tree, rows[i]);
        const T got = column.count != 0 ? column.value : column.data[i];
        if (std::isnan(expected)) {
          ASSERT_TRUE(std::isnan(got)) << tree.dump_text() << " row " << rows[i] << ": " << got;
        } else {
          ASSERT_EQ(bits(got), bits(expected)) << tree.dump_text() << " row " << rows[i] << ": " << got << " vs "
                                               << expected;
        }
      }
    }
  }
}

TEST(Slot_reuse, ShorterEvaluationsAfterALongOneGiveTheRowValuesInBothPrecisions) {
  shorter_evaluations_read_no_marker<double>();
  shorter_evaluations_read_no_marker<float>();
}

}  // namespace slot_reuse_test
