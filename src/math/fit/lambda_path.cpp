#include "math/fit/lambda_path.hpp"

#include "math/fit/path_walk.hpp"
#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace math {
namespace {

// The floor of each form's values; the schedules read the working problem of linear_part.
// A floor of 0 makes the plain formula F e + (1 - e) c the linear one exactly (0 e adds +0).
template <class Model> inline constexpr double floor_of = 0.0;
template <> inline constexpr double floor_of<Logistic_elastic_net> = logistic_lambda_floor;

// h as the schedules take it: the value, replaced by 1 unless it is greater than 1.
double at_least_one(double h) { return h > 1.0 ? h : 1.0; }

template <class Model>
double plain_value(const Lambda_path& path, const Model& model) {
  constexpr double floor = floor_of<Model>;
  const Elastic_net& net = linear_part(model);
  const double e = static_cast<double>(path.index) / at_least_one(static_cast<double>(path.count) - 1.0);
  const double c = path.index == 0 ? net.lambda_max() : net.lambda;
  const double c_plus = c > floor ? c : floor;  // a NaN c gives the floor
  return floor * e + (1.0 - e) * c_plus;
}

template <class Model>
double entry_value(const Lambda_path& path, const Model& model) {
  constexpr double floor = floor_of<Model>;
  const Elastic_net& net = linear_part(model);
  const auto p = static_cast<std::int32_t>(net.X.cols());
  if (p == 0) return 0.0;
  const std::int32_t b = std::max(path.count / p, 1);
  const std::int32_t k = path.index / b;
  // A walk never has a negative index; such an index is treated as past the schedule rather
  // than read out of bounds.
  if (k >= p || path.index < 0) return 0.0;

  std::vector<double> r(static_cast<std::size_t>(p));
  for (std::size_t j = 0; j < r.size(); ++j) r[j] = net.entry_lambda(j);
  std::sort(r.begin(), r.end(), [](double a, double c) { return nan_last_less(a, c); });

  const double h = at_least_one(static_cast<double>(b) - 1.0);
  const double f = static_cast<double>(path.index % b) / h;
  const auto upper_at = static_cast<std::size_t>(p - 1 - k);
  const double u = r[upper_at];
  double l = upper_at == 0 ? 0.0 : r[upper_at - 1];

  const double c = net.lambda;
  if (!(l < c)) l = c;
  const double u_capped = c > u ? u : c;
  if (l < floor) l = floor;
  const double m = u_capped > l ? u_capped : l;
  return f * l + m * (1.0 - f);
}

template <class Model>
bool advance(Lambda_path& path, Model& model) {
  if (path.index >= path.count) return false;
  if (path.first) {
    path.first = false;
    model.fit_lambda(std::numeric_limits<double>::infinity());
    return true;
  }
  const Elastic_net& net = linear_part(model);
  const double current = net.lambda;
  for (;;) {
    // alpha > 0 is false for a NaN alpha, which takes the plain schedule.
    const double v = path.follow_entries && net.alpha > 0.0 ? entry_value(path, model)
                                                            : plain_value(path, model);
    ++path.index;
    if (std::isnan(v) || v == current) {
      if (path.index >= path.count) return false;
      continue;
    }
    model.fit_lambda(v);
    return true;
  }
}

}  // namespace

bool Lambda_path::next(Elastic_net& model) { return advance(*this, model); }
bool Lambda_path::next(Logistic_elastic_net& model) { return advance(*this, model); }

double Lambda_path::entry_lambda_value(const Elastic_net& model) const {
  return entry_value(*this, model);
}
double Lambda_path::entry_lambda_value(const Logistic_elastic_net& model) const {
  return entry_value(*this, model);
}

double Lambda_path::plain_lambda_value(const Elastic_net& model) const {
  return plain_value(*this, model);
}
double Lambda_path::plain_lambda_value(const Logistic_elastic_net& model) const {
  return plain_value(*this, model);
}

}  // namespace math
