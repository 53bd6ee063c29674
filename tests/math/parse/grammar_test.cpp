/*
 * Checks which formula texts the parser accepts, the tree it builds and the byte at which it
 * stops. A table pairs each text with a context of input names, the expected stop position and the
 * expected tree dump, and one loop parses every row into a tree that is already filled. Since the
 * dump rounds reals, a second test compares exact values and signs of number literals. The last
 * test parses calls nested 60 deep, once unclosed and once complete, where repeated reading per
 * level would make the run time explode.
 */
#include "math/parse/parse.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using math::Context;
using math::Expression;
using plx_test::context_of;

// Inputs named by letters: x 0, y 1, z 2.
const Context xyz = context_of({"x", "y", "z"});
// a 0, b 1, c 2, y 3.
const Context abcy = context_of({"a", "b", "c", "y"});
// x is raw variable 4; y is an input but no raw variable.
Context make_history_context() {
  Context c = context_of({"x", "y"});
  // Entry i is the raw variable of input i, and -1 means none. It decides the form of a history
  // call: sma(x, 10) becomes a leaf with misc_index=4, while delay(y, 2) and sma(2*x, 10) keep
  // their first argument as a subtree.
  c.allowed_raw_vars = {4, -1};
  return c;
}
const Context history_inputs = make_history_context();
// Inputs whose names are also constant words and call names.
const Context word_inputs = context_of({"pi", "true", "sin"});
// Names holding operator characters, and a name that extends another.
const Context operator_names = context_of({"x", "x+y", "xy1"});
// An empty name, a duplicate, and a name beyond num_inputs.
Context make_odd_names() {
  // The name x sits at 0 and 2 and resolves to 0, the first. The empty name at 1 cannot be typed,
  // but _1 still reaches that input by its index.
  Context c = context_of({"x", "", "x", "w"});
  // Three inputs leave w, at index 3, out of range, so the text w fails at 0 although the name is
  // in the list.
  c.num_inputs = 3;
  return c;
}
const Context odd_names = make_odd_names();
// A name that starts like an operator's second byte.
const Context equals_name = context_of({"a", "=x"});
// A UTF-8 name ("été").
const Context latin_names = context_of({"x", "\xC3\xA9t\xC3\xA9"});
const Context no_inputs;

// These macros spell out lines of dump_text, and adjacent string literals join into one dump.
// NODE("Negation") IN1 INT(3) becomes a "Negation []" line followed by an indented "Integer
// Constant [integer=3]" line.
#define NODE(name) name " []\n"
// The argument is turned into text and not computed, so INT(-2147483648) never passes through
// integer arithmetic. A minus directly before digits belongs to the number: -2^2 has the base -2
// and means 4, whereas -x^2 negates the power, and "- 3" with a space is a Negation of 3.
#define INT(v) "Integer Constant [integer=" #v "]\n"
// The argument must be spelled as the dump prints it, rounded to six digits: 3.14159 for pi and
// 2.14748e+09 for 2147483648. Since it is only text, nan and inf need no definition.
#define REAL(v) "Constant [real=" #v "]\n"
// The dump gives the index and not the name, so it shows which input a name resolved to: pi is
// VAR(0) where an input is called pi, and the constant 3.14159 under xyz. Indexes written with an
// underscore are not checked against the inputs, so _-5 gives VAR(-5).
#define VAR(i) "Input Variable [x_index=" #i "]\n"
// Each level of the tree adds two spaces, and arguments follow their parent in order. For 2^3^2
// the inner Power of 2 and 3 comes first, so powers group from the left: (2^3)^2 is 64, not 2^9 =
// 512.
#define IN1 "  "
#define IN2 "    "
#define IN3 "      "
// What the output holds when nothing could be parsed. The text nan dumps the same way, so only the
// result, 0 against -1, tells a failure from a parsed NaN.
const char* const default_node = REAL(nan);

struct Case {
  const char* text;
  const Context* context;
  // -1 when the whole text was read, otherwise the byte offset where the parse stopped, with the
  // tree read so far kept. For "1 + foo(x)" it is 2: the 1 and the space after it are read, but
  // the plus is given back because its right side fails.
  std::int64_t result;
  // The nesting in the dump is what pins precedence: y = a & b has Logical And at the top over y =
  // a, while y := a & b has the equation at the top over a & b.
  const char* dump;
};

