// Arithmetic that reads stored columns directly (or values gathered from them) checks them for
// missing values; a stretch holding one must give exactly what the fetch and the kernels give. The columns span
// three evaluation blocks or more in either precision: x0 is clean, x1 has a NaN in a middle block
// only, and x2 holds a finite double beyond the float range in the first block (an infinity in
// float, not repaired).

#include "column_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace column_stretch_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

constexpr int length = 12000;
constexpr int missing_row = 6000;

std::vector<std::vector<double>> stretch_columns() {
  std::vector<std::vector<double>> columns(3);
  for (int r = 0; r < length; ++r) {
    columns[0].push_back(1.0 + r / 7.0);
    columns[1].push_back(r == missing_row ? std::numeric_limits<double>::quiet_NaN() : 0.5 - r / 3.0);
    columns[2].push_back(r == 100 ? 1e300 : 2.0 + r / 11.0);
  }
  return columns;
}

void fetch(const Column_fixture& f, const std::vector<std::int32_t>& rows, std::int32_t v, Vec<double>* out) {
  math::Data_set_view::get_column_double(f.view, 0, rows, v, out);
}
void fetch(const Column_fixture& f, const std::vector<std::int32_t>& rows, std::int32_t v, Vec<float>* out) {
  math::Data_set_view::get_column_float(f.view, 0, rows, v, out);
}

// The tree's value at element i, from the fetched columns and plain T arithmetic.
template <class T>
T reference(const Expression& e, const std::vector<Vec<T>>& columns, std::size_t i) {
  switch (e.op.id) {
    case op::INPUT_VARIABLE: return columns[e.op.x_index].data[i];
    case op::CONSTANT: return static_cast<T>(e.op.real);
    default: break;
  }
  T x = reference(e.args[0], columns, i);
  for (std::size_t k = 1; k < e.args.size(); ++k) {
    const T y = reference(e.args[k], columns, i);
    switch (e.op.id) {
      case op::ADD: x = x + y; break;
      case op::SUBTRACT: x = x - y; break;
      case op::MULTIPLY: x = x * y; break;
      default: x = x / y; break;
    }
  }
  return x;
}

template <class T>
void check_trees(const Column_fixture& f, const std::vector<std::int32_t>& rows) {
  std::vector<Vec<T>> columns(3);
  for (int v = 0; v < 3; ++v) fetch(f, rows, v, &columns[v]);
  const Expression sum = node(op::ADD, {var(0), var(2)});
  // Every way an operator reads a stretch: two stretches, a stretch and a number either side, a
  // stretch and a computed column either side, and the steps of a fold; each with the missing
  // or out-of-range value first met there and after a clean use in the same tree.
  const std::vector<Expression> trees = {
      node(op::ADD, {var(0), var(1)}),
      node(op::SUBTRACT, {var(2), var(1)}),
      node(op::MULTIPLY, {var(1), num(3)}),
      node(op::DIVIDE, {num(3), var(2)}),
      node(op::SUBTRACT, {sum, var(1)}),
      node(op::DIVIDE, {var(1), sum}),
      node(op::MULTIPLY, {node(op::ADD, {var(0), var(0)}), var(2)}),
      node(op::ADD, {var(0), var(1), var(2), var(1)}),
      node(op::MULTIPLY, {num(2), var(1), sum, var(2)}),
      node(op::SUBTRACT, {node(op::DIVIDE, {var(1), var(0)}), node(op::ADD, {var(1), var(2)})}),
  };
  for (const Expression& tree : trees) {
    const Vec<T> got = f.eval<T>(tree, rows);
    ASSERT_EQ(got.count, 0) << tree.dump_text();
    ASSERT_EQ(got.data.size(), rows.size()) << tree.dump_text();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const T expected = reference(tree, columns, i);
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(got.data[i])) << tree.dump_text() << " row " << rows[i];
      } else {
        ASSERT_EQ(bits(got.data[i]), bits(expected)) << tree.dump_text() << " row " << rows[i];
      }
    }
  }
}

