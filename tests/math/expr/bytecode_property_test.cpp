// Properties of register programs over many random trees and programs (fixed seeds).

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace {

using namespace plx_test;
using math::Bytecode;
using math::RegisterOp;

// A fixed mix of leaves, arithmetic, functions and history operators that the random generators
// draw from; the counts test narrows ops and sets its own operator costs on top of it.
math::Context random_context() {
  math::Context ctx = context_of({"x", "y", "z"});
  ctx.max_history_offset = 4;
  ctx.ops = {op::CONSTANT, op::INTEGER_CONSTANT, op::INPUT_VARIABLE, op::ADD, op::SUBTRACT,
             op::MULTIPLY, op::DIVIDE, op::NEGATE, op::SIN, op::POW, op::IF,
             op::DELAYED_VARIABLE, op::DELAY, op::SMA};
  return ctx;
}

Expression grown(hv::Random_state& g, const math::Context& ctx) {
  Expression t;
  t.grow_random(g, ctx, 0.0);
  return t;
}

// Random trees joined into sums of products and flattened, so that n-ary nodes occur.
Expression random_flattened_tree(hv::Random_state& g, const math::Context& ctx) {
  std::vector<Expression> terms;
  // One to four terms, as g() % 4 gives 0 to 3.
  const int count = 1 + static_cast<int>(g() % 4);
  for (int k = 0; k < count; ++k)
    terms.push_back(g() % 2 == 0 ? grown(g, ctx) : mul({grown(g, ctx), grown(g, ctx), grown(g, ctx)}));
  // A single term is used as it stands, so that no sum with one child arises.
  Expression t = terms.size() == 1 ? terms[0] : add(std::move(terms));
  t.flatten();
  return t;
}

TEST(Bytecode_properties, compile_and_convert_back_gives_the_binarized_tree) {
  const math::Context ctx = random_context();
  hv::Random_state g(2024);
  for (int round = 0; round < 300; ++round) {
    const Expression tree = random_flattened_tree(g, ctx);
    // binarize changes its object in place, so it works on a copy; tree stays n-ary, and the fold
    // into two-child nodes has to come from the compile step itself.
    Expression binary = tree;
    binary.binarize();
    const Bytecode b(tree);
    ASSERT_EQ(b.to_expression(ctx), binary) << tree.dump_text();
    EXPECT_TRUE(b.equals_expression(binary));
    EXPECT_EQ(b.tree_size(), binary.size());
    EXPECT_EQ(b.num_constants(), binary.num_real_constants());
  }
}

TEST(Bytecode_properties, compact_grow_and_fit_size_keep_the_tree) {
  const math::Context ctx = random_context();
  hv::Random_state g(77);
  for (int round = 0; round < 200; ++round) {
    const Expression tree = random_flattened_tree(g, ctx);
    const Bytecode original(tree);
    // The reference is the program converted back, not tree itself, because conversion yields
    // two-child nodes where tree may have more.
    const Expression expected = original.to_expression(ctx);

    Bytecode compacted = original;
    compacted.compact();
    EXPECT_EQ(compacted.to_expression(ctx), expected);
    EXPECT_LE(compacted.ops.size(), original.ops.size());
    for (std::size_t i = 0; i < compacted.ops.size(); ++i)
      EXPECT_TRUE(compacted.is_live(static_cast<std::int32_t>(i)));
    EXPECT_TRUE(Bytecode::same_program(compacted, original));

    Bytecode grown = compacted;
    // The argument is the wanted total and not the increase: size + 9 gives exactly nine more
    // instructions, and the value of the program must not move to one of them.
    grown.grow(static_cast<std::int32_t>(compacted.ops.size()) + 9, g, ctx);
    EXPECT_EQ(grown.ops.size(), compacted.ops.size() + 9);
    EXPECT_EQ(grown.to_expression(ctx), expected);

    Bytecode fitted = original;
    // After compaction each instruction is live, so this is the smallest size that still holds the
    // tree.
    const auto live_size = static_cast<std::int32_t>(compacted.ops.size());
    // The target can lie on either side of the original size: 7 instructions that compact to 4
    // give a target of 7, while a program with nothing to merge has to grow by 3.
    EXPECT_TRUE(fitted.fit_size(live_size + 3, g, ctx));
    EXPECT_EQ(fitted.to_expression(ctx), expected);
    // With one live instruction the smaller target would be 0, which is not tried here.
    if (live_size > 1) {
      Bytecode too_small = original;
      // A refusal still has to leave a program with the same tree.
      EXPECT_FALSE(too_small.fit_size(live_size - 1, g, ctx));
      EXPECT_EQ(too_small.to_expression(ctx), expected);
    }
  }
}

// The counts by the plain per-path recursions of their definitions.
struct Naive {
  // Both members are references, so the program and the context must outlive this object.
  const Bytecode& b;
  const math::Context& ctx;

  int arity(int i) const { return op::arity(b.ops[i].op.id); }
  // A shared operand is counted once for each path that reaches it. The recursion ends because
  // operands name earlier instructions, but its cost can double with each instruction, which is
  // why the test keeps to programs of 14.
  std::int64_t size(int i) const {
    std::int64_t n = 1;
    for (int s = 0; s < arity(i); ++s) n += size(b.ops[i].r[s]);
    return n;
  }
  std::int64_t constants(int i) const {
    std::int64_t n = b.ops[i].op.id == op::CONSTANT;
    for (int s = 0; s < arity(i); ++s) n += constants(b.ops[i].r[s]);
    return n;
  }
  // Tells whether a term already carries a constant factor or summand. A quotient passes on only
  // its numerator: 2/x has one, x/2 has not. Functions such as SIN hide the constants inside them.
  bool has_constant(int i) const {
    const int id = b.ops[i].op.id;
    if (id == op::CONSTANT) return true;
    if (id == op::DIVIDE) return has_constant(b.ops[i].r[0]);
    if (id == op::ADD || id == op::SUBTRACT || id == op::MULTIPLY || id == op::NEGATE) {
      for (int s = 0; s < arity(i); ++s)
        if (has_constant(b.ops[i].r[s])) return true;
    }
    return false;
  }
  bool additive(int i) const { return b.ops[i].op.id == op::ADD || b.ops[i].op.id == op::SUBTRACT; }
  // Counts each constant, plus each operand of a sum or difference that carries no constant. For x
  // + y that is 1 + 1 = 2; for 1 + 2*x the two constants give 2 and neither operand adds more.
  std::int64_t terms(int i) const {
    std::int64_t t = b.ops[i].op.id == op::CONSTANT;
    for (int s = 0; s < arity(i); ++s) {
      const int o = b.ops[i].r[s];
      t += terms(o);
      // An operand that is itself a sum or difference adds nothing here, as its own operands were
      // counted in terms(o).
      if (additive(i) && !additive(o) && !has_constant(o)) ++t;
    }
    return t;
  }
  double complexity(int i) const {
    double c = ctx.op_complexities[b.ops[i].op.id];
    for (int s = 0; s < arity(i); ++s) c += complexity(b.ops[i].r[s]);
    return c;
  }
};

TEST(Bytecode_properties, per_instruction_counts_equal_the_per_path_recursion) {
  math::Context ctx = random_context();
  // Costs are multiples of 0.5, so their sums are exact in double and EXPECT_EQ holds in whatever
  // order they are added.
  for (int id = 0; id < op::num_ops; ++id) ctx.op_complexities[id] = 0.5 + id % 7;
  ctx.ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::SUBTRACT, op::MULTIPLY,
             op::DIVIDE, op::NEGATE, op::SIN, op::IF};
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    hv::Random_state g(seed);
    Bytecode b;
    b.randomize(14, g, ctx);
    const Naive naive{b, ctx};
    const int last = static_cast<int>(b.ops.size()) - 1;
    // Each instruction is checked, not just the last, so that dead ones and inner values are
    // covered too.
    for (int i = 0; i <= last; ++i) {
      EXPECT_EQ(b.tree_size(i), naive.size(i));
      EXPECT_EQ(b.num_constants(i), naive.constants(i));
      EXPECT_EQ(b.term_has_constant(i), naive.has_constant(i));
      EXPECT_EQ(ctx.instruction_complexity(b, i), naive.complexity(i));
    }
    // The root has no parent to count it as a term, so that is done here: a lone x has terms 0 and
    // gets 1, while x + y already has its 2.
    const std::int64_t free_terms =
        naive.terms(last) + (!naive.additive(last) && !naive.has_constant(last) ? 1 : 0);
    EXPECT_EQ(b.num_free_terms(), free_terms) << seed;
    EXPECT_EQ(b.to_expression_at(last).size(), naive.size(last));
  }
}

