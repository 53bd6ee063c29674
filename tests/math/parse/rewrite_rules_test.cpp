// The simplifier's rules one at a time, on small hand-built trees.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace rewrite_rules_test {

using namespace plx_test;

// The position of a name here is the index the helpers below pass to var(): "a" is 0 and "x" is 3.
// Inserting or moving a name would make the helpers refer to other variables than their own names
// say.
const math::Context ctx = context_of({"a", "b", "c", "x", "y", "z", "w"});
Expression a() { return var(0); }
Expression b() { return var(1); }
// The variable c is spelled cv() because c() is already taken by the builder of real constants, as
// in c(2.5); n() builds the integer ones.
Expression cv() { return var(2); }
Expression x() { return var(3); }
Expression y() { return var(4); }
Expression z() { return var(5); }

// Its magnitude, 2147483648, is one more than the largest 32-bit integer, so neither its negation
// nor its absolute value fits. The fraction and sign tests use it to reach that edge.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

using Rule = std::function<bool(Expression&)>;

// One row of a rule table, filled by position, so the order of the fields matters to every table
// below.
struct Case {
  const char* name;
  Expression input;
  Expression expected;  // the input itself when the rule must not fire
  bool fires;
};

// Applies the rule exactly once per row, so a table shows the result of a single step, often with
// sums such as 3 - 1 left unfolded. Both the return value and the tree are checked, and the row's
// name is printed on a mismatch because all rows share these two lines.
void check_rule(const Rule& rule, const std::vector<Case>& cases) {
  for (const Case& k : cases) {
    // Rules edit the tree in place, so each works on a copy and the row keeps its input for the
    // comparison.
    Expression e = k.input;
    EXPECT_EQ(rule(e), k.fires) << k.name;
    // A row that must not fire is compared with its input, which catches a rule that returns false
    // but has changed the tree anyway.
    EXPECT_EQ(e, k.fires ? k.expected : k.input) << k.name;
  }
}

// Row for a rule that must leave the tree alone: the same tree serves as input and expected
// result.
Case same(const char* name, Expression e) { return {name, e, e, false}; }

// Subtraction and negation become products with a real -1, so later rules meet only sums and
// products. Splicing reuses the slot of the nested node: in (x + y) + z, x takes slot 0, z stays
// in slot 1 and y is appended, giving x, z, y. Extra arguments of a binary operator nest to the
// left, while a/b/c gathers its divisors into a/(b*c).
TEST(Rewrite_operators, canonical_operator_set) {
  check_rule([](Expression& e) { return e.rewrite_operators(); },
             {
                 {"negation", neg(x()), mul(c(-1), x()), true},
                 {"three-argument subtraction", node(op::SUBTRACT, {a(), b(), cv()}),
                  add({a(), mul(c(-1), b()), mul(c(-1), cv())}), true},
                 // The nested first argument takes its place, the rest goes to the end.
                 {"splice sum", add(add(x(), y()), z()), add({x(), z(), y()}), true},
                 {"splice product", mul(z(), mul(x(), y())), mul({z(), x(), y()}), true},
                 same("constant sum stays nested in a variable one", add(add(n(1), n(2)), x())),
                 {"constant sums merge", add(add(n(1), n(2)), n(3)), add({n(1), n(3), n(2)}), true},
                 {"binary operator with three arguments", node(op::MIN, {a(), b(), cv()}),
                  node(op::MIN, {node(op::MIN, {a(), b()}), cv()}), true},
                 {"long division", node(op::DIVIDE, {a(), b(), cv()}), div(a(), mul(b(), cv())), true},
                 same("two-argument division", div(a(), b())),
                 same("flat sum", add({x(), y(), z()})),
             });
}

