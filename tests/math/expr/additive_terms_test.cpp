#include "math/expr/additive_terms.hpp"

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"

#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace plx_test;

// a, b, c, x, y, z, w are inputs 0 to 6, each its own raw variable.
const math::Context ctx = context_of({"a", "b", "c", "x", "y", "z", "w"});
constexpr int x = 3, y = 4, z = 5, w = 6;

Expression parse(const std::string& text) {
  Expression e;
  EXPECT_EQ(math::parse_expression(text, ctx, e), -1) << text;
  return e;
}

TEST(Interacting_variables, table) {
  struct Case {
    const char* text;
    int v;
    std::set<int> expected;
  };
  const std::vector<Case> cases = {
      {"x*z - w", x, {z}},
      {"y*x = z + x*w", x, {y, w}},
      {"sin(x + z)", x, {z}},
      {"x + z", x, {}},
      {"y*z + w", x, {}},
      // A variable read through a history form shares the term like any other.
      {"delay(y, 2)*x + z", x, {y}},
      // The terms are taken after simplification: the product is multiplied out.
      {"(y + z)*x + w", x, {y, z}},
      {"2*x*y - 2*x*y + z*x", x, {z}},
  };
  for (const Case& k : cases) {
    const Expression e = parse(k.text);
    const Expression before = e;
    EXPECT_EQ(math::interacting_variables(k.v, e, ctx), k.expected) << k.text;
    EXPECT_EQ(e, before) << k.text;
  }
}

TEST(Collect_additive_terms, references_in_order_without_signs) {
  const Expression e = sub(add(var(x), mul(var(y), var(z))), add(var(w), n(3)));
  std::vector<std::reference_wrapper<const Expression>> terms;
  math::collect_additive_terms(e, terms);
  ASSERT_EQ(terms.size(), 4u);
  EXPECT_EQ(&terms[0].get(), &e.args[0].args[0]);
  EXPECT_EQ(&terms[1].get(), &e.args[0].args[1]);
  EXPECT_EQ(&terms[2].get(), &e.args[1].args[0]);
  EXPECT_EQ(&terms[3].get(), &e.args[1].args[1]);
  // A node that is no sum or difference is its own single term.
  terms.clear();
  const Expression product = mul(var(x), add(var(y), var(z)));
  math::collect_additive_terms(product, terms);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(&terms[0].get(), &product);
}

TEST(Collect_term_variables, adds_only_terms_that_read_v) {
  std::set<int> found = {0};
  math::collect_term_variables(found, x, parse("x*y + z + w*x"), ctx);
  EXPECT_EQ(found, (std::set<int>{0, x, y, w}));
  std::set<int> none;
  math::collect_term_variables(none, x, parse("y + z"), ctx);
  EXPECT_TRUE(none.empty());
}

}  // namespace
