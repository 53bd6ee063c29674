/*
 * Runs a group of search threads over shared state and lets a client start, pause, resume, poll
 * and seed them. Configuring builds the settings and the islands, and a restart puts each island
 * on a thread of its own, with the linear population beside them when this process has a share.
 * Stopping has two stages: flags ask the loops to end, then a join waits for them. Pausing leaves
 * the islands' members in place, so a later restart goes on from them unless a reset emptied them
 * first. Seeds reach the running islands through the migration queue, not by touching their
 * populations.
 */
#include "evo/engine/search_session.hpp"

#include "evo/settings/final_settings.hpp"
#include "evo/settings/settings.hpp"
#include "utility/random.hpp"
#include "utility/system_info.hpp"
#include "utility/usable_processors.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace evo {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

Search_session::Seams Search_session::default_seams() {
  Seams seams;
  seams.hardware_threads = [] { return static_cast<unsigned>(hv::usable_processors()); };
  seams.start_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };
  return seams;
}

Search_session::Search_session() : Search_session(default_seams()) {}

// Each empty seam is filled in separately, so a caller may replace just one and keep the default
// for the other.
Search_session::Search_session(Seams seams) : progress(0, 0, 0), seams_(std::move(seams)) {
  const Seams defaults = default_seams();
  if (!seams_.hardware_threads) seams_.hardware_threads = defaults.hardware_threads;
  if (!seams_.start_thread) seams_.start_thread = defaults.start_thread;
}

Search_session::~Search_session() {
  try {
    request_stop();
    stop_and_join();
  } catch (const std::exception& e) {
    // A destructor must not throw; a failed join leaves nothing better to do than say so.
    std::fprintf(stderr, "Stopping a search failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Stopping a search failed\n");
  }
}

int Search_session::worker_count() const { return hv::worker_thread_count(seams_.hardware_threads()); }

void Search_session::configure(const std::shared_ptr<const Original_settings>& original_settings, int island_count) {
  if (!original_settings) throw std::invalid_argument("Search_session::configure: no settings");
  // Built before the lock, so that a failure leaves every member as it was.
  std::shared_ptr<Search_settings> built =
      make_search_settings(*original_settings);

  Lock hold(mutex);
  settings = std::move(built);
  // A negative count (an option typed by the user) means the same as 0: the worker rule.
  if (island_count <= 0) island_count = worker_count();
  islands.clear();
  // The prototype gets the addresses of this session's own tracker and queue, so its copies are
  // tied to this object and the session must stay where it is.
  const Coevolution_system prototype = island_template(&tracker, &migration_queue);
  islands.assign(static_cast<std::size_t>(island_count), prototype);
  // The copies are identical up to here. Selection goes by the island number mod 3, so of five
  // islands 0 and 3 share a scheme, as do 1 and 4, and island 2 has the third.
  for (std::size_t i = 0; i < islands.size(); ++i) islands[i].island = static_cast<std::uint32_t>(i);
}

void Search_session::restart(bool reset_first, int share_index, int share_count) {
  Lock hold(mutex);
  stop_and_join();
  if (reset_first) reset();
  // Set only after the join above, which clears it. It stays set when a start below throws, so
  // is_running answers true until a stop is requested.
  started = true;

  const std::size_t n = islands.size();
  threads.clear();
  for (std::size_t i = 0; i < n; ++i)
    threads.push_back(std::make_shared<Evolve_thread<Coevolution_system>>(static_cast<std::int32_t>(i)));

  // The threads get plain pointers to the settings and to elements of `islands`, so neither may be
  // replaced or resized until they are joined.
  const Search_settings* shared_settings = settings.get();
  for (std::size_t i = 0; i < n; ++i) {
    Evolve_thread<Coevolution_system>* t = threads[i].get();
    Coevolution_system* island = &islands[i];
    std::lock_guard<std::mutex> thread_hold(t->mutex);
    t->stop = false;
    // Set before the thread exists. Otherwise a stop requested at once could make is_running
    // answer false while the new thread had yet to enter its loop.
    t->running = true;
    try {
      // The handle is allocated first: a started thread whose handle could not be stored
      // would end the program when its temporary is destroyed.
      auto handle = std::make_shared<std::thread>();
      *handle = seams_.start_thread([t, island, shared_settings] { t->run(*island, *shared_settings); });
      t->thread = std::move(handle);
    } catch (...) {
      // Nothing will ever run this object's loop, so nothing else would clear the flag.
      t->running = false;
      throw;
    }
  }

  // Without settings (before configure) there is nothing a linear population could fit.
  if (share_index < share_count && settings) {
    // A resume also builds a new linear population, whereas the islands keep theirs. The thread's
    // closure shares ownership of it, unlike the evolve threads with their plain pointers.
    auto population =
        std::make_shared<Linear_population>(settings, share_index, share_count, &tracker, &migration_queue);
    linear_population = population;
    try {
      auto handle = std::make_shared<std::thread>();
      *handle = seams_.start_thread([population] { population->run(); });
      linear_thread = std::move(handle);
    } catch (...) {
      std::lock_guard<std::mutex> population_hold(population->mutex);
      population->running = false;
      throw;
    }
  }
}

