#include "evo/solution/solution_cache.hpp"

#include <algorithm>
#include <utility>

namespace evo {

namespace {

std::size_t initial_buckets(std::int32_t capacity) {
  std::size_t n = 4;
  while (n < static_cast<std::size_t>(std::max(capacity, 0))) n *= 2;
  return n;
}

}  // namespace

bool same_solution(const Solution& a, const Solution& b) {
  if (a.equations.size() != b.equations.size()) return false;
  for (std::size_t i = 0; i < a.equations.size(); ++i)
    if (!math::Bytecode::same_program(a.equations[i], b.equations[i])) return false;
  return true;
}

bool Solution_cache::Key_equal::operator()(const Key& a, const Key& b) const {
  return a.hash == b.hash && same_solution(*a.solution, *b.solution);
}

Solution_cache::Solution_cache(std::int32_t capacity)
    : index_(initial_buckets(capacity)), capacity_(capacity) {
  index_.max_load_factor(1.0f);
}

Solution_cache::List::iterator Solution_cache::look_up(const Solution& s) {
  if (index_.empty()) {
    ++misses_;
    return entries_.end();
  }
  const auto at = index_.find(Key{s.hash_value(), &s});
  if (at == index_.end()) {
    ++misses_;
    return entries_.end();
  }
  ++hits_;
  // splice keeps the node, so the index's iterator and key pointer stay valid.
  if (at->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, at->second);
  return at->second;
}

bool Solution_cache::contains(const Solution& s) {
  boost::lock_guard<boost::mutex> hold(mutex_);
  return look_up(s) != entries_.end();
}

bool Solution_cache::find(const Solution& s, bool& flag) {
  const auto entry = look_up(s);
  if (entry == entries_.end()) return false;
  flag = entry->flag;
  return true;
}

void Solution_cache::insert(Solution s, bool flag) {
  for (const math::Bytecode& program : s.equations) program.update_live();
  const Key key{s.hash_value(), &s};
  if (const auto at = index_.find(key); at != index_.end()) {
    // Replace: the old entry leaves, a new one takes the front under the same key slot.
    const List::iterator old = at->second;
    index_.erase(at);
    entries_.erase(old);
    entries_.push_front(Entry{std::move(s), flag});
    index_.emplace(Key{key.hash, &entries_.front().solution}, entries_.begin());
    return;
  }
  if (capacity_ != 0 && count_ >= capacity_ && !entries_.empty()) {
    const Solution& last = entries_.back().solution;
    index_.erase(Key{last.hash_value(), &last});
    entries_.pop_back();
    --count_;
  }
  entries_.push_front(Entry{std::move(s), flag});
  try {
    index_.emplace(Key{key.hash, &entries_.front().solution}, entries_.begin());
  } catch (...) {
    entries_.pop_front();  // keep every entry indexed exactly once
    throw;
  }
  ++count_;
}

void Solution_cache::clear() {
  index_.clear();
  entries_.clear();
  count_ = 0;
}

void Solution_cache::swap(Solution_cache& other) noexcept {
  entries_.swap(other.entries_);
  index_.swap(other.index_);
  std::swap(count_, other.count_);
  std::swap(capacity_, other.capacity_);
  std::swap(hits_, other.hits_);
  std::swap(misses_, other.misses_);
}

}  // namespace evo
