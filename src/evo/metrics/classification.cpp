/*
 * Turns weighted rows of target and score into an area under the ROC curve, a best accuracy or the
 * points of two curves. A row walk feeds add, which files each finite score under its class; the
 * two lists are then sorted and merged by threshold_walk, and each result is built from the stops
 * it reports. The walk's cursor lives in the accumulator, where callbacks can read it too. Rows
 * must be added first, then sorted, then walked; a further walk starts the cursor afresh.
 */
#include "evo/metrics/classification.hpp"

#include "evo/settings/settings.hpp"
#include "math/expr/expression.hpp"
#include "evo/metrics/row_walk.hpp"
#include "math/series/compensated_sum.hpp"

#include <algorithm>
#include <cmath>

namespace evo {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
constexpr double largest = std::numeric_limits<double>::max();

constexpr std::int32_t positive_side = 0;
constexpr std::int32_t negative_side = 1;
constexpr std::int32_t no_side = 2;

// What one stop of the threshold walk knows: the rows correctly classified at its threshold
// (negatives at or below it, positives above it) and their shares of their classes.
struct Threshold_stop {
  std::uint64_t negatives_below = 0;
  std::uint64_t positives_above = 0;
  double negative_rate = 0.0;
  double positive_rate = 0.0;
};

// The stop at the cursor's threshold. The element just taken lies above the threshold and is
// left out. Before any step and after the last one this gives the curves' end points.
Threshold_stop stop_at_cursor(const Classification_accumulator& acc) {
  Threshold_stop stop;
  // The cursor runs one element ahead of the threshold, so that element is taken back out of its
  // class. With negatives {1, 3}, positives {2, 4} and threshold 1, the cursor has taken 1 and 2:
  // negatives_below is 1 - 0 = 1 and positives_above is 2 - 1 + 1 = 2.
  stop.negatives_below = acc.negative_taken - (acc.walk_side == negative_side ? 1 : 0);
  stop.positives_above =
      acc.positive_scores.size() - acc.positive_taken + (acc.walk_side == positive_side ? 1 : 0);
  // The divisor counts rows with non-finite scores too, so with 4 negatives of which one scored
  // NaN the rate ends at 0.75, not 1.
  stop.negative_rate = acc.negative_count == 0 ? 1.0
                                               : static_cast<double>(stop.negatives_below) /
                                                     static_cast<double>(acc.negative_count);
  stop.positive_rate = acc.positive_count == 0 ? 1.0
                                               : static_cast<double>(stop.positives_above) /
                                                     static_cast<double>(acc.positive_count);
  return stop;
}

// Takes the next element in merged order, negatives first on equal scores, or the +inf
// sentinel once both lists are exhausted.
void take_next(Classification_accumulator& acc) {
  const std::vector<double>& pos = acc.positive_scores;
  const std::vector<double>& neg = acc.negative_scores;
  const bool positives_left = acc.positive_taken < pos.size();
  const bool negatives_left = acc.negative_taken < neg.size();
  // Which class goes first on a tie leaves the stops unchanged, because the walk stops only once
  // it has passed all equal scores.
  if (negatives_left && (!positives_left || neg[acc.negative_taken] <= pos[acc.positive_taken])) {
    acc.walk_side = negative_side;
    acc.walk_value = neg[acc.negative_taken++];
  } else if (positives_left) {
    acc.walk_side = positive_side;
    acc.walk_value = pos[acc.positive_taken++];
  } else {
    acc.walk_side = no_side;
    acc.walk_value = infinity;
  }
}

// The threshold walk over both sorted lists: at_stop(stop) at the threshold -inf, then at each
// distinct score; the stop that reaches the sentinel is the last. At a call the cursor holds
// the stop's threshold and the element above it.
template <class At_stop>
void threshold_walk(Classification_accumulator& acc, At_stop&& at_stop) {
  acc.walk_side = no_side;
  acc.positive_taken = 0;
  acc.negative_taken = 0;
  acc.walk_value = -infinity;
  acc.walk_threshold = -infinity;
  do {
    // Passes over the rest of the scores equal to the threshold. Scores 1, 2, 2, 5 stop at -inf,
    // 1, 2 and 5; two empty lists reach the sentinel at once and still give the stop at -inf.
    do take_next(acc);
    while (acc.walk_side != no_side && acc.walk_value == acc.walk_threshold);
    at_stop(stop_at_cursor(acc));
    // Moved only after the call, since a callback may need the threshold and the next score
    // together, as the midpoints of the threshold curve do.
    acc.walk_threshold = acc.walk_value;
  } while (acc.walk_side != no_side);
}

void sort_scores(Classification_accumulator& acc) {
  // Finite values only, so the plain order is a total one.
  std::sort(acc.positive_scores.begin(), acc.positive_scores.end());
  std::sort(acc.negative_scores.begin(), acc.negative_scores.end());
}

// The curves keep every step-th threshold; a count of 0 counts as 1.
std::uint64_t curve_step(std::uint64_t rows, std::uint64_t count) {
  // 1000 rows and a count of 300 keep every 3rd threshold; 50 rows and a count of 100 divide to 0,
  // which is raised to 1 because the step is used as a divisor.
  const std::uint64_t step = rows / std::max<std::uint64_t>(count, 1);
  return step == 0 ? 1 : step;
}

}  // namespace

