#pragma once
// The result caches of the whole-column statistics. A search meets the same sub-expression in
// many candidate formulas and a row evaluator meets a statistic at every row, so every result
// is computed once and kept under a key text that names all it depends on (key_text.hpp).
//
// One cache is a least-recently-used map from key text (a byte string; NUL bytes allowed) to a
// double. Each cache has its own mutex, held only inside its operations: a statistic is
// computed outside any lock (find, compute, insert), and no code path holds two cache mutexes.

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace math {

class Statistics_cache {
 public:
  // An empty cache keeping at most `capacity` entries; 0 means no limit. A negative capacity
  // counts as 0.
  explicit Statistics_cache(std::int32_t capacity);
  Statistics_cache(const Statistics_cache&) = delete;
  Statistics_cache& operator=(const Statistics_cache&) = delete;

  // On a hit: moves the entry to the front, counts a hit, sets `value` and answers true. On a
  // miss: counts a miss, leaves `value` untouched and answers false.
  bool find(const std::string& key, double& value);
  // Stores or replaces. A present key gets the new value and moves to the front, evicting
  // nothing even when the cache is full; a new key evicts the least recently used entry first
  // when the cache is full.
  void insert(std::string key, const double& value);
  std::int32_t capacity() const;
  // Evicts least recently used entries down to n (n = 0 evicts nothing), then sets the bound.
  void set_capacity(std::int32_t n);
  // When the cache is bounded and its capacity is below `needed`, sets it to `raised`, in one
  // locked step, so that a racing caller can never lower a bound another one just raised.
  // Never evicts when `raised` is at least `needed`.
  void raise_capacity(std::int32_t needed, std::int32_t raised);

  std::int32_t size() const;
  // Lookups that found / did not find their key. 64-bit: a long search makes billions.
  std::int64_t hits() const;
  std::int64_t misses() const;

 private:
  struct Entry {
    std::string key;
    double value;
  };
  using Entry_list = std::list<Entry>;

  // Called with the mutex held.
  void evict_down_to(std::int32_t n);

  mutable std::mutex mutex_;
  // Most recently used first.
  Entry_list entries_;
  // Exactly the keys of entries_; a key views the text inside its list node, which never
  // moves while the entry lives.
  std::unordered_map<std::string_view, Entry_list::iterator> index_;
  std::int32_t size_ = 0;
  std::int32_t capacity_ = 0;
  std::int64_t hits_ = 0;
  std::int64_t misses_ = 0;
};

// The eight caches of one evaluation side, one per statistic, each bounded to 1000 entries
// (only the density operators raise their bound, to hold a whole column of densities).
struct Statistics_cache_set {
  static constexpr std::int32_t starting_capacity = 1000;

  Statistics_cache mean{starting_capacity};
  Statistics_cache std_dev{starting_capacity};
  Statistics_cache median{starting_capacity};
  Statistics_cache iqr{starting_capacity};
  Statistics_cache iqm{starting_capacity};
  Statistics_cache sum{starting_capacity};
  Statistics_cache occurrences{starting_capacity};
  Statistics_cache density{starting_capacity};
};

// The four independent sets: a result stored through one is never found through another.
// Each is created on first use and deliberately never destroyed, because evolve threads and
// pool tasks may still evaluate while the process exits.

// The search's evaluators, double and float.
Statistics_cache_set& search_statistics_caches();
// Plots, reports, data views and the display column walker; also ops 61 to 68 of constant
// folding and of the settings' expression evaluation.
Statistics_cache_set& display_statistics_caches();
// Only its density cache is used: the density of constant folding.
Statistics_cache_set& folding_statistics_caches();
// Only its density cache is used: the density of the settings' expression evaluation.
Statistics_cache_set& settings_statistics_caches();

}  // namespace math
