// The regression entry: the whole sequence of scaler, factors, fit and unscaling on an exact
// line, the dispatch of the fold count, the penalty factor modes, and the single fit's choice
// by the information criterion, its stall rule and its read-out of the chosen model.

#include "math/fit/fit_linear_model.hpp"

#include "math/fit/column_scaler.hpp"
#include "math/fit/cross_validation.hpp"
#include "math/fit/degrees_of_freedom.hpp"
#include "math/fit/elastic_net.hpp"
#include "math/fit/logistic_elastic_net.hpp"
#include "math/fit/path_walk.hpp"

#include "fit_test_support.hpp"
#include "stale_read_out.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using fit_test::columns;
using fit_test::inf;
using fit_test::NaN;
using fit_test::vec;

math::Fit_options options(std::int32_t folds, const std::vector<double>* factors = nullptr) {
  math::Fit_options o;
  o.path = {0, 100, true, false};
  o.penalty_factors = factors;
  o.folds = folds;
  return o;
}

// The five steps every caller runs, on x = 0..19, y = 2 + 3x.
TEST(FitLinearModel, ExactLineComesBackInTheUnitsOfTheData) {
  for (std::int32_t folds : {0, -1, 3}) {
    SCOPED_TRACE(folds);
    Eigen::MatrixXd X(20, 1);
    Eigen::VectorXd y(20);
    Eigen::VectorXd w = Eigen::VectorXd::Ones(20);
    for (int i = 0; i < 20; ++i) {
      X(i, 0) = i;
      y[i] = 2.0 + 3.0 * i;
    }
    const math::Column_scaler scaler(X, y, w, false);
    scaler.apply(X, y, w);
    const std::vector<double> factors = math::make_penalty_factors(
        X, y, w, false, scaler, math::Penalty_mode::inverse_scale);
    double intercept = NaN;
    Eigen::VectorXd coefficients;
    math::fit_linear_model(X, y, w, false, &intercept, coefficients, 0.01,
                           options(folds, &factors));
    scaler.unscale(intercept, coefficients);
    EXPECT_NEAR(intercept, 2.0, 1e-9);
    ASSERT_EQ(coefficients.size(), 1);
    EXPECT_NEAR(coefficients[0], 3.0, 1e-9);
  }
}

// Noisy two-column data, standardised.
struct Noisy {
  Eigen::MatrixXd X{40, 2};
  Eigen::VectorXd y{40};
  Eigen::VectorXd w = Eigen::VectorXd::Constant(40, 1.0 / 40);
  explicit Noisy(bool classes) {
    hv::Random_state g(5);
    for (int i = 0; i < 40; ++i) {
      X(i, 0) = hv::random_uniform01(g) * 2 - 1;
      X(i, 1) = hv::random_uniform01(g) * 2 - 1;
      const double v = 1.5 * X(i, 0) - 0.5 * X(i, 1) + 0.8 * (hv::random_uniform01(g) - 0.5);
      y[i] = classes ? (v > 0 ? 1.0 : 0.0) : v;
    }
    const math::Column_scaler scaler(X, y, w, classes);
    scaler.apply(X, y, w);
  }
};

struct Output {
  double intercept = NaN;
  Eigen::VectorXd coefficients;
  bool operator==(const Output& o) const {
    return intercept == o.intercept && coefficients == o.coefficients;
  }
};

TEST(FitLinearModel, FoldCountSelectsTheFit) {
  for (bool logistic : {false, true}) {
    SCOPED_TRACE(logistic);
    const Noisy d(logistic);
    const auto entry = [&](std::int32_t folds) {
      Output o;
      math::fit_linear_model(d.X, d.y, d.w, logistic, &o.intercept, o.coefficients, 0.5,
                             options(folds));
      return o;
    };
    const auto validated = [&](std::int32_t K) {
      Output o;
      math::Lambda_path path{0, 100, true, false};
      if (logistic) {
        math::cross_validate<math::Logistic_elastic_net>(d.X, d.y, d.w, &o.intercept,
                                                         o.coefficients, &path, 0.5, {}, K);
      } else {
        math::cross_validate<math::Elastic_net>(d.X, d.y, d.w, &o.intercept, o.coefficients,
                                                &path, 0.5, {}, K);
      }
      return o;
    };
    Output single;
    math::Lambda_path path{0, 100, true, false};
    math::fit_single(d.X, d.y, d.w, logistic, &single.intercept, single.coefficients, &path,
                     0.5, nullptr);

    EXPECT_EQ(entry(-1), validated(logistic ? 5 : 10));
    EXPECT_EQ(entry(-7), validated(logistic ? 5 : 10));
    EXPECT_EQ(entry(3), validated(3));
    EXPECT_EQ(entry(0), single);
    EXPECT_FALSE(entry(-1) == validated(logistic ? 10 : 5));
    EXPECT_GT(single.coefficients[0], 0.0);
    EXPECT_LT(single.coefficients[1], 0.0);
  }
}

