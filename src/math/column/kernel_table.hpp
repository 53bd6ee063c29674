/*
 * Binds the column kernels to one set of member names per element type, so that template code can
 * write K::add without naming float or double. A macro holds the member list once and pastes the
 * type into each kernel's name; the two specialisations expand it, and the macro is then
 * undefined. The members are constexpr references, so the tables hold no state and a call through
 * them reaches the kernel itself. The lagged walker draws on the table too, for its constant
 * columns and sums. A kernel added to the list has to exist for both types.
 */
#pragma once
// The element-wise kernels the column dispatcher calls, by element type, so that one dispatcher
// template serves float and double: Kernels<double>::sin is kernel_sin_double, and
// Kernels<float>::sin is kernel_sin_float. Only for the column dispatcher's .cpp.

#include "math/kernels/arithmetic.hpp"
#include "math/kernels/comparison_kernels.hpp"
#include "math/kernels/conditional_kernels.hpp"
#include "math/kernels/constant_results.hpp"
#include "math/kernels/elementary_kernels.hpp"
#include "math/kernels/power_kernels.hpp"
#include "math/kernels/special_kernels.hpp"
#include "math/kernels/stack_slot.hpp"

namespace math::column {

// One member per kernel; `t` is double or float.
#define PLX_COLUMN_KERNELS(t)                                                    \
  static constexpr auto& constant = kernel_constant_##t##_set;                   \
  static constexpr auto& integer = kernel_integer_##t##_set;                     \
  static constexpr auto& nan = kernel_nan_##t;                                   \
  static constexpr auto& add = kernel_add_##t;                                   \
  static constexpr auto& subtract_stack = kernel_subtract_##t##_stack_set;       \
  static constexpr auto& multiply_stack = kernel_multiply_##t##_stack_set;       \
  static constexpr auto& divide = kernel_divide_##t;                             \
  static constexpr auto& sin = kernel_sin_##t;                                   \
  static constexpr auto& cos = kernel_cos_##t;                                   \
  static constexpr auto& negate = kernel_negate_##t;                             \
  static constexpr auto& factorial = kernel_factorial_##t;                       \
  static constexpr auto& pow_stack = kernel_pow_##t##_stack_set;                 \
  static constexpr auto& exp = kernel_exp_##t;                                   \
  static constexpr auto& log = kernel_log_##t;                                   \
  static constexpr auto& abs = kernel_abs_##t;                                   \
  static constexpr auto& if_then_else = kernel_if_##t;                           \
  static constexpr auto& equal = kernel_equal_##t;                               \
  static constexpr auto& logistic = kernel_logistic_##t;                         \
  static constexpr auto& step = kernel_step_##t;                                 \
  static constexpr auto& sgn = kernel_sgn_##t;                                   \
  static constexpr auto& gauss = kernel_gauss_##t;                               \
  static constexpr auto& min_stack = kernel_min_##t##_stack_set;                 \
  static constexpr auto& max_stack = kernel_max_##t##_stack_set;                 \
  static constexpr auto& mod = kernel_mod_##t;                                   \
  static constexpr auto& floor = kernel_floor_##t;                               \
  static constexpr auto& ceil = kernel_ceil_##t;                                 \
  static constexpr auto& round = kernel_round_##t;                               \
  static constexpr auto& tan = kernel_tan_##t;                                   \
  static constexpr auto& less = kernel_less_##t;                                 \
  static constexpr auto& less_or_equal = kernel_less_or_equal_##t;               \
  static constexpr auto& greater = kernel_greater_##t;                           \
  static constexpr auto& greater_or_equal = kernel_greater_or_equal_##t;         \
  static constexpr auto& logical_and = kernel_and_##t;                           \
  static constexpr auto& logical_or = kernel_or_##t;                             \
  static constexpr auto& logical_xor = kernel_xor_##t;                           \
  static constexpr auto& logical_not = kernel_not_##t;                           \
  static constexpr auto& tanh = kernel_tanh_##t;                                 \
  static constexpr auto& sqrt = kernel_sqrt_##t;                                 \
  static constexpr auto& asin = kernel_asin_##t;                                 \
  static constexpr auto& acos = kernel_acos_##t;                                 \
  static constexpr auto& atan = kernel_atan_##t;                                 \
  static constexpr auto& atan2 = kernel_atan2_##t;                               \
  static constexpr auto& require = kernel_require_##t;                           \
  static constexpr auto& between = kernel_between_##t;                           \
  static constexpr auto& constrain = kernel_constrain_##t;                       \
  static constexpr auto& erf = kernel_erf_##t;                                   \
  static constexpr auto& erfc = kernel_erfc_##t;                                 \
  static constexpr auto& sinh = kernel_sinh_##t;                                 \
  static constexpr auto& cosh = kernel_cosh_##t;                                 \
  static constexpr auto& asinh = kernel_asinh_##t;                               \
  static constexpr auto& acosh = kernel_acosh_##t;                               \
  static constexpr auto& atanh = kernel_atanh_##t;

// Left undefined here: only the two specialisations below have members, so naming one for another
// T, such as Kernels<int>::add, stops compilation instead of picking a kernel of the wrong type.
template <class T>
struct Kernels;

// The members logical_and, logical_or, logical_xor and logical_not can't be called plain and, or,
// xor and not, nor if_then_else just if, because C++ reserves those words.
template <>
struct Kernels<double> {
  // The argument has to be a single token, since it is pasted into the middle or end of a name:
  // with double, subtract_stack refers to kernel_subtract_double_stack_set. The list ends in its
  // own semicolon, so none follows here.
  PLX_COLUMN_KERNELS(double)
};

// Has the same member names as the double table, which is what lets one template body compile for
// both; a member present in only one of them would break that template for the other type.
template <>
struct Kernels<float> {
  // A further specialisation has to stand above the #undef below, which keeps the macro's name
  // from reaching the files that include this header.
  PLX_COLUMN_KERNELS(float)
};

#undef PLX_COLUMN_KERNELS

}  // namespace math::column
