// The column scaler: the class rules for a column's shift and scale, the standardised values,
// the row filter, the weight normalisation and the way back to the units of the data.

#include "math/fit/column_scaler.hpp"

#include "fit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fit_test::columns;
using fit_test::digits;
using fit_test::inf;
using fit_test::NaN;
using fit_test::vec;

struct Column_case {
  const char* name;
  std::vector<double> values;
  double shift;        // not finite: any value that is not finite
  std::string scale;   // printed with 16 significant digits
  std::vector<std::string> applied;  // each printed with 16 significant digits; empty: skip
};

TEST(ColumnScaler, ShiftScaleAndStandardisedValuesFollowTheDistinctValueClasses) {
  const Column_case cases[] = {
      {"one value", {3.0, 3.0, 3.0}, 2.0, "1", {"1", "1", "1"}},
      {"no finite value", {NaN, inf, -inf}, 0.0, "1", {"nan", "inf", "-inf"}},
      {"two values, weighted mean and half range", {0, 1, 1, 1}, 0.75, "0.5",
       {"-1.5", "0.5", "0.5", "0.5"}},
      {"three values, standard deviation", {1, 2, 3}, 2.0, "0.816496580927726",
       {"-1.224744871391589", "0", "1.224744871391589"}},
      {"two close values take the floor", {5.0, 5.0 + 1e-9}, 5.0000000005,
       "1.192092895507812e-07", {}},
      {"infinite entries are skipped by the classes", {1.0, inf, 2.0, 1.0}, inf, "0.5", {}},
      {"a NaN entry makes the shift NaN", {1.0, 2.0, NaN}, NaN, "0.5", {}},
      {"three values with NaN variance take the floor", {1.0, 2.0, 3.0, NaN}, NaN,
       "1.192092895507812e-07", {}},
  };
  for (const Column_case& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXd X = columns({c.values});
    Eigen::VectorXd y = Eigen::VectorXd::Zero(X.rows());
    Eigen::VectorXd w = Eigen::VectorXd::Ones(X.rows());
    const math::Column_scaler scaler(X, y, w, false);
    ASSERT_EQ(scaler.x_shift().size(), 1u);
    if (!std::isfinite(c.shift)) {
      EXPECT_FALSE(std::isfinite(scaler.x_shift()[0]));
    } else {
      EXPECT_DOUBLE_EQ(scaler.x_shift()[0], c.shift);
    }
    EXPECT_EQ(digits(scaler.x_scale()[0], 16), c.scale);
    if (c.applied.empty()) continue;
    scaler.apply(X, y, w);
    ASSERT_EQ(X.rows(), static_cast<Eigen::Index>(c.applied.size()));
    for (Eigen::Index i = 0; i < X.rows(); ++i) {
      EXPECT_EQ(digits(X(i, 0), 16), c.applied[static_cast<std::size_t>(i)]) << "row " << i;
    }
  }
}

TEST(ColumnScaler, ScaleFloorIsExactlyTwoToTheMinus23) {
  const Eigen::MatrixXd X = columns({{5.0, 5.0 + 1e-9}});
  const math::Column_scaler scaler(X, vec({0, 0}), vec({1, 1}), false);
  EXPECT_EQ(scaler.x_scale()[0], 1.1920928955078125e-07);
}

TEST(ColumnScaler, InverseScalesAreOneOverEachScale) {
  const Eigen::MatrixXd X = columns({{-0.25, 0.25}, {1.0, 2.0}, {7.0, 7.0}});
  const math::Column_scaler scaler(X, vec({0, 1}), vec({1, 1}), false);
  EXPECT_EQ(scaler.x_shift()[0], 0.0);
  EXPECT_EQ(scaler.x_scale()[0], 0.25);
  EXPECT_EQ(scaler.inverse_scales(), (std::vector<double>{4.0, 2.0, 1.0}));
}