TEST(FitLinearModel, PathWithoutStepsLeavesTheOutputs) {
  const Noisy d(false);
  for (std::int32_t folds : {0, 3}) {
    Output o{7.0, vec({1, 2, 3})};
    math::Fit_options opt = options(folds);
    opt.path.count = 0;
    math::fit_linear_model(d.X, d.y, d.w, false, &o.intercept, o.coefficients, 0.5, opt);
    EXPECT_EQ(o, (Output{7.0, vec({1, 2, 3})}));
  }
}

TEST(MakePenaltyFactors, ModesTakeOnesScalesOrThePreFit) {
  // Scales: a two-valued column 0 / 0.5 has the scale 0.25.
  Eigen::MatrixXd X = columns({{0, 0.5, 0, 0.5}, {1, 2, 3, 5}});
  Eigen::VectorXd y = vec({1, 2, 1, 3});
  Eigen::VectorXd w = vec({1, 1, 1, 1});
  const math::Column_scaler scaler(X, y, w, false);
  scaler.apply(X, y, w);
  ASSERT_EQ(scaler.x_scale()[0], 0.25);
  const std::vector<double> ones{1.0, 1.0};
  for (std::int32_t mode : {0, 3, -1}) {
    EXPECT_EQ(math::make_penalty_factors(X, y, w, false, scaler,
                                         static_cast<math::Penalty_mode>(mode)),
              ones)
        << mode;
  }
  const std::vector<double> inverse =
      math::make_penalty_factors(X, y, w, false, scaler, math::Penalty_mode::inverse_scale);
  EXPECT_EQ(inverse, scaler.inverse_scales());
  EXPECT_EQ(inverse[0], 4.0);

  // No columns: an empty vector in every mode (the adaptive one after its pre-fit).
  const Eigen::MatrixXd none(4, 0);
  for (auto mode : {math::Penalty_mode::uniform, math::Penalty_mode::adaptive,
                    math::Penalty_mode::inverse_scale}) {
    const math::Column_scaler empty_scaler(none, y, w, false);
    EXPECT_TRUE(math::make_penalty_factors(none, y, w, false, empty_scaler, mode).empty());
  }
}

// Orthogonal columns of a Hadamard matrix of order 8 (weights 1/8) and y = 0.5 x0: the
// cross-validated pre-fit recovers 0.5 for column 0, and column 1 never enters.
TEST(MakePenaltyFactors, AdaptiveFactorsAreOneOverThePreFitCoefficients) {
  Eigen::MatrixXd X(8, 2);
  for (int i = 0; i < 8; ++i) {
    X(i, 0) = __builtin_popcount(i & 1) % 2 ? -1.0 : 1.0;
    X(i, 1) = __builtin_popcount(i & 6) % 2 ? -1.0 : 1.0;
  }
  const Eigen::VectorXd y = 0.5 * X.col(0);
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(8, 0.125);
  const math::Column_scaler scaler(X, y, w, false);
  const std::vector<double> factors =
      math::make_penalty_factors(X, y, w, false, scaler, math::Penalty_mode::adaptive);
  ASSERT_EQ(factors.size(), 2u);
  EXPECT_NEAR(factors[0], 2.0, 1e-6);
  EXPECT_EQ(factors[1], 8388608.0);
}

// The single fit replayed: m ln(error) + 2 df at every step, keeping the first step and every
// strictly lower criterion.
template <class Model>
Output replay_single(const Eigen::MatrixXd& X, const Eigen::VectorXd& y,
                     const Eigen::VectorXd& w, double alpha, int count) {
  Model model(X, y, w, {}, alpha);
  math::Lambda_path path{0, count, true, false};
  Output best;
  double best_criterion = inf;
  bool first = true;
  while (path.next(model)) {
    const double criterion = static_cast<double>(X.rows()) * std::log(model.mse(X, y, w)) +
                             2.0 * model.degrees_of_freedom();
    if (first || criterion < best_criterion) {
      best_criterion = criterion;
      math::linear_part(model).read_model(best.intercept, best.coefficients);
    }
    first = false;
  }
  return best;
}

TEST(FitSingle, KeepsTheStepOfTheLowestCriterion) {
  for (bool logistic : {false, true}) {
    SCOPED_TRACE(logistic);
    const Noisy d(logistic);
    Output o;
    math::Lambda_path path{0, 100, true, false};
    math::fit_single(d.X, d.y, d.w, logistic, &o.intercept, o.coefficients, &path, 0.5,
                     nullptr);
    ASSERT_EQ(path.index, 100);  // no early end here
    const Output expected =
        logistic ? replay_single<math::Logistic_elastic_net>(d.X, d.y, d.w, 0.5, 100)
                 : replay_single<math::Elastic_net>(d.X, d.y, d.w, 0.5, 100);
    EXPECT_EQ(o, expected);
  }
}

