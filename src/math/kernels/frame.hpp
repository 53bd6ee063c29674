#pragma once
// The frame every element-wise column kernel shares, in one-, two- and three-operand form.
// A kernel family is a thin named wrapper per operator and element type that hands its element
// function to one of these templates; the wrappers live in one .cpp per family, so the loops
// are instantiated there for float and double and nowhere else.
//
// The frame, for an element function f and n = the row count of the first operand a:
// - Broadcast shortcut: when every operand is a broadcast (a alone for the unary form), f is
//   applied once to the operands' numbers and the result becomes a broadcast over a's count.
//   The other operands' counts are not read.
// - Otherwise the result becomes stored with exactly n elements, keeping its buffer (growth
//   reallocates only when the capacity is short, shrinking keeps the capacity), and element i
//   is f of element i of each operand, a broadcast operand contributing its number.
// - Unary and binary kernels leave their operands as they are; a ternary kernel first expands
//   each broadcast operand in place.
// - The result may be any operand: every operand's form and broadcast number is read before the
//   result is touched, and element i of every operand is read before element i is written.
//
// The caller guarantees that every operand covers the same rows. Should a stored operand be
// shorter than n all the same, it supplies the quiet NaN past its end instead of being read
// past it (a debug build asserts on any mismatch).
//
// Speed: the form of each operand is decided once per call, and each case runs one counted
// loop over contiguous elements. Out-of-place loops take restrict-qualified pointers and an
// in-place call has loops of its own, so the compiler sees every possible overlap and can
// vectorise (the kernel sources are compiled at -O3; see src/CMakeLists.txt).

#include "math/kernels/vec.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/value_stack.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace math::frame {

// The result becomes a broadcast of `value` over `count` rows, as if it took a temporary
// broadcast that owns no buffer: a buffer it holds is kept, emptied. A count of 0 gives the
// empty stored value.
template <class T>
inline void broadcast(Vec<T>& out, std::int64_t count, T value) {
  out.count = count;
  out.value = value;
  out.data.clear();
}

namespace loop {

// o[i] = f(a[i]); o and a do not overlap.
template <class T, class F>
inline void map(T* __restrict__ o, const T* __restrict__ a, std::size_t n, F f) {
  for (std::size_t i = 0; i < n; ++i) o[i] = f(a[i]);
}

// o[i] = f(o[i]).
template <class T, class F>
inline void map_in_place(T* __restrict__ o, std::size_t n, F f) {
  for (std::size_t i = 0; i < n; ++i) o[i] = f(o[i]);
}

// o[i] = f(a[i], b[i]); o overlaps neither (a and b may be the same, they are only read).
template <class T, class F>
inline void map2(T* __restrict__ o, const T* __restrict__ a, const T* __restrict__ b, std::size_t n,
                 F f) {
  for (std::size_t i = 0; i < n; ++i) o[i] = f(a[i], b[i]);
}

// o[i] = f(o[i], b[i]); b does not overlap o.
template <class T, class F>
inline void map2_in_place(T* __restrict__ o, const T* __restrict__ b, std::size_t n, F f) {
  for (std::size_t i = 0; i < n; ++i) o[i] = f(o[i], b[i]);
}

// o[i] = f(a[i], b[i], c[i]); o overlaps none of the operands.
template <class T, class F>
inline void map3(T* __restrict__ o, const T* __restrict__ a, const T* __restrict__ b,
                 const T* __restrict__ c, std::size_t n, F f) {
  for (std::size_t i = 0; i < n; ++i) o[i] = f(a[i], b[i], c[i]);
}

// The same when o is one or more of the operands: element by element, reads before the write.
template <class T, class F>
inline void map3_aliased(T* o, const T* a, const T* b, const T* c, std::size_t n, F f) {
  for (std::size_t i = 0; i < n; ++i) o[i] = f(a[i], b[i], c[i]);
}

}  // namespace loop

namespace detail {

// How many elements of a stored operand the loop may read for n rows.
template <class T>
inline std::size_t readable(const Vec<T>& v, std::size_t n) {
  assert(v.data.size() == n && "operands of a kernel must cover the same rows");
  return std::min(n, v.data.size());
}

// The result becomes stored with n elements. Its previous elements matter only when it is also
// a stored operand, and resizing keeps them; a broadcast result's old buffer is overwritten.
// Elements it gains are left unset: every frame below writes all n before it returns.
template <class T>
inline void make_stored(Vec<T>& out, std::size_t n) {
  out.count = 0;
  out.data.resize(n);
}

}  // namespace detail

template <class T, class F>
void unary(const Vec<T>& a, Vec<T>& out, F f) {
  if (a.count != 0) {
    broadcast(out, a.count, f(a.value));
    return;
  }
  const std::size_t n = a.data.size();
  if (&out == &a) {
    loop::map_in_place(out.data.data(), n, f);
    return;
  }
  detail::make_stored(out, n);
  loop::map(out.data.data(), a.data.data(), n, f);
}

