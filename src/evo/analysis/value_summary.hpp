#pragma once
// Summaries of a list of values for the variable influence: a two-pass summary of the values
// times a scale factor, and one robust spread figure built on it. Values that are not finite
// (NaN, the infinities), before or after scaling, are skipped.

#include <cstdint>
#include <vector>

namespace evo {

// Every field is 0 when no value is finite.
struct Value_summary {
  double mean = 0.0;
  double min = 0.0;
  double max = 0.0;
  double mean_abs_deviation = 0.0;
  // Population form: divided by the count.
  double std_dev = 0.0;
  // Different values counted up to three: 3 means three or more.
  std::int32_t distinct_values = 0;
  std::int32_t finite_count = 0;
};

// The summary of scale * v over the finite v whose product is finite, in list order, with
// compensated sums that do not overflow where the mean and deviations are numbers.
Value_summary summarize_values(const std::vector<double>& values, double scale);

// 1.0 for one distinct value; otherwise the range, cut to four mean absolute deviations when
// it is larger and there are three or more distinct values (0 for no finite value).
double value_spread(const std::vector<double>& values);

}  // namespace evo
