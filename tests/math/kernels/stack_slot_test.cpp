/*
 * Checks the subtract and multiply kernels that read their operands from two adjacent stack slots.
 * Hand-worked cases fix the operand order, the source of the row count, the handling of the output
 * buffer and the rounding of each precision. A templated comparison then runs both names of each
 * member against the explicit kernel over pairs of special values. Throughout, the slots are
 * inputs only: a test fills them, calls a member with a separate output, and may use them again
 * for the next call.
 */
#include "math/kernels/stack_slot.hpp"

#include "math/kernels/arithmetic.hpp"
#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using kernel_test::broadcast;
using kernel_test::identical;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Stack_slots;
using math::Value_stack;
using math::Vec;

TEST(Stack_slot_kernels, BroadcastSlotsGiveABroadcastAndAreLeftAlone) {
  Value_stack<Vec<double>> stack;
  Stack_slots<Vec<double>> slots(stack, 2);
  slots[0] = broadcast(4, 7.0);
  slots[1] = broadcast(4, 2.0);
  Vec<double> out = stored({1.0, 2.0, 3.0});
  // A broadcast result needs no rows, yet the output must keep its allocation so that a later
  // stored result can reuse it.
  const std::size_t capacity = out.data.capacity();
  math::kernel_subtract_double_stack_set(slots, out);
  EXPECT_TRUE(is_broadcast(out, 4, 5.0));
  EXPECT_EQ(out.data.capacity(), capacity);

  // The count comes from slot `first`; slot `first + 1`'s count is not read.
  slots[0] = broadcast(4, 3.0);
  slots[1] = broadcast(9, 2.0);
  math::kernel_multiply_double_stack_columns(slots, out);
  EXPECT_TRUE(is_broadcast(out, 4, 6.0));
  EXPECT_TRUE(is_broadcast(slots[0], 4, 3.0));
  EXPECT_TRUE(is_broadcast(slots[1], 9, 2.0));
}

TEST(Stack_slot_kernels, SlotFirstIsTheMinuend) {
  Value_stack<Vec<float>> stack;
  Stack_slots<Vec<float>> below(stack, 1);  // the handle's slots need not start at 0
  Stack_slots<Vec<float>> slots(stack, 2);
  Vec<float> out = broadcast(2, 1.0f);
  // Subtraction shows a swap of the slots that multiplication would hide: 10 - 1 = 9 here, and 1 -
  // 10 = -9 once the operands change places below.
  slots[0] = broadcast(3, 10.0f);
  slots[1] = stored({1.0f, 2.0f, 3.0f});
  math::kernel_subtract_float_stack_set(slots, out);
  EXPECT_TRUE(is_stored(out, {9.0f, 8.0f, 7.0f}));
  EXPECT_TRUE(is_broadcast(slots[0], 3, 10.0f));

  slots[0] = stored({1.0f, 2.0f, 3.0f});
  slots[1] = broadcast(3, 10.0f);
  math::kernel_subtract_float_stack_columns(slots, out);
  EXPECT_TRUE(is_stored(out, {-9.0f, -8.0f, -7.0f}));

  // A default value is a stored column without rows. It sets the result's length to zero although
  // slot 1 is a broadcast of 3.
  slots[0] = Vec<float>();
  slots[1] = broadcast(3, 10.0f);
  math::kernel_subtract_float_stack_columns(slots, out);
  EXPECT_TRUE(is_stored<float>(out, {}));
}

TEST(Stack_slot_kernels, EachPrecisionRoundsInItsOwnType) {
  Value_stack<Vec<float>> fstack;
  Stack_slots<Vec<float>> f(fstack, 2);
  // Floats near 1e8 are 8 apart, so 1e8 - 1 rounds back to 1e8, and 1e20 * 1e20 overflows to
  // infinity. Both results would differ if the float kernel kept double precision to the end.
  f[0] = stored({100000000.0f, 1e20f});
  f[1] = stored({1.0f, 1e20f});
  Vec<float> fout;
  math::kernel_subtract_float_stack_set(f, fout);
  EXPECT_EQ(fout.data[0], 100000000.0f);
  math::kernel_multiply_float_stack_set(f, fout);
  EXPECT_EQ(fout.data[1], std::numeric_limits<float>::infinity());

  Value_stack<Vec<double>> dstack;
  Stack_slots<Vec<double>> d(dstack, 2);
  // The same operands in double give 99999999 exactly, and 1e40 is well within range.
  d[0] = stored({100000000.0, 1e20});
  d[1] = stored({1.0, 1e20});
  Vec<double> dout;
  math::kernel_subtract_double_stack_set(d, dout);
  EXPECT_EQ(dout.data[0], 99999999.0);
  math::kernel_multiply_double_stack_set(d, dout);
  EXPECT_EQ(dout.data[1], 1e40);
}

