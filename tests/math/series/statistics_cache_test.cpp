/*
 * Checks a bounded cache from string keys to doubles that drops the least recently used entry.
 * Lookups and inserts both move an entry to the front, and eviction takes from the back, so the
 * order of calls in each test decides which key survives. Further tests cover changes of capacity,
 * the hit and miss counters, the shared cache sets and use from several threads.
 */
#include "math/series/statistics_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using math::Statistics_cache;

// This goes through find, so a hit also moves the key to the front and either outcome is counted.
// Checks placed before a later insert therefore influence what gets evicted.
bool has(Statistics_cache& cache, const std::string& key) {
  double v = 0;
  return cache.find(key, v);
}

TEST(StatisticsCache, FindRefreshesSoTheOtherEntryIsEvicted) {
  Statistics_cache cache(2);
  cache.insert("a", 1.0);
  cache.insert("b", 2.0);
  double v = 0;
  ASSERT_TRUE(cache.find("a", v));
  EXPECT_EQ(v, 1.0);
  cache.insert("c", 3.0);
  EXPECT_FALSE(has(cache, "b"));
  EXPECT_TRUE(has(cache, "a"));
  EXPECT_TRUE(has(cache, "c"));
  EXPECT_EQ(cache.size(), 2);
}

TEST(StatisticsCache, HitOnTheFrontEntryKeepsTheOrder) {
  Statistics_cache cache(2);
  cache.insert("a", 1.0);
  cache.insert("b", 2.0);  // b is at the front
  EXPECT_TRUE(has(cache, "b"));
  cache.insert("c", 3.0);  // evicts a, the back entry
  EXPECT_FALSE(has(cache, "a"));
  EXPECT_TRUE(has(cache, "b"));
}

// Evicting before looking for the key would drop an entry needlessly. The second insert of a
// leaves the order a, b, so c pushes out b.
TEST(StatisticsCache, InsertingAPresentKeyReplacesAndMovesToTheFrontWithoutEviction) {
  Statistics_cache cache(2);
  cache.insert("a", 1.0);
  cache.insert("b", 2.0);
  cache.insert("a", 10.0);  // full, but a is present
  EXPECT_EQ(cache.size(), 2);
  cache.insert("c", 3.0);  // b is now the least recently used
  double v = 0;
  EXPECT_FALSE(has(cache, "b"));
  ASSERT_TRUE(cache.find("a", v));
  EXPECT_EQ(v, 10.0);
}

// Lowering the bound evicts at once, from the back, without waiting for the next insert.
TEST(StatisticsCache, SetCapacityKeepsTheMostRecentlyUsed) {
  Statistics_cache cache(10);
  cache.insert("a", 1.0);
  cache.insert("c", 3.0);
  cache.set_capacity(1);
  EXPECT_EQ(cache.size(), 1);
  EXPECT_EQ(cache.capacity(), 1);
  EXPECT_TRUE(has(cache, "c"));
  EXPECT_FALSE(has(cache, "a"));
}

TEST(StatisticsCache, CapacityZeroMeansNoLimit) {
  Statistics_cache cache(3);
  for (int i = 0; i < 3; ++i) cache.insert(std::to_string(i), i);
  cache.set_capacity(0);
  EXPECT_EQ(cache.size(), 3);
  for (int i = 3; i < 5000; ++i) cache.insert(std::to_string(i), i);
  EXPECT_EQ(cache.size(), 5000);
  for (int i = 0; i < 5000; ++i) {
    double v = -1;
    ASSERT_TRUE(cache.find(std::to_string(i), v)) << i;
    EXPECT_EQ(v, i);
  }
}

TEST(StatisticsCache, KeysAreByteStringsWithNulBytes) {
  Statistics_cache cache(10);
  // The explicit length is needed: built from the bare literal, both strings would stop at the NUL
  // and equal "x".
  const std::string a("x\0a", 3);
  const std::string b("x\0b", 3);
  cache.insert(a, 1.0);
  double v = 0;
  EXPECT_FALSE(cache.find(b, v));
  EXPECT_FALSE(cache.find("x", v));
  cache.insert(b, 2.0);
  ASSERT_TRUE(cache.find(a, v));
  EXPECT_EQ(v, 1.0);
  ASSERT_TRUE(cache.find(b, v));
  EXPECT_EQ(v, 2.0);
}

