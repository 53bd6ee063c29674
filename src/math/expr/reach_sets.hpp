#pragma once
// For the live instructions of a program, the set of instructions each one's value uses, as
// bit words.
//
// The nesting repair asks, for each operand of each restricted live operator, which
// instructions stand below it. Walking back from the operand each time costs a pass per
// question; the sets come instead from one forward pass over the live instructions, since an
// instruction's set is itself united with its operands' sets (and a live instruction uses only
// live ones). The pass goes only as far as the questions asked so far reach.

#include "math/expr/bytecode.hpp"

#include <bit>
#include <cstdint>
#include <vector>

namespace math {

class Reach_sets {
 public:
  // Sets of `program`, which must outlive this object and keep its length. Valid operand
  // slots only, as every walk follows. The sets of programs of up to 64 instructions live in
  // the object itself; longer ones allocate.
  //
  // Only live instructions may be asked about: `of` below must be live in the program as it
  // is at the question.
  explicit Reach_sets(const Bytecode& program);
  Reach_sets(const Reach_sets&) = delete;
  Reach_sets& operator=(const Reach_sets&) = delete;

  // The program was edited: the sets are made again when asked, as an edit may also have
  // brought instructions below it to life.
  void edited() { built_ = 0; }

  // Whether the value of instruction `of` uses instruction l (true for l = of); both within
  // the program.
  bool contains(std::int32_t of, std::int32_t l) {
    return (row_up_to(of)[static_cast<std::size_t>(l) >> 6] >> (l & 63)) & 1u;
  }
  // How many instructions the value of `of` uses, itself included.
  std::int32_t size(std::int32_t of);
  // Calls f(l) for each instruction l the value of `of` uses, in increasing order; stops
  // early and returns true when f does.
  template <class F>
  bool any_of(std::int32_t of, F&& f) {
    const std::uint64_t* words = row_up_to(of);
    for (std::size_t w = 0; w <= static_cast<std::size_t>(of) >> 6; ++w) {
      for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        const auto l = static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        if (f(l)) return true;
      }
    }
    return false;
  }

 private:
  // The set of instruction k, after building every set up to it that is out of date.
  const std::uint64_t* row_up_to(std::int32_t k) {
    if (k >= built_) build(k);
    return words_ + static_cast<std::size_t>(k) * stride_;
  }
  void build(std::int32_t up_to);

  static constexpr std::int32_t inline_instructions = 64;
  const Bytecode& program_;
  std::uint64_t inline_words_[inline_instructions];
  std::vector<std::uint64_t> long_words_;
  std::uint64_t* words_ = inline_words_;
  std::size_t stride_ = 1;  // words per instruction
  std::int32_t built_ = 0;  // the sets of the live instructions below this index are up to date
  const std::uint8_t* live_ = nullptr;
};

}  // namespace math
