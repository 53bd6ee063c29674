// Spline sets over a view: collecting the points, cutting them into overlapping segments,
// fitting every segment for one smoothing amount or for the amount the cross-validation
// score prefers.

#include "math/data/spline.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "utility/cancellation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

namespace math {

namespace {

// One spline alone covers a single list up to these sizes; segments stay below them.
constexpr std::size_t max_unsorted_points = 1000;
constexpr std::size_t max_single_points = 2000;  // exclusive
constexpr std::size_t max_single_distinct_x = 1000;
constexpr std::size_t segment_distinct_x = 500;
constexpr std::size_t segment_span = 999;  // points after the segment's start
constexpr std::size_t max_tie_shift = 10;

// Rows collected between two cancellation points.
constexpr std::size_t rows_per_cancellation_point = 4096;

// Automatic smoothing: where the search starts, its first step and when it stops.
constexpr double auto_start = 0.5;
constexpr double auto_first_step = 0.1;
constexpr double auto_min_step = 0.001;
constexpr int auto_max_trials = 100;

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

double evaluate_at(const Expression& e, const Data_set_view& view, std::int32_t k,
                   const std::int32_t* row, const View_row& source, const Context& context) {
  // A stack of its own per evaluation, released at once: a long view never holds scratch
  // between rows.
  Value_stack<double> stack;
  double out = std::numeric_limits<double>::quiet_NaN();
  e.evaluate_row_double(&view, k, row, &source, &context, nullptr, stack, &out);
  return out;
}

std::size_t distinct_sorted_x(const std::vector<Spline_point>& sorted) {
  if (sorted.empty()) return 0;
  std::size_t count = 1;
  for (std::size_t i = 1; i < sorted.size(); ++i) count += sorted[i].x != sorted[i - 1].x ? 1 : 0;
  return count;
}

// The scale hints shared by every segment, from all points of all lists; false when there
// are no points.
bool shared_hints(const std::vector<std::vector<Spline_point>>& lists, double& x_hint,
                  double& y_hint) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (const auto& list : lists) {
    for (const Spline_point& p : list) {
      xs.push_back(p.x);
      ys.push_back(p.y);
    }
  }
  const std::size_t n = xs.size();
  if (n == 0) return false;
  std::sort(xs.begin(), xs.end());  // finite values only: collect_spline_points drops the rest
  std::sort(ys.begin(), ys.end());
  const std::size_t q1 = n / 4;
  const std::size_t q3 = (3 * n) / 4;
  const double m = static_cast<double>(std::min<std::size_t>(n, 1000));
  x_hint = (xs[q3] - xs[q1]) * m / static_cast<double>(n);
  y_hint = ys[q3] - ys[q1];
  return true;
}

}  // namespace

std::vector<std::vector<Spline_point>> collect_spline_points(const Data_set_view& view,
                                                             const Expression& x_expr,
                                                             const Expression& y_expr,
                                                             const Expression& weight_expr,
                                                             const Context& context) {
  std::vector<std::vector<Spline_point>> lists(view.series.size());
  for (std::size_t k = 0; k < view.series.size() && k < view.rows.size(); ++k) {
    const auto series = static_cast<std::int32_t>(k);
    std::int32_t row = 0;
    const View_row source{&view, series, &row};
    const std::size_t count = view.rows[k].size();
    for (std::size_t r = 0; r < count; ++r) {
      if (r % rows_per_cancellation_point == 0) hv::throw_if_cancelled();
      row = static_cast<std::int32_t>(r);
      const double x = evaluate_at(x_expr, view, series, &row, source, context);
      const double y = evaluate_at(y_expr, view, series, &row, source, context);
      const double w = evaluate_at(weight_expr, view, series, &row, source, context);
      if (finite(x) && finite(y) && finite(w)) lists[k].push_back({x, y, w});
    }
  }
  return lists;
}

