#pragma once
// The grammars of the most recently used contexts, shared by every thread.

#include "math/expr/context.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace math {

class ExpressionParser;

// Building a grammar reads every variable name and operator identifier, so each context's
// grammar is built once and kept while the context stays among the most recently used.
// One mutex guards the list and the index; it is never held while a grammar is built or a
// text is parsed, so a slow build never blocks other threads' lookups. Two threads missing
// on one context both build; the later insertion replaces the earlier grammar.
class Parser_cache {
 public:
  static constexpr std::int32_t default_capacity = 100;

  explicit Parser_cache(std::int32_t capacity = default_capacity);
  Parser_cache(const Parser_cache&) = delete;
  Parser_cache& operator=(const Parser_cache&) = delete;

  // The process-wide cache. Created on first use (safely from several threads at once) and
  // deliberately never destroyed, so a thread still parsing at exit never meets a destroyed
  // cache.
  static Parser_cache& instance();

  // The grammar for the context, built on a miss. The caller's copy keeps the grammar alive
  // even when the entry is evicted or replaced meanwhile.
  std::shared_ptr<const ExpressionParser> parser_for(const Context& context);

  // For tests and diagnostics: entries held, grammars built since construction, and whether
  // an equal context is held (the entry is not moved).
  std::int32_t size() const;
  std::int64_t builds() const { return builds_.load(std::memory_order_relaxed); }
  bool contains(const Context& context) const;

 private:
  struct Entry;
  using Entries = std::list<Entry>;
  struct Context_hash {
    std::size_t operator()(const Context& context) const;
  };
  using Index = std::unordered_map<Context, Entries::iterator, Context_hash>;
  struct Entry {
    Context context;
    std::shared_ptr<const ExpressionParser> parser;
    // This entry's own key. Eviction erases through it: a context holding NaN never equals
    // itself, so looking its key up again would miss and leave the index entry behind.
    Index::iterator key;
  };

  const std::int32_t capacity_;
  mutable std::mutex mutex_;
  Entries entries_;  // front: most recently used
  Index index_;
  std::atomic<std::int64_t> builds_{0};
};

}  // namespace math