TEST(Rewrite_identities, neutral_and_absorbing_elements) {
  // In floating point 0*NaN and 0*infinity are NaN. The rule lets the zero win instead, and these
  // rows pin that choice.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A constant phase of sine or cosine is brought into one turn: 7 becomes about 0.717 and -1
  // becomes about 5.283. Exactly one turn stays, and so does infinity, which has no remainder. The
  // expected phases are written as the same sums the reduction performs, so the doubles can match
  // exactly. A sum or product with nothing left becomes a real 0 or 1, even if its arguments were
  // integers.
  check_rule([](Expression& e) { return e.rewrite_identities(ctx); },
             {
                 {"zero factor beats NaN", mul({c(nan), x(), n(0)}), c(0), true},
                 {"zero factor beats infinity", mul(c(INFINITY), c(0)), c(0), true},
                 {"unit factors removed", mul({n(1), x(), c(1), y()}), mul(x(), y()), true},
                 {"one factor left", mul(c(1), x()), x(), true},
                 {"only units", mul(n(1), c(1)), c(1), true},
                 {"zero numerator", div(n(0), x()), c(0), true},
                 {"unit divisor", div(x(), n(1)), x(), true},
                 {"zero terms", add({n(0), x(), c(0)}), x(), true},
                 {"only zeros", add(n(0), c(0)), c(0), true},
                 {"exp of zero", unary(op::EXP, n(0)), c(1), true},
                 {"power of one", pow(n(1), x()), n(1), true},
                 {"first power", pow(x(), c(1)), x(), true},
                 {"sine phase", unary(op::SIN, add(x(), c(7))),
                  unary(op::SIN, add(x(), c(7 - 6.283185307179586))), true},
                 {"negative phase of an integer", unary(op::COS, add(n(-1), x())),
                  unary(op::COS, add(c(-1 + 6.283185307179586), x())), true},
                 same("full turn is kept", unary(op::SIN, add(x(), c(6.283185307179586)))),
                 same("phase inside one turn", unary(op::SIN, add(x(), c(3)))),
                 same("infinite phase", unary(op::SIN, add(x(), c(INFINITY)))),
                 same("product without neutral factors", mul(n(2), x())),
             });
  // The phase reduction makes a Constant, so it waits for Constants to be allowed.
  math::Context integers_only = ctx;
  // INTEGER_CONSTANT is listed but CONSTANT is not, and 7 less one turn is no integer. The shared
  // context is const, so the narrower list goes into a copy.
  integers_only.ops = {op::INTEGER_CONSTANT, op::SIN, op::ADD};
  Expression e = unary(op::SIN, add(x(), n(7)));
  EXPECT_FALSE(e.rewrite_identities(integers_only));
}

// Exp and abs are never negative, so an outer abs adds nothing. Cosine is even and can drop an
// inner abs; sine is odd and cannot: at x = -1, sin(abs(x)) is about 0.84 but sin(x) is about
// -0.84.
TEST(Rewrite_absolute_values, table) {
  check_rule([](Expression& e) { return e.rewrite_absolute_values(); },
             {
                 {"abs of exp", unary(op::ABS, unary(op::EXP, x())), unary(op::EXP, x()), true},
                 {"abs of abs", unary(op::ABS, unary(op::ABS, x())), unary(op::ABS, x()), true},
                 {"cos of abs", unary(op::COS, unary(op::ABS, x())), unary(op::COS, x()), true},
                 same("sin of abs", unary(op::SIN, unary(op::ABS, x()))),
                 same("abs of a variable", unary(op::ABS, x())),
             });
}

// Dividing by a quotient multiplies by its reciprocal: with a = 6, b = 4, c = 2, both 6/(4/2) and
// 6*(2/4) are 3. The result a*(c/b) again has a quotient as a factor, the shape of the first row,
// so a further call can raise it to (a*c)/b.
TEST(Raise_quotients, table) {
  check_rule([](Expression& e) { return e.raise_quotients(); },
             {
                 {"quotient factor", mul(x(), div(y(), z())), div(mul(x(), y()), z()), true},
                 {"divided by a quotient", div(a(), div(b(), cv())), mul(a(), div(cv(), b())), true},
                 {"quotient divided", div(div(a(), b()), cv()), div(a(), mul(b(), cv())), true},
                 // A constant quotient in a variable product stays where folding can reach it.
                 same("constant quotient factor", mul(x(), div(n(1), n(2)))),
                 same("constant quotient over a variable", div(div(n(1), n(2)), x())),
             });
}

