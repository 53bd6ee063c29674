#include "utility/sharded_shared_mutex.hpp"

#include <boost/thread/lock_types.hpp>

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace hv {

namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

Sharded_shared_mutex::Sharded_shared_mutex() : state_(std::make_unique<State>()) {}

Sharded_shared_mutex::~Sharded_shared_mutex() = default;

std::uint32_t Sharded_shared_mutex::next_thread_slot() {
  static std::atomic<std::uint32_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed) % slot_count + 1;
}

bool Sharded_shared_mutex::readers_present() const {
  for (const Slot& slot : state_->reader_slots)
    if (slot.readers.load(std::memory_order_seq_cst) != 0) return true;
  return false;
}

void Sharded_shared_mutex::exclude_readers() {
  state_->writer.store(true, std::memory_order_seq_cst);
  // Readers hold for a front copy or a check at a time; an archive save can take longer.
  for (int round = 0; readers_present(); ++round) {
    if (round < 64) pause();
    else std::this_thread::yield();
  }
}

void Sharded_shared_mutex::lock() {
  inner_.lock();
  exclude_readers();
}

bool Sharded_shared_mutex::try_lock() {
  if (!inner_.try_lock()) return false;
  state_->writer.store(true, std::memory_order_seq_cst);
  if (!readers_present()) return true;
  state_->writer.store(false, std::memory_order_release);
  inner_.unlock();
  return false;
}

void Sharded_shared_mutex::unlock() {
  state_->writer.store(false, std::memory_order_release);
  inner_.unlock();
}

// Behind a writer: wait on the inner mutex, then take a slot. While a shared hold of the inner
// mutex lasts no writer can raise the flag, and the next one will find this slot taken.
void Sharded_shared_mutex::lock_shared_slow() {
  boost::shared_lock<boost::shared_mutex> hold(inner_);
  my_slot().readers.fetch_add(1, std::memory_order_seq_cst);
}

bool Sharded_shared_mutex::try_lock_shared() {
  Slot& slot = my_slot();
  slot.readers.fetch_add(1, std::memory_order_seq_cst);
  if (!state_->writer.load(std::memory_order_seq_cst)) return true;
  slot.readers.fetch_sub(1, std::memory_order_release);
  boost::shared_lock<boost::shared_mutex> hold(inner_, boost::try_to_lock);
  if (!hold.owns_lock()) return false;
  slot.readers.fetch_add(1, std::memory_order_seq_cst);
  return true;
}

void Sharded_shared_mutex::unlock_upgrade_and_lock() {
  inner_.unlock_upgrade_and_lock();
  exclude_readers();
}

void Sharded_shared_mutex::unlock_and_lock_upgrade() {
  state_->writer.store(false, std::memory_order_release);
  inner_.unlock_and_lock_upgrade();
}

}  // namespace hv
