#pragma once
// The way from formula text to expression trees.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <cstdint>
#include <string>

namespace math {

// Parses `text` against `context` with the cached grammar of that context. Returns -1 when
// the whole text (but for blanks after the formula) was read; otherwise the offset of the
// first byte not read, and callers treat that as a failure. `out` holds the tree of the
// formula recognised at the beginning of the text, also when text remains after it, or the
// default node (Constant NaN, no children) when none was. Any thread may call it; a text that
// does not parse is no error and throws nothing.
std::int64_t parse_expression(const std::string& text, const Context& context, Expression& out);

}  // namespace math
