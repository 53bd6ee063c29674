#pragma once
// The walk of a model down a decreasing sequence of penalty values: first the intercept-only
// model at +inf, then one refit per step, each a warm start from the previous one. Two
// schedules: the plain one shrinks the current penalty towards 0 by a growing fraction; the
// entry-value one descends through the penalties at which the columns would enter the fit.
// The logistic forms never go below 1e-10.
//
// A walk sets `index` to 0 and `first` to true, builds a fresh model and calls next() until
// it returns false (or the caller stops); the caller reads the model after each true return.

#include <cstdint>

namespace math {

class Elastic_net;
class Logistic_elastic_net;

// The floor of the logistic schedules.
inline constexpr double logistic_lambda_floor = 1e-10;

struct Lambda_path {
  std::int32_t index = 0;  // the next step of the schedule
  std::int32_t count = 0;  // steps of the schedule, not counting the first step at +inf
  bool first = true;       // the next call fits at +inf
  bool follow_entries = false;  // the entry-value schedule, when the model's alpha is > 0

  // Advances and fits the model at the new penalty: true when it was fitted, false when the
  // path is exhausted (the model is then untouched). A NaN candidate and one equal to the
  // current penalty are skipped, each still taking its index.
  bool next(Elastic_net& model);
  bool next(Logistic_elastic_net& model);

  // The entry-value candidate at the current index, from the model's current fit.
  double entry_lambda_value(const Elastic_net& model) const;
  double entry_lambda_value(const Logistic_elastic_net& model) const;

  // The plain candidate at the current index, without fitting or advancing.
  double plain_lambda_value(const Elastic_net& model) const;
  double plain_lambda_value(const Logistic_elastic_net& model) const;
};

}  // namespace math