void Search_session::request_stop() {
  Lock hold(mutex);
  if (linear_population) {
    std::lock_guard<std::mutex> population_hold(linear_population->mutex);
    linear_population->stop_requested = true;
  }
  for (const auto& t : threads) {
    std::lock_guard<std::mutex> thread_hold(t->mutex);
    t->stop = true;
  }
  // From here is_running depends on the threads' own `running` flags, so it turns false only once
  // the last loop has ended.
  started = false;
}

bool Search_session::is_running() const {
  Lock hold(mutex);
  if (started) return true;
  if (linear_population) {
    std::lock_guard<std::mutex> population_hold(linear_population->mutex);
    if (linear_population->running) return true;
  }
  for (const auto& t : threads) {
    std::lock_guard<std::mutex> thread_hold(t->mutex);
    if (t->running) return true;
  }
  return false;
}

void Search_session::stop_and_join() {
  Lock hold(mutex);
  request_stop();
  if (linear_thread) {
    if (linear_thread->joinable()) linear_thread->join();
    linear_thread.reset();
  }
  for (const auto& t : threads) {
    {
      std::lock_guard<std::mutex> thread_hold(t->mutex);
      t->stop = true;
    }
    // The handle is null when the thread's start failed or was never reached because an earlier
    // one threw.
    if (t->thread) {
      if (t->thread->joinable()) t->thread->join();
      t->thread.reset();
    }
  }
  threads.clear();
  started = false;
}

void Search_session::reset() {
  Lock hold(mutex);
  // The join comes first because the island threads use the populations cleared below without
  // taking the session's mutex.
  stop_and_join();
  if (settings) settings->evaluations.store(0, std::memory_order_relaxed);
  linear_population.reset();
  for (Coevolution_system& island : islands) {
    island.solutions.members.clear();
    island.solutions.store_generation(0);
    island.predictors.members.clear();
    island.predictors.generation = 0;
    island.trainers.members.clear();
  }
  tracker.clear();
  migration_queue.clear();
  progress = Search_progress(0, 0, 0);
}

// Takes no lock itself; the counters are read atomically because island threads may be advancing
// them. Generations 10, 11, 12 and 12 sum to 45 and give 11.
std::int64_t Search_session::mean_generation() const {
  if (islands.empty()) return 0;
  std::int64_t sum = 0;
  for (const Coevolution_system& island : islands) sum += island.solutions.load_generation();
  return sum / static_cast<std::int64_t>(islands.size());
}

Search_progress Search_session::snapshot() {
  Lock hold(mutex);
  progress.generations = mean_generation();
  // Before configure there are no settings and nothing has been evaluated.
  progress.evaluations = settings ? settings->evaluations.load(std::memory_order_relaxed) : 0;
  // With 8 workers, 12 islands report 8 and 3 islands report 3; the linear thread is not counted.
  progress.cpu_cores = is_running() ? std::min(worker_count(), static_cast<int>(threads.size())) : 0;
  progress.tracker = tracker;  // a copy under the tracker's shared lock, with an empty small cache
  progress.stamp_now();
  return progress;
}

int Search_session::thread_count() const {
  Lock hold(mutex);
  return static_cast<int>(threads.size());
}

// True means that the text parsed and was passed on, not that the tracker kept the solution.
bool Search_session::queue_seed(const std::string& text, std::uint64_t age) {
  if (!settings || islands.empty()) return false;
  Solution solution;
  if (!solution.parse_for_settings(text, *settings, true)) return false;
  seed_solution(solution, age);
  return true;
}

void Search_session::seed_solution(const Solution& solution, std::uint64_t age) {
  Individual<Solution> individual;
  individual.encoding = solution;
  // Lower fitness is better, so infinity stands for not yet evaluated. The island that takes a
  // copy from the queue evaluates it in refill, before breeding.
  individual.fitness = std::numeric_limits<double>::infinity();
  individual.age = static_cast<std::int64_t>(age);
  seed_individual(std::move(individual));
}

void Search_session::seed_individual(Individual<Solution> individual) {
  if (!settings || islands.empty()) return;
  // A generator of its own, so that a seed never shifts any island's draws.
  hv::Random_state rng(1);
  individual.encoding.conform(rng, *settings);

  // The tracker gets its own copy, so nothing it does to its argument can reach the copies queued
  // below.
  Individual<Solution> offered = individual;
  tracker.offer(offered, *settings, mean_generation());

  // Six islands make 24 copies. The queue is common to them all and a refill takes at most one
  // immigrant, so no island is assured of exactly four.
  for (std::size_t i = 0; i < islands.size(); ++i) {
    for (int k = 0; k < 4; ++k) {
      Individual<Solution> copy = individual;
      migration_queue.push(std::move(copy));
    }
  }
}

Migration_queue Search_session::migration_queue_copy() const { return Migration_queue(migration_queue); }

}  // namespace evo
