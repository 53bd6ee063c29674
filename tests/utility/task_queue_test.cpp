/*
 * Tests the task queue both with real workers and with the test in a worker's place. With real
 * workers, gates hold tasks so that queued and running counts stand still while they are read.
 * With Recording_override the worker starts are recorded, and a test can call the provider's
 * next_task, task_done and worker_done itself. Tests that read the process-wide list of live
 * queues first reset the future pool, so that only their own queues are counted.
 */
#include "utility/task_queue.hpp"

#include "utility/future.hpp"
#include "task_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace plx_test;
using hv::Task;
using hv::Task_queue;

TEST(TaskQueue, WorkerCountFallsBackToHardwareThreadsAndAtLeastOne) {
  struct Case {
    int requested;
    unsigned hardware;
    std::uint64_t expected;
  };
  for (const Case c : {Case{0, 8, 8}, Case{0, 0, 1}, Case{-5, 3, 3}, Case{2, 8, 2}}) {
    SCOPED_TRACE(c.requested);
    // Must exist before the queue, whose constructor starts the workers.
    Recording_override recorder;
    Task_queue queue(c.requested, [&] { return c.hardware; });
    EXPECT_EQ(queue.statistics().queue_workers, c.expected);
    const auto starts = recorder.starts();
    ASSERT_EQ(starts.size(), c.expected);
    for (const auto& s : starts) EXPECT_EQ(s.policy, Task::RUN_POLICY_QUEUE);
    recorder.finish_all();
  }
}

TEST(TaskQueue, CountBelowOneWithEmptyHardwareFunctionThrows) {
  // A count below 1 makes the constructor call the hardware function, and calling an empty
  // std::function throws.
  EXPECT_THROW(Task_queue(0, nullptr), std::bad_function_call);
}

TEST(TaskQueue, QueuePolicyRunsInArrivalOrderOnItsWorkers) {
  Task_queue queue(1);
  Gate gate;
  std::mutex mutex;
  std::vector<int> order;
  auto record = [&](int i) {
    std::lock_guard lock(mutex);
    order.push_back(i);
  };
  // Holds the only worker, so the four tasks of the batch stay queued until the gate opens.
  queue.add([&] { record(0); gate.wait(); }, Task::RUN_POLICY_QUEUE);
  std::vector<std::shared_ptr<Task>> batch;
  for (int i = 1; i <= 4; ++i) batch.push_back(make_task("t", [&record, i] { record(i); }));
  queue.add(batch, Task::RUN_POLICY_QUEUE);
  // The worker takes the first task at its own pace; without this wait the queued count could
  // still be 5.
  ASSERT_TRUE(eventually([&] { return queue.statistics().queue_running == 1; }));
  EXPECT_EQ(queue.statistics().queue_queued, 4u) << "the one worker is busy";
  EXPECT_FALSE(queue.is_idle());
  gate.open();
  finish_within(10s, [&] { queue.wait(); }, "wait for the queued tasks");
  EXPECT_TRUE(queue.is_idle());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(queue.statistics().queue_completed, 5u);
}

TEST(TaskQueue, NowTasksStartWorkersOnDemand) {
  Task_queue queue(1);
  Gate gate;
  Counter started;
  auto blocking = [&] {
    started.add();
    gate.wait();
  };
  queue.add(blocking, Task::RUN_POLICY_NOW);
  EXPECT_EQ(queue.statistics().now_workers, 1u) << "even though the queue worker is idle";
  queue.add(blocking, Task::RUN_POLICY_NOW);
  queue.add(blocking, Task::RUN_POLICY_NOW);
  // All three can have started before the gate opens only if each got a worker of its own.
  ASSERT_TRUE(started.wait_for(3)) << "no now-task waits for a busy worker";
  auto s = queue.statistics();
  EXPECT_EQ(s.now_workers, 3u);
  EXPECT_EQ(s.now_running, 3u);
  EXPECT_EQ(s.queue_workers, 1u);
  gate.open();
  finish_within(10s, [&] { queue.wait(); }, "wait for the now tasks");
  // Idle now-workers are reused.
  queue.add([] {}, Task::RUN_POLICY_NOW);
  EXPECT_EQ(queue.statistics().now_workers, 3u);
  finish_within(10s, [&] { queue.wait(); }, "wait for the last now task");
  EXPECT_EQ(queue.statistics().now_completed, 4u);
}

