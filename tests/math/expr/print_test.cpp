/*
 * Checks how expression trees are turned into text. There are three display styles (plain, HTML
 * and call syntax) and a separate key text, reached through to_string and print_key, that must
 * stay stable because caches are keyed by it. Most tests build small trees with the helpers, print
 * them against a Context that supplies variable names, and compare the exact string. Others follow
 * the Print_state that hands out parameter letters through one printing, the independence from the
 * process locale, the shortening of exponents and the field dump.
 */
#include "math/expr/print.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace print_test {

using namespace plx_test;
using math::Context;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The first three are the display styles; KEY selects to_string, which does not shorten repeated
// factors.
enum Style { PLAIN, HTML, CALL, KEY };

std::string print(const Expression& e, const Context& ctx, const char* format, Style style) {
  switch (style) {
    case PLAIN: return e.print_plain(ctx, format);
    case HTML: return e.print_html(ctx, format);
    case CALL: return e.print_call_syntax(ctx, format);
    default: return e.to_string(ctx, format);
  }
}

// Variables a, b, c, x, y named after their letters.
Context abcxy() { return context_of({"a", "b", "c", "x", "y"}); }
// The third variable is c_ because c(...) builds a constant in these tests.
const Expression a = var(0), b = var(1), c_ = var(2), x = var(3), y = var(4);

// The parentheses rule, shared by the display printer and the key printer.
TEST(ExpressionPrint, ParenthesesFollowPrecedenceAndSigns) {
  // Parentheses appear where dropping them would change how the text reads back: a - (b + c) would
  // turn into (a - b) + c. Negative constants get them in an exponent, as a base and after a
  // minus, but not after " + " or " = ".
  const struct {
    Expression tree;
    const char* text;
  } cases[] = {
      {sub(a, add(b, c_)), "a - (b + c)"},
      {sub(a, mul(b, c_)), "a - b*c"},
      {div(mul(a, b), c_), "a*b/c"},
      {div(a, mul(b, c_)), "a/(b*c)"},
      {div(div(a, b), c_), "(a/b)/c"},
      {mul(a, div(b, c_)), "a*(b/c)"},
      {mul(a, neg(b)), "a*(-b)"},
      {neg(mul(a, b)), "-(a*b)"},
      {neg(pow(x, c(2))), "-(x^2)"},
      {pow(pow(a, b), c_), "(a^b)^c"},
      {add(x, c(-2)), "x + -2"},
      {mul(c(-2), x), "-2*x"},
      {pow(x, c(-2)), "x^(-2)"},
      {pow(c(-2), x), "(-2)^x"},
      {neg(c(2)), "-(2)"},
      {pow(x, n(-3)), "x^(-3)"},
      {sub(x, n(-3)), "x - (-3)"},
      {eq(y, c(-1)), "y = -1"},
      {neg(n(-3)), "-(-3)"},
      {mul(x, pow(y, c(2))), "x*y^2"},
      {div(x, pow(y, c(2))), "x/y^2"},
      {unary(op::SIN, add(x, c(inf))), "sin(x + (+inf))"},
      {mul(x, node(op::CUSTOM1, {y})), "x*(custom1_)"},
  };
  const Context ctx = abcxy();
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.tree.print_plain(ctx, "%.15g"), tc.text);
    // One expected text serves both printers, so no case here may hold equal neighbouring factors:
    // the display printer would write them as a power and the key printer would not.
    EXPECT_EQ(tc.tree.to_string(ctx, "%.15g"), tc.text);
  }
}

struct Print_case {
  Expression tree;
  // Null or an empty format makes the plain and HTML styles print parameter letters instead of
  // numbers. In call style a null format gives the symbol c_ and an empty one gives nothing, with
  // the minus of a negative constant kept in both.
  const char* format;
  Style style;
  std::string expected;
};

void expect_prints(const Context& ctx, const std::vector<Print_case>& cases) {
  for (const auto& tc : cases) {
    EXPECT_EQ(print(tc.tree, ctx, tc.format, tc.style), tc.expected)
        << "style " << tc.style << ", expected " << tc.expected;
  }
}

