#include "evo/engine/linear_population.hpp"

#include "utility/system_info.hpp"

#include <utility>

namespace evo {

Linear_population::Linear_population(std::shared_ptr<Search_settings> settings_, std::int32_t share_index_,
                                     std::int32_t share_count_, Safe_solution_tracker* tracker_,
                                     Migration_queue* migration_queue_)
    : tracker(tracker_),
      migration_queue(migration_queue_),
      settings(std::move(settings_)),
      share_index(share_index_),
      share_count(share_count_ > 0 ? share_count_ : 1) {}

void Linear_population::run() {
  hv::lower_thread_priority();
  std::lock_guard<std::mutex> hold(mutex);
  running = false;
}

}  // namespace evo