TEST(StatisticsCache, HitsAndMissesCountLookups) {
  Statistics_cache cache(10);
  double v = 7.0;
  EXPECT_FALSE(cache.find("k", v));
  EXPECT_EQ(v, 7.0);  // a miss leaves the value alone
  cache.insert("k", 1.0);
  EXPECT_TRUE(cache.find("k", v));
  EXPECT_TRUE(cache.find("k", v));
  cache.insert("k", 2.0);  // inserts count nothing
  EXPECT_EQ(cache.hits(), 2);
  EXPECT_EQ(cache.misses(), 1);
}

// The first argument is a threshold and the second the new bound, applied only when the current
// capacity is nonzero and below the threshold: 4 is below 10 and becomes 15.
TEST(StatisticsCache, RaiseCapacityOnlyRaisesABoundedCache) {
  Statistics_cache cache(4);
  cache.raise_capacity(3, 100);  // 4 is not below 3
  EXPECT_EQ(cache.capacity(), 4);
  cache.raise_capacity(10, 15);
  EXPECT_EQ(cache.capacity(), 15);
  cache.raise_capacity(12, 18);  // 15 is not below 12: a smaller view never lowers the bound
  EXPECT_EQ(cache.capacity(), 15);
  cache.set_capacity(0);
  cache.raise_capacity(10, 15);  // unlimited stays unlimited
  EXPECT_EQ(cache.capacity(), 0);
}

TEST(StatisticsCache, SetsAreIndependentAndStartAtOneThousand) {
  auto& search = math::search_statistics_caches();
  auto& display = math::display_statistics_caches();
  EXPECT_NE(&search, &display);
  EXPECT_NE(&math::folding_statistics_caches(), &math::settings_statistics_caches());
  EXPECT_EQ(&search, &math::search_statistics_caches());
  EXPECT_EQ(display.median.capacity(), 1000);
  // The sets outlive this test, so the key is one that other users of the same caches are unlikely
  // to insert; a clash would break the two absence checks.
  const std::string key = "sets-are-independent";
  search.mean.insert(key, 1.0);
  EXPECT_FALSE(has(display.mean, key));
  EXPECT_FALSE(has(search.std_dev, key));
  EXPECT_TRUE(has(search.mean, key));
}

// Several threads missing the same keys at once: both compute, both insert, the size does not
// grow past the distinct keys and the counters add up. Meant to run under ThreadSanitizer too.
TEST(StatisticsCache, ConcurrentMissesOnTheSameKey) {
  // With 100 distinct keys and room for 64, entries keep being evicted, so misses and inserts go
  // on throughout the run.
  Statistics_cache cache(64);
  constexpr int threads = 8;
  constexpr int rounds = 2000;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&cache] {
      for (int i = 0; i < rounds; ++i) {
        const std::string key = "k" + std::to_string(i % 100);
        double v = 0;
        if (!cache.find(key, v)) {
          // The value depends on the key alone, so threads racing to insert the same key store the
          // same number and any hit can be checked.
          cache.insert(key, static_cast<double>(i % 100));
        } else if (v != static_cast<double>(i % 100)) {
          ADD_FAILURE() << "wrong value for " << key;
        }
        // Sets the bound to its present value, which changes nothing but lets resizing run against
        // lookups and inserts.
        if (i % 500 == 0) cache.set_capacity(cache.capacity());
      }
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_LE(cache.size(), 64);
  // Each round makes exactly one lookup, so 8 * 2000 = 16000 must be counted; a lost counter
  // update would show here.
  EXPECT_EQ(cache.hits() + cache.misses(), static_cast<std::int64_t>(threads) * rounds);
}

}  // namespace
