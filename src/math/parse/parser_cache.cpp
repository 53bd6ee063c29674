#include "math/parse/parser_cache.hpp"

#include "math/parse/expression_parser.hpp"

#include <algorithm>
#include <utility>

namespace math {

std::size_t Parser_cache::Context_hash::operator()(const Context& context) const {
  // A final mix so that contexts differing in a few names spread over the buckets.
  std::uint64_t h = context.hash_value();
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return static_cast<std::size_t>(h);
}

Parser_cache::Parser_cache(std::int32_t capacity) : capacity_(std::max<std::int32_t>(capacity, 1)) {
  // Never rehashed: the index holds at most capacity_ entries, and with this many buckets
  // an insertion keeps every stored iterator valid.
  index_.reserve(static_cast<std::size_t>(capacity_));
}

Parser_cache& Parser_cache::instance() {
  static Parser_cache* const cache = new Parser_cache();
  return *cache;
}

std::int32_t Parser_cache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::int32_t>(entries_.size());
}

bool Parser_cache::contains(const Context& context) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index_.find(context) != index_.end();
}

std::shared_ptr<const ExpressionParser> Parser_cache::parser_for(const Context& context) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = index_.find(context);
    if (found != index_.end()) {
      entries_.splice(entries_.begin(), entries_, found->second);
      return found->second->parser;
    }
  }

  std::shared_ptr<const ExpressionParser> built = std::make_shared<const ExpressionParser>(context);
  builds_.fetch_add(1, std::memory_order_relaxed);
  Context key = context;
  Context stored = context;

  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = index_.find(key);
  if (found != index_.end()) {
    // Another thread inserted this context while we were building.
    found->second->parser = built;
    entries_.splice(entries_.begin(), entries_, found->second);
    return built;
  }
  if (static_cast<std::int64_t>(entries_.size()) >= capacity_) {
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  entries_.push_front(Entry{std::move(stored), built, index_.end()});
  try {
    entries_.front().key = index_.emplace(std::move(key), entries_.begin()).first;
  } catch (...) {
    entries_.pop_front();
    throw;
  }
  return built;
}

}  // namespace math
