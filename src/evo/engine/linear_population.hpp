#pragma once
// The linear-model search that runs beside the islands of a local search, one object per start
// of the search. Only its record and lifecycle are here so far: its run ends at once. The
// session and the thread's body hold it through shared pointers.

#include <cstdint>
#include <memory>
#include <mutex>

namespace evo {

class Migration_queue;
class Safe_solution_tracker;
class Search_settings;

class Linear_population {
 public:
  // Runs the share `share_index` of `share_count` (1 when not positive) of the work items.
  Linear_population(std::shared_ptr<Search_settings> settings, std::int32_t share_index, std::int32_t share_count,
                    Safe_solution_tracker* tracker, Migration_queue* migration_queue);
  Linear_population(const Linear_population&) = delete;
  Linear_population& operator=(const Linear_population&) = delete;

  // The thread body; clears `running` when it ends.
  void run();

  Safe_solution_tracker* tracker = nullptr;
  Migration_queue* migration_queue = nullptr;
  std::shared_ptr<Search_settings> settings;
  std::int32_t share_index = 0;
  std::int32_t share_count = 1;
  // Guarded by `mutex`. `running` is true from construction until the body ends.
  bool stop_requested = false;
  bool running = true;
  mutable std::mutex mutex;
};

}  // namespace evo