TEST(ExpressionPrint, StylesNumbersAndTokens) {
  const Context ctx = abcxy();
  const std::string vx = "<span class=\"variable\">x</span>";
  const std::string va = "<span class=\"variable\">a</span>";
  const std::string vb = "<span class=\"variable\">b</span>";
  // The context already uses a, b, c, x and y, so the first parameter letter is d and the next e.
  // The letter stands for the size of the constant and its sign is printed apart, which is why
  // -2.5 becomes -e. The fallback to %g matters because handing a double to printf for %s or %d,
  // or letting %n look for a pointer, is undefined behaviour.
  expect_prints(ctx, {
      // HTML spans, parameter letters, superscripts
      {x, "%.15g", HTML, vx},
      {c(2.5), "", HTML, "<span class=\"param\">d</span>"},
      {mul({x, x, x}), "%.15g", HTML, vx + "<sup>3</sup>"},
      {pow(x, add(a, b)), "%.15g", HTML, vx + "<sup>(" + va + " + " + vb + ")</sup>"},
      {sub(c(1), c(-2.5)), nullptr, HTML,
       "<span class=\"param\">d</span> - (<span class=\"param\">-e</span>)"},
      // grouping of equal neighbours only
      {mul({x, x, x, y}), "%.15g", PLAIN, "x^3*y"},
      {mul({x, y, x}), "%.15g", PLAIN, "x*y*x"},
      {mul(add(a, b), add(a, b)), "%.15g", PLAIN, "((a + b)^2)"},
      {mul({x, x, x, y}), "%.15g", KEY, "x*x*x*y"},
      {mul({x, x}), "%.15g", CALL, "x*x"},
      // numbers
      {c(1e-05), "%.15g", PLAIN, "1e-5"},
      {c(1e+20), "%.15g", PLAIN, "1e20"},
      {c(2.5e-07), "%.15g", PLAIN, "2.5e-7"},
      {c(1e+100), "%.15g", PLAIN, "1e100"},
      {c(-1e-100), "%.15g", PLAIN, "-1e-100"},
      {c(nan_value), "%.15g", PLAIN, "(nan)"},
      {c(inf), "%.15g", PLAIN, "(+inf)"},
      {c(-inf), "%.4g", HTML, "(-inf)"},
      {c(nan_value), "", PLAIN, "d"},
      {c(3.14159265), "%.4g", PLAIN, "3.142"},
      {c(-2), "", CALL, "-"},
      {c(2), "", CALL, ""},
      {c(-2), nullptr, CALL, "-c_"},
      {c(-2), "k", PLAIN, "-k"},
      {c(2), "", KEY, ""},
      // a format that is not one conversion of a double falls back to %g
      {c(2.5), "%s", PLAIN, "2.5"},
      {c(2.5), "%d", PLAIN, "2.5"},
      {c(2.5), "%.3f%n", PLAIN, "2.5"},
      {c(2.5), "%Lg", PLAIN, "2.5"},
      {c(2.5), "%.3f units", PLAIN, "2.500 units"},
      // variables
      {var(7), "%.15g", PLAIN, "_7"},
      {var(-1), "%.15g", PLAIN, "??"},
      // call syntax
      {eq(pow(x, n(2)), y), "%.15g", CALL, "equation_equal(pow(x, 2), y)"},
      {neg(add(x, y)), "%.15g", CALL, "-(x + y)"},
      {unary(op::SIN, x), "%.15g", CALL, "sin(x)"},
      {node(op::CUSTOM1, {x}), "%.15g", PLAIN, "custom1_"},
      {node(op::NUM_POINTS), "%.15g", PLAIN, "N()"},
      {node(op::IF, {x, y, c(0)}), "%.15g", PLAIN, "if(x, y, 0)"},
      {node(static_cast<op::OP_ID>(83), {x}), "%.15g", PLAIN, "???"},
      // history forms
      {history(op::DELAY, add(x, y), 2), "%.15g", PLAIN, "delay(x + y, 2)"},
      {history(op::SMA, mul({x, x}), 3), "%.15g", PLAIN, "sma(x^2, 3)"},
      {node(op::DELAY), "%.15g", PLAIN, "delay(???, 0)"},
      // too few arguments print as calls, read back as the same tree
      {add({a}), "%.15g", PLAIN, "add(a)"},
      {node(op::POW, {x}), "%.15g", PLAIN, "pow(x)"},
      {add({}), "%.15g", KEY, "add()"},
      {node(op::MULTIPLY, {x}), "%.15g", HTML, "multiply(" + vx + ")"},
      {node(op::NEGATE), "%.15g", CALL, "negate()"},
      {eq(x, add({})), "%.15g", PLAIN, "x = add()"},
  });
}

