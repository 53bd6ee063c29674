#include "utility/lru_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Cache = hv::Lru_cache<std::string, int>;

TEST(LruCache, a_full_table_drops_the_least_recently_used_entry) {
  Cache cache(3);
  cache.insert("a", 1);
  cache.insert("b", 2);
  cache.insert("c", 3);
  // A hit makes "a" the most recently used, so "b" is now the oldest.
  ASSERT_NE(cache.find("a"), nullptr);
  EXPECT_EQ(cache.oldest(), "b");
  cache.insert("d", 4);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_EQ(*cache.find("a"), 1);
  EXPECT_EQ(*cache.find("c"), 3);
  EXPECT_EQ(*cache.find("d"), 4);
  EXPECT_EQ(cache.find("b"), nullptr);
}

TEST(LruCache, replacing_a_present_key_evicts_nothing_and_refreshes_it) {
  Cache cache(2);
  cache.insert("a", 1);
  cache.insert("b", 2);
  cache.insert("a", 10);  // full, but a present key needs no room
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.oldest(), "b");
  cache.insert("c", 3);
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_EQ(*cache.find("a"), 10);
}

TEST(LruCache, contains_does_not_refresh_and_clear_empties) {
  Cache cache(2);
  cache.insert("a", 1);
  cache.insert("b", 2);
  EXPECT_TRUE(cache.contains("a"));
  cache.insert("c", 3);  // "a" stayed the oldest
  EXPECT_FALSE(cache.contains("a"));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find("b"), nullptr);
  cache.insert("x", 7);  // usable after a clear
  EXPECT_EQ(*cache.find("x"), 7);
}

TEST(LruCache, capacity_zero_keeps_everything_and_long_runs_stay_consistent) {
  Cache unbounded(0);
  for (int i = 0; i < 1000; ++i) unbounded.insert(std::to_string(i), i);
  EXPECT_EQ(unbounded.size(), 1000u);

  // Many evictions through one small table: every survivor is one of the last inserted.
  Cache small(10);
  for (int i = 0; i < 5000; ++i) {
    small.insert(std::to_string(i % 37), i);
    if (i % 3 == 0) small.find(std::to_string((i + 5) % 37));
  }
  EXPECT_EQ(small.size(), 10u);
  int found = 0;
  for (int k = 0; k < 37; ++k) found += small.find(std::to_string(k)) != nullptr;
  EXPECT_EQ(found, 10);
}

}  // namespace