TEST(ColumnScaler, TargetIsScaledInLinearModeAndLeftAloneInLogisticMode) {
  const Eigen::MatrixXd X0 = columns({{1, 2, 3, 4}});
  const Eigen::VectorXd y0 = vec({0, 1, 1, 0});
  const Eigen::VectorXd w0 = vec({1, 1, 1, 1});

  const math::Column_scaler linear(X0, y0, w0, false);
  EXPECT_EQ(linear.y_shift(), 0.5);
  EXPECT_EQ(linear.y_scale(), 0.5);

  const math::Column_scaler logistic(X0, y0, w0, true);
  EXPECT_EQ(logistic.y_shift(), 0.0);
  EXPECT_EQ(logistic.y_scale(), 1.0);
  EXPECT_EQ(logistic.x_shift(), linear.x_shift());
  EXPECT_EQ(logistic.x_scale(), linear.x_scale());
  Eigen::MatrixXd X = X0;
  Eigen::VectorXd y = vec({0, 1, NaN, -0.0});
  Eigen::VectorXd w = w0;
  logistic.apply(X, y, w);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_EQ(y[1], 1.0);
  EXPECT_TRUE(std::isnan(y[2]));
  EXPECT_TRUE(std::signbit(y[3]));
}

// Rows of weight 0, NaN or below 0 count in the class scan and the extremes of a two-valued
// column, not in the sums; apply then moves the last kept row into each hole.
TEST(ColumnScaler, UnweightedRowsCountForClassesButNotForSumsAndAreDropped) {
  Eigen::MatrixXd X = columns({{1, 100, 100, 100, 3}, {5, 7, 7, 7, 5}, {10, 11, 12, 13, 14}});
  Eigen::VectorXd y = vec({1, 2, 3, 4, 5});
  Eigen::VectorXd w = vec({1, 0, NaN, -2, 1});
  const math::Column_scaler scaler(X, y, w, false);
  // Column 0 has three distinct values, so mean and deviation over rows 0 and 4: 2 and 1.
  EXPECT_EQ(scaler.x_shift()[0], 2.0);
  EXPECT_EQ(scaler.x_scale()[0], 1.0);
  // Column 1 has two: the weighted mean of 5 and 5, the half range over every row.
  EXPECT_EQ(scaler.x_shift()[1], 5.0);
  EXPECT_EQ(scaler.x_scale()[1], 1.0);
  EXPECT_EQ(scaler.y_shift(), 3.0);  // (1 + 5) / 2, total weight 2

  scaler.apply(X, y, w);
  ASSERT_EQ(X.rows(), 2);
  EXPECT_EQ(X.col(0), vec({-1, 1}));
  EXPECT_EQ(X.col(1), vec({0, 0}));
  EXPECT_EQ(X.col(2), vec({(10 - 12) / scaler.x_scale()[2], (14 - 12) / scaler.x_scale()[2]}));
  EXPECT_EQ(y, vec({(1 - 3) / scaler.y_scale(), (5 - 3) / scaler.y_scale()}));
  EXPECT_EQ(w, vec({0.5, 0.5}));
}

TEST(ColumnScaler, RowFilterMovesTheLastKeptRowIntoEachHole) {
  Eigen::MatrixXd X = columns({{0, 1, 2, 3, 4, 5}, {10, 11, 12, 13, 14, 15}});
  Eigen::VectorXd y = vec({0, 1, 2, 3, 4, 5});
  Eigen::VectorXd w = vec({0, 1, inf, 2, 3, -1});
  math::drop_unweighted_rows(X, y, w);
  // Row 0 takes row 4 (row 5 is dropped on the way), row 2 takes row 3.
  EXPECT_EQ(y, vec({4, 1, 3}));
  EXPECT_EQ(w, vec({3, 1, 2}));
  EXPECT_EQ(X.col(0), vec({4, 1, 3}));
  EXPECT_EQ(X.col(1), vec({14, 11, 13}));

  Eigen::MatrixXd untouched = columns({{1, 2}});
  Eigen::VectorXd yu = vec({1, 2});
  Eigen::VectorXd wu = vec({1, 0.5});
  const double* before = untouched.data();
  math::drop_unweighted_rows(untouched, yu, wu);
  EXPECT_EQ(untouched.data(), before);  // nothing removed, nothing reallocated
  EXPECT_EQ(untouched.rows(), 2);
}

