// Throughput of a sample of the power, elementary, special, conditional and comparison kernels,
// in elements per second, at 500 and 100 000 rows: the vectorised selects (min, less, and, if,
// constrain, abs), the square root, and one library or Boost.Math call per element (exp, pow,
// mod, factorial).

#include "kernel_bench_support.hpp"
#include "math/kernels/comparison_kernels.hpp"
#include "math/kernels/conditional_kernels.hpp"
#include "math/kernels/elementary_kernels.hpp"
#include "math/kernels/power_kernels.hpp"
#include "math/kernels/special_kernels.hpp"

#include <string>

namespace {

using namespace kernel_bench;

const bool registered = [] {
  for (Shape shape : {Shape::stored_stored, Shape::broadcast_stored}) {
    const std::string s = shape_name(shape);
    add("min_double" + s, binary<double>, math::kernel_min_double, shape);
    add("min_float" + s, binary<float>, math::kernel_min_float, shape);
    add("less_double" + s, binary<double>, math::kernel_less_double, shape);
    add("less_float" + s, binary<float>, math::kernel_less_float, shape);
    add("and_double" + s, binary<double>, math::kernel_and_double, shape);
    add("and_float" + s, binary<float>, math::kernel_and_float, shape);
    add("pow_double" + s, binary<double>, math::kernel_pow_double, shape);
    add("pow_float" + s, binary<float>, math::kernel_pow_float, shape);
    add("mod_double" + s, binary<double>, math::kernel_mod_double, shape);
    add("mod_float" + s, binary<float>, math::kernel_mod_float, shape);
  }
  // The conditions lie in [-0.5, 0.5): half the rows take each branch.
  add("if_double/stored", ternary<double>, math::kernel_if_double, -0.5);
  add("if_float/stored", ternary<float>, math::kernel_if_float, -0.5f);
  add("constrain_double/stored", ternary<double>, math::kernel_constrain_double, 1.0);
  add("constrain_float/stored", ternary<float>, math::kernel_constrain_float, 1.0f);
  add("abs_double/stored", unary<double>, math::kernel_abs_double);
  add("abs_float/stored", unary<float>, math::kernel_abs_float);
  add("sqrt_double/stored", unary<double>, math::kernel_sqrt_double);
  add("sqrt_float/stored", unary<float>, math::kernel_sqrt_float);
  add("exp_double/stored", unary<double>, math::kernel_exp_double);
  add("exp_float/stored", unary<float>, math::kernel_exp_float);
  add("factorial_double/stored", unary<double>, math::kernel_factorial_double);
  add("factorial_float/stored", unary<float>, math::kernel_factorial_float);
  return true;
}();

}  // namespace
