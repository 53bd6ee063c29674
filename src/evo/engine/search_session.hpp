#pragma once
// A search that runs inside the application, in threads of its own: one evolve thread per
// island and, for its share of the linear work, one linear-population thread, all offering to
// one solution tracker and exchanging individuals through one migration queue.
//
// The search client holds a session through a shared pointer and drives it: configure, then
// restart(true, ...) to start; request_stop to pause or stop; restart(false, ...) to resume;
// is_running and snapshot to poll; queue_seed for seed solutions; the release of its last
// reference to end it.
//
// Locking: the session's recursive mutex first, then at most one of an evolve thread's mutex,
// the linear population's mutex, the tracker's locks or the queue's mutex. No search thread
// takes the session's mutex, so the session can join them while holding it.
//
// The members are public so that the engine's tests can inspect a session whose threads are
// stopped; while threads run, everything but `tracker` and `migration_queue` belongs to
// `mutex`, and `islands` to the island threads.

#include "evo/engine/coevolution_system.hpp"
#include "evo/engine/evolve_thread.hpp"
#include "evo/engine/linear_population.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/solution/solution_tracker.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace evo {

class Original_settings;
class Search_settings;

class Search_session {
 public:
  // What a test replaces: the processor count that the worker count is taken from (the
  // processors this process may use), and the start of a system thread.
  struct Seams {
    std::function<unsigned()> hardware_threads;
    std::function<std::thread(std::function<void()>)> start_thread;
  };
  // hv::usable_processors and std::thread.
  static Seams default_seams();

  Search_session();
  explicit Search_session(Seams seams);
  // The threads hold plain pointers to the members.
  Search_session(const Search_session&) = delete;
  Search_session& operator=(const Search_session&) = delete;
  // Stops and joins every thread before any member goes; throws nothing.
  ~Search_session();

  // Builds the engine settings from the user's settings and their data (throwing before any
  // member changes when that fails) and makes `island_count` islands, or one per worker
  // thread when it is 0 or negative. Only while no thread of the session exists.
  void configure(const std::shared_ptr<const Original_settings>& original_settings, int island_count);
  // Joins what ran, resets when asked, and starts one thread per island with new generators
  // seeded with the island indexes; with share_index < share_count also a new linear
  // population on a thread of its own. A thread that cannot start makes it throw; those
  // already started go on.
  void restart(bool reset, int share_index, int share_count);
  // Asks every thread to leave its loop; waits for nothing.
  void request_stop();
  // True while started, or while any thread has not yet left its loop.
  bool is_running() const;
  void stop_and_join();
  // Stops and joins, then empties everything of the search but the settings and the island
  // parameters.
  void reset();
  // The progress figures, a copy of the fronts and a time stamp; also kept in `progress`.
  Search_progress snapshot();
  // The number of evolve-thread objects: those of the last restart until they are joined.
  int thread_count() const;

  // Seeds take no session lock: they must not overlap configure or destruction.
  // A seed text parsed under the settings with element-wise equations only; false, with
  // nothing changed, when it does not parse or before configure.
  bool queue_seed(const std::string& text, std::uint64_t age);
  void seed_solution(const Solution& solution, std::uint64_t age);
  // Conforms the solution with a generator of its own, offers it to the tracker at the mean
  // generation and queues four copies per island, whether or not the tracker took it.
  void seed_individual(Individual<Solution> individual);

  // A copy of the queue's members in a queue of its own.
  Migration_queue migration_queue_copy() const;

  // ---- Members, in this order ----
  Safe_solution_tracker tracker;
  Migration_queue migration_queue;
  std::shared_ptr<Search_settings> settings;
  std::vector<Coevolution_system> islands;
  std::shared_ptr<Linear_population> linear_population;
  Search_progress progress;
  std::vector<std::shared_ptr<Evolve_thread<Coevolution_system>>> threads;
  std::shared_ptr<std::thread> linear_thread;
  // Recursive: restart, reset and stop_and_join call one another while holding it.
  mutable std::recursive_mutex mutex;
  bool started = false;

 private:
  // The mean of the islands' solution generation counters, truncated; 0 without islands.
  std::int64_t mean_generation() const;
  int worker_count() const;

  Seams seams_;
};

}  // namespace evo
