/*
 * Checks data sets in memory: their hashes, copies, row counts, storage, digests and column
 * statistics. Updating the statistics also renews the hash, so the tests save the old hash before
 * the call and compare afterwards. Records in x_stats follow the order of the columns, each
 * covering its column across the series. The storage test reads a counter that other objects can
 * also affect, so it works with the difference from its starting value.
 */
#include "math/data/data_set.hpp"

#include "math/data/data_test_support.hpp"
#include "utility/future.hpp"
#include "utility/resource_usage.hpp"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using plx_test::column;
using plx_test::series;

std::uint64_t aligned_bytes() {
  std::uint64_t current = 0;
  // The callback captures nothing and gets the address of the result through its first argument.
  // It is offered various resources and keeps the one value asked for; if that were not reported,
  // the result would stay 0.
  hv::report_resource_usage(
      [](void* out, const char*, unsigned index, std::uint64_t value, std::uint64_t) {
        if (index == hv::RESOURCE_ALIGNED_STORAGE_BYTES) *static_cast<std::uint64_t*>(out) = value;
      },
      &current);
  return current;
}

// Accepts a version 4 UUID in lower case: 32 hex digits and 4 dashes make 36 characters, with a 4
// at index 14 and one of 8, 9, a, b at index 19.
bool is_uuid_text(const std::string& h) {
  if (h.size() != 36) return false;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Catches both a missing dash at one of the four places and a dash anywhere else.
    if (dash != (h[i] == '-')) return false;
    if (!dash && !((h[i] >= '0' && h[i] <= '9') || (h[i] >= 'a' && h[i] <= 'f'))) return false;
  }
  // strchr would also find the terminating zero, but the loop has already made sure that index 19
  // is a hex digit.
  return h[14] == '4' && std::strchr("89ab", h[19]) != nullptr;
}

TEST(Data_set, a_new_data_set_is_empty_unprepared_and_has_its_own_uuid_hash) {
  math::Data_set a, b;
  EXPECT_TRUE(a.series.empty());
  EXPECT_TRUE(a.x_stats.empty());
  EXPECT_FALSE(a.prepared);
  EXPECT_TRUE(is_uuid_text(a.hash)) << a.hash;
  EXPECT_TRUE(is_uuid_text(b.hash)) << b.hash;
  EXPECT_NE(a.hash, b.hash);
  const std::string before = a.hash;
  a.new_hash();
  EXPECT_TRUE(is_uuid_text(a.hash));
  EXPECT_NE(a.hash, before);
}

// Unlike a newly constructed data set it has no hash and is marked as prepared. Its one series has
// no columns and therefore adds no rows.
TEST(Data_set, the_empty_prepared_data_set_has_one_empty_series_and_no_hash) {
  const math::Data_set ds = math::make_empty_prepared_data_set();
  ASSERT_EQ(ds.series.size(), 1u);
  EXPECT_TRUE(ds.series[0].w.empty());
  EXPECT_TRUE(ds.series[0].x.empty());
  EXPECT_TRUE(ds.x_stats.empty());
  EXPECT_TRUE(ds.hash.empty());
  EXPECT_TRUE(ds.prepared);
  EXPECT_EQ(ds.num_rows(), 0);
}

TEST(Data_set, copies_are_deep_and_tight_and_carry_hash_statistics_and_flag) {
  math::Data_set source;
  source.series.push_back(series({0.5, 2}, {{1, 2}, {3, 4}}));
  // Makes the capacity differ from the size of 2, so that the check below can tell which of them a
  // copy takes over.
  source.series[0].x[0].reserve(100);
  source.x_stats.resize(2);
  source.x_stats[1].mean = 7;
  source.prepared = true;
  // Both ways of making a shared copy run through the same checks, brought to one pointer type.
  for (const std::shared_ptr<const math::Data_set>& copy :
       {std::shared_ptr<const math::Data_set>(math::make_shared_data_set(source)),
        math::make_shared_const_data_set(source)}) {
    EXPECT_EQ(copy->hash, source.hash);
    EXPECT_TRUE(copy->prepared);
    EXPECT_EQ(copy->x_stats, source.x_stats);
    ASSERT_EQ(copy->series.size(), 1u);
    const math::Data_series& s = copy->series[0];
    // Different addresses prove that the copy has a buffer of its own.
    EXPECT_NE(s.x[0].data(), source.series[0].x[0].data());
    EXPECT_EQ(s.x[0].capacity(), 2);  // the source's size, not its capacity
    EXPECT_EQ(s.w[1], 2.0);
    EXPECT_EQ(s.x[1][0], 3.0);
  }
  math::Data_set copy(source);
  copy.series[0].x[0][0] = 99;
  EXPECT_EQ(source.series[0].x[0][0], 1.0);
}

