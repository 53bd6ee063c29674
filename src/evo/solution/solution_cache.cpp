/*
 * Keeps a bounded list of solutions in order of last use, with a hash index from each solution to
 * its list node. A lookup probes the index by hash and moves a found node to the front; an insert
 * splices in a node prepared beforehand and hands any displaced node back to the caller. Index
 * keys point at the solutions inside the nodes, so nodes are moved between lists and never copied,
 * and index and list must change together.
 */
#include "evo/solution/solution_cache.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace evo {

namespace {

// Rounds up to a power of two, so 10000 gives 16384 buckets and 0 or less gives 4. With a load
// factor of 1 a limited cache then fits without growing its index.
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

Solution_cache::Pending::Pending(Solution s, bool flag) {
  for (const math::Bytecode& program : s.equations) program.update_live();
  hash_ = s.hash_value();
  node_.push_back(Entry{std::move(s), flag, hash_});
}

Solution_cache::List::iterator Solution_cache::look_up(const Solution& s, std::uint64_t hash) {
  if (index_.empty()) {
    ++misses_;
    return entries_.end();
  }
  const auto at = index_.find(Key{hash, &s});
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
  const std::uint64_t hash = s.hash_value();
  boost::lock_guard<boost::mutex> hold(mutex_);
  // The result is settled before the lock goes, as the iterator means nothing once another thread
  // can evict the entry.
  return look_up(s, hash) != entries_.end();
}

bool Solution_cache::find(const Solution& s, bool& flag) { return find(s, s.hash_value(), flag); }

bool Solution_cache::find(const Solution& s, std::uint64_t hash, bool& flag) {
  const auto entry = look_up(s, hash);
  if (entry == entries_.end()) return false;
  flag = entry->flag;
  return true;
}

void Solution_cache::insert(Solution s, bool flag) {
  Pending p(std::move(s), flag);
  insert(p);
}

// Afterwards p must not be read or inserted again: its hash is still the new solution's, while its
// node is the displaced one or gone.
void Solution_cache::insert(Pending& p) {
  const Key key{p.hash_, &p.solution()};
  if (const auto at = index_.find(key); at != index_.end()) {
    // Replace: the new entry takes the front and the old one leaves into p, under the same
    // index node, whose key now points at the new copy.
    const List::iterator old = at->second;
    entries_.splice(entries_.begin(), p.node_);
    p.node_.splice(p.node_.begin(), entries_, old);
    auto node = index_.extract(at);
    node.key().solution = &entries_.front().solution;
    node.mapped() = entries_.begin();
    index_.insert(std::move(node));
    return;
  }
  if (capacity_ != 0 && count_ >= capacity_ && !entries_.empty()) {
    // The evicted entry's index node is reused, so a full cache allocates nothing here.
    const List::iterator last = std::prev(entries_.end());
    auto node = index_.extract(Key{last->hash, &last->solution});
    entries_.splice(entries_.begin(), p.node_);
    p.node_.splice(p.node_.begin(), entries_, last);
    node.key() = Key{key.hash, &entries_.front().solution};
    node.mapped() = entries_.begin();
    index_.insert(std::move(node));
    return;
  }
  entries_.splice(entries_.begin(), p.node_);
  try {
    index_.emplace(Key{key.hash, &entries_.front().solution}, entries_.begin());
  } catch (...) {
    p.node_.splice(p.node_.begin(), entries_, entries_.begin());  // keep every entry indexed exactly once
    throw;
  }
  ++count_;
}

void Solution_cache::clear() {
  // The index goes first because its keys point into the entries.
  index_.clear();
  entries_.clear();
  count_ = 0;
}

// List iterators survive the swap, so each index still fits the entries that travel with it.
void Solution_cache::swap(Solution_cache& other) noexcept {
  entries_.swap(other.entries_);
  index_.swap(other.index_);
  std::swap(count_, other.count_);
  std::swap(capacity_, other.capacity_);
  std::swap(hits_, other.hits_);
  std::swap(misses_, other.misses_);
}

}  // namespace evo
