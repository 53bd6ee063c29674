#pragma once
// A least-recently-used table: a hash index over a list kept from most to least recently used.
//
// No lock: an instance belongs to one thread (the interface's caches) or to a caller that
// guards it. Each key is stored once, in the hash table; the list holds pointers to those keys,
// which stay put while their entry lives (an unordered_map never moves its nodes).

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace hv {

template <class Key, class Value, class Hash = std::hash<Key>>
class Lru_cache {
 public:
  // At most `capacity` entries; 0 means no limit.
  explicit Lru_cache(std::size_t capacity) : capacity_(capacity) {}
  Lru_cache(const Lru_cache&) = delete;
  Lru_cache& operator=(const Lru_cache&) = delete;

  // The value stored under `key`, which becomes the most recently used; null on a miss. The
  // pointer stays valid until the entry is evicted, replaced or the table cleared.
  Value* find(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    touch(it->second);
    return &it->second.value;
  }

  // Stores `value` under `key` as the most recently used entry. A present key takes the new
  // value and evicts nothing; a new key first drops the least recently used entry when the
  // table is full.
  void insert(Key key, Value value) {
    const auto it = index_.find(key);
    if (it != index_.end()) {
      it->second.value = std::move(value);
      touch(it->second);
      return;
    }
    // The list node is made before anything is evicted, so that a failed allocation leaves
    // the table as it was.
    Order node;
    node.push_back(nullptr);
    if (capacity_ != 0 && index_.size() >= capacity_) evict_oldest();
    const auto inserted = index_.emplace(std::move(key), Slot{std::move(value), {}});
    order_.splice(order_.begin(), node);
    order_.front() = &inserted.first->first;
    inserted.first->second.position = order_.begin();
  }

  void clear() {
    order_.clear();
    index_.clear();
  }

  std::size_t size() const { return index_.size(); }
  std::size_t capacity() const { return capacity_; }
  // Whether `key` is held, without making it the most recently used.
  bool contains(const Key& key) const { return index_.find(key) != index_.end(); }
  // The least recently used key; the table must not be empty.
  const Key& oldest() const { return *order_.back(); }

 private:
  using Order = std::list<const Key*>;
  struct Slot {
    Value value;
    typename Order::iterator position;
  };

  void touch(Slot& slot) {
    if (slot.position != order_.begin()) order_.splice(order_.begin(), order_, slot.position);
  }

  void evict_oldest() {
    // Erased through an iterator: the key viewed is the erased node's own.
    const auto it = index_.find(*order_.back());
    order_.pop_back();
    index_.erase(it);
  }

  std::size_t capacity_;
  Order order_;  // front: most recently used
  std::unordered_map<Key, Slot, Hash> index_;
};

}  // namespace hv
