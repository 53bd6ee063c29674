#include "utility/sharded_shared_mutex.hpp"

#include <gtest/gtest.h>

#include <boost/thread/lock_types.hpp>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Mutex = hv::Sharded_shared_mutex;
using Exclusive = boost::unique_lock<Mutex>;
using Shared = boost::shared_lock<Mutex>;
using Upgradable = boost::upgrade_lock<Mutex>;

// Writers keep two plain fields equal; a reader that ever sees them differ shared the mutex
// with a writer. More threads than slots, so slots are shared too.
TEST(Sharded_shared_mutex, readers_never_overlap_a_writer) {
  Mutex m;
  std::int64_t a = 0, b = 0;
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  const int readers = static_cast<int>(Mutex::slot_count) + 4;
  for (int r = 0; r < readers; ++r)
    threads.emplace_back([&, r] {
      for (int i = 0; i < 2000; ++i) {
        if (r % 2 == 0) {
          Shared hold(m);
          if (a != b) ++torn;
        } else {
          Shared hold(m, boost::try_to_lock);
          if (hold.owns_lock() && a != b) ++torn;
        }
      }
    });
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i) {
        if (w == 0) {
          Exclusive hold(m);
          ++a;
          ++b;
        } else {
          // The upgradable holder reads beside the readers and writes only once exclusive.
          Upgradable hold(m);
          const std::int64_t seen = a;
          boost::upgrade_to_unique_lock<Mutex> exclusive(hold);
          a = seen + 1;
          b = seen + 1;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, 4000);
  EXPECT_EQ(b, 4000);
}

TEST(Sharded_shared_mutex, tries_give_up_instead_of_waiting) {
  Mutex m;
  {
    Shared reader(m);
    // Another thread's reader keeps it from writing; a try must fail, not wait.
    std::thread([&] {
      Exclusive hold(m, boost::try_to_lock);
      EXPECT_FALSE(hold.owns_lock());
      Shared second(m, boost::try_to_lock);
      EXPECT_TRUE(second.owns_lock());
      Upgradable upgradable(m, boost::try_to_lock);
      EXPECT_TRUE(upgradable.owns_lock());
    }).join();
  }
  {
    Exclusive writer(m);
    std::thread([&] {
      Shared hold(m, boost::try_to_lock);
      EXPECT_FALSE(hold.owns_lock());
      Exclusive second(m, boost::try_to_lock);
      EXPECT_FALSE(second.owns_lock());
    }).join();
  }
  // Everything released: both tries succeed.
  std::thread([&] {
    {
      Exclusive hold(m, boost::try_to_lock);
      EXPECT_TRUE(hold.owns_lock());
    }
    Shared hold(m, boost::try_to_lock);
    EXPECT_TRUE(hold.owns_lock());
  }).join();
}

// Block on one, try the other, alternate on failure: with readers and writers of two mutexes
// taking them in opposite orders, every thread finishes.
TEST(Sharded_shared_mutex, two_mutex_back_off_finishes) {
  Mutex first, second;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      Mutex& x = t % 2 == 0 ? first : second;
      Mutex& y = t % 2 == 0 ? second : first;
      for (int i = 0; i < 500; ++i) {
        Exclusive mine(x, boost::defer_lock);
        Shared theirs(y, boost::defer_lock);
        for (;;) {
          if (t < 4) {
            mine.lock();
            if (theirs.try_lock()) break;
            mine.unlock();
          }
          theirs.lock();
          if (mine.try_lock()) break;
          theirs.unlock();
        }
      }
    });
  for (auto& t : threads) t.join();
  SUCCEED();
}

}  // namespace
