#include "math/kernels/power_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

PLX_BINARY_KERNELS(pow, pow)
PLX_BINARY_KERNELS(min, min)
PLX_BINARY_KERNELS(max, max)
PLX_BINARY_KERNELS(mod, mod)
PLX_BINARY_KERNELS(atan2, atan2)

// The stack-slot members run the explicit kernels on the two slots, so both paths give the
// same columns by construction.
void kernel_pow_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out) {
  frame::stack_slots(slots, out, kernel_pow_double);
}
void kernel_pow_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out) {
  frame::stack_slots(slots, out, kernel_pow_float);
}
void kernel_min_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out) {
  frame::stack_slots(slots, out, kernel_min_double);
}
void kernel_min_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out) {
  frame::stack_slots(slots, out, kernel_min_float);
}
void kernel_max_double_stack_set(const Stack_slots<Vec<double>>& slots, Vec<double>& out) {
  frame::stack_slots(slots, out, kernel_max_double);
}
void kernel_max_float_stack_set(const Stack_slots<Vec<float>>& slots, Vec<float>& out) {
  frame::stack_slots(slots, out, kernel_max_float);
}

}  // namespace math
