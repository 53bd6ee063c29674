#pragma once
// The way from formula text to expression trees.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace math {

// Parses `text` against `context` with the cached grammar of that context. Returns -1 when
// the whole text (but for blanks after the formula) was read, and `out` holds its tree;
// otherwise the offset of the first byte not read, and `out` is the default node (Constant
// NaN, no children): a formula followed by more text is refused, never taken in part. Any
// thread may call it; a text that does not parse is no error and throws nothing.
std::int64_t parse_expression(const std::string& text, const Context& context, Expression& out);

// The same, but `out` keeps the tree of the formula recognised at the beginning of the text
// when text remains after it: for callers that read a formula out of a longer text on purpose.
std::int64_t parse_expression_prefix(const std::string& text, const Context& context, Expression& out);

// Why a text does not parse whole: the byte offset of the error and its reason.
struct Parse_error {
  std::int64_t position = 0;
  std::string reason;
  // "<reason> at <position>", for instance "missing ')' at 12" or "unknown variable zz at 10".
  std::string message() const;
};

// Nothing when the whole text parses; otherwise where and why it fails.
std::optional<Parse_error> find_parse_error(const std::string& text, const Context& context);

}  // namespace math
