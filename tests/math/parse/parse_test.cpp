#include "math/parse/parse.hpp"

#include "math/expr/bytecode.hpp"
#include "math/expr/nesting_limit.hpp"
#include "support/expression_builders.hpp"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <locale>
#include <stdexcept>
#include <string>

namespace {

using math::Context;
using math::Expression;
using namespace plx_test;

const Context xy = context_of({"x", "y"});

bool is_default_node(const Expression& e) {
  return e.op.id == math::op::CONSTANT && std::isnan(e.op.real) && e.args.empty();
}

// Height of a tree, a leaf counting 1; iterative so that no depth can overflow the test.
int height(const Expression& root) {
  int best = 0;
  std::vector<std::pair<const Expression*, int>> stack{{&root, 1}};
  while (!stack.empty()) {
    const auto [e, h] = stack.back();
    stack.pop_back();
    best = std::max(best, h);
    for (const Expression& a : e->args) stack.push_back({&a, h + 1});
  }
  return best;
}

TEST(ExpressionFromText, WholeTextOrTheDefaultNode) {
  EXPECT_EQ(Expression("x + 1", xy), add(var(0), n(1)));
  EXPECT_EQ(Expression::from_string(" y*x ", xy), mul(var(1), var(0)));
  for (const char* text : {"x +", "x y", "", "foo(x)", "1 + foo(x)"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_default_node(Expression(text, xy)));
    EXPECT_TRUE(is_default_node(Expression::from_string(text, xy)));
  }
}

// Texts that do not parse compile to the default node; calls with too few arguments get a
// Constant NaN for each missing one, which is what the evaluators give for such a node.
TEST(BytecodeFromText, CompilesTheParsedTree) {
  using math::Bytecode;
  using math::RegisterOp;
  const Op nan_constant;
  const Op add_op(math::op::ADD), pow_op(math::op::POW);

  const Bytecode sum("x + 1", xy);
  EXPECT_TRUE(sum.dirty);
  EXPECT_EQ(sum.ops, (std::vector<RegisterOp>{{var(0).op, 0, 0, 0}, {n(1).op, 0, 0, 0},
                                               {add_op, 0, 1, 0}}));
  for (const char* text : {"x y", "x +", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Bytecode(text, xy).ops, std::vector<RegisterOp>{RegisterOp(nan_constant, 0, 0, 0)});
  }
  EXPECT_EQ(Bytecode("pow(x)", xy).ops,
            (std::vector<RegisterOp>{{var(0).op, 0, 0, 0}, {nan_constant, 0, 0, 0}, {pow_op, 0, 1, 0}}));
  EXPECT_EQ(Bytecode("add()", xy).ops, (std::vector<RegisterOp>{{nan_constant, 0, 0, 0},
                                                                 {nan_constant, 0, 0, 0},
                                                                 {add_op, 0, 1, 0}}));
}

// The process locale may be a comma-decimal one (the desktop sets it from the user's
// environment); formula text always reads a point as the decimal separator.
TEST(ParseExpression, RealLiteralsIgnoreTheProcessLocale) {
  const std::string saved_c = std::setlocale(LC_ALL, nullptr);
  const std::locale saved_cpp;
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
  }
  Expression out;
  const std::int64_t point = math::parse_expression("3.5", xy, out);
  const Expression point_tree = out;
  const std::int64_t comma = math::parse_expression_prefix("3,5", xy, out);
  const Expression comma_tree = out;
  std::locale::global(saved_cpp);
  std::setlocale(LC_ALL, saved_c.c_str());

  EXPECT_EQ(point, -1);
  EXPECT_EQ(point_tree, c(3.5));
  EXPECT_EQ(comma, 1);
  EXPECT_EQ(comma_tree, n(3));
}

#if defined(__SANITIZE_ADDRESS__)
#define PLX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLX_ADDRESS_SANITIZER 1
#endif
#endif

// The address sanitizer makes every frame several times larger; under it the deepest texts
// get a thread with a larger stack than the usual 8 MiB, everywhere else the usual one.
template <class F>
void with_room_for_deep_text(F f) {
#ifdef PLX_ADDRESS_SANITIZER
  boost::thread::attributes attributes;
  attributes.set_stack_size(std::size_t{256} << 20);
  boost::thread thread(attributes, f);
  thread.join();
#else
  f();
#endif
}

void nesting_cases() {
  constexpr int limit = math::max_nesting_depth;
  const auto parens = [](int k) { return std::string(k, '(') + "x" + std::string(k, ')'); };
  Expression out;

  EXPECT_EQ(math::parse_expression(parens(limit - 1), xy, out), -1);
  EXPECT_EQ(out, var(0));
  EXPECT_EQ(math::parse_expression(parens(limit), xy, out), 0);
  EXPECT_TRUE(is_default_node(out));
  EXPECT_EQ(math::parse_expression(parens(100000), xy, out), 0);
  EXPECT_TRUE(is_default_node(out));

  // Calls nest up to a tree exactly as deep as the archives and walkers accept.
  std::string calls;
  for (int i = 0; i < limit - 1; ++i) calls += "sin(";
  calls += "x" + std::string(limit - 1, ')');
  ASSERT_EQ(math::parse_expression(calls, xy, out), -1);
  EXPECT_EQ(height(out), limit);
  EXPECT_EQ(math::parse_expression("sin(" + calls + ")", xy, out), 0);

  // Each link of a chain or postfix loop is one level: a long text stops early and whole.
  const std::string bangs = "x" + std::string(100000, '!');
  const std::int64_t stop = math::parse_expression_prefix(bangs, xy, out);
  EXPECT_NE(stop, -1);
  EXPECT_GT(stop, 0);
  EXPECT_LE(height(out), limit);

  std::string sum = "x";
  for (int i = 1; i < 200; ++i) sum += " + x";
  EXPECT_EQ(math::parse_expression(sum, xy, out), -1);
  EXPECT_EQ(height(out), 200);

  std::string long_sum = "x";
  for (int i = 1; i < 5000; ++i) long_sum += "+x";
  EXPECT_NE(math::parse_expression_prefix(long_sum, xy, out), -1);
  EXPECT_LE(height(out), limit);
}

TEST(ParseExpression, NestingStopsAtTheOneLimit) { with_room_for_deep_text(nesting_cases); }

}  // namespace