TEST(ExpressionPrint, ParameterLettersSkipVariableNamesAcrossThePrinting) {
  const Expression tree = add(mul(c(2.5), var(0)), mul(c(1.5), var(1)));
  const Context xy = context_of({"x", "y"});
  EXPECT_EQ(tree.print_plain(xy, ""), "a*x + b*y");
  // Every call without a Print_state of its own starts the letters afresh, so this constant gets a
  // again.
  EXPECT_EQ(c(2.5).print_html(xy, ""), "<span class=\"param\">a</span>");

  const Context ab = context_of({"a", "b"});
  std::string out;
  // Passing the state in lets the test see how far the letters have advanced after the printing.
  math::Print_state state(&ab);
  tree.print(out, ab, "", false, math::PRINT_STYLE_PLAIN, &state);
  EXPECT_EQ(out, "c*a + d*b");
  // The counter moves on for skipped letters too: a and b are refused as variable names, c and d
  // are used, which makes 4.
  EXPECT_EQ(state.next_parameter, 4);

  // The letters wrap after 52; with every letter taken as a name none is printed.
  Context all;
  for (char ch : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    all.variable_names.push_back(std::string(1, ch));
  }
  // With no letter left, a constant prints as nothing but keeps its sign. The blanks come from the
  // symbol of the addition.
  EXPECT_EQ(add(c(1), c(-2)).print_plain(all, ""), " + -");
  out.clear();
  math::Print_state exhausted(&all);
  add(c(1), c(2)).print(out, all, "", false, math::PRINT_STYLE_PLAIN, &exhausted);
  EXPECT_EQ(out, " + ");
  EXPECT_EQ(exhausted.next_parameter, 104);  // each constant tried all 52 letters
  out.clear();
  math::Print_state late(&xy);
  // Position 51 is Z, the last of the 52 letters, so the second constant has to wrap around to a.
  late.next_parameter = 51;
  add(c(1), c(2)).print(out, xy, nullptr, false, math::PRINT_STYLE_PLAIN, &late);
  EXPECT_EQ(out, "Z + a");
}

TEST(ExpressionPrint, FunctionAndHistoryTokensFollowTheContext) {
  Context one = context_of({"x", "y"});
  one.num_functions = 1;
  // A context with a single function prints function 0 without its number. Index 1 lies beyond
  // that count and shows its number, as do both functions once there are two.
  EXPECT_EQ(call(0, {var(0), var(1)}).print_plain(one, "%.15g"), "f(x, y)");
  EXPECT_EQ(call(1, {var(0)}).print_plain(one, "%.15g"), "f1(x)");
  Context two = one;
  two.num_functions = 2;
  EXPECT_EQ(add(call(0, {var(0)}), call(1, {var(1)})).print_plain(two, "%.15g"), "f0(x) + f1(y)");

  // The variable of a history form is the position of its raw variable, as stored.
  Context raw = context_of({"x", "y", "z", "w", "v"});
  raw.allowed_raw_vars = {10, 11, 12, 17, 14};
  EXPECT_EQ(var_history(op::SMA_VARIABLE, 17, 5).print_plain(raw, "%.15g"), "sma(w, 5)");
  EXPECT_EQ(var_history(op::DELAYED_VARIABLE, 3, 2).to_string(raw, "%.15g"), "delay(??, 2)");
  // The window length is printed as stored, without a range check, so -1 shows up in the text.
  EXPECT_EQ(var_history(op::WMA_VARIABLE, 10, -1).print_html(raw, "%.15g"), "wma(x, -1)");
}

TEST(ExpressionPrint, HtmlEscapesVariableNamesOnly) {
  // The name mixes all the characters that need escaping. An ampersand produced by one replacement
  // must not be escaped again, or &lt; would become &amp;lt;.
  const Context ctx = context_of({"a<b&\"c'", "y"});
  EXPECT_EQ(var(0).print_html(ctx, "%.15g"),
            "<span class=\"variable\">a&lt;b&amp;&quot;c&#39;</span>");
  EXPECT_EQ(var(0).print_plain(ctx, "%.15g"), "a<b&\"c'");
  Context raw = ctx;
  // Maps raw variable 0 to name 0, so the history form prints the same awkward name; it is escaped
  // there but gets no span.
  raw.allowed_raw_vars = {0, 1};
  EXPECT_EQ(var_history(op::SMA_VARIABLE, 0, 3).print_html(raw, "%.15g"),
            "sma(a&lt;b&amp;&quot;c&#39;, 3)");
}