TEST(Bytecode_properties, depends_on_agrees_with_reachability_on_both_sides_of_128) {
  const math::Context ctx = random_context();
  constexpr int n = 260;
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    hv::Random_state g(seed);
    Bytecode b;
    b.randomize(n, g, ctx);
    // reach[k]: the instructions the value of k uses, itself included.
    std::vector<std::bitset<n>> reach(n);
    // Going upwards works because operands name earlier instructions, whose sets are complete by
    // the time they are merged.
    for (int k = 0; k < n; ++k) {
      reach[k].set(k);
      for (int s = 0; s < op::arity(b.ops[k].op.id); ++s) reach[k] |= reach[b.ops[k].r[s]];
    }
    int uses_far_back = 0, misses_above_128 = 0;
    for (int bi = 0; bi < n; ++bi) {
      for (int a = 0; a < n; ++a) {
        const bool expected = bi >= a && reach[bi][a];
        // ASSERT stops at the first mismatch, as there are 67600 pairs per seed.
        ASSERT_EQ(b.depends_on(a, bi), expected) << a << " " << bi;
        // The conditional picks which counter to raise. Pairs with a == bi are left out, since an
        // instruction always reaches itself.
        if (bi >= 128 && a < bi) (expected ? uses_far_back : misses_above_128)++;
      }
    }
    // The programs exercise both answers of the scan for long programs.
    EXPECT_GT(uses_far_back, 100);
    EXPECT_GT(misses_above_128, 100);
  }
}

}  // namespace
