#pragma once
// What the walks along a penalty path share: the linear model that a model's penalty and
// coefficients live in, the NaN-last comparison of a step with the best one, and the rule that
// ends a walk early once the error has drifted well above its best.

#include "math/fit/elastic_net.hpp"
#include "math/fit/lambda_path.hpp"
#include "math/fit/logistic_elastic_net.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace math {

// The logistic model keeps its penalty, intercept and coefficients (linear-predictor scale) in
// its embedded linear model.
inline const Elastic_net& linear_part(const Elastic_net& model) { return model; }
inline const Elastic_net& linear_part(const Logistic_elastic_net& model) { return model.linear; }

// NaN is worse than every number and as good as NaN.
inline bool worse_than(double value, double best) {
  return value > best || (std::isnan(value) && !std::isnan(best));
}

// After more than 11 steps, more than a tenth of the path and more than a tenth of `count`
// steps that were worse than the best, an error above twice the best ends the walk.
inline bool walk_stalled(const Lambda_path& path, std::uint64_t step, std::uint64_t worse_steps,
                         double error, double best_error) {
  if (step <= 10) return false;
  const double count = static_cast<double>(path.count);
  const double progress = static_cast<double>(path.index) / std::max(count - 1.0, 1.0);
  return progress > 0.1 && static_cast<double>(worse_steps) > 0.1 * count &&
         error > 2.0 * best_error;
}

}  // namespace math