TEST(Data_set, destroying_a_series_releases_the_capacity_of_every_buffer) {
  // Other live objects may hold aligned storage too, so the starting value is subtracted.
  const std::uint64_t before = aligned_bytes();
  {
    math::Data_series s = series({1}, {{1, 2, 3}, {}});
    s.x[0].reserve(10);
    s.x[1].reserve(4);
    // Storage is counted by capacity, not by size: x[1] has no elements and still takes 4 * 8 = 32
    // bytes. The capacity of the weights is asked for because nothing here sets it.
    EXPECT_EQ(aligned_bytes() - before, 8u * (s.w.capacity() + 10 + 4));
  }
  EXPECT_EQ(aligned_bytes(), before);
}

TEST(Data_set, num_rows_counts_first_columns_of_every_series) {
  math::Data_set ds;
  EXPECT_EQ(ds.num_rows(), 0);
  ds.series.push_back(series({}, {{1, 2, 3}, {4, 5, 6}}));
  ds.series.push_back(series({}, {}));  // no columns: no rows
  ds.series.push_back(series({}, {{7, 8}, {9, 10}}));
  EXPECT_EQ(ds.num_rows(), 5);
}

TEST(Digest_text, blocks_of_32_bytes_with_question_marks_for_empty_buffers) {
  const math::Data_series s = series({}, {{1.5, -2}, {}});
  const std::string text = math::digest_text(s);
  // Three blocks: the weights, which are empty here, and then the two columns in order.
  ASSERT_EQ(text.size(), 96u);
  const double values[] = {1.5, -2};
  unsigned char expected[32];
  // The digest covers the 16 raw bytes of the two doubles and is appended as 32 binary bytes, not
  // as hex text.
  SHA256(reinterpret_cast<const unsigned char*>(values), sizeof values, expected);
  EXPECT_EQ(text.substr(0, 32), std::string(32, '?'));
  EXPECT_EQ(text.substr(32, 32), std::string(reinterpret_cast<const char*>(expected), 32));
  EXPECT_EQ(text.substr(64), std::string(32, '?'));
  const std::vector<math::Data_series> list = {s, series({2}, {})};
  // The second series has weights and no columns, so it adds a single block.
  EXPECT_EQ(math::digest_text(list).size(), 96u + 32u);
  EXPECT_EQ(math::digest_text(list).substr(0, 96), text);
  EXPECT_EQ(math::digest_text(std::vector<math::Data_series>{}), "");
}

TEST(Data_set_stats, statistics_cover_all_series_in_column_order_with_a_new_hash) {
  math::Data_set ds;
  // With the next series column 0 is 1, 2, 3 with mean 2, and column 1 is 0, 1, 1, which is
  // boolean with one zero. The third column has no values in either series.
  ds.series.push_back(series({}, {{1, 2}, {0, 1}, {}}));
  ds.series.push_back(series({}, {{3}, {1}}));  // no third column
  const std::string old_hash = ds.hash;
  ds.update_stats();
  EXPECT_NE(ds.hash, old_hash);
  ASSERT_EQ(ds.x_stats.size(), 3u);
  EXPECT_EQ(ds.x_stats[0].mean, 2.0);
  EXPECT_EQ(ds.x_stats[0].max, 3.0);
  EXPECT_EQ(ds.x_stats[0].distinct, 3.0);
  EXPECT_EQ(ds.x_stats[1].datatype, math::Data_stats::boolean_type);
  EXPECT_EQ(ds.x_stats[1].zeros, 1.0);
  EXPECT_EQ(ds.x_stats[2], math::Data_stats{});  // an empty column
  EXPECT_EQ(ds.compute_stats(), ds.x_stats);

  math::Data_set none;
  none.x_stats.resize(4);
  const std::string none_hash = none.hash;
  none.update_stats();
  EXPECT_TRUE(none.x_stats.empty());
  EXPECT_NE(none.hash, none_hash);
}

