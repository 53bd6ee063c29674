#pragma once
// Thresholds shared by the fitting code.

namespace math {

// 2^-23, the single-precision machine epsilon: convergence of coefficient changes, the
// smallest column scale, the probability and weight clamps of the logistic model and the
// pruning of coefficients.
inline constexpr double fit_eps = 1.1920928955078125e-07;

// The bound of "finite" in the fitting code (the largest double).
inline constexpr double fit_largest = 1.7976931348623157e308;

}  // namespace math
