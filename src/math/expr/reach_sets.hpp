#pragma once
// For every instruction of a program, the set of instructions its value uses, as bit words.
//
// The nesting check and the nesting repair ask, for each operand of each restricted live
// operator, which instructions stand below it. Walking back from the operand each time costs
// a pass over the program per question; the sets of all instructions come from one forward
// pass instead, since an instruction's set is itself united with its operands' sets. The set
// of the last instruction is the program's live flags.

#include "math/expr/bytecode.hpp"

#include <bit>
#include <cstdint>
#include <vector>

namespace math {

class Reach_sets {
 public:
  // The sets of the program as it is now (valid operand slots only, as every walk follows).
  // The sets of programs of up to 64 instructions live in the object itself; longer ones
  // allocate.
  explicit Reach_sets(const Bytecode& program) { build(program); }
  Reach_sets(const Reach_sets&) = delete;
  Reach_sets& operator=(const Reach_sets&) = delete;

  // Recomputes the sets after the program changed.
  void build(const Bytecode& program);

  // Whether the value of instruction `of` uses instruction l (true for l = of); both within
  // the program.
  bool contains(std::int32_t of, std::int32_t l) const {
    return (row(of)[static_cast<std::size_t>(l) >> 6] >> (l & 63)) & 1u;
  }
  // How many instructions the value of `of` uses, itself included, that the last instruction
  // reaches.
  std::int32_t live_count(std::int32_t of) const;
  // Calls f(l) for each instruction l the value of `of` uses, in increasing order; stops
  // early and returns true when f does.
  template <class F>
  bool any_of(std::int32_t of, F&& f) const {
    const std::uint64_t* words = row(of);
    for (std::size_t w = 0; w < stride_; ++w) {
      for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        const auto l = static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        if (f(l)) return true;
      }
    }
    return false;
  }

 private:
  const std::uint64_t* row(std::int32_t k) const { return words_ + static_cast<std::size_t>(k) * stride_; }
  std::uint64_t* row(std::int32_t k) { return words_ + static_cast<std::size_t>(k) * stride_; }

  static constexpr std::int32_t inline_instructions = 64;
  std::uint64_t inline_words_[inline_instructions];
  std::vector<std::uint64_t> long_words_;
  std::uint64_t* words_ = inline_words_;
  std::size_t stride_ = 1;  // words per instruction
  std::int32_t count_ = 0;
};

}  // namespace math
