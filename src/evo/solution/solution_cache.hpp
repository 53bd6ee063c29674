#pragma once
// The solutions most recently offered to a solution tracker, so that a formula offered again
// while it is remembered is turned away before any error is computed.
//
// A least-recently-used list with a hash index of bounded size. Two solutions are the same
// when they hold equally many equations and each pair has the same program
// (math::Bytecode::same_program); fitness and age never matter, the cache holds solutions.
//
// One mutex guards everything: contains() takes it itself, insert(), find(), clear() and
// swap() require the caller to hold mutex(). The tracker takes it after its own lock, never
// the other way round. Every search thread offers through this one mutex, so the work that
// needs no lock (hashing, copying, allocating, freeing) is kept outside it: a Pending entry is
// made before the hold, and what an insert evicts is freed when the Pending goes, after it.

#include "evo/solution/solution.hpp"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/unordered_map.hpp>

#include <cstdint>
#include <list>

namespace evo {

class Solution_cache {
 public:
  // capacity 0: no limit.
  explicit Solution_cache(std::int32_t capacity);
  Solution_cache(const Solution_cache&) = delete;
  Solution_cache& operator=(const Solution_cache&) = delete;

  boost::mutex& mutex() const { return mutex_; }

 private:
  struct Entry {
    Solution solution;
    bool flag = false;
    std::uint64_t hash = 0;
  };
  using List = std::list<Entry>;

 public:
  // A solution ready to enter: its hash, fresh live flags and its list node, all made without
  // the mutex. After insert() it holds the evicted or replaced entry, if any.
  class Pending {
   public:
    Pending(Solution s, bool flag);
    const Solution& solution() const { return node_.front().solution; }
    std::uint64_t hash() const { return hash_; }

   private:
    friend class Solution_cache;
    List node_;
    std::uint64_t hash_ = 0;
  };

  // Takes the mutex. A hit counts, makes the entry the most recently used and gives true; a
  // miss counts and gives false.
  bool contains(const Solution& s);
  // The caller holds mutex(). The same lookup as contains(); a hit also gives the entry's flag.
  bool find(const Solution& s, bool& flag);
  // The caller holds mutex(). find() for a solution whose hash_value() is given.
  bool find(const Solution& s, std::uint64_t hash, bool& flag);
  // The caller holds mutex(). A cached solution is replaced (count unchanged) and becomes the
  // most recently used; otherwise the least recently used is evicted when the cache is full.
  // The stored copy gets fresh live flags, so no later const query writes to it.
  void insert(Solution s, bool flag);
  // The caller holds mutex() and keeps p alive until after releasing it. The same insert.
  void insert(Pending& p);
  // The caller holds mutex(). Empties the entries; counters and capacity stay.
  void clear();
  // The caller holds both mutexes. Exchanges everything but the mutexes.
  void swap(Solution_cache& other) noexcept;

  // The caller holds mutex() (or no other thread uses the cache).
  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }
  std::int64_t hits() const { return hits_; }
  std::int64_t misses() const { return misses_; }

 private:
  // The hash travels with the key, so growing the index never rehashes a solution.
  struct Key {
    std::uint64_t hash;
    const Solution* solution;
  };
  struct Key_hash {
    std::size_t operator()(const Key& k) const noexcept { return static_cast<std::size_t>(k.hash); }
  };
  struct Key_equal {
    bool operator()(const Key& a, const Key& b) const;
  };
  using Index = boost::unordered_map<Key, List::iterator, Key_hash, Key_equal>;

  // The entry of s moved to the front, or the end of the list; counts the lookup.
  List::iterator look_up(const Solution& s, std::uint64_t hash);

  List entries_;
  Index index_;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  // 64-bit: a long search makes more lookups than a 32-bit counter holds.
  std::int64_t hits_ = 0;
  std::int64_t misses_ = 0;
  mutable boost::mutex mutex_;
};

// Same count of equations and the same program at each position.
bool same_solution(const Solution& a, const Solution& b);

}  // namespace evo
