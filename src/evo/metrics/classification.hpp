#pragma once
// The relation read as a binary classifier: a row is positive when its left side (the target)
// is above 0, else negative (NaN included); its right side is its score, and a threshold calls
// a row positive when its score is above it. In the three families (mean_errors.hpp):
//   auc           (metric 16)  the area under the ROC curve, in rectangles;
//   max_accuracy  (metric 22)  the best share of correctly classified rows over thresholds;
// and the two curves the results view draws for a solution. Areas and accuracies count rows,
// not weight; the weights choose the rows and weigh the mean absolute error, which the
// minimise forms add as 0.001 times itself. A row with a non-finite score stays in its class
// but is never correctly classified.

#include "evo/metrics/metric_arguments.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace evo {

struct Classification_accumulator {
  Error_sums sums;
  // The finite scores of each class, in arrival order until sorted.
  std::vector<double> positive_scores;
  std::vector<double> negative_scores;
  // Every row of each class, its score finite or not.
  std::uint64_t positive_count = 0;
  std::uint64_t negative_count = 0;
  // The threshold walk's cursor: the list last taken from (0 positive, 1 negative, 2 none yet
  // or the end sentinel), how much of each list it has taken, that element and the threshold.
  std::int32_t walk_side = 2;
  std::uint64_t positive_taken = 0;
  std::uint64_t negative_taken = 0;
  double walk_value = -std::numeric_limits<double>::infinity();
  double walk_threshold = -std::numeric_limits<double>::infinity();

  // Both score lists get room for `capacity` rows, so that the walk never reallocates.
  explicit Classification_accumulator(std::size_t capacity = 0);

  // One used row of weight w, target t and score s.
  void add(double w, double t, double s);
  // The two given sides over every row of the view as a solution's error walks them (the
  // solution supplies the functions); `evaluations` grows as there.
  void accumulate(const math::Expression& lhs, const math::Expression& rhs, const Solution& solution,
                  const math::Data_set_view& view, Engine_settings& settings);

  // Sort both lists and walk them. Display forms: the area (0 without rows) and the best
  // accuracy (1 without rows); the minimise forms add the error term to 1 - area and to
  // |1 - best| (1 without rows for the accuracy), NaN turned into +inf.
  double area_under_roc(bool minimise);
  double max_accuracy(bool minimise);
};

// (negative rate, positive rate): the share of negative rows whose finite score is at most
// the threshold and the share of positive rows whose finite score is above it (1 for a class
// without rows). The results view plots (1 - first, second).
using Roc_point = std::pair<double, double>;

struct Threshold_point {
  double threshold = 0.0;
  double negative_rate = 0.0;
  double positive_rate = 0.0;
};

// The curves of a solution over a view (the two sides of the search relation), with about
// `count` thresholds: every step-th distinct score, step = (rows / count) or 1 (a count of 0
// counts as 1). The ROC curve runs from (0, p/P) over the thresholds to (n/N, 0); the
// threshold curve holds the smallest score, the midpoints between consecutive distinct scores
// and the largest score, and is empty without rows.
std::vector<Roc_point> solution_roc_curve(const Solution& solution, const math::Data_set_view& view,
                                          Engine_settings& settings, std::uint64_t count);
std::vector<Threshold_point> solution_threshold_curve(const Solution& solution, const math::Data_set_view& view,
                                                      Engine_settings& settings, std::uint64_t count);

double solution_error_auc(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                          bool minimise);
double solution_error_max_accuracy(const Solution& solution, const math::Data_set_view& view,
                                   Engine_settings& settings, bool minimise);
double solution_fitness_auc(const Solution& solution, const std::vector<Predictor_sample>& rows,
                            const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_max_accuracy(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                     const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_auc(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                          Engine_settings& settings, bool minimise);
double equation_error_max_accuracy(const math::Expression& lhs, const math::Expression& rhs,
                                   const math::Data_set_view& view, Engine_settings& settings, bool minimise);

// Family B's row loops (the two are the same walk): add the predictor rows to the caller's
// accumulator.
void solution_fitness_auc_sums(Classification_accumulator& acc, const Solution& solution,
                               const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                               Engine_settings& settings);
void solution_fitness_max_accuracy_sums(Classification_accumulator& acc, const Solution& solution,
                                        const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                        Engine_settings& settings);

// How the walks hand a used row over (row_walk.hpp's accumulator form).
struct Classification_rows {
  Classification_accumulator& acc;
  void add(double lhs, double rhs, double w) { acc.add(w, lhs, rhs); }
};

}  // namespace evo