TEST(ColumnScaler, NoPositiveWeightLeavesNoRows) {
  Eigen::MatrixXd X = columns({{1, 2, 3}, {4, 4, 4}});
  Eigen::VectorXd y = vec({1, 2, 3});
  Eigen::VectorXd w = vec({0, -1, NaN});
  const math::Column_scaler scaler(X, y, w, false);
  EXPECT_TRUE(std::isnan(scaler.x_shift()[0]));  // 0 / 0
  EXPECT_EQ(scaler.x_shift()[1], 3.0);           // one value: no sums needed
  scaler.apply(X, y, w);
  EXPECT_EQ(X.rows(), 0);
  EXPECT_EQ(X.cols(), 2);
  EXPECT_EQ(y.size(), 0);
  EXPECT_EQ(w.size(), 0);
}

TEST(ColumnScaler, UnscaleMapsTheModelBackAndKeepsZeroCoefficientsExactlyZero) {
  // y: two values 8 and 12 (shift 10, scale 2); x: 1.5 and 2.5 (shift 2, scale 0.5).
  const Eigen::MatrixXd X = columns({{1.5, 2.5}});
  const math::Column_scaler scaler(X, vec({8, 12}), vec({1, 1}), false);
  ASSERT_EQ(scaler.y_shift(), 10.0);
  ASSERT_EQ(scaler.y_scale(), 2.0);
  ASSERT_EQ(scaler.x_shift()[0], 2.0);
  ASSERT_EQ(scaler.x_scale()[0], 0.5);

  double b0 = 0.25;
  Eigen::VectorXd b = vec({0.5});
  scaler.unscale(b0, b);
  EXPECT_EQ(b[0], 2.0);
  EXPECT_EQ(b0, 6.5);

  b0 = 0.25;
  b = vec({0.0});
  scaler.unscale(b0, b);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_FALSE(std::signbit(b[0]));
  EXPECT_EQ(b0, 10.5);

  b0 = 0.25;
  b = vec({NaN});  // a NaN counts as a coefficient and spreads into the intercept
  scaler.unscale(b0, b);
  EXPECT_TRUE(std::isnan(b[0]));
  EXPECT_TRUE(std::isnan(b0));
}

// Fitting on standardised data and unscaling gives the line through the original points.
TEST(ColumnScaler, RoundTripRecoversTheModelOfTheUnscaledData) {
  Eigen::MatrixXd X = columns({{1, 2, 4, 8}, {3, 1, 4, 1}});
  Eigen::VectorXd y(4);
  for (Eigen::Index i = 0; i < 4; ++i) y[i] = 7.0 - 2.0 * X(i, 0) + 0.5 * X(i, 1);
  Eigen::VectorXd w = vec({1, 2, 1, 3});
  const math::Column_scaler scaler(X, y, w, false);
  Eigen::MatrixXd Xs = X;
  Eigen::VectorXd ys = y;
  Eigen::VectorXd ws = w;
  scaler.apply(Xs, ys, ws);
  // The exact model on the standardised data, by hand from the definitions.
  Eigen::VectorXd b(2);
  b[0] = -2.0 * scaler.x_scale()[0] / scaler.y_scale();
  b[1] = 0.5 * scaler.x_scale()[1] / scaler.y_scale();
  double b0 = (7.0 - 2.0 * scaler.x_shift()[0] + 0.5 * scaler.x_shift()[1] - scaler.y_shift()) /
              scaler.y_scale();
  EXPECT_NEAR(ws.sum(), 1.0, 1e-15);
  scaler.unscale(b0, b);
  EXPECT_NEAR(b[0], -2.0, 1e-12);
  EXPECT_NEAR(b[1], 0.5, 1e-12);
  EXPECT_NEAR(b0, 7.0, 1e-12);
}

TEST(ColumnScaler, MismatchedShapesAreRejected) {
  const Eigen::MatrixXd X = columns({{1, 2, 3}});
  EXPECT_THROW(math::Column_scaler(X, vec({1, 2}), vec({1, 1, 1}), false), std::invalid_argument);
  const math::Column_scaler scaler(X, vec({1, 2, 3}), vec({1, 1, 1}), false);
  Eigen::MatrixXd wider = columns({{1, 2, 3}, {1, 2, 3}});
  Eigen::VectorXd y = vec({1, 2, 3});
  Eigen::VectorXd w = vec({1, 1, 1});
  EXPECT_THROW(scaler.apply(wider, y, w), std::invalid_argument);
  double b0 = 0;
  Eigen::VectorXd b = vec({1, 2});
  EXPECT_THROW(scaler.unscale(b0, b), std::invalid_argument);
}

}  // namespace
