#pragma once
// The queue through which a search's islands, its seeds and its linear population hand
// individuals to the islands: first in, first out, unbounded, under a mutex of its own.
//
// Consumers never wait: each island takes at most one immigrant per generation when one is
// there, and emigrates only while the queue is short, which is what keeps it small. The
// condition is notified after every push for a consumer that might wait on it.

#include "evo/solution/individual.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace evo {

class Migration_queue {
 public:
  Migration_queue() = default;
  // A queue with a mutex and condition of its own holding copies of the source's members,
  // taken under the source's mutex.
  Migration_queue(const Migration_queue& source);
  Migration_queue& operator=(const Migration_queue&) = delete;

  // Appends x at the back and leaves it as a new individual (no equations, +inf, age 0);
  // notifies one waiter once the mutex is released.
  void push(Individual<Solution>&& x);
  // The front individual, removed; nothing when the queue is empty.
  std::optional<Individual<Solution>> pop();
  std::size_t size() const;
  void clear();

 private:
  std::deque<Individual<Solution>> members;
  mutable std::mutex mutex;
  std::condition_variable condition;
};

}  // namespace evo