// A real term leaves the exponent as a factor, exp(2 + x) = 7.389*exp(x), unless that factor is
// extreme: exp(20) is about 4.9e8 and exp(-12) about 6e-6. The last term of a sum has to stay, or
// the sum would be empty. A bare base counts as a power with exponent 1, added last whichever side
// it stood on. Powers merge only in two-factor products, whereas exps are also found among other
// factors.
TEST(Rewrite_exp_log, table) {
  check_rule([](Expression& e) { return e.rewrite_exp_log(); },
             {
                 {"log of exp", unary(op::LOG, unary(op::EXP, x())), x(), true},
                 {"exp of log", unary(op::EXP, unary(op::LOG, x())), x(), true},
                 {"constant term out of exp", unary(op::EXP, add(c(2), x())),
                  mul(c(std::exp(2.0)), unary(op::EXP, x())), true},
                 {"constant term out of a longer sum", unary(op::EXP, add({c(-1), x(), y()})),
                  mul(c(std::exp(-1.0)), unary(op::EXP, add(x(), y()))), true},
                 same("factor too large", unary(op::EXP, add(c(20), x()))),
                 same("factor too small", unary(op::EXP, add(c(-12), x()))),
                 same("integer term", unary(op::EXP, add(n(2), x()))),
                 same("one-term sum keeps its only term", unary(op::EXP, add({c(2)}))),
                 {"product of exps", mul(unary(op::EXP, a()), unary(op::EXP, b())),
                  unary(op::EXP, add(a(), b())), true},
                 {"exps among other factors", mul({unary(op::EXP, a()), x(), unary(op::EXP, b())}),
                  mul(unary(op::EXP, add(a(), b())), x()), true},
                 {"powers of one base", mul(pow(x(), a()), pow(x(), b())), pow(x(), add(a(), b())), true},
                 {"base times power", mul(x(), pow(x(), n(3))), pow(x(), add(n(3), c(1))), true},
                 {"power times base", mul(pow(x(), n(3)), x()), pow(x(), add(n(3), c(1))), true},
                 same("three factors keep their powers", mul({x(), y(), pow(x(), n(3))})),
                 same("equal factors are no power", mul(x(), x())),
             });
}

// Pulling out an even exponent would shrink the domain: at x = -3, log(x^2) is log(9), but
// 2*log(x) has no real value. With exponent 3 or 2.5 the left side already needs a positive x, so
// nothing is lost. A negative constant factor blocks the split for the same reason: log(-2*x)
// exists at x = -1, log(-2) does not.
TEST(Expand_logarithm, table) {
  check_rule([](Expression& e) { return e.expand_logarithm(); },
             {
                 same("even integer exponent", unary(op::LOG, pow(x(), n(2)))),
                 same("even real exponent", unary(op::LOG, pow(x(), c(4)))),
                 {"odd exponent", unary(op::LOG, pow(x(), n(3))), mul(n(3), unary(op::LOG, x())), true},
                 {"fractional exponent", unary(op::LOG, pow(x(), c(2.5))),
                  mul(c(2.5), unary(op::LOG, x())), true},
                 {"huge even-looking exponent", unary(op::LOG, pow(x(), c(1e10))),
                  mul(c(1e10), unary(op::LOG, x())), true},
                 {"product", unary(op::LOG, mul(x(), y())), add(unary(op::LOG, x()), unary(op::LOG, y())), true},
                 {"quotient", unary(op::LOG, div(x(), y())), sub(unary(op::LOG, x()), unary(op::LOG, y())), true},
                 same("negative factor", unary(op::LOG, mul(c(-2), x()))),
                 same("negative second factor", unary(op::LOG, mul(x(), n(-2)))),
             });
}