// Over one run of rows (read in place) and over rows that are not one run (gathered per
// variable): every third row backwards with a repeat, both missing rows included.
TEST(Column_stretch, MissingAndOutOfRangeValuesGiveTheFetchedValuesInBothPrecisions) {
  Column_fixture f(stretch_columns());
  // Plain values: a missing value becomes a statistic of its column.
  f.data.update_stats();
  f.view.value_mode = math::Data_set_view::plain_mode;
  Vec<double> x1;
  math::Data_set_view::get_column_double(f.view, 0, {missing_row}, 1, &x1);
  ASSERT_TRUE(std::isfinite(x1.data[0]));
  std::vector<std::int32_t> run(length);
  for (int r = 0; r < length; ++r) run[r] = r;
  std::vector<std::int32_t> scattered = {missing_row, 100};
  for (int r = length - 1; r >= 0; r -= 3) scattered.push_back(r);
  for (const auto* rows : {&run, &scattered}) {
    check_trees<double>(f, *rows);
    check_trees<float>(f, *rows);
  }
}

// A prepared data set with a float mirror: the float entry reads the mirror in place, the double
// entry the stored doubles, both over a run from row 0 and one that starts further in, and the
// results are still exactly those of the fetch.
TEST(Column_stretch, FloatMirrorOfAPreparedDataSetGivesTheFetchedValues) {
  Column_fixture f(stretch_columns());
  f.data.prepared = true;
  f.data.build_float_mirror();
  ASSERT_FALSE(f.data.float_mirror.empty());
  std::vector<std::int32_t> run(length);
  for (int r = 0; r < length; ++r) run[r] = r;
  std::vector<std::int32_t> later(run.begin() + 1999, run.end() - 7);
  std::vector<std::int32_t> scattered = {missing_row, 100};
  for (int r = length - 1; r >= 0; r -= 3) scattered.push_back(r);
  for (const auto* rows : {&run, &later, &scattered}) {
    check_trees<double>(f, *rows);
    check_trees<float>(f, *rows);
  }
  // A copy holds other buffers, so it starts without a mirror.
  const math::Data_set copy = f.data;
  EXPECT_TRUE(copy.float_mirror.empty());
}

// The mirror holds the values it was built from: values written into a column in place are not
// seen (which shows that the float entry reads the mirror), while a column replaced or resized
// since is read from its doubles again.
TEST(Column_stretch, FloatMirrorIsReadOnlyWhileTheColumnIsTheBufferItWasBuiltFrom) {
  Column_fixture f(stretch_columns());
  f.data.prepared = true;
  f.data.build_float_mirror();
  std::vector<std::int32_t> run(length);
  for (int r = 0; r < length; ++r) run[r] = r;
  // Read in place over the run, gathered over the scattered rows (row 10 is entry 1).
  const std::vector<std::int32_t> scattered = {30, 10, 20};
  const Expression tree = node(op::ADD, {var(0), var(0)});
  const auto sum_at = [&](std::size_t i) { return f.eval<float>(tree, run).data[i]; };
  const auto gathered_sum = [&] { return f.eval<float>(tree, scattered).data[1]; };
  const float built = sum_at(10);
  ASSERT_EQ(bits(built), bits(2.0f * static_cast<float>(1.0 + 10 / 7.0)));
  ASSERT_EQ(bits(gathered_sum()), bits(built));

  f.data.series[0].x[0][10] = 100.0;
  EXPECT_EQ(bits(sum_at(10)), bits(built));
  EXPECT_EQ(bits(gathered_sum()), bits(built));
  EXPECT_EQ(f.eval<double>(tree, run).data[10], 200.0);

  hv::aligned_vector<double> replaced;
  for (int r = 0; r < length; ++r) replaced.push_back(-r);
  f.data.series[0].x[0] = replaced;
  EXPECT_EQ(sum_at(10), -20.0f);
  EXPECT_EQ(gathered_sum(), -20.0f);

  f.data.build_float_mirror();
  f.data.series[0].x[0].resize(length - 1);
  f.data.series[0].x[1].resize(length - 1);
  f.data.series[0].x[2].resize(length - 1);
  f.data.series[0].x[0][10] = 7.0;
  run.pop_back();
  EXPECT_EQ(sum_at(10), 14.0f);
}

}  // namespace column_stretch_test