TEST(Data_set_stats, update_column_stats_recomputes_one_record_then_renews_the_hash) {
  math::Data_set ds;
  ds.series.push_back(series({}, {{1, 2}, {5, 6}}));
  ds.series.push_back(series({}, {{3}, {7}}));
  ds.x_stats.resize(2);  // the caller appends the record of a new column first
  const std::string old_hash = ds.hash;
  // Column 1 is 5, 6 and 7 over both series, so mean and median are 6. Record 0 must stay at its
  // defaults, which shows that it was not recomputed.
  ds.update_column_stats(1);
  EXPECT_NE(ds.hash, old_hash);
  EXPECT_EQ(ds.x_stats[1].mean, 6.0);
  EXPECT_EQ(ds.x_stats[1].median, 6.0);
  EXPECT_EQ(ds.x_stats[0], math::Data_stats{});
  // The record has to exist already; the call does not append one.
  EXPECT_THROW(ds.update_column_stats(2), std::out_of_range);
}

TEST(Data_set_stats, update_stats_inside_a_future_body_gives_the_same_records) {
  math::Data_set ds;
  for (int s = 0; s < 3; ++s) {
    math::Data_series part;
    for (int c = 0; c < 6; ++c) {
      hv::aligned_vector<double> v;
      // Gives small whole numbers with many repeats, shifted down by column: series 1, column 2,
      // row 3 is (15 + 7) % 11 - 4 = -4.
      for (int r = 0; r < 50; ++r) v.push_back(double((r * (c + 3) + s * 7) % 11) - 2.0 * c);
      part.x.push_back(v);
    }
    ds.series.push_back(part);
  }
  math::Data_set outside = ds;
  outside.update_stats();
  // The nested column futures are deferred and run on the body's own thread.
  auto task = hv::future<math::Data_set>(hv::future_launch_queued, [ds]() mutable {
    // Changes the body's own captured copy, which is why the lambda is mutable. The records can
    // then be compared with those computed outside.
    ds.update_stats();
    return ds;
  });
  const math::Data_set inside = task->get();
  EXPECT_EQ(inside.x_stats, outside.x_stats);
  // Equal records do not mean equal hashes, as each update draws a new one.
  EXPECT_NE(inside.hash, outside.hash);
}


TEST(Data_set, column_stats_falls_back_to_one_shared_default_record) {
  math::Data_set ds;

  math::Data_stats boolean;
  boolean.datatype = math::Data_stats::boolean_type;
  boolean.mean = 0.25;
  ds.x_stats = {boolean};

  EXPECT_EQ(&ds.column_stats(0), &ds.x_stats[0]);
  const math::Data_stats& fallback = ds.column_stats(1);
  // Compares addresses, not values: an index out of range on either side gives the same object.
  EXPECT_EQ(&fallback, &ds.column_stats(-1));
  // The temporary data set is gone after this statement, so the shared record cannot be part of
  // any one data set.
  EXPECT_EQ(&fallback, &math::Data_set().column_stats(0));
  EXPECT_EQ(&fallback, &ds.column_stats(INT32_MIN));

  EXPECT_EQ(fallback.min, 0.0);
  EXPECT_EQ(fallback.max, 0.0);
  EXPECT_EQ(fallback.mean, 0.0);
  EXPECT_EQ(fallback.median, 0.0);
  // With mean 0 and sd 1, (x - mean) / sd gives x back; a spread of 0 would divide by zero.
  EXPECT_EQ(fallback.sd, 1.0);
  EXPECT_EQ(fallback.iqm, 0.0);
  EXPECT_EQ(fallback.iqr, 1.0);
  EXPECT_EQ(fallback.distinct, 0.0);
  EXPECT_EQ(fallback.nans, 0.0);
  EXPECT_EQ(fallback.zeros, 0.0);
  EXPECT_EQ(fallback.datatype, math::Data_stats::numeric_type);
  EXPECT_EQ(fallback, math::Data_stats{});
}

}  // namespace