// A fraction is divided by its gcd and its sign moved to the numerator: 6/4 has gcd 2 and gives
// 3/2. For 7/0 the gcd is 7, which leaves 1/0, and that form must then stay put or the rule would
// keep firing.
TEST(Reduce_integer_fractions, table_with_overflow) {
  // Sums are cross-multiplied without reducing: 1/3 + 1/6 gives (1*6 + 1*3)/(3*6) = 9/18, and
  // reduction to 1/2 is left to another call. The overflow rows need 2000000000*3 + 2000000000 =
  // 8000000000 on top, or 100000*99999 = 9999900000 below, both beyond 2147483647.
  check_rule([](Expression& e) { return e.reduce_integer_fractions(); },
             {
                 {"common factor", div(n(6), n(4)), div(n(3), n(2)), true},
                 {"negative denominator", div(n(3), n(-4)), div(n(-3), n(4)), true},
                 {"zero denominator", div(n(7), n(0)), div(n(1), n(0)), true},
                 same("unit numerator", div(n(1), n(0))),
                 same("coprime", div(n(7), n(2))),
                 // |INT32_MIN| has no 32-bit value; the gcd is taken in 64 bits.
                 {"smallest integer", div(n(int_min), n(6)), div(n(-1073741824), n(3)), true},
                 // Its negation has no 32-bit value either: the signs stay rather than change the value.
                 same("smallest denominator", div(n(5), n(int_min))),
                 same("smallest denominator, smallest numerator", div(n(int_min), n(int_min))),
                 same("real constants", div(c(6), c(4))),
                 {"integer plus fraction", add(n(2), div(n(1), n(3))), div(n(7), n(3)), true},
                 {"fraction plus integer", add(div(n(1), n(3)), n(2)), div(n(7), n(3)), true},
                 {"same denominators", add(div(n(1), n(4)), div(n(3), n(4))), div(n(4), n(4)), true},
                 {"different denominators", add(div(n(1), n(3)), div(n(1), n(6))), div(n(9), n(18)), true},
                 {"rest of the sum kept", add({n(1), div(n(1), n(2)), x()}), add(div(n(3), n(2)), x()), true},
                 same("numerator would overflow", add(n(2000000000), div(n(2000000000), n(3)))),
                 same("denominator would overflow", add(div(n(1), n(100000)), div(n(1), n(99999)))),
                 // The fields would store the two extreme values as 0, a different number: the
                 // sum stays as written.
                 same("largest value", add(n(2147483646), div(n(1), n(1)))),
                 same("smallest value", add(n(-2147483647), div(n(-1), n(1)))),
             });
}

// A cancelled factor is replaced by a real 1 rather than erased, so products keep their argument
// count; rewrite_identities removes the units. Ones are not cancelled against each other, because
// the rule would otherwise fire again on its own output without end. Powers of one base subtract
// exponents, a bare base counting as exponent 1: x^3/x becomes x^(3 - 1).
TEST(Cancel_factors, table) {
  check_rule([](Expression& e) { return e.cancel_factors(); },
             {
                 {"equal", div(x(), x()), c(1), true},
                 {"power over base", div(pow(x(), n(3)), x()), pow(x(), sub(n(3), c(1))), true},
                 {"base over power", div(x(), pow(x(), n(3))), pow(x(), sub(c(1), n(3))), true},
                 {"powers", div(pow(x(), a()), pow(x(), b())), pow(x(), sub(a(), b())), true},
                 {"denominator product", div(x(), mul(y(), x())), div(c(1), mul(y(), c(1))), true},
                 {"numerator product", div(mul(x(), y()), x()), div(mul(c(1), y()), c(1)), true},
                 {"both products", div(mul(n(2), x()), mul(n(2), y())),
                  div(mul(c(1), x()), mul(c(1), y())), true},
                 same("unit numerator", div(c(1), mul(c(1), x()))),
                 same("nothing common", div(mul(x(), y()), mul(z(), a()))),
                 {"product with a quotient", mul(div(x(), y()), y()), mul(div(x(), c(1)), c(1)), true},
                 same("product with a unit quotient", mul(div(x(), n(1)), n(1))),
             });
}

// Coefficients are gathered into a sum that is left for folding, and a term without one counts as
// a real 1, so 2*x + x gives (2 + 1)*x. The merged term stands where a scaled term stood: x + y +
// 2*x ends with it, after y. Quotients merge over a shared variable denominator, but not over a
// constant one.
TEST(Collect_like_terms, table) {
  check_rule([](Expression& e) { return e.collect_like_terms(); },
             {
                 {"coefficients", add(mul(n(2), x()), mul(n(3), x())), mul(add(n(2), n(3)), x()), true},
                 {"longer products", add({mul({n(2), x(), y()}), z(), mul({c(4), x(), y()})}),
                  add(mul({add(n(2), c(4)), x(), y()}), z()), true},
                 {"term twice", add(x(), x()), mul(c(2), x()), true},
                 {"scaled then plain", add(mul(n(2), x()), x()), mul(add(n(2), c(1)), x()), true},
                 {"plain then scaled", add({x(), y(), mul(n(2), x())}), add(y(), mul(add(n(2), c(1)), x())), true},
                 {"quotients", add(div(n(1), x()), div(n(2), x())), div(add(n(1), n(2)), x()), true},
                 same("constant denominators", add(div(x(), n(2)), div(y(), n(2)))),
                 same("different terms", add(mul(n(2), x()), mul(n(3), y()))),
             });
}

