#pragma once
// Small builders for the model-fitting tests.

#include <Eigen/Core>

#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace fit_test {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double eps = 1.1920928955078125e-07;

inline Eigen::VectorXd vec(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double x : values) v[i++] = x;
  return v;
}

// A matrix from its columns.
inline Eigen::MatrixXd columns(std::initializer_list<std::vector<double>> cols) {
  const auto p = static_cast<Eigen::Index>(cols.size());
  const Eigen::Index n = p == 0 ? 0 : static_cast<Eigen::Index>(cols.begin()->size());
  Eigen::MatrixXd X(n, p);
  Eigen::Index j = 0;
  for (const auto& c : cols) {
    for (Eigen::Index i = 0; i < n; ++i) X(i, j) = c[static_cast<std::size_t>(i)];
    ++j;
  }
  return X;
}

// The shortest text that reads back as x, for comparisons with printed digits.
inline std::string digits(double x, int significant) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", significant, x);
  return buffer;
}

}  // namespace fit_test