// Every case is parsed into a tree that already holds something, so a failure that forgets
// to reset the output shows.
const Case cases[] = {
    // ---- numbers ----
    {"3", &xyz, -1, INT(3)},
    {"3.0", &xyz, -1, REAL(3)},
    {"3e2", &xyz, -1, REAL(300)},
    {".5", &xyz, -1, REAL(0.5)},
    {"5.", &xyz, -1, REAL(5)},
    {"1.5E-1", &xyz, -1, REAL(0.15)},
    {"-3", &xyz, -1, INT(-3)},
    {"- 3", &xyz, -1, NODE("Negation") IN1 INT(3)},
    {"007", &xyz, -1, INT(7)},
    {"-2147483648", &xyz, -1, INT(-2147483648)},
    {"2147483648", &xyz, -1, REAL(2.14748e+09)},
    {"nan", &xyz, -1, REAL(nan)},
    {"inf", &xyz, -1, REAL(inf)},
    {"-inf", &xyz, -1, REAL(-inf)},
    {"infinity", &xyz, -1, REAL(inf)},
    {"INF", &xyz, -1, REAL(inf)},
    {"NaN(0x1)", &xyz, -1, REAL(nan)},
    {"nan(1)", &xyz, 3, REAL(nan)},
    {"nanx", &xyz, 3, REAL(nan)},
    {"1e", &xyz, 1, REAL(1)},
    {"1e+", &xyz, 1, REAL(1)},
    {"1e99999999999", &xyz, 1, REAL(1)},
    {"1e400", &xyz, -1, REAL(inf)},
    {"-1e400", &xyz, -1, REAL(-inf)},
    {"1e-400", &xyz, -1, REAL(0)},
    {"3 .5", &xyz, 2, REAL(3)},
    {"2y", &xyz, 1, INT(2)},
    {"+.5e1", &xyz, -1, REAL(5)},
    {"true", &xyz, -1, REAL(1)},
    {"FALSE", &xyz, -1, REAL(0)},
    {"tRue", &xyz, 0, default_node},
    {"pi", &xyz, -1, REAL(3.14159)},
    {"Pi", &xyz, -1, REAL(3.14159)},
    {"pI", &xyz, 0, default_node},
    {"pix", &xyz, 0, default_node},
    {"pi 2", &xyz, 0, default_node},

    // ---- prefix, power and factorial ----
    {"2^3^2", &xyz, -1, NODE("Power") IN1 NODE("Power") IN2 INT(2) IN2 INT(3) IN1 INT(2)},
    {"-2^2", &xyz, -1, NODE("Power") IN1 INT(-2) IN1 INT(2)},
    {"-x^2", &xyz, -1, NODE("Negation") IN1 NODE("Power") IN2 VAR(0) IN2 INT(2)},
    {"2^-x", &xyz, 1, INT(2)},
    {"x^-1", &xyz, -1, NODE("Power") IN1 VAR(0) IN1 INT(-1)},
    {"x!!", &xyz, -1, NODE("Factorial") IN1 NODE("Factorial") IN2 VAR(0)},
    {"x != y", &xyz, -1, NODE("Equation Equal") IN1 NODE("Factorial") IN2 VAR(0) IN1 VAR(1)},
    {"2^3!", &xyz, -1, NODE("Factorial") IN1 NODE("Power") IN2 INT(2) IN2 INT(3)},
    {"x!^2", &xyz, -1, NODE("Power") IN1 NODE("Factorial") IN2 VAR(0) IN1 INT(2)},
    {"--x", &xyz, 0, default_node},
    {"!!x", &xyz, 0, default_node},
    {"-!x", &xyz, 0, default_node},
    {"--2", &xyz, -1, NODE("Negation") IN1 INT(-2)},
    {"-pi", &xyz, -1, NODE("Negation") IN1 REAL(3.14159)},
    {"+-3", &xyz, -1, INT(-3)},
    {"+x", &xyz, -1, VAR(0)},
    {"!x", &xyz, -1, NODE("Logical Not") IN1 VAR(0)},
    {"~ x", &xyz, -1, NODE("Logical Not") IN1 VAR(0)},

    // ---- chains and logic ----
    {"a = b = c", &abcy, -1, NODE("Equation Equal") IN1 NODE("Equation Equal") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"a < b < c", &abcy, -1, NODE("Less-Than") IN1 NODE("Less-Than") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"y = a & b", &abcy, -1, NODE("Logical And") IN1 NODE("Equation Equal") IN2 VAR(3) IN2 VAR(0) IN1 VAR(1)},
    {"y := a & b", &abcy, -1, NODE("Equation Equal") IN1 VAR(3) IN1 NODE("Logical And") IN2 VAR(0) IN2 VAR(1)},
    {"y = a | b", &abcy, -1, NODE("Logical Or") IN1 NODE("Equation Equal") IN2 VAR(3) IN2 VAR(0) IN1 VAR(1)},
    {"a == b", &abcy, -1, NODE("Equation Equal") IN1 VAR(0) IN1 VAR(1)},
    {"a = = = b", &abcy, -1, NODE("Equation Equal") IN1 VAR(0) IN1 VAR(1)},
    {"a && b", &abcy, -1, NODE("Logical And") IN1 VAR(0) IN1 VAR(1)},
    {"a | | b", &abcy, -1, NODE("Logical Or") IN1 VAR(0) IN1 VAR(1)},
    {"a := b := c", &abcy, -1, NODE("Equation Equal") IN1 NODE("Equation Equal") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"a < b = c", &abcy, -1, NODE("Equation Equal") IN1 NODE("Less-Than") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"a <= b", &abcy, -1, NODE("Less-Than-Or-Equal") IN1 VAR(0) IN1 VAR(1)},
    {"a >= b", &abcy, -1, NODE("Greater-Than-Or-Equal") IN1 VAR(0) IN1 VAR(1)},
    {"a > b", &abcy, -1, NODE("Greater-Than") IN1 VAR(0) IN1 VAR(1)},
    {"a > = b", &abcy, 2, VAR(0)},
    {"a <=x", &equals_name, -1, NODE("Less-Than") IN1 VAR(0) IN1 VAR(1)},
    {"a >==x", &equals_name, -1, NODE("Greater-Than-Or-Equal") IN1 VAR(0) IN1 VAR(1)},
    {"a - b - c", &abcy, -1, NODE("Subtraction") IN1 NODE("Subtraction") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"a + b * c", &abcy, -1, NODE("Addition") IN1 VAR(0) IN1 NODE("Multiplication") IN2 VAR(1) IN2 VAR(2)},
    {"a / b * c", &abcy, -1, NODE("Multiplication") IN1 NODE("Division") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"a -1", &abcy, -1, NODE("Subtraction") IN1 VAR(0) IN1 INT(1)},
    {"a * -b", &abcy, -1, NODE("Multiplication") IN1 VAR(0) IN1 NODE("Negation") IN2 VAR(1)},
    {"(a + b) * c", &abcy, -1, NODE("Multiplication") IN1 NODE("Addition") IN2 VAR(0) IN2 VAR(1) IN1 VAR(2)},
    {"x*2y", &xyz, 3, NODE("Multiplication") IN1 VAR(0) IN1 INT(2)},

    // ---- calls ----
    {"constant()", &xyz, -1, REAL(0)},
    {"integer()", &xyz, -1, INT(0)},
    {"variable()", &xyz, -1, VAR(0)},
    {"N()", &xyz, -1, NODE("Number of Data Points")},
    {"sin(a, b)", &abcy, 0, default_node},
    {"sin (x)", &xyz, -1, NODE("Sine") IN1 VAR(0)},
    {"sinh(x)", &xyz, -1, NODE("Hyperbolic Sine") IN1 VAR(0)},
    {"sinx(1)", &xyz, 0, default_node},
    {"atan(y)", &xyz, -1, NODE("Arctangent") IN1 VAR(1)},
    {"atan2(y, x)", &xyz, -1, NODE("Two-Argument Arctangent") IN1 VAR(1) IN1 VAR(0)},
    {"add(a, b, c)", &abcy, -1, NODE("Addition") IN1 VAR(0) IN1 VAR(1) IN1 VAR(2)},
    {"add(a)", &abcy, -1, NODE("Addition") IN1 VAR(0)},
    {"add()", &abcy, -1, NODE("Addition")},
    {"add(a,)", &abcy, 0, default_node},
    {"pow(x)", &xyz, -1, NODE("Power") IN1 VAR(0)},
    {"equation_equal(y)", &xyz, -1, NODE("Equation Equal") IN1 VAR(1)},
    {"D()", &xyz, 0, default_node},
    {"D(x)", &xyz, -1, NODE("Derivative") IN1 VAR(0)},
    {"D(x, y)", &xyz, -1, NODE("Derivative") IN1 VAR(0) IN1 VAR(1)},
    {"D(x, y, z)", &xyz, -1, NODE("Derivative") IN1 VAR(0) IN1 VAR(1) IN1 VAR(2)},
    {"D(x, y, z, x)", &xyz, 0, default_node},
    {"density()", &xyz, -1, NODE("Value Density")},
    {"density(x, y, z, x)", &xyz, -1, NODE("Value Density") IN1 VAR(0) IN1 VAR(1) IN1 VAR(2) IN1 VAR(0)},
    {"if(x, y, z)", &xyz, -1, NODE("If-Then-Else") IN1 VAR(0) IN1 VAR(1) IN1 VAR(2)},
    {"if(x, y)", &xyz, 0, default_node},
    {"variables(x)", &xyz, -1, NODE("Number of Variables Used") IN1 VAR(0)},
    {"less_or_equal(x, y)", &xyz, -1, NODE("Less-Than-Or-Equal") IN1 VAR(0) IN1 VAR(1)},
    {"equal(x, y)", &xyz, -1, NODE("Equal-To") IN1 VAR(0) IN1 VAR(1)},
    {"custom0_()", &xyz, 0, default_node},
    {"f_(x)", &xyz, 0, default_node},
    {"sin(x) y", &xyz, 7, NODE("Sine") IN1 VAR(0)},

    // ---- nested functions ----
    {"f(x, y)", &xyz, -1, "Function [misc_index=0]\n" IN1 VAR(0) IN1 VAR(1)},
    {"f0(x)", &xyz, -1, "Function [misc_index=0]\n" IN1 VAR(0)},
    {"f12(x)", &xyz, -1, "Function [misc_index=12]\n" IN1 VAR(0)},
    {"f 2 (x)", &xyz, -1, "Function [misc_index=2]\n" IN1 VAR(0)},
    {"f-3(x)", &xyz, -1, "Function [misc_index=-3]\n" IN1 VAR(0)},
    {"g()", &xyz, -1, "Function [misc_index=1]\n"},
    {"g2(x)", &xyz, 0, default_node},

    // ---- history forms ----
    {"sma(x, 10)", &history_inputs, -1, "Simple Moving Average [integer=10 misc_index=4]\n"},
    {"sma(2*x, 10)", &history_inputs, -1,
     "Moving Average [integer=10]\n" IN1 NODE("Multiplication") IN2 INT(2) IN2 VAR(0)},
    {"delay (x , -3 )", &history_inputs, -1, "Delayed Variable [integer=-3 misc_index=4]\n"},
    {"delay(y, 2)", &history_inputs, -1, "Delay [integer=2]\n" IN1 VAR(1)},
    {"delay(x + 1, 2)", &history_inputs, -1,
     "Delay [integer=2]\n" IN1 NODE("Addition") IN2 VAR(0) IN2 INT(1)},
    {"delay(x, 2.5)", &history_inputs, 0, default_node},
    {"sma(_99999, 3)", &history_inputs, -1, "Simple Moving Average [integer=3 misc_index=99999]\n"},
    {"smm(x, 3)", &history_inputs, -1, "Simple Moving Median [integer=3 misc_index=4]\n"},
    {"wma(x, 3)", &history_inputs, -1, "Weighted Moving Average [integer=3 misc_index=4]\n"},
    {"mma(-x, 3)", &history_inputs, -1,
     "Modified Moving Average [integer=3]\n" IN1 NODE("Negation") IN2 VAR(0)},

    // ---- variables ----
    {"_3", &xyz, -1, VAR(3)},
    {"_-5", &xyz, -1, VAR(-5)},
    {"_ 3", &xyz, -1, VAR(3)},
    {"_3x", &xyz, 0, default_node},
    {"x_1", &xyz, 1, VAR(0)},
    {"x y", &xyz, 0, default_node},
    {"pi", &word_inputs, -1, VAR(0)},
    {"true", &word_inputs, -1, VAR(1)},
    {"sin", &word_inputs, -1, VAR(2)},
    {"sin(pi)", &word_inputs, -1, NODE("Sine") IN1 VAR(0)},
    {"PI", &word_inputs, -1, REAL(3.14159)},
    {"x+y", &operator_names, -1, VAR(1)},
    {"x+x", &operator_names, -1, NODE("Addition") IN1 VAR(0) IN1 VAR(0)},
    {"xy1", &operator_names, -1, VAR(2)},
    {"xy", &operator_names, 0, default_node},
    {"x+y2", &operator_names, 0, default_node},
    {"x", &odd_names, -1, VAR(0)},
    {"w", &odd_names, 0, default_node},
    {"_1", &odd_names, -1, VAR(1)},
    {"x", &no_inputs, 0, default_node},
    {"1", &no_inputs, -1, INT(1)},

    // ---- bytes outside ASCII ----
    {"\xC3\xA9t\xC3\xA9", &latin_names, -1, VAR(1)},
    {"x\xC3\xA9", &latin_names, 0, default_node},
    {"x\xB2", &latin_names, 0, default_node},
    {"x\xD7", &latin_names, 1, VAR(0)},
    {"x\xA0+\xA0" "1\xA0", &latin_names, -1, NODE("Addition") IN1 VAR(0) IN1 INT(1)},
    {"\tx\n+\r1\v\f", &latin_names, -1, NODE("Addition") IN1 VAR(0) IN1 INT(1)},

    // ---- where a parse stops ----
    {"x + 1", &xyz, -1, NODE("Addition") IN1 VAR(0) IN1 INT(1)},
    {"  x  ", &xyz, -1, VAR(0)},
    {"x + ", &xyz, 2, VAR(0)},
    {"", &xyz, 0, default_node},
    {"   ", &xyz, 0, default_node},
    {"1 + foo(x)", &xyz, 2, INT(1)},
    {"foo(x)", &xyz, 0, default_node},
    {"(x", &xyz, 0, default_node},
    {"x)", &xyz, 1, VAR(0)},
};

