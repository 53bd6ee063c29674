#include "math/kernels/power_kernels.hpp"

#include "math/kernels/family_wrappers.hpp"

namespace math {

// pow over stored values runs the array form of the elementary functions, with the same bits.
void kernel_pow_double(const Vec<double>& a, const Vec<double>& b, Vec<double>& out) {
  frame::binary_arrays(
      a, b, out, [](double x, double y) { return formula::pow(x, y); },
      [](const double* x, std::size_t xs, const double* y, std::size_t ys, double* o, std::size_t n) {
        elementary::pow(x, xs, y, ys, o, n);
      });
}
void kernel_pow_float(const Vec<float>& a, const Vec<float>& b, Vec<float>& out) {
  frame::binary_arrays(
      a, b, out, [](float x, float y) { return formula::pow(x, y); },
      [](const float* x, std::size_t xs, const float* y, std::size_t ys, float* o, std::size_t n) {
        elementary::pow(x, xs, y, ys, o, n);
      });
}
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
