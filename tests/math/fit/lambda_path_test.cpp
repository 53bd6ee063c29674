// The penalty path: the lambdas each schedule fits, worked out by hand on models whose largest
// and entry penalties are known, in the linear and the logistic form, with the skip rule and
// the short and empty paths.

#include "math/fit/lambda_path.hpp"

#include "math/fit/elastic_net.hpp"
#include "math/fit/logistic_elastic_net.hpp"

#include "fit_test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lambda_path_test {

using fit_test::columns;
using fit_test::inf;
using fit_test::vec;

// x = (-1, 1), y = x, weights 1/2: after the +inf fit the gradient is 1, so lambda_max is 1
// at alpha 1 (and 1 / 0.001 at alpha 0).
struct One_column {
  Eigen::MatrixXd X = columns({{-1, 1}});
  Eigen::VectorXd y = vec({-1, 1});
  Eigen::VectorXd w = vec({0.5, 0.5});
};

// The same column with classes (0, 1): the zero model's working response is (-2, 2) under
// working weights 1/8, the classes are balanced so the +inf fit leaves the intercept at 0,
// and the gradient is 2 (1/8) 2 = 0.5: lambda_max 0.5 at alpha 1.
struct One_column_classes {
  Eigen::MatrixXd X = columns({{-1, 1}});
  Eigen::VectorXd y = vec({0, 1});
  Eigen::VectorXd w = vec({0.5, 0.5});
};

// Four orthogonal columns of a Hadamard matrix of order 8 under weights 1/8 and
// y = 0.5 x0 + 2 x1 + x2 + 4 x3: each column's gradient is its own coefficient in y whatever
// the fit, so the entry values stay 0.5, 2, 1 and 4 along the whole path (alpha 1).
struct Hadamard {
  Eigen::MatrixXd X{8, 4};
  Eigen::VectorXd y;
  Eigen::VectorXd w = Eigen::VectorXd::Constant(8, 0.125);
  Hadamard() {
    const int pattern[4] = {1, 2, 4, 7};
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 4; ++j) X(i, j) = __builtin_popcount(i & pattern[j]) % 2 ? -1.0 : 1.0;
    }
    y = 0.5 * X.col(0) + 2.0 * X.col(1) + X.col(2) + 4.0 * X.col(3);
  }
};

const math::Elastic_net& net_of(const math::Elastic_net& m) { return m; }
const math::Elastic_net& net_of(const math::Logistic_elastic_net& m) { return m.linear; }

struct Fit {
  double lambda;
  int index;  // the path's index after the step
  bool operator==(const Fit&) const = default;
};

template <class Model>
std::vector<Fit> walk(math::Lambda_path path, Model& model) {
  std::vector<Fit> fits;
  while (path.next(model)) fits.push_back({net_of(model).lambda, path.index});
  return fits;
}

std::vector<double> lambdas(const std::vector<Fit>& fits) {
  std::vector<double> out;
  for (const Fit& f : fits) out.push_back(f.lambda);
  return out;
}

TEST(LambdaPath, PlainLinearScheduleShrinksTheCurrentLambdaByAGrowingFraction) {
  const One_column d;
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  const std::vector<Fit> fits = walk({0, 100, true, false}, net);
  ASSERT_EQ(fits.size(), 101u);
  EXPECT_EQ(fits[0], (Fit{inf, 0}));
  EXPECT_EQ(fits[1], (Fit{1.0, 1}));  // index 0: lambda_max
  // fits[i + 1] is the step of index i.
  EXPECT_EQ(fits[2].lambda, 0.98989898989899);
  EXPECT_EQ(fits[11].lambda, 0.561970140067756);
  EXPECT_EQ(fits[21].lambda, 0.10177800269067504);
  EXPECT_EQ(fits[100], (Fit{0.0, 100}));
  for (int i = 1; i < 100; ++i) {
    EXPECT_EQ(fits[static_cast<std::size_t>(i) + 1].lambda,
              (1.0 - i / 99.0) * fits[static_cast<std::size_t>(i)].lambda);
  }
}

