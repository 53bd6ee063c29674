// Every column kernel against the row node operation: the same operator on the same operands
// gives the same value, so column and row evaluation of a formula cannot drift apart.

#include "column_kernel_table.hpp"
#include "operand_pool.hpp"

#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kernel_test::bits;
using math::Vec;


// Where arithmetic or the library makes a NaN, its sign and payload are the processor's and may
// depend on the order the compiler gives commutative operands; elsewhere the bits are fixed.
bool nan_bits_are_free(std::int32_t id) {
  using namespace math::op;
  switch (id) {
    case ADD: case SUBTRACT: case MULTIPLY: case DIVIDE: case POW: case MOD: case ATAN2:
    case SIN: case COS: case TAN: case ASIN: case ACOS: case ATAN: case SINH: case COSH:
    case TANH: case EXP: case LOG: case SQRT: case FLOOR: case CEIL: case ROUND: case LOGISTIC:
    case GAUSS:
      return true;
    default:
      return false;
  }
}

template <class T>
Vec<T> operand(const std::vector<T>& rows, bool as_broadcast) {
  if (as_broadcast) return kernel_test::broadcast(static_cast<std::int64_t>(rows.size()), rows[0]);
  return kernel_test::stored(rows);
}

// For each kernel and each choice of broadcast and stored operands, columns of random operands
// (a broadcast repeats its one number); every row of the result must be the row operation's.
template <class T>
void check_every_kernel_against_the_row_operation() {
  hv::Random_state g(20240611);
  constexpr std::size_t n = 37;
  for (const auto& kernel : kernel_test::column_kernels<T>()) {
    for (int shape = 0; shape < (1 << kernel.arity); ++shape) {
      for (int round = 0; round < 40; ++round) {
        std::vector<T> columns[3];
        for (int k = 0; k < 3; ++k) {
          const bool as_broadcast = (shape >> k) & 1;
          columns[k].resize(n);
          for (auto& x : columns[k]) x = kernel_test::draw_operand<T>(g);
          if (as_broadcast) columns[k].assign(n, columns[k][0]);
        }
        Vec<T> a = operand(columns[0], shape & 1);
        Vec<T> b = operand(columns[1], shape & 2);
        Vec<T> c = operand(columns[2], shape & 4);
        Vec<T> out;
        kernel(a, b, c, out);
        const std::vector<T> got = kernel_test::rows(out);
        ASSERT_EQ(got.size(), n) << kernel.name;
        for (std::size_t i = 0; i < n; ++i) {
          const T want = kernel_test::row_value<T>(kernel.id, columns[0][i], columns[1][i], columns[2][i]);
          const bool same = bits(got[i]) == bits(want) ||
                            (nan_bits_are_free(kernel.id) && std::isnan(got[i]) && std::isnan(want));
          ASSERT_TRUE(same) << kernel.name << " shape " << shape << " row " << i << " ("
                            << columns[0][i] << ", " << columns[1][i] << ", " << columns[2][i]
                            << "): column " << got[i] << ", row " << want;
        }
      }
    }
  }
}

TEST(Column_kernels, DoubleKernelsGiveTheRowOperationsValues) {
  check_every_kernel_against_the_row_operation<double>();
}

TEST(Column_kernels, FloatKernelsGiveTheRowOperationsValues) {
  check_every_kernel_against_the_row_operation<float>();
}

}  // namespace