TEST(ExpressionPrint, KeyTextGolden) {
  // Statistics caches are keyed by this text: it must not change.
  Context ctx = context_of({"x", "y"});
  const struct {
    Expression tree;
    const char* text;
  } cases[] = {
      {Expression(), "(nan)"},
      {mul(var(0), var(0)), "x*x"},
      {add(mul(c(2.5), var(0)), neg(var(1))), "2.5*x + -y"},
      {unary(op::MEAN, sub(var(0), c(1e-05))), "mean(x - 1e-5)"},
      {div(var(0), mul(var(1), var(1))), "x/(y*y)"},
      {pow(var(0), c(-0.5)), "x^(-0.5)"},
      {history(op::SMA, add(var(0), var(1)), 4), "sma(x + y, 4)"},
      {var_history(op::DELAYED_VARIABLE, 1, 3), "delay(y, 3)"},
      {call(0, {var(0)}), "f(x)"},
      {node(op::ATAN2, {var(1), c(123456789012.5)}), "atan2(y, 123456789012.5)"},
      {add({var(0), var(1), c(0.1)}), "x + y + 0.1"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.tree.to_string(ctx, "%.15g"), tc.text);
    // The prefix shows that print_key appends to the string instead of replacing it. The last
    // argument adds an outer pair of parentheses even around text that has its own, so a NaN gives
    // key:((nan)).
    std::string out = "key:";
    tc.tree.print_key(out, nullptr, ctx, "%.15g", true);
    EXPECT_EQ(out, std::string("key:(") + tc.text + ")");
  }
  // The display printer still writes this tree as a power, while its key above stays x*x.
  EXPECT_EQ(mul(var(0), var(0)).print_plain(ctx, "%.15g"), "x^2");
}

TEST(ExpressionPrint, NumbersIgnoreTheProcessLocale) {
  // A null locale only asks for the current one. The result is copied because a later setlocale
  // call may overwrite the text behind the pointer.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  // A failed call leaves the locale as it was, so the skip needs no restoring.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps installs it)";
  }
  char probe[32];
  // Printed through the C library to show that the decimal comma is active; without this proof the
  // test could pass in a locale that uses a point.
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  const Context ctx = context_of({"x"});
  const Expression tree = mul(c(2.5), var(0));
  // All texts are produced while the German locale is set and compared after it is restored, so a
  // failing check cannot leave it in place for later tests.
  const std::string plain = tree.print_plain(ctx, "%.15g");
  const std::string key = tree.to_string(ctx, "%.15g");
  // Variable 0 takes the column name A and the row 4, giving the cell A4.
  const std::string sheet = tree.print_spreadsheet_formula(ctx, 4, {"A"});
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(probe, "2,5");  // the locale really is in effect
  EXPECT_EQ(plain, "2.5*x");
  EXPECT_EQ(key, "2.5*x");
  EXPECT_EQ(sheet, "=2.5*A4");
}

TEST(ExpressionPrint, CompactExponent) {
  // The plus sign and the leading zeros of the exponent go, while a minus sign stays. Exponents
  // padded to three digits are covered as well as those with two.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"1e+05", "1e5"},     {"2.5e-07", "2.5e-7"}, {"1e+100", "1e100"}, {"1e-005", "1e-5"},
      {"1e-100", "1e-100"}, {"1E+007", "1E7"},     {"12345", "12345"},  {"1e5", "1e5"},
  };
  for (const auto& tc : cases) {
    char buffer[32];
    std::strcpy(buffer, tc.before);
    const int length = static_cast<int>(std::strlen(buffer));
    // The buffer is edited in place and the return value is the number of characters removed:
    // 1e+05 has 5, loses 2 and leaves 1e5.
    const int removed = math::compact_exponent(buffer, length);
    // The string is built from the computed length, so this check does not depend on where the
    // terminating zero ends up.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length - removed)), tc.after) << tc.before;
  }
}

TEST(ExpressionPrint, DumpListsTheFieldsThatCount) {
  // Each level is indented by two blanks, and only the fields that the id uses are listed. For the
  // delayed variable, 4 is the raw variable, kept in misc_index, and 3 is the delay, kept in
  // integer.
  const Expression tree =
      add(var(2), mul(c(2.5), history(op::DELAY, var_history(op::DELAYED_VARIABLE, 4, 3), 1)));
  EXPECT_EQ(tree.dump_text(),
            "Addition []\n"
            "  Input Variable [x_index=2]\n"
            "  Multiplication []\n"
            "    Constant [real=2.5]\n"
            "    Delay [integer=1]\n"
            "      Delayed Variable [integer=3 misc_index=4]\n");
}

}  // namespace print_test