// stop() drops queued tasks unrun and unreported, lets running ones finish, and wait() then
// returns once every worker has left. Later adds are refused.
TEST(TaskQueue, StopDropsQueuedTasksAndRefusesNewOnes) {
  Task_queue queue(1);
  Gate gate;
  Counter started;
  std::atomic<int> finished{0}, dropped_calls{0};
  auto blocking = [&] {
    started.add();
    gate.wait();
    ++finished;
  };
  queue.add(blocking, Task::RUN_POLICY_QUEUE);
  queue.add(blocking, Task::RUN_POLICY_NOW);
  for (int i = 0; i < 3; ++i) {
    // Both callbacks raise the same counter, so a final 0 rules out a run as well as a report.
    queue.add(make_task("dropped", [&] { ++dropped_calls; },
                        [&](const std::shared_ptr<Task>&, const char*) { ++dropped_calls; }),
              Task::RUN_POLICY_QUEUE);
  }
  // Both blocking tasks have to be running before stop, which would otherwise drop them as queued.
  ASSERT_TRUE(started.wait_for(2));
  queue.stop();
  auto s = queue.statistics();
  EXPECT_EQ(s.queue_queued, 0u);
  EXPECT_EQ(s.queue_running, 1u);
  EXPECT_EQ(s.now_running, 1u);
  gate.open();
  finish_within(10s, [&] { queue.wait(); }, "wait after stop");
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(dropped_calls, 0);
  s = queue.statistics();
  EXPECT_EQ(s.queue_workers, 0u);
  EXPECT_EQ(s.now_workers, 0u);
  // The tasks dropped by stop don't count as completed.
  EXPECT_EQ(s.queue_completed, 1u);

  for (auto policy : {Task::RUN_POLICY_QUEUE, Task::RUN_POLICY_NOW}) {
    try {
      queue.add([] {}, policy);
      ADD_FAILURE() << "add after stop must throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Can't add task: task queue was already stopped");
    }
  }
  // Refused tasks leave no trace in the counts.
  EXPECT_EQ(queue.statistics(), s);
}

TEST(TaskQueue, WaitOnAFreshQueueReturnsAtOnce) {
  Task_queue queue(2);
  EXPECT_TRUE(queue.is_idle());
  finish_within(10s, [&] { queue.wait(); }, "wait on a fresh queue");
}

// Driving the provider by hand: the test plays the worker.
TEST(TaskQueueState, ProviderProtocol) {
  Recording_override recorder;
  Task_queue queue(1);
  // One worker was asked for, so the first recorded start is the only one; its provider is what a
  // worker thread would call.
  const auto provider = recorder.starts().at(0).provider;

  EXPECT_EQ(provider->next_task(Task::RUN_POLICY_QUEUE, 20), nullptr) << "empty queue";

  // The same task added twice while it runs is counted as running once.
  auto task = make_task("twice", [] {});
  queue.add(task, Task::RUN_POLICY_QUEUE);
  EXPECT_EQ(provider->next_task(Task::RUN_POLICY_QUEUE, 0), task);
  queue.add(task, Task::RUN_POLICY_QUEUE);
  EXPECT_EQ(provider->next_task(Task::RUN_POLICY_QUEUE, 0), task);
  auto s = queue.statistics();
  EXPECT_EQ(s.queue_running, 1u);
  EXPECT_EQ(s.queue_queued, 0u);
  // Two hand-outs of the same task need a single task_done: running goes from 1 to 0 and completed
  // rises by 1, not 2.
  provider->task_done(task, Task::RUN_POLICY_QUEUE);
  s = queue.statistics();
  EXPECT_EQ(s.queue_running, 0u);
  EXPECT_EQ(s.queue_completed, 1u);

  // Policies keep separate lists.
  queue.add(task, Task::RUN_POLICY_QUEUE);
  // The task waits in the list of the other policy, so asking under NOW finds nothing.
  EXPECT_EQ(provider->next_task(Task::RUN_POLICY_NOW, 0), nullptr);
  EXPECT_EQ(provider->next_task(Task::RUN_POLICY_QUEUE, 0), task);
  provider->task_done(task, Task::RUN_POLICY_QUEUE);

  // Stopping wakes a worker that waits for work; a stopped queue hands out nothing.
  std::shared_ptr<Task> woken = task;
  // woken starts non-null, so the null checked below must come from next_task. stop may come
  // before or during the wait, and either way the thread has to return.
  std::thread waiter([&] { woken = provider->next_task(Task::RUN_POLICY_QUEUE, 60000); });
  finish_within(10s, [&] {
    queue.stop();
    waiter.join();
  }, "stop wakes the waiting worker");
  EXPECT_TRUE(provider->is_stopped());
  EXPECT_EQ(woken, nullptr);
  EXPECT_EQ(provider->next_task(Task::RUN_POLICY_QUEUE, 60000), nullptr);
  recorder.finish_all();
}

TEST(TaskQueueState, StoppedQueueWaitReturnsWhenWaitingWorkerLeaves) {
  Recording_override recorder;
  Task_queue queue(1);
  const auto provider = recorder.starts().at(0).provider;
  std::thread waiter([&] {
    while (!provider->is_stopped()) provider->next_task(Task::RUN_POLICY_QUEUE, 60000);
    // After a stop, wait holds until each worker has reported that it left; without this call
    // queue.wait() would not return.
    provider->worker_done(Task::RUN_POLICY_QUEUE);
  });
  finish_within(10s, [&] {
    queue.stop();
    queue.wait();
  }, "wait after stop returns once the worker left");
  waiter.join();
  EXPECT_EQ(queue.statistics().queue_workers, 0u);
}