// The logistic schedule adds 1e-10 e and floors the current value at 1e-10; a value equal to
// the current one is skipped.
TEST(LambdaPath, PlainLogisticScheduleStaysAtOrAboveTheFloor) {
  const One_column_classes d;
  math::Logistic_elastic_net model(d.X, d.y, d.w, {}, 1.0);
  const std::vector<Fit> fits = walk({0, 100, true, false}, model);

  std::vector<Fit> expected{{inf, 0}, {0.5, 1}};
  double c = 0.5;
  for (int index = 1; index < 100; ++index) {
    const double e = index / 99.0;
    const double v = 1e-10 * e + (1.0 - e) * (c > 1e-10 ? c : 1e-10);
    if (v == c) continue;
    expected.push_back({v, index + 1});
    c = v;
  }
  EXPECT_EQ(fits, expected);
  EXPECT_EQ(fits.back().lambda, 1e-10);
  EXPECT_LT(fits.size(), 101u);  // values stuck at the floor were skipped
  for (const Fit& f : fits) EXPECT_GE(f.lambda, 1e-10);
}

TEST(LambdaPath, LogisticLastPlainValueIsTheFloorAndIsSkippedWhenAlreadyThere) {
  const One_column_classes d;
  math::Logistic_elastic_net model(d.X, d.y, d.w, {}, 1.0);
  math::Lambda_path path{99, 100, false, false};
  for (double current : {5.0, 1e-10, 0.0, 1e-30}) {
    model.linear.lambda = current;
    EXPECT_EQ(path.plain_lambda_value(model), 1e-10) << current;
  }
  model.linear.lambda = 1e-10;
  model.linear.intercept = 0.125;  // a fit would move it
  EXPECT_FALSE(path.next(model));
  EXPECT_EQ(path.index, 100);
  EXPECT_EQ(model.linear.lambda, 1e-10);
  EXPECT_EQ(model.linear.intercept, 0.125);
}

