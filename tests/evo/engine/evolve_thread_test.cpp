// The thread object of an island: its generator, its stop and running flags, and a loop that
// survives a failing generation.

#include "evo/engine/evolve_thread.hpp"

#include "engine_support.hpp"
#include "evo/engine/coevolution_system.hpp"
#include "evo/settings/settings.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using plx_test::wait_for;

// An island that counts its generations; it can hold a generation open until released, and
// throw at a chosen generation.
struct Fake_system {
  std::atomic<int> steps{0};
  int throw_at = -1;
  std::atomic<bool> hold{false};
  std::atomic<bool> in_step{false};

  void step(hv::Random_state& rng, const evo::Search_settings&) {
    rng();
    in_step = true;
    while (hold) std::this_thread::yield();
    const int n = ++steps;
    in_step = false;
    if (n == throw_at) throw std::runtime_error("injected fault in generation " + std::to_string(n));
  }
};

using Thread = evo::Evolve_thread<Fake_system>;

const evo::Search_settings& no_settings() {
  static const evo::Search_settings settings{evo::Original_settings{}};
  return settings;
}

bool running(const Thread& t) {
  std::lock_guard<std::mutex> hold(t.mutex);
  return t.running;
}
void request_stop(Thread& t) {
  std::lock_guard<std::mutex> hold(t.mutex);
  t.stop = true;
}
// Marks the object running and starts its loop, as the session does.
std::thread start(Thread& t, Fake_system& island) {
  std::lock_guard<std::mutex> hold(t.mutex);
  t.running = true;
  return std::thread([&t, &island] { t.run(island, no_settings()); });
}

TEST(Evolve_thread, generators_start_from_the_island_index) {
  const std::vector<std::vector<std::uint32_t>> first = {
      {366850414u, 1610402240u, 206956554u},
      {89400484u, 976015093u, 1792756325u},
      {1959434203u, 341627945u, 1231072447u},
  };
  for (std::int32_t i = 0; i < 3; ++i) {
    evo::Evolve_thread<evo::Coevolution_system> t(i);
    EXPECT_EQ(hv::random_state_word(t.rng), (static_cast<std::uint64_t>(i) << 16) | 0x330E);
    EXPECT_FALSE(t.stop);
    EXPECT_FALSE(t.running);
    EXPECT_EQ(t.thread, nullptr);
    for (const std::uint32_t expected : first[static_cast<std::size_t>(i)]) EXPECT_EQ(t.rng(), expected) << i;
  }
}

TEST(Evolve_thread, a_stop_set_before_the_start_runs_no_generation) {
  Thread t(0);
  Fake_system island;
  request_stop(t);
  std::thread worker = start(t, island);
  worker.join();
  EXPECT_EQ(island.steps, 0);
  EXPECT_FALSE(running(t));
  EXPECT_EQ(hv::random_state_word(t.rng), 0x330Eu);
}

TEST(Evolve_thread, a_stop_during_a_generation_lets_it_finish) {
  Thread t(2);
  Fake_system island;
  island.hold = true;
  std::thread worker = start(t, island);
  ASSERT_TRUE(wait_for([&] { return island.in_step.load(); }));
  request_stop(t);
  // The loop reads its flag only between generations.
  EXPECT_TRUE(running(t));
  island.hold = false;
  ASSERT_TRUE(wait_for([&] { return !running(t); }));
  worker.join();
  EXPECT_EQ(island.steps, 1);
  // The generator was handed to the step by reference.
  hv::Random_state expected(2);
  expected();
  EXPECT_EQ(hv::random_state_word(t.rng), hv::random_state_word(expected));
}

// A generation that throws on island 1 of 3 ends that thread only: the message is kept and
// printed, the flag cleared, and the other islands go on.
TEST(Evolve_thread, a_failing_generation_ends_only_its_own_thread) {
  std::vector<std::unique_ptr<Thread>> threads;
  std::vector<std::unique_ptr<Fake_system>> islands;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(std::make_unique<Thread>(i));
    islands.push_back(std::make_unique<Fake_system>());
  }
  islands[1]->throw_at = 5;
  testing::internal::CaptureStderr();
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) workers.push_back(start(*threads[i], *islands[i]));

  ASSERT_TRUE(wait_for([&] { return !running(*threads[1]); }));
  EXPECT_EQ(islands[1]->steps, 5);
  EXPECT_EQ(threads[1]->failure_message(), "injected fault in generation 5");
  const int before[] = {islands[0]->steps, islands[2]->steps};
  EXPECT_TRUE(wait_for([&] { return islands[0]->steps > before[0] + 10 && islands[2]->steps > before[1] + 10; }));
  EXPECT_TRUE(running(*threads[0]));
  EXPECT_TRUE(running(*threads[2]));
  EXPECT_EQ(threads[0]->failure_message(), "");

  for (auto& t : threads) request_stop(*t);
  for (auto& w : workers) w.join();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("injected fault in generation 5"), std::string::npos) << printed;
  EXPECT_EQ(islands[1]->steps, 5);
  for (auto& t : threads) EXPECT_FALSE(running(*t));
}

// Whatever is thrown, the loop reports it and still clears its flag.
TEST(Evolve_thread, a_non_standard_exception_is_caught_too) {
  struct Throwing_system {
    void step(hv::Random_state&, const evo::Search_settings&) { throw 42; }
  };
  evo::Evolve_thread<Throwing_system> t(0);
  Throwing_system island;
  {
    std::lock_guard<std::mutex> hold(t.mutex);
    t.running = true;
  }
  testing::internal::CaptureStderr();
  std::thread worker([&] { t.run(island, no_settings()); });
  worker.join();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(t.running);
  EXPECT_FALSE(t.failure_message().empty());
}

}  // namespace