// Every member against the explicit kernel of its operator, bit for bit, over the special
// values in every pairing, in all three forms of the operands.
template <class T>
std::vector<T> special_values() {
  using L = std::numeric_limits<T>;
  // The list makes pairs that create a NaN (infinity - infinity, 0 * infinity), overflow (max -
  // -max) or underflow (denorm_min * denorm_min), while 3/7 has no exact binary form and so
  // exercises rounding.
  return {T(0),
          -T(0),
          T(1),
          T(-2.5),
          L::infinity(),
          -L::infinity(),
          L::quiet_NaN(),
          -L::quiet_NaN(),
          L::denorm_min(),
          -L::denorm_min(),
          L::min(),
          L::max(),
          -L::max(),
          T(3) / T(7)};
}

template <class T>
using Member = void (*)(const Stack_slots<Vec<T>>&, Vec<T>&);
template <class T>
using Explicit = void (*)(const Vec<T>&, const Vec<T>&, Vec<T>&);

template <class T>
void check_parity(Member<T> set, Member<T> columns, Explicit<T> kernel) {
  const std::vector<T> values = special_values<T>();
  std::vector<T> left, right;
  // Builds two parallel columns holding every ordered pair: 14 values give 196 rows. Order matters
  // because subtraction is not commutative.
  for (T x : values) {
    for (T y : values) {
      left.push_back(x);
      right.push_back(y);
    }
  }
  const auto n = static_cast<std::int64_t>(left.size());
  Value_stack<Vec<T>> stack;
  Stack_slots<Vec<T>> slots(stack, 2);
  // Runs one operand pair through all three kernels. The slots receive copies, so a and b remain
  // as references for the check that the slots are unchanged.
  auto compare = [&](const Vec<T>& a, const Vec<T>& b) {
    slots[0] = a;
    slots[1] = b;
    Vec<T> expected, by_set, by_columns;
    kernel(a, b, expected);
    set(slots, by_set);
    columns(slots, by_columns);
    EXPECT_TRUE(identical(by_set, expected));
    EXPECT_TRUE(identical(by_columns, expected));
    // Only a stored result has rows to walk. ASSERT_EQ reports the first differing row and returns
    // from this lambda alone, so the caller goes on to its next pair of operands.
    if (expected.count == 0) {
      for (std::size_t i = 0; i < expected.data.size(); ++i) {
        ASSERT_EQ(kernel_test::bits(by_set.data[i]), kernel_test::bits(expected.data[i])) << i;
      }
    }
    EXPECT_TRUE(identical(slots[0], a));
    EXPECT_TRUE(identical(slots[1], b));
  };
  compare(stored(left), stored(right));
  for (T v : values) {
    // Names the broadcast number in a failure message, since the row index alone would not
    // identify it.
    SCOPED_TRACE(testing::Message() << "broadcast " << v);
    // The broadcasts carry the same count as the columns, 196. Each special value is tried on
    // either side against a full column, then on the left against a broadcast of 2.
    compare(broadcast(n, v), stored(right));
    compare(stored(left), broadcast(n, v));
    compare(broadcast(n, v), broadcast(n, T(2)));
  }
}

TEST(Stack_slot_kernels, MembersMatchTheExplicitKernelsBitForBit) {
  check_parity<double>(math::kernel_subtract_double_stack_set,
                       math::kernel_subtract_double_stack_columns, math::kernel_subtract_double);
  check_parity<double>(math::kernel_multiply_double_stack_set,
                       math::kernel_multiply_double_stack_columns, math::kernel_multiply_double);
  check_parity<float>(math::kernel_subtract_float_stack_set,
                      math::kernel_subtract_float_stack_columns, math::kernel_subtract_float);
  check_parity<float>(math::kernel_multiply_float_stack_set,
                      math::kernel_multiply_float_stack_columns, math::kernel_multiply_float);
}

}  // namespace
