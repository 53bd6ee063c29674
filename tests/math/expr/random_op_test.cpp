/*
 * Checks how a Context draws random operators and how an Op fills its fields from a random
 * generator. The tests fix not only the results but also how many outputs are consumed and in
 * which order, because an extra or missing draw would shift everything that follows from the same
 * seed. They do this by comparing the word of the used generator with that of a second one stepped
 * or driven by hand. Op lists that offer nothing suitable get cases of their own, since a
 * redrawing loop would otherwise never end.
 */
#include "math/expr/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using math::Context;
using math::Op;
namespace op = math::op;

// An empty operator list makes the Context draw from the whole catalogue; otherwise the listed
// operators are the candidates.
Context with(std::vector<op::OP_ID> ops, int num_inputs) {
  Context c;
  c.ops = std::move(ops);
  c.num_inputs = num_inputs;
  return c;
}

// Gives the state of a default generator after a known number of outputs, the yardstick for
// counting draws.
hv::Random_state advanced(int steps) {
  hv::Random_state g;
  for (int i = 0; i < steps; ++i) g();
  return g;
}

TEST(Random_op, leaves_from_the_catalogue_are_only_the_drawable_ones) {
  // Of the ids with arity 0, this leaves 0, 1, 2, 45, 46, 72, 73 and 74 open to drawing. The
  // custom leaf 17 and the statistics 67 and 69 are among the excluded ones.
  const std::set<int> never = {17, 18, 19, 20, 21, 22, 47, 48, 56, 57, 58, 59, 60, 61, 62, 63,
                               64, 65, 66, 67, 68, 69, 75, 76, 77};
  for (int inputs : {0, 3}) {
    SCOPED_TRACE(inputs);
    const Context c = with({}, inputs);
    hv::Random_state g;
    std::set<int> seen;
    for (int i = 0; i < 10000; ++i) {
      const op::OP_ID id = c.random_op(0, g);
      EXPECT_EQ(never.count(id), 0u) << id;
      EXPECT_EQ(op::arity(id), 0) << id;
      seen.insert(id);
    }
    // With no inputs there is no column a variable could read, so it must not be drawn at all.
    EXPECT_EQ(seen.count(op::INPUT_VARIABLE), inputs != 0 ? 1u : 0u);
    EXPECT_EQ(seen.count(op::CONSTANT), 1u);
  }
}

TEST(Random_op, operators_from_the_catalogue_have_column_kernels_and_fit_the_arity) {
  const Context c = with({}, 2);
  hv::Random_state g(42u);
  int leaves = 0;
  for (int i = 0; i < 10000; ++i) {
    const op::OP_ID id = c.random_op(2, g);
    ASSERT_LE(op::arity(id), 2);
    ASSERT_TRUE(op::has_column_kernel(id) && !op::is_custom(id)) << id;
    leaves += op::arity(id) == 0;
  }
  EXPECT_EQ(leaves, 10000);  // below 3 a leaf is always wanted
}

TEST(Random_op, draws_the_leaf_choice_first_then_candidates_in_order) {
  // Default outputs: 89400484 (u 0.042: leaf), then 976015093, 1792756325, 721524505,
  // 1214379247, 3794415, ...; over {0, 3, 7} they pick 3, 3, 7, 3, 3, 0.
  const Context c = with({op::CONSTANT, op::ADD, op::SIN}, 1);
  hv::Random_state g;
  EXPECT_EQ(c.random_op(5, g), op::CONSTANT);
  // Six outputs are used: one for the leaf choice, then 3, 7, 3 and 3 are turned down because they
  // are not leaves, and 0 is accepted.
  EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(advanced(6)));

  // One step on, u is 0.454: an operator, and the next output picks Sine.
  hv::Random_state h = advanced(1);
  EXPECT_EQ(c.random_op(5, h), op::SIN);
  // Counted from the default state: one step taken in advance, one output for the leaf choice and
  // one for the operator.
  EXPECT_EQ(hv::random_state_word(h), hv::random_state_word(advanced(3)));
}

