/*
 * Compares the pow, min and max kernels that read two adjacent slots of a value stack with the
 * kernels that take the same operands as explicit arguments. A table of function pointers for each
 * element type feeds two templated checks, and both run for double and float. One draws random
 * operands and demands equal bits, the other works through small cases with known answers. Both
 * checks take a handle on the stack, fill its two slots, call a member with a separate output, and
 * inspect that output.
 */
#include "math/kernels/power_kernels.hpp"

#include "math/row/op_formulas.hpp"
#include "operand_pool.hpp"
#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using kernel_test::broadcast;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Stack_slots;
using math::Value_stack;
using math::Vec;

template <class T>
using Member = void (*)(const Stack_slots<Vec<T>>&, Vec<T>&);
template <class T>
using Explicit = void (*)(const Vec<T>&, const Vec<T>&, Vec<T>&);

template <class T>
struct Family {
  const char* name;
  Member<T> set;
  Member<T> columns;
  Explicit<T> kernel;
};

// The order pow, min, max matters: check_examples picks its functions by index from this list.
template <class T>
std::vector<Family<T>> families() {
  if constexpr (std::is_same_v<T, double>) {
    return {{"pow", math::kernel_pow_double_stack_set, math::kernel_pow_double_stack_columns,
             math::kernel_pow_double},
            {"min", math::kernel_min_double_stack_set, math::kernel_min_double_stack_columns,
             math::kernel_min_double},
            {"max", math::kernel_max_double_stack_set, math::kernel_max_double_stack_columns,
             math::kernel_max_double}};
  } else {
    return {{"pow", math::kernel_pow_float_stack_set, math::kernel_pow_float_stack_columns,
             math::kernel_pow_float},
            {"min", math::kernel_min_float_stack_set, math::kernel_min_float_stack_columns,
             math::kernel_min_float},
            {"max", math::kernel_max_float_stack_set, math::kernel_max_float_stack_columns,
             math::kernel_max_float}};
  }
}

// The same form, count and bits, NaNs included: both paths run the same code on the same
// operands, so not even a NaN's payload may differ.
template <class T>
bool same_exactly(const Vec<T>& x, const Vec<T>& y) {
  // A nonzero count marks a broadcast, and then only the number is compared. A stored result is
  // compared row by row and its value field is ignored, so a number left over from the output's
  // earlier form does no harm. The data sizes must agree in both forms, so a broadcast result may
  // not keep old rows.
  if (x.count != y.count || x.data.size() != y.data.size()) return false;
  if (x.count != 0) return kernel_test::bits(x.value) == kernel_test::bits(y.value);
  for (std::size_t i = 0; i < x.data.size(); ++i) {
    if (kernel_test::bits(x.data[i]) != kernel_test::bits(y.data[i])) return false;
  }
  return true;
}

// For random operand pairs with edge values in all four combinations of broadcast and stored,
// both names of each member equal its explicit kernel bit for bit and leave the slots alone.
template <class T>
void check_parity() {
  // The fixed seed restarts for each element type, so a failure repeats on the next run.
  hv::Random_state g(77);
  constexpr std::size_t n = 29;
  Value_stack<Vec<T>> stack;
  Stack_slots<Vec<T>> below(stack, 1);  // the handle's slots need not start at 0
  Stack_slots<Vec<T>> slots(stack, 2);
  for (const auto& family : families<T>()) {
    for (int shape = 0; shape < 4; ++shape) {
      for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < 2; ++k) {
          // Bit k of shape gives the form of operand k: shape 1 broadcasts slot 0 only, shape 2
          // slot 1 only, shape 3 both, and shape 0 stores both.
          if ((shape >> k) & 1) {
            slots[k] = broadcast(static_cast<std::int64_t>(n), kernel_test::draw_operand<T>(g));
          } else {
            std::vector<T> column(n);
            for (auto& x : column) x = kernel_test::draw_operand<T>(g);
            slots[k] = stored(column);
          }
        }
        // Copies made before any kernel runs serve twice: as operands of the explicit kernel and
        // as the reference showing that the slots did not change.
        const Vec<T> a = slots[0], b = slots[1];
        // The outputs start in opposite forms and with lengths other than 29, so each member has
        // to replace both the form and the size it finds.
        Vec<T> want, by_set = stored({T(1)}), by_columns = broadcast(3, T(1));
        family.kernel(a, b, want);
        family.set(slots, by_set);
        family.columns(slots, by_columns);
        ASSERT_TRUE(same_exactly(by_set, want)) << family.name << " _set, shape " << shape;
        ASSERT_TRUE(same_exactly(by_columns, want)) << family.name << " _columns, shape " << shape;
        ASSERT_TRUE(same_exactly(slots[0], a) && same_exactly(slots[1], b)) << family.name << " changed a slot";
      }
    }
  }
}

