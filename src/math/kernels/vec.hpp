#pragma once
// A column value: one number standing for every row (a broadcast), or one stored number per row.
//
// Column values live in per-thread evaluation stacks that hand the same objects out again and
// again, so every operation here keeps buffers rather than freeing them: a stack in steady use
// stops allocating. A value owns its buffer and is never shared between threads.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace math {

template <class T>
struct Vec {
  // Non-zero: a broadcast over `count` rows, each holding `value`. 0: the rows are in `data`.
  // There is no broadcast over zero rows: zero rows is the empty stored value.
  std::int64_t count = 0;
  // The number of every row while `count` is non-zero; meaningless otherwise.
  T value = std::numeric_limits<T>::quiet_NaN();
  // One element per row while `count` is 0. A broadcast may keep a buffer here for reuse; its
  // size and contents then mean nothing.
  std::vector<T> data;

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
