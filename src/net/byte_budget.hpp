#pragma once
// A shared allowance of bytes that many connections draw on: a server charges what it buffers
// and inflates for its clients, so that all of them together stay under one bound whatever
// lengths they announce.

#include <atomic>
#include <cstdint>
#include <memory>

namespace net {

class Byte_budget {
 public:
  explicit Byte_budget(std::uint64_t limit) : limit_(limit) {}

  // Takes `bytes` when the total stays within the limit; false, taking nothing, otherwise.
  bool take(std::uint64_t bytes) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void give(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

  std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
  std::uint64_t limit() const { return limit_; }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

// The part of a budget that one buffer holds; given back when the hold goes. Without a budget
// every size is allowed.
class Budget_hold {
 public:
  Budget_hold() = default;
  explicit Budget_hold(std::shared_ptr<Byte_budget> budget) : budget_(std::move(budget)) {}
  ~Budget_hold() { release(); }
  Budget_hold(Budget_hold&& other) noexcept : budget_(std::move(other.budget_)), held_(other.held_) { other.held_ = 0; }
  Budget_hold& operator=(Budget_hold&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = std::move(other.budget_);
      held_ = other.held_;
      other.held_ = 0;
    }
    return *this;
  }
  Budget_hold(const Budget_hold&) = delete;
  Budget_hold& operator=(const Budget_hold&) = delete;

  // Holds `bytes` in all (never less than now); false, holding what it held, when the budget
  // cannot give the difference.
  bool grow_to(std::uint64_t bytes) {
    if (bytes <= held_) return true;
    if (budget_ && !budget_->take(bytes - held_)) return false;
    held_ = bytes;
    return true;
  }
  void release() {
    if (budget_ && held_ > 0) budget_->give(held_);
    held_ = 0;
  }
  std::uint64_t held() const { return held_; }
  const std::shared_ptr<Byte_budget>& budget() const { return budget_; }

 private:
  std::shared_ptr<Byte_budget> budget_;
  std::uint64_t held_ = 0;
};

}  // namespace net
