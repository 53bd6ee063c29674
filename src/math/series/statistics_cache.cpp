/*
 * Keeps doubles under text keys in bounded least-recently-used caches and hands out four
 * process-wide sets of them. A linked list holds the entries in order of use, and a hash index
 * leads from a view of each key's text to its list node, so lookup, promotion and eviction need no
 * scan. List, index and size counter change together under the cache's mutex. Because callers
 * compute between a failed find and the insert, two threads may compute the same key, and the
 * later insert then replaces the value.
 */
#include "math/series/statistics_cache.hpp"

#include <algorithm>

namespace math {

// The clamp comes before the reserve, where a negative capacity cast to size_t would ask for an
// enormous table.
Statistics_cache::Statistics_cache(std::int32_t capacity) : capacity_(std::max(capacity, 0)) {
  // Room for the starting capacity, so that filling the cache never rehashes.
  index_.reserve(static_cast<std::size_t>(capacity_));
}

bool Statistics_cache::find(const std::string& key, double& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(std::string_view(key));
  if (it == index_.end()) {
    ++misses_;
    return false;
  }
  // Splicing moves the node itself: the iterator and the viewed key stay valid.
  if (it->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, it->second);
  ++hits_;
  value = it->second->value;
  return true;
}

void Statistics_cache::insert(std::string key, const double& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = index_.find(std::string_view(key));
  if (it != index_.end()) {
    it->second->value = value;
    if (it->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, it->second);
    return;
  }
  // Allocate first, so that a failed allocation leaves the cache as it was.
  Entry_list node;
  node.push_back(Entry{std::move(key), value});
  // Makes room for one more: a full cache of 3 drops to 2 here and is back at 3 after the insert.
  if (capacity_ != 0 && size_ >= capacity_) evict_down_to(capacity_ - 1);
  // Relinks the node without copying it, so the key text already has its final address when the
  // index takes a view of it.
  entries_.splice(entries_.begin(), node);
  try {
    index_.emplace(std::string_view(entries_.front().key), entries_.begin());
  } catch (...) {
    entries_.pop_front();
    throw;
  }
  ++size_;
}

std::int32_t Statistics_cache::capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

void Statistics_cache::set_capacity(std::int32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  n = std::max(n, 0);
  // Zero is excluded because evicting down to it would empty the cache, while here it means no
  // bound.
  if (n != 0 && n < size_) evict_down_to(n);
  capacity_ = n;
}

void Statistics_cache::raise_capacity(std::int32_t needed, std::int32_t raised) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unlimited cache must stay so; without the first test it would gain a bound.
  if (capacity_ == 0 || capacity_ >= needed) return;
  raised = std::max(raised, 0);
  if (raised != 0 && raised < size_) evict_down_to(raised);
  capacity_ = raised;
}

std::int32_t Statistics_cache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

std::int64_t Statistics_cache::hits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hits_;
}

std::int64_t Statistics_cache::misses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return misses_;
}

void Statistics_cache::evict_down_to(std::int32_t n) {
  while (size_ > n && !entries_.empty()) {
    // The index entry goes first, because its key views text owned by the list node that the next
    // line destroys.
    index_.erase(std::string_view(entries_.back().key));
    entries_.pop_back();
    --size_;
  }
}

// The language runs this initialisation once even when threads race to the first call, and a
// static reference registers no destructor.
Statistics_cache_set& search_statistics_caches() {
  static Statistics_cache_set& set = *new Statistics_cache_set();
  return set;
}

Statistics_cache_set& display_statistics_caches() {
  static Statistics_cache_set& set = *new Statistics_cache_set();
  return set;
}

Statistics_cache_set& folding_statistics_caches() {
  static Statistics_cache_set& set = *new Statistics_cache_set();
  return set;
}

Statistics_cache_set& settings_statistics_caches() {
  static Statistics_cache_set& set = *new Statistics_cache_set();
  return set;
}

}  // namespace math