Classification_accumulator::Classification_accumulator(std::size_t capacity) {
  positive_scores.reserve(capacity);
  negative_scores.reserve(capacity);
}

void Classification_accumulator::add(double w, double t, double s) {
  sums.add<1>(w, [&](double ws, double f) {
    // Each side is scaled before the subtraction: with f = 0.5, 1e308 and -1e308 differ by 1e308,
    // whereas their unscaled difference would overflow.
    double d = t * f - s * f;
    if (!std::isnan(d)) d = std::fabs(d);
    return ws * d;
  });
  const bool positive = t > 0.0;
  // Keeping NaN and infinities out of the lists keeps the walk's -inf and +inf apart from real
  // scores. The row is still counted below, so a class count may exceed the size of its list.
  if (std::fabs(s) <= largest) (positive ? positive_scores : negative_scores).push_back(s);
  ++(positive ? positive_count : negative_count);
}

void Classification_accumulator::accumulate(const math::Expression& lhs, const math::Expression& rhs,
                                            const Solution& solution, const math::Data_set_view& view,
                                            Engine_settings& settings) {
  Classification_rows rows{*this};
  walk_solution_sides(rows, lhs, rhs, solution, view, settings);
}

double Classification_accumulator::area_under_roc(bool minimise) {
  sort_scores(*this);
  math::Compensated_sum area;
  // Without rows both rates would be 1 at the only stop and the area 1; the guard leaves it 0.
  if (positive_count + negative_count != 0) {
    double previous = 0.0;
    threshold_walk(*this, [&](const Threshold_stop& stop) {
      // Each rectangle is as wide as the step in negative rate and as high as the positive rate
      // after it. Negatives {1, 3} with positives {2, 4} add 0.5 * 1 and 0.5 * 0.5, area 0.75. A
      // negative and a positive with equal scores move both rates in one stop, so such a pair adds
      // nothing.
      area.add((stop.negative_rate - previous) * stop.positive_rate);
      previous = stop.negative_rate;
    });
  }
  if (!minimise) return area.sum;
  // The small error term separates solutions that rank the rows equally well: area 0.75 and mean
  // error 2 give 0.25 + 0.002 = 0.252.
  return minimise_form((1.0 - area.sum) + 0.001 * sums.mean());
}