void Spline_set::build(std::vector<std::vector<Spline_point>>& lists, int degree,
                       std::vector<Spline_system>& systems) {
  splines.clear();
  systems.clear();
  // Every segment is a cancellation point: a set over many rows builds hundreds.
  auto add_spline = [&](const Spline_point* points, std::size_t n, double x_hint, double y_hint) {
    hv::throw_if_cancelled();
    splines.push_back(std::make_unique<Spline>());
    systems.emplace_back();
    splines.back()->build_system(points, n, degree, systems.back(), x_hint, y_hint);
  };

  if (lists.empty() || (lists.size() == 1 && lists[0].empty())) return;
  if (lists.size() == 1 && lists[0].size() <= max_unsorted_points) {
    add_spline(lists[0].data(), lists[0].size(), 0.0, 0.0);
    return;
  }
  for (auto& list : lists) std::sort(list.begin(), list.end());
  if (lists.size() == 1 && lists[0].size() < max_single_points &&
      distinct_sorted_x(lists[0]) <= max_single_distinct_x) {
    add_spline(lists[0].data(), lists[0].size(), 0.0, 0.0);
    return;
  }

  double x_hint = 0.0;
  double y_hint = 0.0;
  if (!shared_hints(lists, x_hint, y_hint)) return;

  std::unordered_set<double> distinct;
  for (const auto& list : lists) {
    const std::size_t count = list.size();
    auto x = [&](std::size_t i) { return list[i].x; };
    std::size_t i = 0;
    while (i < count) {
      // Begin up to 10 points earlier, so that a run of equal x is not split at the start...
      std::size_t start = i;
      while (start > 0 && i - start < max_tie_shift && x(start - 1) == x(start)) --start;
      // ...take points while the segment stays within its size and distinct-x limits...
      distinct.clear();
      do {
        distinct.insert(x(i));
        ++i;
      } while (i < count && i - start <= segment_span && distinct.size() < segment_distinct_x);
      // ...and end up to 10 points later over a run of equal x.
      std::size_t j = i;
      while (j < count && j > 0 && x(j - 1) == x(j) && j < i + max_tie_shift) ++j;
      add_spline(list.data() + start, j - start, x_hint, y_hint);
      if (j >= count) break;
      // The next segment starts at the middle of this one; the last one keeps 500 points.
      const std::size_t middle = (start + j) / 2 + 1;
      const std::size_t next = count - middle < segment_distinct_x ? count - segment_distinct_x : middle;
      i = std::max(next, start + 1);  // always moves on, whatever the ties
    }
  }
}

void Spline_set::fit(const std::vector<Spline_system>& systems, double* score, double s) {
  double sum = 0.0;
  for (std::size_t i = 0; i < splines.size() && i < systems.size(); ++i) {
    hv::throw_if_cancelled();
    double spline_score = 0.0;
    splines[i]->solve(systems[i], score != nullptr ? &spline_score : nullptr, s);
    sum += spline_score;
  }
  if (score != nullptr) *score = sum / static_cast<double>(splines.size());
}

void Spline_set::build_and_fit(std::vector<std::vector<Spline_point>> lists, int degree,
                               double* score, double s) {
  std::vector<Spline_system> systems;
  build(lists, degree, systems);
  fit(systems, score, s);
}

void Spline_set::build_and_fit_auto(std::vector<std::vector<Spline_point>> lists, int degree,
                                    double* s_out, double* score_out) {
  std::vector<Spline_system> systems;
  build(lists, degree, systems);
  double best = 0.0;
  fit(systems, &best, auto_start);
  double s_best = auto_start;
  double step = auto_first_step;
  for (int trial = 0; trial < auto_max_trials; ++trial) {
    const double t = s_best + step;
    double score = 0.0;
    fit(systems, &score, t);
    // Strictly better only: a NaN score never wins and turns the search round.
    if (best > score) {
      best = score;
      s_best = t;
      step *= 1.25;
    } else {
      step *= -0.5;
    }
    if (std::fabs(step) <= auto_min_step) break;
  }
  fit(systems, nullptr, s_best);  // every trial overwrote the coefficients
  if (s_out != nullptr) *s_out = s_best;
  if (score_out != nullptr) *score_out = best;
}

namespace {

bool has_rows(const Data_set_view& view) {
  for (const auto& list : view.rows) {
    if (!list.empty()) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<Spline_set> make_spline_set(const Data_set_view& view, const Expression& x_expr,
                                            const Expression& y_expr,
                                            const Expression& weight_expr, const Context& context,
                                            double s, int degree, double* score) {
  auto set = std::make_shared<Spline_set>();
  if (!has_rows(view)) return set;
  set->build_and_fit(collect_spline_points(view, x_expr, y_expr, weight_expr, context), degree,
                     score, s);
  return set;
}

std::shared_ptr<Spline_set> make_auto_spline_set(const Data_set_view& view,
                                                 const Expression& x_expr,
                                                 const Expression& y_expr,
                                                 const Expression& weight_expr,
                                                 const Context& context, int degree,
                                                 double* s_out, double* score_out) {
  auto set = std::make_shared<Spline_set>();
  if (!has_rows(view)) return set;
  set->build_and_fit_auto(collect_spline_points(view, x_expr, y_expr, weight_expr, context),
                          degree, s_out, score_out);
  return set;
}

}  // namespace math
