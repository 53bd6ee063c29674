#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement pair below is malloc and free on both sides; GCC's check cannot see that
// through the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// One counter per thread (threads beyond the slots share them), each on its own lines: one
// shared counter would be a line that every allocating thread writes, and the multi-threaded
// benchmarks would measure that line.
constexpr unsigned slot_count = 64;
struct alignas(128) Slot {
  std::atomic<std::uint64_t> allocations{0};
};
Slot slots[slot_count];
std::atomic<unsigned> next_slot{0};
thread_local unsigned thread_slot = 0;  // 1-based; 0: none yet

Slot& my_slot() {
  if (thread_slot == 0) thread_slot = next_slot.fetch_add(1, std::memory_order_relaxed) % slot_count + 1;
  return slots[thread_slot - 1];
}

}  // namespace

void* operator new(std::size_t size) {
  my_slot().allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace plx_bench {

std::uint64_t allocation_count() {
  std::uint64_t total = 0;
  for (const Slot& slot : slots) total += slot.allocations.load(std::memory_order_relaxed);
  return total;
}

}  // namespace plx_bench
