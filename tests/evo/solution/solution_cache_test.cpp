/*
 * Checks which entry leaves a full cache, when two solutions count as the same, and what clearing
 * and swapping keep. The tests build small solutions from formula texts, insert them and look them
 * up; a lookup also changes the eviction order and the counters, so the order of the calls
 * matters. Inserting, finding, clearing and swapping run with the mutex held by the caller, while
 * contains and the counter reads are called without it.
 */
#include "evo/solution/solution_cache.hpp"

#include "solution_support.hpp"

#include <gtest/gtest.h>

#include <boost/thread/lock_guard.hpp>

#include <string>
#include <vector>

namespace {

using evo::Solution;
using evo::Solution_cache;

// Parsing under the first nested context is enough, because search_context gives every function
// the same inputs. Without texts that list is empty, but then the loop never indexes it.
Solution solution_of(const std::vector<std::string>& texts) {
  const math::Context ctx = plx_test::search_context({"x", "y"}, static_cast<std::int32_t>(texts.size()));
  Solution s;
  for (const auto& t : texts) s.equations.push_back(plx_test::program_of(t, ctx.function_context[0]));
  return s;
}

void put(Solution_cache& cache, const Solution& s, bool flag = false) {
  boost::lock_guard<boost::mutex> hold(cache.mutex());
  cache.insert(s, flag);
}

TEST(Solution_cache, evicts_the_least_recently_used) {
  const Solution a = solution_of({"x0 + 1"});
  const Solution b = solution_of({"x0 * x1"});
  const Solution c = solution_of({"sin(x0)"});
  Solution_cache cache(2);
  put(cache, a);
  put(cache, b);
  EXPECT_TRUE(cache.contains(a));  // a becomes the most recently used
  put(cache, c);
  EXPECT_FALSE(cache.contains(b));
  EXPECT_TRUE(cache.contains(c));
  EXPECT_TRUE(cache.contains(a));
  EXPECT_EQ(cache.count(), 2);
  // The hits are a before c went in, then c and a; the miss is b. The inserts add to neither
  // counter.
  EXPECT_EQ(cache.hits(), 3);
  EXPECT_EQ(cache.misses(), 1);
}

TEST(Solution_cache, sameness_is_per_equation_programs) {
  Solution_cache cache(0);
  put(cache, solution_of({"x0 + 1", "x1"}));
  EXPECT_TRUE(cache.contains(solution_of({"x0 + 1", "x1"})));
  // The same programs in another order, a shorter list and a longer one all miss: position and
  // number of equations both count.
  EXPECT_FALSE(cache.contains(solution_of({"x1", "x0 + 1"})));
  EXPECT_FALSE(cache.contains(solution_of({"x0 + 1"})));
  EXPECT_FALSE(cache.contains(solution_of({"x0 + 1", "x1", "x1"})));
  // Dead instructions do not matter: same tree from the last instruction.
  Solution padded = solution_of({"x0 + 1", "x1"});
  padded.equations[1].insert_instruction(0, math::RegisterOp(math::Op(math::op::INTEGER_CONSTANT), 0, 0, 0));
  EXPECT_TRUE(cache.contains(padded));
  // Two solutions without equations are the same.
  put(cache, Solution{});
  EXPECT_TRUE(cache.contains(Solution{}));
}

TEST(Solution_cache, reinsert_clear_and_no_limit) {
  const Solution a = solution_of({"x0 + 1"});
  Solution_cache cache(2);
  put(cache, a, false);
  put(cache, a, true);
  EXPECT_EQ(cache.count(), 1);
  bool flag = false;
  {
    boost::lock_guard<boost::mutex> hold(cache.mutex());
    ASSERT_TRUE(cache.find(a, flag));
  }
  EXPECT_TRUE(flag);  // the replacing insert's flag
  // Re-inserting makes the entry the most recently used: b is evicted, not a.
  const Solution b = solution_of({"x1"});
  put(cache, b);
  put(cache, a);
  put(cache, solution_of({"x0"}));
  EXPECT_TRUE(cache.contains(a));
  EXPECT_FALSE(cache.contains(b));

  // The two lookups above gave a hit and a miss, so both counters are nonzero and a clear that
  // reset them would fail below.
  const auto hits = cache.hits(), misses = cache.misses();
  {
    boost::lock_guard<boost::mutex> hold(cache.mutex());
    cache.clear();
  }
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(cache.hits(), hits);
  EXPECT_EQ(cache.misses(), misses);
  EXPECT_EQ(cache.capacity(), 2);

  // Capacity 0 means no limit, so none of the 300 distinct entries is evicted.
  Solution_cache unlimited(0);
  std::vector<Solution> many;
  for (int i = 0; i < 300; ++i) many.push_back(solution_of({"x0 + " + std::to_string(i)}));
  for (const auto& s : many) put(unlimited, s);
  EXPECT_EQ(unlimited.count(), 300);
  for (const auto& s : many) EXPECT_TRUE(unlimited.contains(s));
}

TEST(Solution_cache, full_capacity_keeps_the_looked_up_entry) {
  Solution_cache cache(10000);
  std::vector<Solution> all;
  for (int i = 0; i < 10001; ++i) all.push_back(solution_of({"x0 * " + std::to_string(i)}));
  for (int i = 0; i < 10000; ++i) put(cache, all[i]);
  // This lookup makes entry 0 the newest and leaves entry 1 the oldest, so the next insert evicts
  // entry 1 and the count stays 10000.
  EXPECT_TRUE(cache.contains(all[0]));
  put(cache, all[10000]);
  EXPECT_EQ(cache.count(), 10000);
  EXPECT_TRUE(cache.contains(all[0]));
  EXPECT_FALSE(cache.contains(all[1]));
  EXPECT_TRUE(cache.contains(all[10000]));
}

TEST(Solution_cache, swap_exchanges_everything_but_the_mutex) {
  Solution_cache a(2), b(5);
  put(a, solution_of({"x0"}));
  EXPECT_FALSE(a.contains(solution_of({"x1"})));
  {
    boost::lock_guard<boost::mutex> ha(a.mutex());
    boost::lock_guard<boost::mutex> hb(b.mutex());
    a.swap(b);
  }
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.capacity(), 5);
  EXPECT_EQ(b.count(), 1);
  EXPECT_EQ(b.capacity(), 2);
  // This miss was counted in a before the swap: the counters move along with the entries and the
  // capacity.
  EXPECT_EQ(b.misses(), 1);
  EXPECT_TRUE(b.contains(solution_of({"x0"})));
}

}  // namespace
