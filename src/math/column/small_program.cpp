#include "math/column/small_program.hpp"

#include "math/kernels/isa_clones.hpp"
#include "math/row/op_formulas.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace math::column {

namespace {

// f(x, y) with the NaN of two NaN operands always x's: the processor returns its first source
// operand's, and a compiler may exchange the operands of a commutative operation when it
// writes the vector loop, so the choice is made explicit here, as the kernels' loops make it.
// A NaN x plus zero is x, quieted, exactly what the operation returns for it. Both are computed
// whatever x is and one is picked by a mask, so that the loop has no branch and vectorises (a
// compiler may not turn a choice between two floating-point operations into one).
template <class T, class F>
[[gnu::always_inline]] inline T first_nan(T x, T y, F f) {
  // The test is on the bits (above the infinity's, sign aside): a floating-point comparison may
  // signal, which keeps the compiler from computing it for every element.
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  constexpr Bits magnitude = ~Bits(0) >> 1;
  const Bits infinity = std::bit_cast<Bits>(std::numeric_limits<T>::infinity());
  const Bits value = std::bit_cast<Bits>(f(x, y));
  const Bits quieted = std::bit_cast<Bits>(x + T(0));
  const Bits nan = (std::bit_cast<Bits>(x) & magnitude) > infinity ? ~Bits(0) : Bits(0);
  return std::bit_cast<T>((quieted & nan) | (value & ~nan));
}

// a becomes f(a, b), row by row; o is the buffer of a's stack position. A stored a is either
// in o already (computed there) or elsewhere (a leaf); b is never in o, since it sits one
// position higher. Each case is one loop over pointers that do not overlap, or an in-place one.
template <class T, class F>
[[gnu::always_inline]] inline void combine(Small_cell<T>& a, const Small_cell<T>& b, T* __restrict__ o, std::size_t n, F formula) {
  const auto f = [formula](T x, T y) { return first_nan(x, y, formula); };
  if (a.values == nullptr && b.values == nullptr) {
    a.number = f(a.number, b.number);
    return;
  }
  if (a.values == nullptr) {
    const T x = a.number;
    const T* __restrict__ q = b.values;
    for (std::size_t i = 0; i < n; ++i) o[i] = f(x, q[i]);
  } else if (a.values == o) {
    if (b.values == nullptr) {
      const T y = b.number;
      for (std::size_t i = 0; i < n; ++i) o[i] = f(o[i], y);
    } else {
      const T* __restrict__ q = b.values;
      for (std::size_t i = 0; i < n; ++i) o[i] = f(o[i], q[i]);
    }
  } else {
    const T* __restrict__ p = a.values;
    if (b.values == nullptr) {
      const T y = b.number;
      for (std::size_t i = 0; i < n; ++i) o[i] = f(p[i], y);
    } else {
      const T* __restrict__ q = b.values;
      for (std::size_t i = 0; i < n; ++i) o[i] = f(p[i], q[i]);
    }
  }
  a.values = o;
}

// Inlined into each variant below, so that its loops are compiled for that instruction set.
template <class T>
[[gnu::always_inline]] inline bool run(const Small_step<T>* steps, std::size_t count, T* const* buffers, Small_cell<T>* cells,
                std::size_t n, const Small_node_hook<T>& hook) {
  // The number of cells on the stack; the top one is cells[depth - 1].
  std::size_t depth = 0;
  for (std::size_t s = 0; s < count; ++s) {
    const Small_step<T>& step = steps[s];
    switch (step.kind) {
      case Small_kind::leaf:
        cells[depth++] = step.leaf;
        break;
      case Small_kind::add:
        --depth;
        combine(cells[depth - 1], cells[depth], buffers[depth - 1], n, [](T x, T y) { return formula::add(x, y); });
        break;
      case Small_kind::subtract:
        --depth;
        combine(cells[depth - 1], cells[depth], buffers[depth - 1], n,
                [](T x, T y) { return formula::subtract(x, y); });
        break;
      case Small_kind::multiply:
        --depth;
        combine(cells[depth - 1], cells[depth], buffers[depth - 1], n,
                [](T x, T y) { return formula::multiply(x, y); });
        break;
      case Small_kind::divide:
        --depth;
        combine(cells[depth - 1], cells[depth], buffers[depth - 1], n,
                [](T x, T y) { return formula::divide(x, y); });
        break;
      case Small_kind::node: {
        depth -= step.operands;
        if (!hook.run(hook.self, *step.node, step.operands, cells + depth, buffers[depth])) return false;
        ++depth;
        break;
      }
    }
  }
  return true;
}

// One variant per instruction set, chosen at run time once per evaluation; every variant
// performs the same IEEE operations row by row, so they give the same bits.
PLX_ISA_CLONES bool run_double(const Small_step<double>* steps, std::size_t count, double* const* buffers,
                               Small_cell<double>* cells, std::size_t n, const Small_node_hook<double>& hook) {
  return run(steps, count, buffers, cells, n, hook);
}
PLX_ISA_CLONES bool run_float(const Small_step<float>* steps, std::size_t count, float* const* buffers,
                              Small_cell<float>* cells, std::size_t n, const Small_node_hook<float>& hook) {
  return run(steps, count, buffers, cells, n, hook);
}

}  // namespace

bool run_small_program(const Small_step<double>* steps, std::size_t count, double* const* buffers,
                               Small_cell<double>* cells, std::size_t n, const Small_node_hook<double>& hook) {
  return run_double(steps, count, buffers, cells, n, hook);
}
bool run_small_program(const Small_step<float>* steps, std::size_t count, float* const* buffers,
                              Small_cell<float>* cells, std::size_t n, const Small_node_hook<float>& hook) {
  return run_float(steps, count, buffers, cells, n, hook);
}

}  // namespace math::column
