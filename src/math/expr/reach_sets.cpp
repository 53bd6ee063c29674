#include "math/expr/reach_sets.hpp"

#include "math/expr/bytecode_walk.hpp"

#include <algorithm>
#include <bit>

namespace math {

void Reach_sets::build(const Bytecode& program) {
  count_ = static_cast<std::int32_t>(program.ops.size());
  const auto n = static_cast<std::size_t>(count_);
  stride_ = std::max<std::size_t>(1, (n + 63) / 64);
  if (count_ <= inline_instructions) {
    words_ = inline_words_;
  } else {
    long_words_.resize(n * stride_);
    words_ = long_words_.data();
  }
  if (stride_ == 1) {
    // The usual short program: one word per instruction, gathered in a register.
    for (std::int32_t k = 0; k < count_; ++k) {
      const RegisterOp& ins = program.ops[static_cast<std::size_t>(k)];
      std::uint64_t own = std::uint64_t(1) << k;
      for (int s = 0; s < detail::operand_count(ins.op.id); ++s) {
        const std::int32_t o = detail::operand(ins, k, s);
        if (o >= 0) own |= words_[o];
      }
      words_[k] = own;
    }
    return;
  }
  for (std::int32_t k = 0; k < count_; ++k) {
    std::uint64_t* own = row(k);
    for (std::size_t w = 0; w < stride_; ++w) own[w] = 0;
    const RegisterOp& ins = program.ops[static_cast<std::size_t>(k)];
    for (int s = 0; s < detail::operand_count(ins.op.id); ++s) {
      const std::int32_t o = detail::operand(ins, k, s);
      if (o < 0) continue;
      const std::uint64_t* from = row(o);
      // Only the words up to o's own can be non-zero.
      for (std::size_t w = 0; w <= static_cast<std::size_t>(o) >> 6; ++w) own[w] |= from[w];
    }
    own[static_cast<std::size_t>(k) >> 6] |= std::uint64_t(1) << (k & 63);
  }
}

std::int32_t Reach_sets::live_count(std::int32_t of) const {
  if (count_ == 0) return 0;
  const std::uint64_t* words = row(of);
  const std::uint64_t* live = row(count_ - 1);
  std::int32_t total = 0;
  for (std::size_t w = 0; w <= static_cast<std::size_t>(of) >> 6; ++w) total += std::popcount(words[w] & live[w]);
  return total;
}

}  // namespace math
