/*
 * Checks the value behaviour of Op, the operator record, and of Expression, the tree built from
 * such records. The Op tests cover construction, equality and hashing, where only the fields that
 * the id uses may count, so that equal records hash alike. The Expression tests then cover
 * comparison of whole trees, and swaps and moves that hand over the argument storage instead of
 * copying it.
 */
#include "math/expr/expression.hpp"
#include "math/expr/op.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace op_test {

using math::Expression;
using math::Op;
namespace op = math::op;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Sets all four fields whatever the id, so that a test can put differing values into fields that
// the id does not use.
Op make(op::OP_ID id, double real, int integer, int x_index, int misc_index) {
  Op o(id);
  o.real = real;
  o.integer = integer;
  o.x_index = x_index;
  o.misc_index = misc_index;
  return o;
}

TEST(Op, default_is_a_nan_constant_and_an_id_gives_zero_real) {
  const Op d;
  EXPECT_EQ(d.id, op::CONSTANT);
  EXPECT_TRUE(std::isnan(d.real));
  EXPECT_EQ(d.integer, 0);
  EXPECT_EQ(d.x_index, 0);
  EXPECT_EQ(d.misc_index, 0);

  const Op m(op::MULTIPLY);
  EXPECT_EQ(m.id, op::MULTIPLY);
  EXPECT_EQ(m.real, 0.0);
  // Needed besides the comparison above, because -0.0 == 0.0 is true and a negative zero would
  // pass there.
  EXPECT_FALSE(std::signbit(m.real));
  EXPECT_EQ(m.integer + m.x_index + m.misc_index, 0);
}

// Each case: two records and whether they are equal. Equal records must hash alike.
struct Equality_case {
  const char* what;
  Op a, b;
  bool equal;
};