double Classification_accumulator::max_accuracy(bool minimise) {
  sort_scores(*this);
  const std::uint64_t rows = positive_count + negative_count;
  double best = 0.0;
  threshold_walk(*this, [&](const Threshold_stop& stop) {
    const double accuracy =
        rows == 0 ? 1.0
                  : static_cast<double>(stop.negatives_below + stop.positives_above) / static_cast<double>(rows);
    // The first stop gets all finite positives right and the last all finite negatives, so best is
    // at least the larger of those shares. Negatives {1, 3} and positives {2, 4} give 2, 3, 2, 3
    // and 2 of 4 rows, best 0.75.
    if (!(best > accuracy)) best = accuracy;
  });
  if (!minimise) return best;
  // best is 1 without rows, and 1 - best would make an empty evaluation look perfect; it costs 1
  // instead.
  if (rows == 0) return 1.0;
  return minimise_form(0.001 * sums.mean() + std::fabs(1.0 - best));
}

// ---- Curves ----

namespace {

// The accumulator of a solution's curves, filled and sorted.
Classification_accumulator curve_rows(const Solution& solution, const math::Data_set_view& view,
                                      Engine_settings& settings) {
  Classification_accumulator acc(view_position_count(view));
  const math::Expression& relation = settings.search_relation;
  // A relation without two sides leaves the accumulator empty rather than reading missing
  // arguments.
  if (relation.args.size() >= 2) acc.accumulate(relation.args[0], relation.args[1], solution, view, settings);
  sort_scores(acc);
  return acc;
}

// An upper bound, as there are at most as many distinct scores as rows. 10 rows at step 3 keep at
// most stops 3, 6 and 9 and the two ends: 10 / 3 + 2 = 5.
std::size_t curve_capacity(std::uint64_t rows, std::uint64_t step) { return static_cast<std::size_t>(rows / step + 2); }

}  // namespace

std::vector<Roc_point> solution_roc_curve(const Solution& solution, const math::Data_set_view& view,
                                          Engine_settings& settings, std::uint64_t count) {
  Classification_accumulator acc = curve_rows(solution, view, settings);
  const std::uint64_t rows = acc.positive_count + acc.negative_count;
  const std::uint64_t step = curve_step(rows, count);
  std::vector<Roc_point> points;
  points.reserve(curve_capacity(rows, step));
  const Threshold_stop first = stop_at_cursor(acc);
  points.emplace_back(first.negative_rate, first.positive_rate);
  std::uint64_t j = 0;
  threshold_walk(acc, [&](const Threshold_stop& stop) {
    // Stop 0, the threshold -inf, is the first point already.
    if (j != 0 && j % step == 0) points.emplace_back(stop.negative_rate, stop.positive_rate);
    ++j;
  });
  // The cursor now rests on the sentinel, so the curve ends at the greatest score whatever the
  // step. The point repeats the one before when that stop's index is a multiple of the step;
  // without rows the curve is (1, 1) twice.
  const Threshold_stop last = stop_at_cursor(acc);
  points.emplace_back(last.negative_rate, last.positive_rate);
  return points;
}

std::vector<Threshold_point> solution_threshold_curve(const Solution& solution, const math::Data_set_view& view,
                                                      Engine_settings& settings, std::uint64_t count) {
  Classification_accumulator acc = curve_rows(solution, view, settings);
  const std::uint64_t rows = acc.positive_count + acc.negative_count;
  std::vector<Threshold_point> points;
  if (rows == 0) return points;
  const std::uint64_t step = curve_step(rows, count);
  points.reserve(curve_capacity(rows, step));
  const std::vector<double>& pos = acc.positive_scores;
  const std::vector<double>& neg = acc.negative_scores;

  // Stays NaN when rows exist but none has a finite score.
  double smallest = qnan;
  if (!pos.empty() && !neg.empty()) {
    smallest = neg.front() < pos.front() ? neg.front() : pos.front();
  } else if (!pos.empty() || !neg.empty()) {
    smallest = pos.empty() ? neg.front() : pos.front();
  }
  const Threshold_stop first = stop_at_cursor(acc);
  // These are the rates at -inf, so at this end the row with the smallest score is still called
  // positive.
  points.push_back({smallest, first.negative_rate, first.positive_rate});

  // Scores 1, 2 and 4 at step 1 give the thresholds 1, 1.5, 3 and 4: the two ends and the
  // midpoints of stops 1 and 2.
  std::uint64_t c = 0;
  threshold_walk(acc, [&](const Threshold_stop& stop) {
    if (c % step == 0) {
      // Midway between the threshold and the next distinct score: infinite at the first stop
      // (threshold -inf) and the last (the sentinel), which are left out.
      const double mid = (acc.walk_value + acc.walk_threshold) * 0.5;
      if (std::fabs(mid) <= largest) points.push_back({mid, stop.negative_rate, stop.positive_rate});
    }
    ++c;
  });

  double greatest = qnan;
  if (!pos.empty() && !neg.empty()) {
    greatest = neg.back() > pos.back() ? neg.back() : pos.back();
  } else if (!pos.empty() || !neg.empty()) {
    greatest = pos.empty() ? neg.back() : pos.back();
  }
  const Threshold_stop last = stop_at_cursor(acc);
  points.push_back({greatest, last.negative_rate, last.positive_rate});
  return points;
}

