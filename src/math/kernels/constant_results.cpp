#include "math/kernels/constant_results.hpp"

#include "math/kernels/frame.hpp"

namespace math {

namespace {

// A row list holds at most 2^31 - 1 entries, so its length is a valid broadcast count.
std::int64_t rows_of(const std::vector<std::int32_t>& rows) {
  return static_cast<std::int64_t>(rows.size());
}

}  // namespace

void kernel_nan_double(const Index<Vec<double>>& rows, Vec<double>& out) {
  frame::broadcast(out, rows_of(rows), quiet_nan<double>);
}
void kernel_nan_float(const Index<Vec<float>>& rows, Vec<float>& out) {
  frame::broadcast(out, rows_of(rows), quiet_nan<float>);
}

void kernel_constant_double_set(const Index<Vec<double>>& rows, double real, Vec<double>& out) {
  frame::broadcast(out, rows_of(rows), real);
}
// The IEEE conversion rounds to nearest, keeps the sign of zeros and NaN-ness, and overflows to
// an infinity of the value's sign.
void kernel_constant_float_set(const Index<Vec<float>>& rows, double real, Vec<float>& out) {
  frame::broadcast(out, rows_of(rows), static_cast<float>(real));
}

void kernel_integer_double_set(const Index<Vec<double>>& rows, std::int32_t integer,
                               Vec<double>& out) {
  frame::broadcast(out, rows_of(rows), static_cast<double>(integer));
}
void kernel_integer_float_set(const Index<Vec<float>>& rows, std::int32_t integer,
                              Vec<float>& out) {
  frame::broadcast(out, rows_of(rows), static_cast<float>(static_cast<double>(integer)));
}

}  // namespace math
