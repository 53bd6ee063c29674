/*
 * Checks register programs on small cases with known results. A program is a list of instructions
 * whose slots name earlier instructions, and the last instruction gives its value; what that value
 * does not reach is dead. Programs come either from compiling a tree or from filling ops by hand,
 * which allows dead instructions, shared operands and odd slot values. They are then compacted,
 * edited or resized, and judged by converting back, printing, counting or comparing. Liveness is
 * cached, so code that changes operand links directly in ops has to set dirty before the next
 * query.
 */
#include "math/expr/bytecode.hpp"
#include "math/expr/nesting_limit.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace bytecode_test {

using namespace plx_test;
using math::Bytecode;
using math::RegisterOp;

// The tree counts stop at this value instead of overflowing.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// In the expected lists 0 is a constant, 2 an input variable, 3 a sum, 5 a product, 9 a negation
// and 11 a power.
std::vector<std::int32_t> ids_of(const Bytecode& b) {
  std::vector<std::int32_t> ids;
  for (const RegisterOp& ins : b.ops) ids.push_back(ins.op.id);
  return ids;
}

using Slots = std::array<std::int32_t, 3>;

// Three slots are stored whatever the arity; the ones an operator does not use stay 0 unless a
// test sets them to show that they are ignored.
RegisterOp instruction(op::OP_ID id, std::int32_t r0 = 0, std::int32_t r1 = 0, std::int32_t r2 = 0) {
  return RegisterOp(math::Op(id), r0, r1, r2);
}

RegisterOp variable(std::int32_t x) {
  RegisterOp ins = instruction(op::INPUT_VARIABLE);
  ins.op.x_index = x;
  return ins;
}

RegisterOp constant(double v) {
  RegisterOp ins = instruction(op::CONSTANT);
  ins.op.real = v;
  return ins;
}

// x at 0, then `levels` instructions each applying `id` to the previous one (both slots).
Bytecode chain(op::OP_ID id, int levels) {
  Bytecode b;
  b.ops.push_back(variable(0));
  // With a two-operand id the tree doubles at each level: instruction i stands for 2^(i+1) - 1
  // nodes, though the program grows by just one instruction.
  for (int i = 1; i <= levels; ++i) b.ops.push_back(instruction(id, i - 1, i - 1));
  return b;
}

TEST(Bytecode_compile, extra_children_fold_left_and_convert_back_binary) {
  const math::Context ctx = context_of({"a", "b", "c"});
  const Bytecode b(add({var(0), var(1), var(2)}));
  // The order is a, b, a + b, c, (a + b) + c: each further child is compiled right before the sum
  // that takes it in.
  EXPECT_EQ(ids_of(b), (std::vector<std::int32_t>{2, 2, 3, 2, 3}));
  EXPECT_EQ(b.ops[2].r, (Slots{0, 1, 0}));
  EXPECT_EQ(b.ops[4].r, (Slots{2, 3, 0}));
  EXPECT_EQ(b.to_expression(ctx), add(add(var(0), var(1)), var(2)));
  EXPECT_EQ(b.print(ctx, "%.15g"), "a + b + c");
  EXPECT_TRUE(b.dirty);
}

TEST(Bytecode_compile, missing_children_become_nan_constants) {
  const math::Context ctx = context_of({"x"});
  // A power with one child gets a NaN as its second operand, so each slot below the arity names a
  // real instruction; the empty sum further down gets two.
  const Bytecode power(node(op::POW, {var(0)}));
  ASSERT_EQ(ids_of(power), (std::vector<std::int32_t>{2, 0, 11}));
  EXPECT_TRUE(std::isnan(power.ops[1].op.real));
  EXPECT_EQ(power.ops[2].r, (Slots{0, 1, 0}));
  EXPECT_EQ(power.print(ctx, "%.15g"), "x^(nan)");

  const Bytecode empty_sum(node(op::ADD));
  EXPECT_EQ(ids_of(empty_sum), (std::vector<std::int32_t>{0, 0, 3}));
  EXPECT_EQ(empty_sum.ops[2].r, (Slots{0, 1, 0}));
}

TEST(Bytecode_compile, append_returns_the_value_instruction_and_assign_replaces) {
  Bytecode b(var(0));
  // x is at 0, so y, 2.0 and the product land at 1, 2 and 3; the result is the index of the
  // product, not the new size.
  EXPECT_EQ(b.append_expression(mul(var(1), c(2.0))), 3);
  EXPECT_EQ(b.ops.size(), 4u);
  b.assign(neg(var(1)));
  EXPECT_EQ(ids_of(b), (std::vector<std::int32_t>{2, 9}));
}