TEST(FitSingle, InterceptOnlyWhenNoLaterStepIsStrictlyBetter) {
  // A constant target: every step's error is 0 and its criterion -inf; the first stays.
  const Eigen::MatrixXd X = columns({{-1, 1, 0.5, -0.5}});
  const Eigen::VectorXd flat = vec({3, 3, 3, 3});
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(4, 0.25);
  Output o;
  math::Lambda_path path{0, 100, true, false};
  math::fit_single_linear(X, flat, w, &o.intercept, o.coefficients, &path, 1.0, nullptr);
  EXPECT_EQ(o, (Output{3.0, vec({0.0})}));

  // No rows: NaN errors everywhere, the first step's model with its initial intercept 0.
  const Eigen::MatrixXd empty(0, 2);
  const Eigen::VectorXd nothing(0);
  math::fit_single_linear(empty, nothing, nothing, &o.intercept, o.coefficients, &path, 1.0,
                          nullptr);
  EXPECT_EQ(o, (Output{0.0, vec({0.0, 0.0})}));

  // No columns: the weighted mean and an empty coefficient vector.
  const Eigen::MatrixXd none(4, 0);
  math::fit_single_linear(none, vec({1, 2, 3, 6}), w, &o.intercept, o.coefficients, &path, 1.0,
                          nullptr);
  EXPECT_EQ(o.intercept, 3.0);
  EXPECT_EQ(o.coefficients.size(), 0);
}

TEST(FitSingle, ColumnsOutsideTheActiveSetAreReadAsZero) {
  // Found by search: along a path of 10 the chosen step (the eighth) has column 1 outside the
  // active set with a stale coefficient inside the solver.
  const Eigen::MatrixXd X = columns({{2, -2, 1, -3, 3, -3}, {-2, -3, -3, -2, -2, 3}, {0, 2, -3, -1, -3, 0}});
  const Eigen::VectorXd y = vec({3, 3, -1, -1, -2, 0});
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(6, 1.0 / 6);
  Output o;
  math::Lambda_path record{0, 10, true, false};
  math::fit_single_linear(X, y, w, &o.intercept, o.coefficients, &record, 1.0, nullptr);

  fit_test::expect_stale_column_read_as_zero(X, y, w, 1.0, 10, o.intercept, o.coefficients, 1);
}

TEST(FitSingle, StallRuleEndsAWalkThatDriftedFarAboveItsBestError) {
  // Found by search: a logistic walk whose later steps stay far above its best error, worse
  // in both error and criterion, ends before the path does.
  const Eigen::MatrixXd X = columns({{2, 1, -1, 1, -3, 0, 3}, {0, -1, 0, -1, -2, -2, 1}});
  const Eigen::VectorXd y = vec({0, 1, 1, 0, 1, 0, 1});
  const Eigen::VectorXd w = Eigen::VectorXd::Constant(7, 1.0 / 7);
  Output o;
  math::Lambda_path path{0, 100, true, false};
  math::fit_single_logistic(X, y, w, &o.intercept, o.coefficients, &path, 1.0, nullptr);
  EXPECT_GT(path.index, 11);
  EXPECT_LT(path.index, 100);
}

TEST(PathWalk, StallRuleNeedsElevenStepsATenthOfThePathAndTwiceTheBestError) {
  const math::Lambda_path path{50, 100, false, false};
  struct Case {
    const char* name;
    math::Lambda_path path;
    std::uint64_t step;
    std::uint64_t worse;
    double error;
    bool stalled;
  };
  const Case cases[] = {
      {"all three hold", path, 11, 11, 2.5, true},
      {"step 10 never ends", path, 10, 11, 2.5, false},
      {"index at a tenth of the path", {10, 101, false, false}, 11, 11, 2.5, false},
      {"just past a tenth", {11, 101, false, false}, 11, 11, 2.5, true},
      {"worse steps at a tenth of count", path, 11, 10, 2.5, false},
      {"error exactly twice the best", path, 11, 11, 2.0, false},
      {"NaN error", path, 11, 11, NaN, false},
      {"count 1: index over max(count - 1, 1)", {1, 1, false, false}, 11, 1, 2.5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(math::walk_stalled(c.path, c.step, c.worse, c.error, 1.0), c.stalled) << c.name;
  }
  EXPECT_TRUE(math::worse_than(NaN, 1.0));
  EXPECT_FALSE(math::worse_than(NaN, NaN));
  EXPECT_FALSE(math::worse_than(1.0, NaN));
  EXPECT_FALSE(math::worse_than(1.0, 1.0));
  EXPECT_TRUE(math::worse_than(2.0, 1.0));
}

}  // namespace
