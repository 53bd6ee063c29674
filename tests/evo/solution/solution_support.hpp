#pragma once
// Contexts and programs for the tests of solutions.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/parse/parse.hpp"
#include "support/expression_builders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plx_test {

// The context of a search over the named variables with `functions` nested functions, each
// with the inputs x0, x1, x2.
inline math::Context search_context(std::vector<std::string> names, std::int32_t functions) {
  math::Context ctx = context_of(std::move(names));
  ctx.num_functions = functions;
  for (std::int32_t i = 0; i < functions; ++i) ctx.function_context.push_back(context_of({"x0", "x1", "x2"}));
  return ctx;
}

// The tree of a formula that must parse whole.
inline math::Expression parsed(const std::string& text, const math::Context& ctx) {
  math::Expression e;
  EXPECT_EQ(math::parse_expression(text, ctx, e), -1) << text;
  return e;
}

inline math::Bytecode program_of(const std::string& text, const math::Context& ctx) {
  return math::Bytecode(parsed(text, ctx));
}

}  // namespace plx_test
