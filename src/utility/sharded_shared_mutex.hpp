#pragma once
// A shared mutex whose shared holds scale over many threads.
//
// Every shared hold of boost::shared_mutex passes through one internal mutex, so threads that
// only read contend on one cache line and a read-mostly object shared by all search threads
// stops scaling at two or three threads. Here a shared hold raises a counter in one of a set
// of slots, each on its own cache line, chosen per thread; it touches the common state only to
// read one flag. Exclusive and upgradable holds go through an inner boost::shared_mutex, and an
// exclusive holder raises the flag and waits until every slot is empty. A shared hold that
// finds the flag raised waits on the inner mutex instead, so writers are never starved.
//
// The full shared, upgradable and exclusive interface, with the upgrade to exclusive and back,
// so boost::unique_lock, shared_lock, upgrade_lock and upgrade_to_unique_lock work unchanged.
// A shared hold is released by the thread that took it (its slot is the thread's), and, as
// with boost::shared_mutex, a thread must not take a second shared hold on a mutex it holds.
//
// try_lock never waits for readers: two-lock back-off relies on a try that gives up, and a
// writer waiting for the readers of one mutex while a reader of it tries this one would
// deadlock.

#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace hv {

class Sharded_shared_mutex {
 public:
  static constexpr std::size_t slot_count = 32;

  Sharded_shared_mutex();
  ~Sharded_shared_mutex();
  Sharded_shared_mutex(const Sharded_shared_mutex&) = delete;
  Sharded_shared_mutex& operator=(const Sharded_shared_mutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  void lock_shared() {
    Slot& slot = my_slot();
    slot.readers.fetch_add(1, std::memory_order_seq_cst);
    // Pairs with the writer's store of the flag and its reading of the slots: either the
    // writer sees this reader or this reader sees the flag.
    if (!state_->writer.load(std::memory_order_seq_cst)) return;
    slot.readers.fetch_sub(1, std::memory_order_release);
    lock_shared_slow();
  }
  bool try_lock_shared();
  void unlock_shared() { my_slot().readers.fetch_sub(1, std::memory_order_release); }

  void lock_upgrade() { inner_.lock_upgrade(); }
  bool try_lock_upgrade() { return inner_.try_lock_upgrade(); }
  void unlock_upgrade() { inner_.unlock_upgrade(); }
  void unlock_upgrade_and_lock();
  void unlock_and_lock_upgrade();

 private:
  // 128 bytes: neighbouring lines are fetched in pairs.
  struct alignas(128) Slot {
    std::atomic<std::int64_t> readers{0};
  };
  // Off the object, so that neither the flag nor a slot shares a line with the inner mutex
  // (written by every upgradable hold) or with the owner's fields.
  struct State {
    // Raised only by the exclusive holder of inner_.
    alignas(128) std::atomic<bool> writer{false};
    Slot reader_slots[slot_count];  // not "slots": Qt defines that word as a macro
  };

  Slot& my_slot() {
    if (thread_slot_ == 0) thread_slot_ = next_thread_slot();
    return state_->reader_slots[thread_slot_ - 1];
  }
  // Slots are dealt to threads in turn, 1-based (0: none yet), the same for every mutex.
  static std::uint32_t next_thread_slot();
  static inline thread_local std::uint32_t thread_slot_ = 0;
  void lock_shared_slow();
  // With the inner mutex held exclusively: raise the flag and wait for the readers to leave.
  void exclude_readers();
  bool readers_present() const;

  boost::shared_mutex inner_;
  std::unique_ptr<State> state_;
};

}  // namespace hv