// The outside factor goes behind each term, even if it stood before the sum. A quotient inside a
// denominator is cleared by multiplying top and bottom by its divisor: for a = 1, b = 2, c = 3,
// 1/(1/2 + 3) becomes (1*2)/(1 + 3*2) = 2/7. When the terms share the divisor, as in a/b + c/b, it
// simply disappears from them.
TEST(Expand_products, table_and_size_limit) {
  check_rule([](Expression& e) { return e.expand_products(); },
             {
                 {"sum times factor", mul(add(a(), b()), cv()), add(mul(a(), cv()), mul(b(), cv())), true},
                 {"last sum takes the first factor", mul(cv(), add(a(), b())),
                  add(mul(a(), cv()), mul(b(), cv())), true},
                 same("constant sum, variable factor", mul(add(n(1), n(2)), x())),
                 {"sum over a divisor", div(add(a(), b()), cv()), add(div(a(), cv()), div(b(), cv())), true},
                 {"quotient in the denominator", div(n(1), add(div(a(), b()), cv())),
                  div(mul(n(1), b()), add(a(), mul(cv(), b()))), true},
                 {"shared denominators", div(x(), add(div(a(), b()), div(cv(), b()))),
                  div(mul(x(), b()), add(a(), cv())), true},
                 same("unit denominator", div(x(), add(div(a(), n(1)), cv()))),
                 // The constant sum on top is not split, so the quotient below is cleared.
                 {"constant sum over a sum with a quotient",
                  div(add(unary(op::MEAN, x()), n(1)), add(div(a(), b()), cv())),
                  div(mul(add(unary(op::MEAN, x()), n(1)), b()), add(a(), mul(cv(), b()))), true},
                 same("no sum", mul(a(), b())),
             });
  // 249 terms times a leaf make 250 + 248 = 498 nodes; one more term reaches 500.
  for (int terms : {249, 250}) {
    // All terms are the same leaf, since only the size of the tree matters here.
    std::vector<Expression> sum(static_cast<std::size_t>(terms), x());
    Expression e = mul(add(std::move(sum)), y());
    // The two sizes lie on either side of the limit, so a shift in either direction fails one of
    // them.
    EXPECT_EQ(e.expand_products(), terms == 249) << terms;
  }
}

// Turns the products with -1 from rewrite_operators back into negations and subtractions. Positive
// terms are summed first, then the negative ones are subtracted one by one: a + -c + (-2)*b
// becomes (a - c) - 2*b. If no term is positive, the first keeps its negation to start the chain.
// A product holding only -1 is not negated, since removing the factor would empty it; as a term it
// becomes a product holding 1.
TEST(Restore_signs, table) {
  check_rule([](Expression& e) { return e.restore_signs(ctx); },
             {
                 {"minus one factor", mul(c(-1), x()), neg(x()), true},
                 {"minus one of a longer product", mul({n(-1), x(), y()}), neg(mul(x(), y())), true},
                 {"negative terms follow", add({a(), neg(cv()), mul(c(-2), b())}),
                  sub(sub(a(), cv()), mul(c(2), b())), true},
                 {"all negative", add(neg(x()), neg(y())), sub(neg(x()), y()), true},
                 {"negative number", add(x(), n(-3)), sub(x(), n(3)), true},
                 {"unit coefficient dropped", add(x(), mul(c(-1), y())), sub(x(), y()), true},
                 {"positive part summed", add({x(), y(), neg(z())}), sub(add(x(), y()), z()), true},
                 {"common denominator", add(div(x(), z()), div(y(), z())), div(add(x(), y()), z()), true},
                 same("no negative term", add(x(), y())),
                 same("lone minus one factor", mul({c(-1)})),
                 {"one-factor negative term keeps its factor", add(x(), mul({c(-1)})), sub(x(), mul({c(1)})), true},
             });
  // The smallest integer has no negation of its own: the term keeps its sign, so the value of
  // the formula is unchanged.
  Expression e = add(x(), n(int_min));
  EXPECT_FALSE(e.restore_signs(ctx));
  EXPECT_EQ(e, add(x(), n(int_min)));
  // Here the smallest integer is a coefficient instead of a whole term. Subtracting would need the
  // factor 2147483648, which does not fit either.
  Expression p = add(x(), mul(n(int_min), y()));
  EXPECT_FALSE(p.restore_signs(ctx));
}

}  // namespace rewrite_rules_test