TEST(Power_stack_slot_kernels, EqualTheExplicitKernelsBitForBit) {
  check_parity<double>();
  check_parity<float>();
}

template <class T>
void check_examples() {
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  // Takes _set for pow and max but _columns for min, so the examples pass through both names. The
  // pointers are copied into the tuple and outlive the local vector.
  const auto [pow, min, max] = [] {
    const auto f = families<T>();
    return std::tuple{f[0].set, f[1].columns, f[2].set};
  }();
  Value_stack<Vec<T>> stack;
  Stack_slots<Vec<T>> slots(stack, 2);
  Vec<T> out;

  slots[0] = broadcast(3, T(2));
  slots[1] = stored({T(0), T(3), T(-1)});
  pow(slots, out);
  EXPECT_TRUE(is_stored(out, {T(1), T(8), T(0.5)}));
  EXPECT_TRUE(is_broadcast(slots[0], 3, T(2)));

  // A negative base with an integer exponent keeps its sign, (-8)^3 = -512. With exponent 0.5 the
  // negative bases give NaN while 0 stays 0. Slot 0 is filled once for both calls, as a member
  // leaves it alone.
  slots[0] = stored({T(-8), T(-2), T(0)});
  slots[1] = broadcast(3, T(3));
  pow(slots, out);
  EXPECT_TRUE(is_stored(out, {T(-512), T(-8), T(0)}));
  slots[1] = broadcast(3, T(0.5));
  pow(slots, out);
  EXPECT_TRUE(is_stored(out, {nan, nan, T(0)}));

  // 10^39 is beyond float but not double: the power is computed in the element type.
  slots[0] = broadcast(4, T(10));
  slots[1] = broadcast(4, T(39));
  pow(slots, out);
  if constexpr (std::is_same_v<T, double>) {
    EXPECT_EQ(out.count, 4);
    // The quotient makes the tolerance relative: neighbouring doubles near 1e39 lie about 1.5e23
    // apart, so a small absolute tolerance would demand an exact match.
    EXPECT_NEAR(out.value / 1e39, 1.0, 1e-15);
  } else {
    EXPECT_TRUE(is_broadcast(out, 4, inf));
  }

  // A NaN in one operand wins over the number in the other, unlike std::fmin and std::fmax. The
  // bit check on row 3 also pins which NaN comes out.
  slots[0] = broadcast(4, T(2));
  slots[1] = stored({T(1), T(2), T(3), nan});
  min(slots, out);
  EXPECT_TRUE(is_stored(out, {T(1), T(2), T(2), nan}));
  EXPECT_EQ(kernel_test::bits(out.data[3]), kernel_test::bits(math::quiet_nan<T>));
  max(slots, out);
  EXPECT_TRUE(is_stored(out, {T(2), T(2), T(3), nan}));

  // With unequal counts the result takes its length from slot 0, here 4 and not 9.
  slots[0] = broadcast(4, T(1));
  slots[1] = broadcast(9, T(2));
  max(slots, out);
  EXPECT_TRUE(is_broadcast(out, 4, T(2)));

  // A stored operand without rows gives a stored result without rows, even though the other slot
  // is a broadcast of 3 and the output held a broadcast before.
  slots[0] = stored(std::vector<T>{});
  slots[1] = broadcast(3, T(2));
  pow(slots, out);
  EXPECT_TRUE(is_stored(out, {}));
}

TEST(Power_stack_slot_kernels, Examples) {
  check_examples<double>();
  check_examples<float>();
}

}  // namespace
