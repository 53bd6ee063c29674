#pragma once
// The formula grammar for one context. Internal to the parser: the rest of the program
// parses through math::parse_expression (math/parse/parse.hpp), which shares these objects
// through the parser cache.

#include "math/parse/symbol_table.hpp"

#include <cstdint>
#include <string>

namespace math {

class Context;
class Expression;

// Built once for a context and read-only afterwards, so any number of threads may parse
// with one object at once. It keeps no reference to the context.
//
// A hand-written recursive descent with ordered alternatives: an alternative that fails
// consumes nothing and the next one is tried; repetitions stop at the first iteration that
// fails, leaving that iteration's operator unconsumed. Every nesting (parentheses, call
// arguments, prefix operands) and every link of an operator chain or postfix loop counts
// towards math::max_nesting_depth; at that depth the rule fails like any other alternative,
// so no text can exhaust the stack and every tree built stays within what the archives and
// the walkers accept.
class ExpressionParser {
 public:
  // Reads only the context's variable_names, num_inputs and allowed_raw_vars: every
  // catalogue operator is accepted whatever the context's ops hold.
  explicit ExpressionParser(const Context& context);

  // Recognises a formula at the beginning of [first, last). On success `first` moves past it
  // (blanks after it not included) and `out` holds its tree; otherwise both are unchanged.
  // Never throws on any text (only when memory runs out).
  bool parse(const char*& first, const char* last, Expression& out) const;

  // Why [first, last) is no formula, or why a formula stops before `last`: the byte offset of
  // the furthest point any reading reached and failed at (the stop itself when no reading got
  // further) and the reason, such as "missing ')'" or "unknown variable zz". Meant for text
  // that parse() did not read whole; for other text the reason is empty.
  void diagnose(const char* first, const char* last, std::int64_t& position, std::string& reason) const;

 private:
  class Run;

  parse_detail::Symbol_table constant_words_;
  parse_detail::Symbol_table input_names_;
  parse_detail::Symbol_table raw_variable_names_;
  // Call names by the argument count they accept, 0 to 3.
  parse_detail::Symbol_table calls_[4];
  // Call names that accept any number of arguments.
  parse_detail::Symbol_table calls_any_;
};

}  // namespace math