template <class T, class F>
void binary(const Vec<T>& a, const Vec<T>& b, Vec<T>& out, F f) {
  if (a.count != 0) {
    if (b.count != 0) {
      broadcast(out, a.count, f(a.value, b.value));
      return;
    }
    // Broadcast a, stored b. out may be a (its number is taken here first) or b.
    const T va = a.value;
    const std::size_t n = static_cast<std::size_t>(a.count);
    const std::size_t m = detail::readable(b, n);
    const bool in_place = &out == &b;
    detail::make_stored(out, n);
    T* o = out.data.data();
    const auto g = [f, va](T y) { return f(va, y); };
    if (in_place) {
      loop::map_in_place(o, m, g);
    } else {
      loop::map(o, b.data.data(), m, g);
    }
    std::fill(o + m, o + n, f(va, quiet_nan<T>));
    return;
  }
  const std::size_t n = a.data.size();
  if (b.count != 0) {
    // Stored a, broadcast b. out may be a, or b (whose number is taken here first).
    const T vb = b.value;
    const bool in_place = &out == &a;
    const auto g = [f, vb](T x) { return f(x, vb); };
    if (in_place) {
      loop::map_in_place(out.data.data(), n, g);
    } else {
      detail::make_stored(out, n);
      loop::map(out.data.data(), a.data.data(), n, g);
    }
    return;
  }
  // Both stored.
  const std::size_t m = detail::readable(b, n);
  const bool out_is_a = &out == &a;
  const bool out_is_b = &out == &b;
  detail::make_stored(out, n);  // a no-op when out is a; out being b keeps b's elements
  T* o = out.data.data();
  const T* pa = a.data.data();
  if (out_is_a && out_is_b) {
    loop::map_in_place(o, m, [f](T x) { return f(x, x); });
  } else if (out_is_a) {
    loop::map2_in_place(o, b.data.data(), m, f);
  } else if (out_is_b) {
    loop::map2_in_place(o, pa, m, [f](T y, T x) { return f(x, y); });
  } else {
    loop::map2(o, pa, b.data.data(), m, f);
  }
  if (m < n) {
    const auto g = [f](T x) { return f(x, quiet_nan<T>); };
    if (out_is_a) {
      loop::map_in_place(o + m, n - m, g);
    } else {
      loop::map(o + m, pa + m, n - m, g);
    }
  }
}

template <class T, class F>
void ternary(Vec<T>& a, Vec<T>& b, Vec<T>& c, Vec<T>& out, F f) {
  if (a.count != 0 && b.count != 0 && c.count != 0) {
    broadcast(out, a.count, f(a.value, b.value, c.value));
    return;
  }
  const std::size_t n = a.row_count();
  c.expand();
  b.expand();
  a.expand();
  const std::size_t mb = detail::readable(b, n);
  const std::size_t mc = detail::readable(c, n);
  const bool aliased = &out == &a || &out == &b || &out == &c;
  detail::make_stored(out, n);  // when out is an operand, its elements are kept
  T* o = out.data.data();
  const T* pa = a.data.data();
  const T* pb = b.data.data();
  const T* pc = c.data.data();
  const std::size_t m = std::min(mb, mc);
  if (aliased) {
    loop::map3_aliased(o, pa, pb, pc, m, f);
  } else {
    loop::map3(o, pa, pb, pc, m, f);
  }
  for (std::size_t i = m; i < n; ++i) {
    o[i] = f(pa[i], i < mb ? pb[i] : quiet_nan<T>, i < mc ? pc[i] : quiet_nan<T>);
  }
}

// The one-operand frame for an element function that also has an array form: f for a broadcast,
// loop(a, o, n) over stored elements (o may be a). The array form gives f's bits, so the values
// are those of unary(a, out, f).
template <class T, class F, class Loop>
void unary_arrays(const Vec<T>& a, Vec<T>& out, F f, Loop loop) {
  if (a.count != 0) {
    broadcast(out, a.count, f(a.value));
    return;
  }
  const std::size_t n = a.data.size();
  if (&out != &a) detail::make_stored(out, n);
  loop(a.data.data(), out.data.data(), n);
}

// The two-operand frame for an element function with an array form loop(a, a_step, b, b_step,
// o, n), a step of 0 reading a broadcast's number; o may be either operand. Operands that do not
// cover the same rows take the element frame, which decides what the missing rows read.
template <class T, class F, class Loop>
void binary_arrays(const Vec<T>& a, const Vec<T>& b, Vec<T>& out, F f, Loop loop) {
  if (a.count != 0 && b.count != 0) {
    broadcast(out, a.count, f(a.value, b.value));
    return;
  }
  const std::size_t n = a.row_count();
  if ((a.count == 0 && a.data.size() != n) || (b.count == 0 && b.data.size() != n)) {
    binary(a, b, out, f);
    return;
  }
  // The broadcast numbers are taken before out, which may be either operand, changes form.
  const T va = a.value;
  const T vb = b.value;
  const bool stored_a = a.count == 0;
  const bool stored_b = b.count == 0;
  const bool out_is_operand = (&out == &a && stored_a) || (&out == &b && stored_b);
  if (out_is_operand) {
    out.count = 0;
  } else {
    detail::make_stored(out, n);
  }
  T* o = out.data.data();
  loop(stored_a ? a.data.data() : &va, stored_a ? 1 : 0, stored_b ? b.data.data() : &vb, stored_b ? 1 : 0, o, n);
}

// The stack-slot form: an explicit binary kernel applied to slots `first` and `first + 1` of the
// handle's stack, looked up at the moment of the call, so both paths give the same columns by
// construction. The slots are only read; a broadcast stays a broadcast.
template <class T, class Kernel>
void stack_slots(const Stack_slots<Vec<T>>& slots, Vec<T>& out, Kernel kernel) {
  const Vec<T>& a = *slots.stack->slots[slots.first];
  const Vec<T>& b = *slots.stack->slots[slots.first + 1];
  kernel(a, b, out);
}

}  // namespace math::frame
