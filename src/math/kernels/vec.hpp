#pragma once
// A column value: one number standing for every row (a broadcast), or one stored number per row.
//
// Column values live in per-thread evaluation stacks that hand the same objects out again and
// again, so every operation here keeps buffers rather than freeing them: a stack in steady use
// stops allocating. A value owns its buffer and is never shared between threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace math {

// The allocator of column buffers: an element a buffer gains by growing is left unset instead of
// zeroed. Every operation that sizes a column buffer writes each of its elements before anything
// reads one, so zeros would only be overwritten; a slot's buffer is emptied and sized again at
// every node, which made that zero-fill a noticeable share of an evaluation.
template <class T>
struct Uninitialised_growth : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uninitialised_growth<U>;
  };
  Uninitialised_growth() = default;
  template <class U>
  Uninitialised_growth(const Uninitialised_growth<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The elements of a stored column value. Growing it (resize without a fill value) leaves the new
// elements unset; assign, insert and a fill value write them as for any vector. It takes and
// compares with plain vectors, as the values callers build are.
template <class T>
class Column_buffer : public std::vector<T, Uninitialised_growth<T>> {
  using Base = std::vector<T, Uninitialised_growth<T>>;

 public:
  using Base::Base;
  using Base::operator=;
  Column_buffer() = default;
  Column_buffer(const std::vector<T>& values) : Base(values.begin(), values.end()) {}
  Column_buffer& operator=(const std::vector<T>& values) {
    this->assign(values.begin(), values.end());
    return *this;
  }
  Column_buffer& operator=(std::initializer_list<T> values) {
    this->assign(values.begin(), values.end());
    return *this;
  }

  // The elements become those of [first, last), converted to T. The vector's own assign builds
  // each element it gains through the allocator, one at a time; sizing first and copying over
  // the elements is one plain copy the compiler vectorises (a memmove for a range of T).
  template <class It>
  void assign(It first, It last) {
    if constexpr (std::is_base_of_v<std::random_access_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>) {
      this->resize(static_cast<std::size_t>(last - first));
      std::copy(first, last, this->begin());
    } else {
      Base::assign(first, last);
    }
  }
  void assign(std::size_t n, const T& value) { Base::assign(n, value); }
  void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }

  // Appends [first, last) of a random-access range, converted to T, the same way.
  template <class It>
  void append(It first, It last) {
    const std::size_t at = this->size();
    this->resize(at + static_cast<std::size_t>(last - first));
    std::copy(first, last, this->begin() + static_cast<std::ptrdiff_t>(at));
  }

  // A copy as a plain vector, for callers that keep the values apart from the column.
  operator std::vector<T>() const { return std::vector<T>(this->begin(), this->end()); }

  friend bool operator==(const Column_buffer& a, const Column_buffer& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
  friend bool operator==(const Column_buffer& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
};

template <class T>
struct Vec {
  // Non-zero: a broadcast over `count` rows, each holding `value`. 0: the rows are in `data`.
  // There is no broadcast over zero rows: zero rows is the empty stored value.
  std::int64_t count = 0;
  // The number of every row while `count` is non-zero; meaningless otherwise.
  T value = std::numeric_limits<T>::quiet_NaN();
  // One element per row while `count` is 0. A broadcast may keep a buffer here for reuse; its
  // size and contents then mean nothing.
  Column_buffer<T> data;

  Vec() = default;
  Vec(const Vec&) = default;
  Vec(Vec&&) noexcept = default;

  // Copies the form of `source`; a broadcast source leaves `data` empty with its buffer kept, a
  // stored one is copied into the buffer already held when it fits.
  Vec& operator=(const Vec& source) {
    count = source.count;
    value = source.value;
    if (source.count != 0) {
      data.clear();
    } else if (this != &source) {
      data.assign(source.data.begin(), source.data.end());
    }
    return *this;
  }

  // The number of rows the value stands for, in either form.
  std::size_t row_count() const {
    return count != 0 ? static_cast<std::size_t>(count) : data.size();
  }

  // Turns a broadcast into `count` stored copies of `value`, reusing the buffer when it is large
  // enough; `value` keeps its number. A stored value is left as it is.
  void expand() {
    if (count == 0) return;
    data.assign(static_cast<std::size_t>(count), value);
    count = 0;
  }

  // Makes this value hold what `source` holds and keeps the larger of the two buffers here.
  // With the strictly larger buffer here the contents are copied into it and `source` is left
  // alone; otherwise the two values are exchanged whole. Either way the caller treats `source`
  // as spent. A kernel installs a broadcast by taking a temporary that owns no buffer, so a
  // result that holds a buffer keeps it.
  void take(Vec& source) {
    if (data.capacity() > source.data.capacity()) {
      count = source.count;
      value = source.value;
      if (source.count != 0) {
        data.clear();
      } else {
        data.assign(source.data.begin(), source.data.end());
      }
      return;
    }
    std::swap(count, source.count);
    std::swap(value, source.value);
    data.swap(source.data);
  }
};

}  // namespace math
