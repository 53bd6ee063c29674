/*
 * Tests the adapters that compute statistics for a whole column or row list and write them into a
 * caller's Vec. A Vec is either stored element by element or a count with one repeated value; the
 * tests feed both forms and expect results in the stored form. The density tests also watch the
 * search cache's hits and misses, to show that the float and double walkers share entries. For
 * that, each Counts object must be created after the call that fills the cache.
 */
#include "instance_support.hpp"
#include "math/row/statistics_adapters.hpp"
#include "math/series/density.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace statistics_adapters_test {

using namespace plx_test;
using math::Expression;
using math::Vec;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Leaves count and value at their defaults, so the elements come from data alone.
template <class T>
Vec<T> stored(std::vector<T> v) {
  Vec<T> out;
  out.data = std::move(v);
  return out;
}

// Leaves data empty: n elements that all equal value.
template <class T>
Vec<T> broadcast(std::int64_t n, T value) {
  Vec<T> out;
  out.count = n;
  out.value = value;
  return out;
}

// Fixture T, x = [2, 1, 2, NaN, 2.00000001]: one count per input element.
TEST(Statistics_adapters, OccurrencesOfEachValueOfAColumn) {
  Fixture_t f;
  math::Value_stack<Vec<double>> column_stack;
  math::Value_stack<Vec<float>> float_column_stack;
  // The output starts in repeated form with spare capacity, to show that the call resets count and
  // keeps the existing buffer.
  Vec<double> out = broadcast(9, 5.0);
  out.data.reserve(16);
  math::column_occurrences_double(var(0), stored<double>({2, nan, 1, 2.00000001, 7}), f.view, f.context, nullptr,
                                  0, column_stack, out);
  EXPECT_EQ(out.count, 0);
  // Both 2 and 2.00000001 match rows 0, 2 and 4 because they are the same float; NaN and the
  // absent 7 match none.
  EXPECT_EQ(out.data, (std::vector<double>{3, 0, 1, 3, 0}));
  EXPECT_GE(out.data.capacity(), 16u);
  EXPECT_EQ(column_stack.slots.size(), 0u);  // the caller's stack is not used

  Vec<float> float_out;
  math::column_occurrences_float_values(var(0), broadcast(4, 2.0f), f.view, f.context, nullptr, 0,
                                        float_column_stack, float_out);
  EXPECT_EQ(float_out.count, 0);
  // A repeated input still yields one stored count per element, here four.
  EXPECT_EQ(float_out.data, (std::vector<float>{3, 3, 3, 3}));

  // The output still holds four counts from the previous call, so this also shows that old
  // contents are dropped.
  math::column_occurrences_float_values(var(0), Vec<float>{}, f.view, f.context, nullptr, 0, float_column_stack,
                                        float_out);
  EXPECT_EQ(float_out.count, 0);
  EXPECT_TRUE(float_out.data.empty());
}

// Each row's float density, in list order, from the search side's density cache, which the
// double walker then reads.
TEST(Statistics_adapters, FloatDensityOfARowList) {
  Fixture_t f({1, 2, 4, 8});
  const Expression density = node(op::DENSITY, {var(0)});
  math::Value_stack<Vec<float>> column_stack;
  Vec<float> out = broadcast(3, 1.0f);
  // The row list is deliberately unsorted: rows 3, 0 and 2 have densities 0.5, 2 and 1, and the
  // output keeps that order.
  math::column_density_float_set(density, f.view, 0, {3, 0, 2}, nullptr, f.context, nullptr, 0, column_stack, out);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(out.data, (std::vector<float>{0.5f, 2.0f, 1.0f}));

  const Counts counts(math::search_statistics_caches().density);
  EXPECT_EQ(entry_at(Family::search, f, density, 3), 0.5);
  EXPECT_EQ(entry_at(Family::search, f, density, 2), 1.0);
  EXPECT_EQ(counts.hits(), 2);
  EXPECT_EQ(counts.misses(), 0);

  math::column_density_float_set(density, f.view, 0, {}, nullptr, f.context, nullptr, 0, column_stack, out);
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(out.data.empty());
}

// A density the double walker cached first is what the float walker returns, rounded.
TEST(Statistics_adapters, FloatDensityReturnsTheDoubleFormsEntry) {
  Fixture_t f({1, 2, 3, 7, 11});
  const Expression density = node(op::DENSITY, {node(op::MULTIPLY, {var(0), num(0.3)})});
  // Must run before Counts is created below: it puts the entry into the cache, and its own miss
  // must not be counted.
  const double d = entry_at(Family::search, f, density, 1);
  math::Value_stack<float> stack;
  f.row = 1;
  // A density is not negative, so -1 would reveal a result that was never written.
  float out = -1;
  const Counts counts(math::search_statistics_caches().density);
  density.walk_row_float(&f.view, 0, &f.row, &f.source, &f.context, nullptr, 0, stack, &out);
  EXPECT_EQ(out, static_cast<float>(d));
  EXPECT_EQ(counts.hits(), 1);
  EXPECT_EQ(counts.misses(), 0);
}

}  // namespace statistics_adapters_test
