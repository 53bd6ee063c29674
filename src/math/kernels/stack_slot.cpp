/*
 * Each function hands its operator's explicit kernel to one shared frame, so no arithmetic is
 * repeated here.
 */
#include "math/kernels/stack_slot.hpp"

#include "math/kernels/arithmetic.hpp"
#include "math/kernels/frame.hpp"

namespace math {

void kernel_subtract_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out) {
  // Subtraction depends on the slot order: with 5 in slot `first` and 3 in the next, the result is
  // 2.
  frame::stack_slots(slots, out, kernel_subtract_double);
}
void kernel_subtract_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out) {
  frame::stack_slots(slots, out, kernel_subtract_float);
}
void kernel_multiply_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out) {
  frame::stack_slots(slots, out, kernel_multiply_double);
}
void kernel_multiply_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out) {
  frame::stack_slots(slots, out, kernel_multiply_float);
}

}  // namespace math