TEST(ExpressionGrammar, CasesTable) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // No row expects input 7, so anything left over from this tree shows up in the dump.
    Expression out = plx_test::add(plx_test::var(7), plx_test::n(1));
    EXPECT_EQ(math::parse_expression_prefix(c.text, *c.context, out), c.result);
    EXPECT_EQ(out.dump_text(), c.dump);
  }
}

// The dump rounds reals to six digits; these are the exact values.
TEST(ExpressionGrammar, RealLiteralsAreCorrectlyRounded) {
  // The rows reach the limits of double: the smallest positive value, the largest finite one, more
  // digits than a double holds, and a negative zero.
  const struct {
    const char* text;
    double value;
  } reals[] = {
      {"pi", 3.141592653589793},
      {"0.1", 0.1},
      {"2147483648", 2147483648.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"-0.0", -0.0},
  };
  for (const auto& r : reals) {
    SCOPED_TRACE(r.text);
    Expression out;
    ASSERT_EQ(math::parse_expression(r.text, xyz, out), -1);
    // Checks the kind before op.real is read. 2147483648 is one more than the largest 32-bit
    // integer, so it has to arrive as a real.
    ASSERT_EQ(out.op.id, math::op::CONSTANT);
    EXPECT_EQ(out.op.real, r.value);
    // -0.0 == 0.0 is true, so a lost sign would pass the comparison above.
    EXPECT_EQ(std::signbit(out.op.real), std::signbit(r.value));
  }
  Expression out;
  // NaN is unequal to itself, so it cannot be a row in the table above; its sign is checked by
  // bit.
  ASSERT_EQ(math::parse_expression("-nan", xyz, out), -1);
  EXPECT_TRUE(std::isnan(out.op.real));
  EXPECT_TRUE(std::signbit(out.op.real));
}

// Text nested far deeper than any formula a user writes: a deep call nesting that does not
// close would be read once per call form at every level if the forms were tried one by one.
TEST(ExpressionGrammar, NestedCallsAreReadOncePerLevel) {
  std::string open, closed;
  for (int i = 0; i < 60; ++i) {
    open += "add(x, ";
    closed += "add(x, y, ";
  }
  open += "x";
  closed += "z" + std::string(60, ')');
  Expression out;
  // No call closes, so the outermost one fails and the result is 0. Reading the inner text just
  // twice per level would already mean 2^60 readings, more than 10^18, and the test would not
  // finish.
  EXPECT_EQ(math::parse_expression(open, xyz, out), 0);
  ASSERT_EQ(math::parse_expression(closed, xyz, out), -1);
  int depth = 0;
  for (const Expression* p = &out; !p->args.empty(); p = &p->args.back()) {
    ASSERT_EQ(p->op.id, math::op::ADD);
    ASSERT_EQ(p->args.size(), 3u);
    ++depth;
  }
  // The loop would also accept a lone leaf, so the count proves that all 60 levels are there.
  EXPECT_EQ(depth, 60);
}

}  // namespace
