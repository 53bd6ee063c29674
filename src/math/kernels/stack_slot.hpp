#pragma once
// Binary kernels that take their operands from two consecutive slots of an evaluation stack:
// a is slot `first` of the handle, b slot `first + 1`. Each member computes exactly what the
// explicit kernel of its operator computes on those two values, and leaves both slots as they
// were. The `_set` member (called by the switch over a data-set view's rows) and the `_columns`
// member (the switch over a column table) of each pair are one function.

#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

namespace math {

void kernel_subtract_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out);
void kernel_subtract_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out);
void kernel_multiply_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out);
void kernel_multiply_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out);

inline constexpr auto& kernel_subtract_double_stack_columns = kernel_subtract_double_stack_set;
inline constexpr auto& kernel_subtract_float_stack_columns = kernel_subtract_float_stack_set;
inline constexpr auto& kernel_multiply_double_stack_columns = kernel_multiply_double_stack_set;
inline constexpr auto& kernel_multiply_float_stack_columns = kernel_multiply_float_stack_set;

}  // namespace math
