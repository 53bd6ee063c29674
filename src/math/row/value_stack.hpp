#pragma once
// Scratch values for the evaluators: a stack of reusable slots from which an evaluator takes a
// block of consecutive slots for a node's operands and gives it back when it is done. Once the
// stack has grown to the deepest need of its job, taking and giving back a block costs a push,
// a pop and a few stores, with no allocation per row or per node.
//
// Slots are held through pointers so that the address of a slot value stays valid while deeper
// evaluations take further blocks and the pointer list reallocates: evaluators pass a slot's
// address down as the output of a child evaluation. A stack is used by one thread at a time.
//
// The number of slot values alive, over every stack of every element type, is counted in the
// process-wide resource category of value-stack values.

#include "math/kernels/vec.hpp"
#include "utility/resource_usage.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace math {

// Column values are cleared when a block is taken; scalar slots are left as they are.
template <class T>
inline constexpr bool is_column_value = false;
template <class E>
inline constexpr bool is_column_value<Vec<E>> = true;

template <class T>
class Value_stack {
 public:
  // One held block: `count` slots from index `first`; `count` is never 0 in `frames`.
  struct Frame {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
  };

  // Slot i is *slots[i]. Only grows; a slot lives until the stack is destroyed.
  std::vector<std::unique_ptr<T>> slots;
  // The blocks currently held, in the order they were taken; their `first` values increase.
  std::vector<Frame> frames;
  // One past the end of the last held block; 0 when no block is held. New blocks start here.
  std::uint64_t top = 0;

  Value_stack() = default;
  Value_stack(const Value_stack&) = delete;
  Value_stack& operator=(const Value_stack&) = delete;
  // Gives the accounting back and frees every slot; blocks still recorded are discarded.
  ~Value_stack() { hv::subtract_resource_usage(hv::RESOURCE_VALUE_STACK_VALUES, slots.size()); }

  // Takes n consecutive slots starting at `top` and returns the first index. Missing slots are
  // created (and counted) before anything is recorded, so an allocation failure leaves the
  // stack as it was apart from the slots that were created. Column slots come back empty with
  // their buffers kept; scalar slots keep whatever was last written into them.
  std::uint64_t acquire(std::uint64_t n) {
    const std::uint64_t first = top;
    if (n == 0) return first;
    if (n > slots.max_size() - first) throw std::bad_alloc();
    const std::uint64_t end = first + n;
    if (slots.size() < end) grow(end);
    frames.push_back(Frame{first, n});
    top = end;
    if constexpr (is_column_value<T>) {
      for (std::uint64_t i = first; i < end; ++i) {
        T& slot = *slots[i];
        slot.count = 0;
        slot.data.clear();
      }
    }
    return first;
  }

  // Removes the held block whose `first` equals frame.first (count is not compared), searching
  // from the most recent; nothing happens when none matches. A block given back out of order
  // leaves `top` at the end of the last block still held, so its hole is not reused until every
  // block above it is given back.
  void release(const Frame& frame) {
    for (auto it = frames.end(); it != frames.begin();) {
      --it;
      if (it->first == frame.first) {
        frames.erase(it);
        top = frames.empty() ? 0 : frames.back().first + frames.back().count;
        return;
      }
    }
  }

  T& slot(std::uint64_t i) { return *slots[i]; }
  const T& slot(std::uint64_t i) const { return *slots[i]; }

 private:
  // Appends new slots until there are `end` of them, then counts how many were created, also
  // when an allocation stops the creation midway.
  void grow(std::uint64_t end) {
    const std::size_t before = slots.size();
    try {
      slots.reserve(end);
      while (slots.size() < end) slots.push_back(std::make_unique<T>());
    } catch (...) {
      hv::add_resource_usage(hv::RESOURCE_VALUE_STACK_VALUES, slots.size() - before);
      throw;
    }
    hv::add_resource_usage(hv::RESOURCE_VALUE_STACK_VALUES, slots.size() - before);
  }
};

// The handle on one block, bound to the scope of the evaluator that took it: the destructor
// gives the block back on normal exit and when an exception passes.
template <class T>
class Stack_slots {
 public:
  Value_stack<T>* stack;
  std::uint64_t first;
  std::uint64_t count;

  Stack_slots(Value_stack<T>& s, std::uint64_t n) : stack(&s), first(s.acquire(n)), count(n) {}
  ~Stack_slots() {
    if (count != 0) stack->release(typename Value_stack<T>::Frame{first, count});
  }
  Stack_slots(const Stack_slots&) = delete;
  Stack_slots& operator=(const Stack_slots&) = delete;

  // Element k of the block, 0 <= k < count.
  T& operator[](std::uint64_t k) const { return *stack->slots[first + k]; }
  T* ptr(std::uint64_t k) const { return stack->slots[first + k].get(); }
};

extern template class Value_stack<double>;
extern template class Value_stack<float>;
extern template class Value_stack<Vec<double>>;
extern template class Value_stack<Vec<float>>;

}  // namespace math