TEST(TaskQueue, OnTaskDoneSeesEveryFinishedTask) {
  struct Hooked_queue : Task_queue {
    using Task_queue::Task_queue;
    // Must be done here and not left to the base destructor: once this body ends, seen is
    // destroyed and on_task_done no longer reaches the override, while a worker could still be
    // finishing a task.
    ~Hooked_queue() override {
      stop();
      wait();
    }
    void on_task_done(const std::shared_ptr<Task>& task, Task::Run_policy policy) override {
      seen.push_back(task->name() + " " + Task::run_policy_name(policy));
    }
    std::vector<std::string> seen;  // written with the queue's lock held
  };
  Hooked_queue queue(1);
  queue.add(make_task("a", [] {}), Task::RUN_POLICY_QUEUE);
  queue.add(make_task("b", [] { throw std::runtime_error("no"); }), Task::RUN_POLICY_QUEUE);
  finish_within(10s, [&] { queue.wait(); }, "queue tasks");
  // Added after the first wait because a now-task runs on another worker and could otherwise
  // finish ahead of a or b.
  queue.add(make_task("c", [] {}), Task::RUN_POLICY_NOW);
  finish_within(10s, [&] { queue.wait(); }, "now task");
  EXPECT_EQ(queue.seen, (std::vector<std::string>{"a RUN_POLICY_QUEUE", "b RUN_POLICY_QUEUE",
                                                  "c RUN_POLICY_NOW"}));
}

TEST(TaskQueueStatistics, AddingRecordsSumsCountsAndCountsQueues) {
  // The ninth field counts queues and is 0 in the record of a single queue. Each += adds 1 to it
  // and sums the other eight, so adding this record twice gives 2 there and double values
  // elsewhere.
  hv::Task_queue_statistics a{1, 2, 3, 4, 5, 6, 7, 8, 0};
  hv::Task_queue_statistics sum;
  sum += a;
  sum += a;
  EXPECT_EQ(sum, (hv::Task_queue_statistics{2, 4, 6, 8, 10, 12, 14, 16, 2}));
}

TEST(TaskQueueRegistry, ListsLiveQueuesInCreationOrder) {
  hv::reset_future_pool();
  Task_queue::wait_for_queue_count(0);
  // Held by pointer so that another thread can destroy it while this one waits.
  auto first = std::make_unique<Task_queue>(1);
  Task_queue second(2);
  second.add([] {}, Task::RUN_POLICY_QUEUE);
  finish_within(10s, [&] { second.wait(); }, "second queue");
  auto all = Task_queue::all_statistics();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].queue_workers, 1u);
  EXPECT_EQ(all[1].queue_workers, 2u);
  EXPECT_EQ(all[1].queue_completed, 1u);
  EXPECT_EQ(all[0].queues, 0);

  Task_queue::wait_for_queue_count(2);
  // A queue that goes while we wait wakes the waiter.
  std::thread destroyer([&] { first.reset(); });
  finish_within(10s, [] { Task_queue::wait_for_queue_count(1); }, "queue count drops to 1");
  destroyer.join();
  EXPECT_EQ(Task_queue::all_statistics().size(), 1u);
}

TEST(TaskQueueRegistry, WaitForNowWorkersSeesWorkersLeave) {
  hv::reset_future_pool();
  Task_queue::wait_for_queue_count(0);
  auto queue = std::make_unique<Task_queue>(1);
  Gate gate;
  queue->add([&] { gate.wait(); }, Task::RUN_POLICY_NOW);
  queue->add([&] { gate.wait(); }, Task::RUN_POLICY_NOW);
  Task_queue::wait_for_now_workers(2);
  EXPECT_EQ(Task_queue::all_statistics().at(0).now_workers, 2u);
  // Running tasks must end before their workers can leave, and stop then makes the workers go. The
  // queue itself stays alive, so it is still listed with a count of 0.
  gate.open();
  queue->stop();
  Task_queue::wait_for_now_workers(0);
  EXPECT_EQ(Task_queue::all_statistics().at(0).now_workers, 0u);
}

TEST(TaskQueueRegistrySlow, WaitForQueueCountTimesOutAfterFiveSeconds) {
  hv::reset_future_pool();
  Task_queue a(1), b(1);
  try {
    // Neither queue goes away during this call, so the count stays at 2 and the call can end only
    // by its timeout.
    Task_queue::wait_for_queue_count(1);
    ADD_FAILURE() << "two queues are alive";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Timeout waiting for there to be 1 task queue objects. There are still 2 "
                 "objects remaining");
  }
}

}  // namespace
