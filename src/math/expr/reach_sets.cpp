/*
 * Computes, for each live instruction of a program, the set of instructions its result depends on,
 * itself included, as one row of bits. Rows are filled in program order: build extends the
 * finished prefix up to the requested instruction, and size counts the bits of one row.
 */
#include "math/expr/reach_sets.hpp"

#include "math/expr/bytecode_walk.hpp"

#include <bit>

namespace math {

Reach_sets::Reach_sets(const Bytecode& program) : program_(program) {
  const std::size_t n = program.ops.size();
  if (n > static_cast<std::size_t>(inline_instructions)) {
    // Rounds up to whole 64-bit words: 130 instructions take 3 words per row, 390 in all.
    stride_ = (n + 63) / 64;
    long_words_.resize(n * stride_);
    words_ = long_words_.data();
  }
}

void Reach_sets::build(std::int32_t up_to) {
  const std::vector<RegisterOp>& ops = program_.ops;
  // Fetched only before the first row, so the program must stay unchanged between calls.
  if (built_ == 0) live_ = program_.live_flags();
  if (stride_ == 1) {
    // The usual short program: one word per instruction, gathered in a register.
    for (std::int32_t k = built_; k <= up_to; ++k) {
      if (!live_[k]) continue;
      const RegisterOp& ins = ops[static_cast<std::size_t>(k)];
      std::uint64_t own = std::uint64_t(1) << k;
      for (int s = 0; s < detail::operand_count(ins.op.id); ++s) {
        const std::int32_t o = detail::operand(ins, k, s);
        // Operands precede k, so their rows are already complete and one union gives the
        // transitive set.
        if (o >= 0) own |= words_[o];
      }
      words_[k] = own;
    }
  } else {
    for (std::int32_t k = built_; k <= up_to; ++k) {
      if (!live_[k]) continue;
      std::uint64_t* own = words_ + static_cast<std::size_t>(k) * stride_;
      for (std::size_t w = 0; w < stride_; ++w) own[w] = 0;
      const RegisterOp& ins = ops[static_cast<std::size_t>(k)];
      for (int s = 0; s < detail::operand_count(ins.op.id); ++s) {
        const std::int32_t o = detail::operand(ins, k, s);
        if (o < 0) continue;
        const std::uint64_t* from = words_ + static_cast<std::size_t>(o) * stride_;
        // Only the words up to o's own can be non-zero.
        for (std::size_t w = 0; w <= static_cast<std::size_t>(o) >> 6; ++w) own[w] |= from[w];
      }
      // For k = 70 this is bit 6 of word 1.
      own[static_cast<std::size_t>(k) >> 6] |= std::uint64_t(1) << (k & 63);
    }
  }
  built_ = up_to + 1;
}

std::int32_t Reach_sets::size(std::int32_t of) {
  const std::uint64_t* words = row_up_to(of);
  std::int32_t total = 0;
  // No bit above `of` is ever set in its row, so later words need no counting.
  for (std::size_t w = 0; w <= static_cast<std::size_t>(of) >> 6; ++w) total += std::popcount(words[w]);
  return total;
}

}  // namespace math
