// The migration queue: first in, first out, sources left empty, copies independent.

#include "evo/engine/migration_queue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Puts a migration queue through single-threaded and concurrent use, with the age serving as each
// member's identity. The helper derives the fitness from the age, so a popped member whose fitness
// is not half its age has been mixed up with another. The concurrent test gives each member its
// own age and ticks the ages off after joining the threads.
evo::Individual<evo::Solution> individual(std::int64_t age, std::size_t equations = 1) {
  evo::Individual<evo::Solution> x;
  x.encoding.equations.resize(equations);
  x.fitness = 0.5 * static_cast<double>(age);
  x.age = age;
  return x;
}

TEST(Migration_queue, first_in_first_out_and_the_source_left_new) {
  evo::Migration_queue q;
  EXPECT_FALSE(q.pop().has_value());
  for (std::int64_t age = 1; age <= 3; ++age) {
    auto x = individual(age, 2);
    // Reading x after this move is intended: push has to leave its source like a new individual,
    // with no equations, infinite fitness and age 0.
    q.push(std::move(x));
    EXPECT_TRUE(x.encoding.equations.empty());
    EXPECT_EQ(x.fitness, std::numeric_limits<double>::infinity());
    EXPECT_EQ(x.age, 0);
  }
  EXPECT_EQ(q.size(), 3u);
  for (std::int64_t age = 1; age <= 3; ++age) {
    const auto x = q.pop();
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(x->age, age);
    EXPECT_EQ(x->fitness, 0.5 * static_cast<double>(age));
    EXPECT_EQ(x->encoding.equations.size(), 2u);
  }
  EXPECT_EQ(q.size(), 0u);
  EXPECT_FALSE(q.pop().has_value());
}

TEST(Migration_queue, copies_and_clear) {
  evo::Migration_queue q;
  for (std::int64_t age = 0; age < 5; ++age) q.push(individual(age));
  evo::Migration_queue copy(q);
  q.clear();
  EXPECT_EQ(q.size(), 0u);
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy.pop()->age, 0);
  copy.push(individual(9));
  EXPECT_EQ(q.size(), 0u);
  // Five copied, one popped, one pushed: 5 - 1 + 1 = 5, while the cleared original stays empty.
  EXPECT_EQ(copy.size(), 5u);
}

// Pushes and pops from several threads lose and duplicate nothing.
TEST(Migration_queue, concurrent_producers_and_consumers) {
  evo::Migration_queue q;
  constexpr int producers = 4, per_producer = 2000;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::int64_t>> taken(2);
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&q, p] {
      // The ages are disjoint across producers and cover 0 to 7999; producer 3 ends with 3 * 2000
      // + 1999 = 7999.
      for (int k = 0; k < per_producer; ++k) q.push(individual(p * per_producer + k));
    });
  for (int c = 0; c < 2; ++c)
    threads.emplace_back([&q, &taken, c] {
      // An empty pop uses up an attempt, so the two consumers take at most 4000 members; the rest
      // are drained after the join.
      for (int k = 0; k < per_producer; ++k)
        if (auto x = q.pop()) taken[c].push_back(x->age);
    });
  for (auto& t : threads) t.join();
  std::vector<bool> seen(producers * per_producer, false);
  auto mark = [&seen](std::int64_t age) {
    ASSERT_FALSE(seen[static_cast<std::size_t>(age)]) << age;
    seen[static_cast<std::size_t>(age)] = true;
  };
  for (const auto& list : taken)
    for (const std::int64_t age : list) mark(age);
  while (auto x = q.pop()) mark(x->age);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << i;
}

}  // namespace
