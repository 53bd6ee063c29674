#pragma once
// Builders and exact comparisons for column values in the kernel tests.

#include "math/kernels/vec.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace kernel_test {

template <class T>
math::Vec<T> stored(std::initializer_list<T> values) {
  math::Vec<T> v;
  v.data.assign(values);
  return v;
}

template <class T>
math::Vec<T> stored(const std::vector<T>& values) {
  math::Vec<T> v;
  v.data = values;
  return v;
}

template <class T>
math::Vec<T> broadcast(std::int64_t count, T value) {
  math::Vec<T> v;
  v.count = count;
  v.value = value;
  return v;
}

// The bit pattern, so that -0 differs from +0 and NaNs are told apart by sign and payload.
template <class T>
auto bits(T x) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(x);
  } else {
    return std::bit_cast<std::uint32_t>(x);
  }
}

inline constexpr std::uint64_t nan_bits_double = 0x7FF8000000000000;
inline constexpr std::uint32_t nan_bits_float = 0x7FC00000;

// The number of every row, whatever the form.
template <class T>
std::vector<T> rows(const math::Vec<T>& v) {
  if (v.count != 0) return std::vector<T>(static_cast<std::size_t>(v.count), v.value);
  return v.data;
}

template <class Values>
std::string describe(const Values& values) {
  std::ostringstream out;
  out.precision(17);
  out << "[";
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
  out << "]";
  return out.str();
}

// Equal bit for bit, element by element (so the signs of zeros count), except that an expected
// NaN matches any NaN: arithmetic makes the processor's NaN, whose sign the kernels do not fix.
// Either side may be a plain vector or a column's buffer.
template <class Actual, class Expected>
  requires(std::is_same_v<typename Actual::value_type, typename Expected::value_type>)
::testing::AssertionResult same_bits(const Actual& actual, const Expected& expected) {
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) {
    same = std::isnan(expected[i]) ? std::isnan(actual[i]) : bits(actual[i]) == bits(expected[i]);
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(actual) << " is not " << describe(expected);
}

// Stored, with exactly these elements bit for bit.
template <class T>
::testing::AssertionResult is_stored(const math::Vec<T>& v, const std::vector<T>& expected) {
  if (v.count != 0) return ::testing::AssertionFailure() << "a broadcast over " << v.count;
  return same_bits(v.data, expected);
}

// A broadcast of exactly this number, bit for bit, over `count` rows, with `data` emptied.
template <class T>
::testing::AssertionResult is_broadcast(const math::Vec<T>& v, std::int64_t count, T value) {
  if (v.count != count) return ::testing::AssertionFailure() << "count " << v.count;
  if (bits(v.value) != bits(value)) return ::testing::AssertionFailure() << "value " << v.value;
  if (!v.data.empty()) return ::testing::AssertionFailure() << "data holds " << v.data.size();
  return ::testing::AssertionSuccess();
}

// The same form, number and elements (as same_bits compares them).
template <class T>
::testing::AssertionResult identical(const math::Vec<T>& actual, const math::Vec<T>& expected) {
  if (actual.count != expected.count) {
    return ::testing::AssertionFailure() << "count " << actual.count << " vs " << expected.count;
  }
  if (actual.count != 0) {
    if (bits(actual.value) != bits(expected.value)) {
      return ::testing::AssertionFailure() << "value " << actual.value << " vs " << expected.value;
    }
    return ::testing::AssertionSuccess();
  }
  return same_bits(actual.data, expected.data);
}

}  // namespace kernel_test
