#pragma once
// Operands that find the edges of the element rules: NaNs with a sign bit or a payload, signed
// zeros, infinities, subnormals, halves, integers, the limits of the guarded special functions
// and huge values, mixed with ordinary numbers.

#include "utility/random.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace kernel_test {

template <class T>
T nan_with_bits(bool negative, std::uint32_t payload) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>((negative ? 0xFFF8000000000000u : 0x7FF8000000000000u) | payload);
  } else {
    return std::bit_cast<float>((negative ? 0xFFC00000u : 0x7FC00000u) | (payload & 0x3FFFFFu));
  }
}

template <class T>
const std::vector<T>& edge_values() {
  using L = std::numeric_limits<T>;
  static const std::vector<T> values = {
      L::quiet_NaN(), nan_with_bits<T>(true, 0), nan_with_bits<T>(false, 0x123),
      nan_with_bits<T>(true, 0x45), T(0), -T(0), L::infinity(), -L::infinity(),
      L::denorm_min(), -L::denorm_min(), L::min() / T(4), -L::min() / T(2), L::min(),
      T(0.5), T(-0.5), T(1.5), T(-2.5), T(2.5), T(1), T(-1), T(2), T(3), T(-3), T(-7), T(10),
      T(0.1), T(0.3), T(1.7), T(-0.9), T(170), T(171), T(34), T(35), T(39), T(-1e-20),
      std::nextafter(T(0.5), T(0)), std::nextafter(T(1), T(2)), std::nextafter(T(1), T(0)),
      L::max(), -L::max(), T(1e30), T(-1e30), L::epsilon()};
  return values;
}

// One operand: an edge value or, as often, an ordinary number in (-8, 8).
template <class T>
T draw_operand(hv::Random_state& g) {
  const auto& edges = edge_values<T>();
  if (hv::random_int(g, 0, 1) == 0) {
    return edges[static_cast<std::size_t>(hv::random_int(g, 0, static_cast<int>(edges.size()) - 1))];
  }
  return static_cast<T>(16.0 * hv::random_uniform01(g) - 8.0);
}

}  // namespace kernel_test
