// Throughput of the column kernels, in elements per second, at the error metrics' block of 500
// rows and at 100 000 rows. Operands hold ordinary numbers in [1, 2) (no subnormals, no NaN),
// and the result is reused from one iteration to the next, as the value stacks reuse it.

#include "kernel_bench_support.hpp"
#include "math/column/index.hpp"
#include "math/kernels/arithmetic.hpp"
#include "math/kernels/constant_results.hpp"
#include "math/kernels/scalar.hpp"
#include "math/kernels/stack_slot.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using math::Vec;
using namespace kernel_bench;

// The operand is built once, before measure starts timing, and holds values from 1 to just under 2
// that repeat every 977 rows. T must match the kernel's precision, or the function pointer won't
// convert.
template <class T>
void scalar(benchmark::State& state, void (*kernel)(const Vec<T>&, Vec<T>&, T)) {
  const std::int64_t n = state.range(0);
  const Vec<T> a = stored_rows<T>(n, 1);
  Vec<T> out;
  // 1.75 is exact in float and double alike, so both precisions work with the same number.
  measure(state, out, [&] { kernel(a, out, T(1.75)); });
}

// Covers kernels that find both operands in a pair of stack slots instead of taking two Vec
// arguments. The shape changes slot 0 only; slot 1 always holds stored rows.
template <class T>
void stack_slot(benchmark::State& state, void (*kernel)(const math::Stack_slots<Vec<T>>&, Vec<T>&),
                Shape shape) {
  // measure counts items from state.range(0) too, so both slots must cover exactly n rows.
  const std::int64_t n = state.range(0);
  math::Value_stack<Vec<T>> stack;
  math::Stack_slots<Vec<T>> slots(stack, 2);
  // The broadcast form leaves data empty and lets the one value 1.5 stand for all n rows.
  slots[0] = shape == Shape::stored_stored ? stored_rows<T>(n, 1) : broadcast_rows<T>(n, 1.5);
  slots[1] = stored_rows<T>(n, 1.25);
  Vec<T> out;
  measure(state, out, [&] { kernel(slots, out); });
}

// The constant is passed as a double even to the float kernel, and the row list has n entries.
template <class T>
void constant(benchmark::State& state,
              void (*kernel)(const math::Index<Vec<T>>&, double, Vec<T>&)) {
  const std::int64_t n = state.range(0);
  const math::Index<Vec<T>> rows(static_cast<std::size_t>(n));
  Vec<T> out;
  // Room for n elements is taken here, so filling out up to that size allocates nothing inside the
  // timed loop.
  out.data.reserve(static_cast<std::size_t>(n));
  measure(state, out, [&] { kernel(rows, 0.5, out); });
}

// The initialiser runs during static initialisation, which registers everything before main. Each
// add yields one run per entry of row_counts, for example add_double/stored_stored/500 and
// add_double/stored_stored/100000.
const bool registered = [] {
  for (Shape shape : {Shape::stored_stored, Shape::broadcast_stored}) {
    const std::string s = shape_name(shape);
    add("add_double" + s, binary<double>, math::kernel_add_double, shape);
    add("add_float" + s, binary<float>, math::kernel_add_float, shape);
    add("multiply_double" + s, binary<double>, math::kernel_multiply_double, shape);
    add("multiply_float" + s, binary<float>, math::kernel_multiply_float, shape);
    add("divide_double" + s, binary<double>, math::kernel_divide_double, shape);
    add("divide_float" + s, binary<float>, math::kernel_divide_float, shape);
    add("subtract_double_stack" + s, stack_slot<double>, math::kernel_subtract_double_stack_set,
        shape);
    add("subtract_float_stack" + s, stack_slot<float>, math::kernel_subtract_float_stack_set,
        shape);
  }
  add("negate_double/stored", unary<double>, math::kernel_negate_double);
  add("negate_float/stored", unary<float>, math::kernel_negate_float);
  add("multiply_scalar_double/stored", scalar<double>, math::kernel_multiply_scalar_double);
  add("multiply_scalar_float/stored", scalar<float>, math::kernel_multiply_scalar_float);
  add("divide_scalar_double/stored", scalar<double>, math::kernel_divide_scalar_double);
  add("divide_scalar_float/stored", scalar<float>, math::kernel_divide_scalar_float);
  add("constant_double", constant<double>, math::kernel_constant_double_set);
  add("constant_float", constant<float>, math::kernel_constant_float_set);
  return true;
}();

}  // namespace