TEST(Bytecode_compact, merges_equal_subtrees_and_keeps_the_tree) {
  const math::Context ctx = context_of({"x", "y"});
  const Expression tree = mul(add(var(0), var(1)), add(var(0), var(1)));
  Bytecode b(tree);
  EXPECT_EQ(b.ops.size(), 7u);
  b.compact();
  // The second x, y and x + y fold into the first, so both slots of the product name instruction
  // 2. The tree size stays 7 because each use counts.
  EXPECT_EQ(ids_of(b), (std::vector<std::int32_t>{2, 2, 3, 5}));
  EXPECT_EQ(b.ops[3].r, (Slots{2, 2, 0}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(b.is_live(i)) << i;
  EXPECT_EQ(b.to_expression(ctx), tree);
  EXPECT_EQ(b.tree_size(), 7);
}

TEST(Bytecode_hash, known_values_and_only_live_instructions_count) {
  // Exact hashes are pinned, so a change in how instructions are mixed or numbered fails here.
  EXPECT_EQ(Bytecode(var(0)).hash_value(), 3005401533617206023u);
  EXPECT_EQ(Bytecode(add(var(0), var(1))).hash_value(), 4147513495196247021u);
  EXPECT_EQ(Bytecode().hash_value(), 0u);

  // A dead instruction does not count, but the places of the live ones do.
  Bytecode with_dead = Bytecode(add(var(0), var(1)));
  // The constant goes in behind both variables. The sum moves from 2 to 3, but its operands stay
  // at 0 and 1, which leaves the hash as it was.
  with_dead.ops.insert(with_dead.ops.begin() + 2, constant(4.0));
  with_dead.ops[3].r = {0, 1, 0};
  Bytecode plain(add(var(0), var(1)));
  EXPECT_EQ(with_dead.hash_value(), plain.hash_value());
  Bytecode shifted;
  // Here the dead constant comes first and pushes the operands to 1 and 2, so the hash differs.
  // Programs that same_program finds equal may therefore have different hashes.
  shifted.ops = {constant(4.0), variable(0), variable(1), instruction(op::ADD, 1, 2)};
  EXPECT_NE(shifted.hash_value(), plain.hash_value());
  EXPECT_TRUE(Bytecode::same_program(shifted, plain));
}

TEST(Bytecode_counts, free_terms_by_the_additive_rule) {
  struct Case {
    const char* text;
    Expression tree;
    std::int32_t expected;
  };
  // A constant counts 1, and a term counts 1 only if no constant leads it. So x/c is 2, one for c
  // and one for the quotient, while c/x is 1. In sin(x + y) the inner sum gives 2 and the sine
  // itself 1. An integer factor is no constant here, which leaves n*x at 1.
  const std::vector<Case> cases = {
      {"x", var(0), 1},
      {"c*x", mul(c(2), var(0)), 1},
      {"c0 + c1*x", add(c(1), mul(c(2), var(0))), 2},
      {"x + y", add(var(0), var(1)), 2},
      {"sin(x + y)", unary(op::SIN, add(var(0), var(1))), 3},
      {"c/x", div(c(2), var(0)), 1},
      {"x/c", div(var(0), c(2)), 2},
      {"-(c*x) - y", sub(neg(mul(c(2), var(0))), var(1)), 2},
      {"n*x", mul(n(2), var(0)), 1},
      {"c", c(3), 1},
  };
  for (const Case& k : cases) EXPECT_EQ(Bytecode(k.tree).num_free_terms(), k.expected) << k.text;
  EXPECT_EQ(Bytecode().num_free_terms(), 0);
  EXPECT_EQ(Bytecode(add(c(1), mul(c(2), var(0)))).num_constants(), 2);
  EXPECT_EQ(Bytecode(mul(n(1), var(0))).num_constants(), 0);
}

TEST(Bytecode_limits, exponential_tree_counts_saturate_and_conversion_refuses) {
  const math::Context ctx = context_of({"x"});
  // The last instruction stands for 2^64 - 1 nodes, far above int_max, while instruction 20 with
  // 2^21 - 1 still has an exact count.
  const Bytecode b = chain(op::ADD, 63);
  ASSERT_EQ(b.ops.size(), 64u);
  EXPECT_EQ(b.tree_size(), int_max);
  EXPECT_EQ(b.tree_size(20), (1 << 21) - 1);
  EXPECT_EQ(b.num_free_terms(), int_max);
  EXPECT_EQ(b.to_expression(ctx), Expression());
  EXPECT_EQ(b.print(ctx, "%.15g"), "???");
  std::string out = "f = ";
  b.print_to(out, ctx, "%.15g", true);
  EXPECT_EQ(out, "f = ???");
  const Bytecode copy = b;
  // The copy has its own storage, and walking each path would take 2^64 steps, so the comparison
  // has to visit shared instructions less often than that.
  EXPECT_TRUE(Bytecode::same_program(b, copy));
  EXPECT_TRUE(b.same_instruction(63, 63));
  // A tree of 2^19 - 1 nodes is within the limit, one of 2^20 - 1 is not.
  EXPECT_EQ(b.to_expression_at(18).size(), (1 << 19) - 1);
  EXPECT_EQ(b.to_expression_at(19), Expression());
}

TEST(Bytecode_limits, depth_limit_of_the_tree_walkers) {
  const math::Context ctx = context_of({"x"});
  Bytecode deepest;
  deepest.ops.push_back(variable(0));
  // Starting at 1 makes max_nesting_depth instructions in a single path, variable included, which
  // is the deepest tree still accepted.
  for (int i = 1; i < math::max_nesting_depth; ++i) deepest.ops.push_back(instruction(op::SIN, i - 1));
  EXPECT_EQ(deepest.to_expression(ctx).nest_depth(), 0);
  EXPECT_EQ(deepest.to_expression(ctx).size(), math::max_nesting_depth);
  EXPECT_NE(deepest.print(ctx, "%.15g"), "???");

  Bytecode too_deep = deepest;
  // One more sine passes the limit. Conversion and printing refuse, but tree_size still counts, as
  // only the walkers that build output are bound by depth.
  too_deep.ops.push_back(instruction(op::SIN, math::max_nesting_depth - 1));
  EXPECT_EQ(too_deep.to_expression(ctx), Expression());
  EXPECT_EQ(too_deep.print(ctx, "%.15g"), "???");
  EXPECT_EQ(too_deep.tree_size(), math::max_nesting_depth + 1);
}

TEST(Bytecode_depends_on, marking_scan_on_both_sides_of_128) {
  Bytecode b;
  // The sum uses x twice and y never; all later instructions reach x through it, so y stays unused
  // however long the program gets.
  b.ops = {variable(0), variable(1), instruction(op::ADD, 0, 0)};
  for (int i = 3; i < 200; ++i) b.ops.push_back(instruction(op::ADD, i - 1, i - 1));
  EXPECT_FALSE(b.depends_on(1, 150));
  EXPECT_TRUE(b.depends_on(0, 150));
  EXPECT_FALSE(b.depends_on(1, 100));
  EXPECT_TRUE(b.depends_on(0, 100));
  EXPECT_TRUE(b.depends_on(1, 1));  // itself, though dead
  // An instruction cannot depend on a later one, and indices outside 0 to 199 give false instead
  // of being read.
  EXPECT_FALSE(b.depends_on(5, 4));
  EXPECT_FALSE(b.depends_on(200, 200));
  EXPECT_FALSE(b.depends_on(0, 200));
  EXPECT_FALSE(b.depends_on(-1, 3));
  // Asked about the last instruction, depends_on must agree with the liveness flags, as that is
  // what live means.
  EXPECT_EQ(b.depends_on(1, 199), b.is_live(1));
  EXPECT_EQ(b.depends_on(0, 199), b.is_live(0));
}

TEST(Bytecode_live, flags_follow_only_operands_below_the_arity) {
  Bytecode b;
  // 0: x, 1: y, 2: sin(1) with an unused slot naming 0, 3: dead add, 4: neg(2)
  b.ops = {variable(0), variable(1), instruction(op::SIN, 1, 0, 0), instruction(op::ADD, 0, 1),
           instruction(op::NEGATE, 2, 3, 3)};
  // Two things name x, the unused second slot of the sine and the dead sum, and neither may make
  // it live.
  EXPECT_FALSE(b.is_live(0));
  EXPECT_TRUE(b.is_live(1));
  EXPECT_TRUE(b.is_live(2));
  EXPECT_FALSE(b.is_live(3));
  EXPECT_TRUE(b.is_live(4));
  EXPECT_FALSE(b.is_live(5));
  EXPECT_FALSE(b.is_live(-1));
  // The first is_live call brought the flags up to date and cleared dirty.
  EXPECT_FALSE(b.dirty);
  EXPECT_TRUE(b.uses_variable(1));
  EXPECT_FALSE(b.uses_variable(0));  // only the dead add reads it
  EXPECT_TRUE(b.uses_variables());

  b.ops[4].r[0] = 3;  // a direct edit: the next query must see it, so edits go through dirty
  b.dirty = true;
  // The negation now reads the sum at 3, which brings x to life and leaves the sine at 2 dead.
  EXPECT_TRUE(b.is_live(0));
  EXPECT_FALSE(b.is_live(2));
  Bytecode empty;
  EXPECT_FALSE(empty.uses_variables());
  EXPECT_FALSE(empty.is_live(0));
}

TEST(Bytecode_equality, programs_instructions_and_trees) {
  Bytecode a(add(var(0), mul(c(2), var(1))));
  Bytecode b;
  // The same tree as a, but with dead instructions at 0 and 3, so that matching operands sit at
  // different indices: the product is at 3 in a and at 5 here.
  b.ops = {constant(7.0), variable(0), constant(2.0), variable(5), variable(1),
           instruction(op::MULTIPLY, 2, 4), instruction(op::ADD, 1, 5)};
  EXPECT_TRUE(Bytecode::same_program(a, b));
  EXPECT_TRUE(a.same_subprogram(3, b, 5));
  EXPECT_FALSE(a.same_subprogram(3, b, 4));
  EXPECT_FALSE(Bytecode::same_program(a, Bytecode()));
  // An empty program has no value, so it equals nothing, not even another empty one; the same
  // holds against an empty expression below.
  EXPECT_FALSE(Bytecode::same_program(Bytecode(), Bytecode()));
  b.ops[2].op.real = 3.0;
  EXPECT_FALSE(Bytecode::same_program(a, b));

  // NaN constants are the same; unused fields and slots above the arity do not matter.
  Bytecode twice;
  // NaN does not compare equal to itself with ==, so instruction equality has to treat it apart.
  twice.ops = {constant(NAN), constant(NAN), instruction(op::SUBTRACT, 0, 1, 1)};
  twice.ops[1].op.integer = 9;
  EXPECT_TRUE(twice.same_instruction(0, 1));
  EXPECT_FALSE(twice.same_instruction(0, 2));

  EXPECT_TRUE(a.equals_expression(add(var(0), mul(c(2), var(1)))));
  EXPECT_FALSE(a.equals_expression(add(var(0), mul(c(2), var(0)))));
  // A sum of three children is no match for a two-operand instruction, even though its first two
  // children agree.
  EXPECT_FALSE(a.equals_expression(add({var(0), mul(c(2), var(1)), var(2)})));
  EXPECT_TRUE(a.equals_expression_at(mul(c(2), var(1)), 3));
  EXPECT_FALSE(Bytecode().equals_expression(Expression()));
  // A call has no operands, so a call with arguments is not the instruction.
  EXPECT_FALSE(Bytecode(call(0)).equals_expression(call(0, {var(0)})));
}

TEST(Bytecode_edit, erase_insert_and_replace_shift_all_three_slots) {
  Bytecode b;
  b.ops = {variable(0), variable(1), instruction(op::ADD, 0, 1, 1), instruction(op::SIN, 2, 0, 1)};
  Bytecode inserted = b;
  // Slots that name 1 or later go up by one, unused ones included: {0, 1, 1} becomes {0, 2, 2} and
  // {2, 0, 1} becomes {3, 0, 2}.
  inserted.insert_instruction(1, constant(5.0));
  EXPECT_EQ(inserted.ops[3].r, (Slots{0, 2, 2}));
  EXPECT_EQ(inserted.ops[4].r, (Slots{3, 0, 2}));
  EXPECT_TRUE(inserted.dirty);

  // The former first instruction keeps its slots when a leaf goes in before it.
  Bytecode at_front = b;
  at_front.ops[0].r = {0, 0, 0};
  at_front.insert_instruction(0, constant(1.0));
  EXPECT_EQ(at_front.ops[1].r, (Slots{0, 0, 0}));
  EXPECT_EQ(at_front.ops[3].r, (Slots{1, 2, 2}));

  Bytecode erased = inserted;
  // Erasing what was inserted must restore the slots exactly, the unused ones too.
  erased.erase_instruction(1);
  EXPECT_EQ(erased.ops, b.ops);
  Bytecode low = b;
  low.erase_instruction(0);
  EXPECT_EQ(low.ops[1].r, (Slots{0, 0, 0}));  // lowered, but not below 0

  Bytecode replaced = b;
  // Fresh flags come first, so that dirty is known to be false and the check after the replacement
  // shows who set it.
  replaced.live.clear();
  replaced.update_live();
  replaced.replace_operand(1, 0);
  EXPECT_EQ(replaced.ops[2].r, (Slots{0, 0, 0}));
  EXPECT_EQ(replaced.ops[3].r, (Slots{2, 0, 0}));
  EXPECT_TRUE(replaced.dirty);
  replaced.update_live();
  replaced.replace_operand(1, 0);
  EXPECT_FALSE(replaced.dirty);  // nothing changed
}

TEST(Bytecode_size, fit_size_and_set_size) {
  hv::Random_state g(7);
  const math::Context ctx = context_of({"x", "y"});
  Bytecode empty;
  // Without any instruction there is no tree to keep, so the program is refused and stays empty.
  EXPECT_FALSE(empty.fit_size(5, g, ctx));
  EXPECT_TRUE(empty.ops.empty());

  const Expression tree = mul(add(var(0), var(1)), add(var(0), var(1)));
  Bytecode b(tree);
  EXPECT_FALSE(b.fit_size(3, g, ctx));  // the live part needs 4
  // The refusal comes after compaction: 7 instructions have become 4.
  EXPECT_EQ(b.ops.size(), 4u);
  EXPECT_TRUE(b.fit_size(12, g, ctx));
  EXPECT_EQ(b.ops.size(), 12u);
  EXPECT_EQ(b.to_expression(ctx), tree);

  Bytecode cut(tree);
  // Unlike fit_size, set_size cuts even when the tree does not fit. Left are x, y and their sum,
  // which is now last and so becomes the value.
  cut.set_size(3, g, ctx);
  ASSERT_EQ(cut.ops.size(), 3u);
  EXPECT_EQ(cut.to_expression(ctx), add(var(0), var(1)));
}

TEST(Bytecode_print, history_forms_wrap_and_missing_operands) {
  math::Context ctx = context_of({"x", "y"});
  // Position in this list selects the name, so raw variable 7 at position 1 prints as y. Indices
  // wrap by the largest entry plus one, here 8.
  ctx.allowed_raw_vars = {4, 7};
  ctx.max_history_offset = 3;
  Bytecode b;
  RegisterOp sma = instruction(op::SMA_VARIABLE);
  sma.op.misc_index = -15;  // |-15| mod 8 = 7, at position 1
  sma.op.integer = 6;       // 6 mod 4
  RegisterOp delay = instruction(op::DELAY, 0);
  // Offsets wrap the same way by max_history_offset + 1: 5 mod 4 gives 1.
  delay.op.integer = -5;
  b.ops = {sma, delay};
  EXPECT_EQ(b.print(ctx, "%.15g"), "delay(sma(y, 2), 1)");
  EXPECT_EQ(b.to_expression(ctx), history(op::DELAY, var_history(op::SMA_VARIABLE, 7, 2), 1));
  // to_expression_at takes no context, so it has nothing to wrap by and returns the stored -15, 6
  // and -5.
  EXPECT_EQ(b.to_expression_at(1), history(op::DELAY, var_history(op::SMA_VARIABLE, -15, 6), -5));

  // An operand at instruction 0 names no instruction.
  Bytecode first;
  first.ops = {delay};
  EXPECT_EQ(first.print(ctx, "%.15g"), "delay(???, 1)");
  EXPECT_EQ(first.to_expression_at(0), history(op::DELAY, Expression(), -5));

  // A negative limit leaves 0 as the only offset.
  ctx.max_history_offset = -2;
  EXPECT_EQ(b.print(ctx, "%.15g"), "delay(sma(y, 0), 0)");
  EXPECT_EQ(Bytecode().print(ctx, "%.15g"), "");
  EXPECT_EQ(Bytecode().to_expression(ctx), Expression());
  // The program has two instructions, so 7 names none.
  EXPECT_EQ(b.print_at(7, ctx, "%.15g"), "???");

  const Bytecode parenthesised(mul(add(var(0), c(-2.5)), unary(op::SIN, var(1))));
  EXPECT_EQ(parenthesised.print(ctx, "%.15g"), "(x + -2.5)*sin(y)");
  std::string out;
  // Instruction 2 is the sum, and the final true asks for parentheses round it.
  parenthesised.print_instruction(2, out, ctx, "%.15g", true);
  EXPECT_EQ(out, "(x + -2.5)");
}

}  // namespace bytecode_test