TEST(LambdaPath, ShortAndEmptyPaths) {
  const One_column d;
  const One_column_classes c;
  struct Case {
    int count;
    std::vector<double> linear;
    std::vector<double> logistic;
  };
  const Case cases[] = {
      {1, {inf, 1.0}, {inf, 0.5}},
      {2, {inf, 1.0, 0.0}, {inf, 0.5, 1e-10}},
      {0, {}, {}},
      {-3, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
    EXPECT_EQ(lambdas(walk({0, k.count, true, false}, net)), k.linear);
    math::Logistic_elastic_net model(c.X, c.y, c.w, {}, 1.0);
    EXPECT_EQ(lambdas(walk({0, k.count, true, false}, model)), k.logistic);
  }
  // An empty path does not even fit at +inf: the intercept stays at its initial 0, not the
  // mean of y.
  const Eigen::VectorXd shifted = vec({1, 3});
  math::Elastic_net net(d.X, shifted, d.w, {}, 1.0);
  math::Lambda_path empty{0, 0, true, false};
  EXPECT_FALSE(empty.next(net));
  EXPECT_EQ(net.intercept, 0.0);
  EXPECT_TRUE(empty.first);
}

TEST(LambdaPath, NoColumnCanEnterGivesTwoFits) {
  // A constant target: lambda_max 0, fitted once; every later 0 equals the current lambda.
  const One_column d;
  const Eigen::VectorXd flat = vec({2, 2});
  math::Elastic_net net(d.X, flat, d.w, {}, 1.0);
  EXPECT_EQ(walk({0, 100, true, false}, net), (std::vector<Fit>{{inf, 0}, {0.0, 1}}));
}

TEST(LambdaPath, EntryScheduleWalksDownTheKnotsTwoStepsPerKnot) {
  // p = 4, count 8 or 10: two steps per knot (h = 1). Each segment's first value is its upper
  // knot, equal to the current lambda after the first segment and so skipped; the second is
  // its lower knot; the last segment ends at 0. Indexes 8 and 9 are past the schedule and give
  // 0 again.
  const Hadamard d;
  const std::vector<Fit> expected{{inf, 0}, {4.0, 1}, {2.0, 2}, {1.0, 4}, {0.5, 6}, {0.0, 8}};
  for (int count : {8, 10}) {
    SCOPED_TRACE(count);
    math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
    math::Lambda_path path{0, count, true, true};
    const std::vector<Fit> fits = walk(path, net);
    EXPECT_EQ(fits, expected);
  }
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  math::Lambda_path path{0, 10, true, true};
  while (path.next(net)) {
  }
  EXPECT_EQ(path.index, 10);
}

TEST(LambdaPath, EntryScheduleWith25StepsPerKnotReachesEachKnotAtTheSegmentEnd) {
  // count 100: b = 25, h = 24. Index 0 gives the largest entry value; within a segment each
  // step moves the fraction d / 24 of the way from the current lambda to the lower knot, which
  // index 24 (49, 74) reaches; the next segment's first value repeats it and is skipped.
  const Hadamard d;
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  const std::vector<Fit> fits = walk({0, 100, true, true}, net);
  ASSERT_EQ(fits.size(), 98u);
  std::vector<double> at_index(101, -1.0);  // the lambda fitted at each index
  for (std::size_t i = 1; i < fits.size(); ++i) {
    at_index[static_cast<std::size_t>(fits[i].index - 1)] = fits[i].lambda;
  }
  EXPECT_EQ(at_index[0], 4.0);
  EXPECT_EQ(at_index[1], (1.0 / 24.0) * 2.0 + 4.0 * (1.0 - 1.0 / 24.0));
  EXPECT_EQ(at_index[24], 2.0);
  EXPECT_EQ(at_index[25], -1.0);
  EXPECT_EQ(at_index[49], 1.0);
  EXPECT_EQ(at_index[50], -1.0);
  EXPECT_EQ(at_index[74], 0.5);
  EXPECT_EQ(at_index[75], -1.0);
  EXPECT_EQ(at_index[99], 0.0);
  for (std::size_t i = 1; i < fits.size(); ++i) EXPECT_LT(fits[i].lambda, fits[i - 1].lambda);
}

TEST(LambdaPath, EntryScheduleAtAlphaZeroIsThePlainOne) {
  const One_column d;
  math::Elastic_net plain(d.X, d.y, d.w, {}, 0.0);
  math::Elastic_net entries(d.X, d.y, d.w, {}, 0.0);
  const std::vector<Fit> expected = walk({0, 20, true, false}, plain);
  EXPECT_EQ(expected[1].lambda, 1000.0);  // 1 / max(alpha, 0.001)
  EXPECT_EQ(walk({0, 20, true, true}, entries), expected);
}

TEST(LambdaPath, LogisticEntryScheduleFloorsTheLowerKnotButNotThePastEnd) {
  // One column, count 2: index 0 is the entry value, index 1 the lower knot (0, or the floor
  // 1e-10 in the logistic form), index 2 lies past the schedule: exactly 0 in both forms.
  const One_column d;
  const One_column_classes c;
  math::Elastic_net net(d.X, d.y, d.w, {}, 1.0);
  math::Logistic_elastic_net model(c.X, c.y, c.w, {}, 1.0);
  struct Case {
    int index;
    double linear;
    double logistic;
  };
  for (const Case k : {Case{0, 1.0, 0.5}, Case{1, 0.0, 1e-10}, Case{2, 0.0, 0.0}}) {
    const math::Lambda_path path{k.index, 2, false, true};
    EXPECT_EQ(path.entry_lambda_value(net), k.linear) << k.index;
    EXPECT_EQ(path.entry_lambda_value(model), k.logistic) << k.index;
  }
  // No columns: 0.
  const Eigen::MatrixXd none(2, 0);
  math::Elastic_net empty(none, d.y, d.w, {}, 1.0);
  EXPECT_EQ((math::Lambda_path{0, 10, false, true}).entry_lambda_value(empty), 0.0);
}

}  // namespace lambda_path_test
