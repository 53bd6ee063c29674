/*
 * Passes individuals between threads through a deque whose mutex is held for each access. A size
 * is stale once returned, so a consumer must test the result of pop instead of relying on size.
 */
#include "evo/engine/migration_queue.hpp"

#include <limits>
#include <utility>

namespace evo {

Migration_queue::Migration_queue(const Migration_queue& source) {
  std::lock_guard<std::mutex> hold(source.mutex);
  // Assigned in the body because an initializer would read the source before its mutex is held.
  members = source.members;
}

void Migration_queue::push(Individual<Solution>&& x) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    members.push_back(std::move(x));
  }
  // A moved-from vector is only "valid but unspecified"; consumers rely on an empty one.
  x.encoding.equations.clear();
  x.fitness = std::numeric_limits<double>::infinity();
  x.age = 0;
  condition.notify_one();
}

std::optional<Individual<Solution>> Migration_queue::pop() {
  std::lock_guard<std::mutex> hold(mutex);
  if (members.empty()) return std::nullopt;
  std::optional<Individual<Solution>> front(std::move(members.front()));
  members.pop_front();
  return front;
}

std::size_t Migration_queue::size() const {
  std::lock_guard<std::mutex> hold(mutex);
  return members.size();
}

void Migration_queue::clear() {
  std::lock_guard<std::mutex> hold(mutex);
  members.clear();
}

}  // namespace evo