// The op lists that offer nothing of the wanted kind: the drawing must still end.
TEST(Random_op, ends_when_the_op_list_offers_nothing_that_fits) {
  struct Case {
    const char* what;
    std::vector<op::OP_ID> ops;
    int num_inputs;
    int n;
    // An unusable leaf gives way to an operator that fits: with no inputs and a bound of 2, the
    // list of a variable and ADD yields ADD. If nothing fits, CONSTANT is returned even when it is
    // not listed.
    op::OP_ID expected;
    // Tells whether the generator may move. A case with no usable candidate has to be settled
    // without taking any output.
    bool draws;
  };
  const Case cases[] = {
      {"no leaf, no operator of arity 0", {op::ADD, op::MULTIPLY}, 1, 0, op::CONSTANT, false},
      {"only a variable without inputs, operator fits", {op::INPUT_VARIABLE, op::ADD}, 0, 2, op::ADD, true},
      {"only a variable without inputs", {op::INPUT_VARIABLE}, 0, 5, op::CONSTANT, false},
      {"integer constant fallback", {op::INPUT_VARIABLE, op::INTEGER_CONSTANT}, 0, 0,
       op::INTEGER_CONSTANT, true},
      {"negative arity bound", {}, 1, -1, op::CONSTANT, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Context c = with(k.ops, k.num_inputs);
    hv::Random_state g(7u);
    // The same generator runs on through the repeats, so the answer must hold for many outputs and
    // not just for the first.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(c.random_op(k.n, g), k.expected);
    EXPECT_EQ(hv::random_state_word(g) != hv::random_state_word(hv::Random_state(7u)), k.draws);
  }
}

TEST(Random_op_with_arity, without_inputs_returns_a_constant_without_drawing) {
  hv::Random_state g;
  // The fallback prefers a listed CONSTANT, then a listed INTEGER_CONSTANT, and takes CONSTANT if
  // neither is in the list.
  EXPECT_EQ(with({op::INTEGER_CONSTANT, op::ADD}, 0).random_op_with_arity(5, g), op::INTEGER_CONSTANT);
  EXPECT_EQ(with({op::ADD}, 0).random_op_with_arity(5, g), op::CONSTANT);
  EXPECT_EQ(with({op::CONSTANT, op::INTEGER_CONSTANT}, 0).random_op_with_arity(5, g), op::CONSTANT);
  EXPECT_EQ(with({}, 0).random_op_with_arity(5, g), op::CONSTANT);
  // The literal word pins the default starting state too, which a comparison with another fresh
  // generator would not do.
  EXPECT_EQ(hv::random_state_word(g), 78606u);
}

TEST(Random_op_with_arity, bounds_the_arity_and_ends_when_nothing_fits) {
  hv::Random_state g;
  EXPECT_EQ(with({op::ADD}, 1).random_op_with_arity(0, g), op::CONSTANT);
  EXPECT_EQ(hv::random_state_word(g), 78606u);

  // A listed custom operator may be drawn; from the catalogue never.
  const Context listed = with({op::CUSTOM2, op::ADD, op::IF}, 1);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(listed.random_op_with_arity(2, g));
  EXPECT_EQ(seen, (std::set<int>{op::CUSTOM2, op::ADD}));

  const Context all = with({}, 3);
  for (int i = 0; i < 5000; ++i) {
    const op::OP_ID id = all.random_op_with_arity(1, g);
    ASSERT_LE(op::arity(id), 1);
    ASSERT_TRUE(op::has_column_kernel(id) && !op::is_custom(id)) << id;
  }
}

TEST(Random_record, fills_every_field_in_the_fixed_draw_order) {
  Context c;
  c.num_inputs = 3;
  hv::Random_state g;
  const Op o(op::CONSTANT, g, c);
  EXPECT_EQ(o.id, op::CONSTANT);
  // The tolerance is two steps between neighbouring doubles at this size, since math libraries may
  // round the last bits differently.
  EXPECT_NEAR(o.real, -152.04915277049813, 2 * std::abs(std::nextafter(-152.04915277049813, 0.0) + 152.04915277049813));
  EXPECT_EQ(o.integer, -3);
  // The third output modulo the number of inputs: 1792756325 % 3 = 2. The fourth, 721524505, is
  // halved to give misc_index 360762252.
  EXPECT_EQ(o.x_index, 2);
  EXPECT_EQ(o.misc_index, 360762252);
  EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(advanced(4)));

  // Without inputs x_index takes no draw; with a negative count it is the raw output.
  c.num_inputs = 0;
  hv::Random_state h;
  const Op no_inputs(op::INPUT_VARIABLE, h, c);
  EXPECT_EQ(no_inputs.x_index, 0);
  // As x_index took no output, the third one goes to misc_index here instead of the fourth.
  EXPECT_EQ(no_inputs.misc_index, 1792756325 >> 1);
  c.num_inputs = -1;
  hv::Random_state k;
  EXPECT_EQ(Op(op::INPUT_VARIABLE, k, c).x_index, 1792756325);
}

TEST(Random_record, an_unrepresentable_rounded_draw_stores_zero) {
  // From this state the outputs are 1616833694 and then 0: u2 = 0 puts the Cauchy draw at
  // tan(-pi/2), about -2.5e17, far outside int32.
  const hv::Random_state start = hv::random_state_from_word(267811148613523u);
  // In C++, converting a double that does not fit the integer type is undefined, so the range has
  // to be tested before the conversion. The finite real shows that just the integer field is
  // replaced.
  hv::Random_state g = start;
  const Op o(op::INTEGER_CONSTANT, g, Context());
  EXPECT_EQ(o.integer, 0);
  EXPECT_TRUE(std::isfinite(o.real));
}

// Compares field by field because == on Op ignores the fields that the id does not use, and a
// wrong draw in one of those would go unnoticed.
void expect_same_record(const Op& a, const Op& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.real, b.real);
  EXPECT_EQ(a.integer, b.integer);
  EXPECT_EQ(a.x_index, b.x_index);
  EXPECT_EQ(a.misc_index, b.misc_index);
}

TEST(Random_record, tree_and_random_nodes_draw_the_id_then_the_fields) {
  const Context c = with({op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::SIN}, 2);
  for (bool leaf : {true, false}) {
    // Two generators with one seed: the first runs the function under test, the second repeats the
    // expected steps one by one.
    hv::Random_state g(11u), ref(11u);
    const Op node = c.random_tree_node(leaf, g);
    // A leaf request is the same as a bound of 0. Otherwise the bound is 3, the smallest at which
    // random_op does not insist on a leaf.
    const op::OP_ID id = c.random_op(leaf ? 0 : 3, ref);
    expect_same_record(node, Op(id, ref, c));
    // Equal records alone would not reveal an extra output taken at the end; equal states do.
    EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(ref));
  }
  hv::Random_state g(12u), ref(12u);
  const Op node = c.make_random_node(1, g);
  const op::OP_ID id = c.random_op_with_arity(1, ref);
  expect_same_record(node, Op(id, ref, c));
  EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(ref));
}

}  // namespace