// A delayed variable counts integer and misc_index but a delay only integer, so changing
// misc_index from 7 to 8 separates the first pair and not the second.
TEST(Op, equality_compares_only_the_fields_the_id_uses_and_hash_agrees) {
  const Equality_case cases[] = {
      {"NaN constants", make(op::CONSTANT, nan, 0, 0, 0), make(op::CONSTANT, -nan, 1, 2, 3), true},
      {"+0 and -0", make(op::CONSTANT, 0.0, 0, 0, 0), make(op::CONSTANT, -0.0, 0, 0, 0), true},
      {"constant ignores integer", make(op::CONSTANT, 2.5, 1, 0, 0), make(op::CONSTANT, 2.5, 9, 4, 4), true},
      {"constants differ", make(op::CONSTANT, 2.5, 0, 0, 0), make(op::CONSTANT, 2.25, 0, 0, 0), false},
      {"NaN vs number", make(op::CONSTANT, nan, 0, 0, 0), make(op::CONSTANT, 1.0, 0, 0, 0), false},
      {"variable reads x_index only", make(op::INPUT_VARIABLE, 1.0, 2, 5, 3),
       make(op::INPUT_VARIABLE, 7.5, 8, 5, 9), true},
      {"variables differ", make(op::INPUT_VARIABLE, 0, 0, 5, 0), make(op::INPUT_VARIABLE, 0, 0, 4, 0), false},
      {"integer constants", make(op::INTEGER_CONSTANT, 1.0, 3, 1, 1), make(op::INTEGER_CONSTANT, 2.0, 3, 2, 2), true},
      {"delayed variable, same", make(op::DELAYED_VARIABLE, 1, 3, 1, 7), make(op::DELAYED_VARIABLE, 2, 3, 2, 7), true},
      {"delayed variable, misc", make(op::DELAYED_VARIABLE, 0, 3, 0, 7), make(op::DELAYED_VARIABLE, 0, 3, 0, 8), false},
      {"delayed variable, integer", make(op::DELAYED_VARIABLE, 0, 3, 0, 7), make(op::DELAYED_VARIABLE, 0, 4, 0, 7), false},
      {"delay ignores misc", make(op::DELAY, 0, 3, 0, 7), make(op::DELAY, 0, 3, 0, 8), true},
      {"delay, integer", make(op::DELAY, 0, 3, 0, 7), make(op::DELAY, 0, 4, 0, 7), false},
      {"add ignores everything", make(op::ADD, 1, 2, 3, 4), make(op::ADD, 5, 6, 7, 8), true},
      {"different ids", Op(op::ADD), Op(op::SUBTRACT), false},
      {"unknown ids compare the id", make(op::OP_ID(99), 1, 2, 3, 4), make(op::OP_ID(99), 5, 6, 7, 8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.equal);
    // Both directions are tested, since an equality that looked only at the left record's fields
    // could still be lopsided.
    EXPECT_EQ(c.b == c.a, c.equal);
    // Equal hashes for equal records are a requirement of hashed containers. Different hashes for
    // unequal records are not one in general; they are expected here just for these fixed pairs.
    if (c.equal) EXPECT_EQ(math::hash_value(c.a), math::hash_value(c.b));
    else EXPECT_NE(math::hash_value(c.a), math::hash_value(c.b));
  }
}

TEST(Op, every_non_finite_constant_hashes_alike) {
  // Unequal values may share a hash, so the infinities and NaN can have one hash while inf and
  // -inf still compare as different.
  EXPECT_NE(make(op::CONSTANT, inf, 0, 0, 0), make(op::CONSTANT, -inf, 0, 0, 0));
  const auto h = math::hash_value(make(op::CONSTANT, nan, 0, 0, 0));
  EXPECT_EQ(math::hash_value(make(op::CONSTANT, inf, 0, 0, 0)), h);
  EXPECT_EQ(math::hash_value(make(op::CONSTANT, -inf, 0, 0, 0)), h);
}

TEST(Op, hash_follows_the_combination_order) {
  // Addition: id 3, then the four flags 0. Computed by hand with the combine formula.
  auto combine = [](std::uint64_t seed, std::uint64_t v) {
    // The old seed is mixed in by shifts, so the same values in another order give another result.
    // From seed 0 the shifts add nothing: combine(0, 3) is 3 + 0x9e3779b9 = 0x9e3779bc.
    return seed ^ (v + 0x9e3779b9u + (seed << 6) + (seed >> 2));
  };
  std::uint64_t expected = combine(0, 3);
  // An unused field adds just its 0 flag, while a used one adds a 1 and then its value. The order
  // is id, real, integer, x_index, misc_index.
  for (int i = 0; i < 4; ++i) expected = combine(expected, 0);
  EXPECT_EQ(math::hash_value(Op(op::ADD)), expected);

  // Integer Constant -2: id, no real, flag 1 and the sign-extended value, no x, no misc.
  Op n(op::INTEGER_CONSTANT);
  n.integer = -2;
  // The cast wraps -2 to 0xfffffffffffffffe. Widening it as an unsigned 32-bit number would give
  // 0xfffffffe and a different hash.
  expected = combine(combine(combine(combine(combine(0, 1), 0), 1), std::uint64_t(-2)), 0);
  expected = combine(expected, 0);
  EXPECT_EQ(math::hash_value(n), expected);
}

TEST(Expression, equality_compares_operators_and_every_argument_in_order) {
  const Expression x0(make(op::INPUT_VARIABLE, 0, 0, 0, 0));
  const Expression x1(make(op::INPUT_VARIABLE, 0, 0, 1, 0));
  const Expression sum01(Op(op::ADD), {x0, x1});
  EXPECT_EQ(sum01, Expression(Op(op::ADD), {x0, x1}));
  EXPECT_NE(sum01, Expression(Op(op::ADD), {x1, x0}));
  // The first two arguments match, so the comparison has to look at the number of arguments too
  // and not stop at the shorter list.
  EXPECT_NE(sum01, Expression(Op(op::ADD), {x0, x1, x1}));

  Op call(op::FUNCTION);
  call.misc_index = 2;
  // The operator records are identical here, including misc_index, so the argument count alone
  // makes these calls differ.
  EXPECT_NE(Expression(call, {x0}), Expression(call, {x0, x1}));
  EXPECT_EQ(Expression(call, {x0, x1}), Expression(call, {x0, x1}));
}

TEST(Expression, swap_and_move_exchange_whole_subtrees) {
  Expression a(Op(op::SIN), {Expression(make(op::INPUT_VARIABLE, 0, 0, 3, 0))});
  Expression b(make(op::CONSTANT, 1.5, 0, 0, 0));
  const Expression a0 = a, b0 = b;
  // The address of the argument storage serves as an identity mark: if it turns up unchanged in
  // another Expression, the children were handed over and not copied.
  const Expression* child = a.args.data();
  swap(a, b);
  EXPECT_EQ(a, b0);
  EXPECT_EQ(b, a0);
  EXPECT_EQ(b.args.data(), child);  // no copy of the children

  Expression moved(std::move(b));
  EXPECT_EQ(moved, a0);
  EXPECT_EQ(moved.args.data(), child);
  // The target still holds the constant from the swap, so this also covers replacing a value that
  // is already there. The sources of both moves are not read afterwards.
  a = std::move(moved);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(a.args.data(), child);
}

}  // namespace op_test
