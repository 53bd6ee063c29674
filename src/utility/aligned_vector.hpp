#pragma once
// A growable array of trivially copyable numbers in aligned blocks: the storage of data-set
// columns, row weights and matrices. With `Counted` on, the bytes of every block are held in
// the resource counter RESOURCE_ALIGNED_STORAGE_BYTES; with `Zero_fill` on, a block is cleared
// before it is freed. The system uses both on. Not locked: the owner serialises access.

#include "utility/resource_usage.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string.h>
#include <type_traits>
#include <utility>

namespace hv {

template <typename T, std::size_t Alignment = 16, bool Counted = true, bool Zero_fill = true>
class aligned_vector {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
  static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0,
                "the alignment must be a power of two that suits the element type");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  aligned_vector() noexcept = default;

  aligned_vector(const aligned_vector& other) {
    reserve(other.size_);
    if (other.size_ > 0) std::memcpy(data_, other.data_, byte_count(other.size_));
    size_ = other.size_;
  }

  aligned_vector(aligned_vector&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}

  aligned_vector& operator=(const aligned_vector& other) {
    if (this != &other) {
      aligned_vector copy(other);
      swap(copy);
    }
    return *this;
  }

  aligned_vector& operator=(aligned_vector&& other) noexcept {
    if (this != &other) {
      aligned_vector taken(std::move(other));
      swap(taken);
    }
    return *this;
  }

  ~aligned_vector() { release(data_, byte_count(capacity_), Zero_fill); }

  void swap(aligned_vector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // Grows the block to hold at least n elements: to n or one and a half times the size in
  // use, whichever is larger. The elements are kept, the size is unchanged and the new room is
  // not initialised. When no block can be had, std::bad_alloc leaves the vector and the
  // counter as they were.
  void reserve(int n) {
    if (capacity_ >= n) return;
    const std::int64_t grown = std::int64_t(size_) + size_ / 2;
    const int c = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(n, grown), INT_MAX));
    const std::uint64_t bytes = byte_count(c);
    T* block = static_cast<T*>(::operator new(bytes, std::align_val_t(Alignment)));
    // Counted only once the block exists, so a failed allocation leaves no trace.
    if constexpr (Counted) add_resource_usage(RESOURCE_ALIGNED_STORAGE_BYTES, bytes);
    if (data_ != nullptr) {
      if (size_ > 0) std::memcpy(block, data_, byte_count(size_));
      release(data_, byte_count(capacity_), Zero_fill);
    }
    data_ = block;
    capacity_ = c;
  }

  // Sets the size to n (at least 0), growing as reserve does; new elements are not initialised.
  void resize(int n) {
    if (n < 0) n = 0;
    reserve(n);
    size_ = n;
  }

  void push_back(T value) {
    if (size_ == capacity_) reserve(size_ + 1);
    data_[size_++] = value;
  }

  void clear() noexcept { size_ = 0; }

  // Uncounts `bytes` and frees `block`, first clearing it when `zero_fill` is asked.
  static void release(T* block, std::uint64_t bytes, bool zero_fill) {
    if constexpr (Counted) subtract_resource_usage(RESOURCE_ALIGNED_STORAGE_BYTES, bytes);
    if (block == nullptr) return;
    // explicit_bzero: a plain memset right before the free may be optimised away.
    if (zero_fill && bytes != 0) explicit_bzero(block, bytes);
    ::operator delete(block, std::align_val_t(Alignment));
  }

  int size() const noexcept { return size_; }
  int capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](int i) noexcept { return data_[i]; }
  const T& operator[](int i) const noexcept { return data_[i]; }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }

 private:
  static std::uint64_t byte_count(int elements) {
    return std::uint64_t(elements > 0 ? elements : 0) * sizeof(T);
  }

  T* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

}  // namespace hv