// ---- Metric entries ----

void solution_fitness_auc_sums(Classification_accumulator& acc, const Solution& solution,
                               const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                               Engine_settings& settings) {
  Classification_rows walk{acc};
  walk_predictor_rows(walk, solution, rows, view, settings);
}
void solution_fitness_max_accuracy_sums(Classification_accumulator& acc, const Solution& solution,
                                        const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                        Engine_settings& settings) {
  // The metric plays no part until the accumulator is read, so both metrics collect the same rows.
  solution_fitness_auc_sums(acc, solution, rows, view, settings);
}

namespace {

enum class Classification_metric { auc, max_accuracy };

double classification_value(Classification_accumulator& acc, Classification_metric metric, bool minimise) {
  const double value = metric == Classification_metric::auc ? acc.area_under_roc(minimise) : acc.max_accuracy(minimise);
  return metric_form(value, minimise);
}

double solution_classification(Classification_metric metric, const Solution& solution,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  Classification_accumulator acc(view_position_count(view));
  Classification_rows rows{acc};
  walk_solution_rows(rows, solution, view, settings);
  return classification_value(acc, metric, minimise);
}

double predictor_classification(Classification_metric metric, const Solution& solution,
                                const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                Engine_settings& settings, bool minimise) {
  Classification_accumulator acc(rows.size());
  // Serves either metric despite its name; the choice is made in classification_value.
  solution_fitness_auc_sums(acc, solution, rows, view, settings);
  return classification_value(acc, metric, minimise);
}

double equation_classification(Classification_metric metric, const math::Expression& lhs,
                               const math::Expression& rhs, const math::Data_set_view& view,
                               Engine_settings& settings, bool minimise) {
  Classification_accumulator acc(view_position_count(view));
  Classification_rows rows{acc};
  walk_equation_rows(rows, lhs, rhs, view, settings);
  return classification_value(acc, metric, minimise);
}

}  // namespace

// The public entries pair one of three row sources, a solution over the view, a solution over
// predictor samples or two bare expressions, with one of the two metrics.
double solution_error_auc(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                          bool minimise) {
  return solution_classification(Classification_metric::auc, solution, view, settings, minimise);
}
double solution_error_max_accuracy(const Solution& solution, const math::Data_set_view& view,
                                   Engine_settings& settings, bool minimise) {
  return solution_classification(Classification_metric::max_accuracy, solution, view, settings, minimise);
}
double solution_fitness_auc(const Solution& solution, const std::vector<Predictor_sample>& rows,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return predictor_classification(Classification_metric::auc, solution, rows, view, settings, minimise);
}
double solution_fitness_max_accuracy(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                     const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return predictor_classification(Classification_metric::max_accuracy, solution, rows, view, settings, minimise);
}
double equation_error_auc(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                          Engine_settings& settings, bool minimise) {
  return equation_classification(Classification_metric::auc, lhs, rhs, view, settings, minimise);
}
double equation_error_max_accuracy(const math::Expression& lhs, const math::Expression& rhs,
                                   const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return equation_classification(Classification_metric::max_accuracy, lhs, rhs, view, settings, minimise);
}

}  // namespace evo
