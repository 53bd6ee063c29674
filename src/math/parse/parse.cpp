/*
 * Turns formula text into trees and bytecode, or into an error with its place. The tree-building
 * entry points all end in parse_expression_prefix, and parse_expression adds the rule that
 * leftover text discards the tree. The constructors drop the stop offset, so a caller that must
 * detect a failure needs the free functions.
 */
#include "math/parse/parse.hpp"

#include "math/expr/bytecode.hpp"

#include "math/parse/expression_parser.hpp"
#include "math/parse/lexical.hpp"
#include "math/parse/parser_cache.hpp"

namespace math {

std::int64_t parse_expression_prefix(const std::string& text, const Context& context, Expression& out) {
  // Holding the shared pointer keeps the grammar alive if another thread evicts its cache entry
  // during the parse.
  const std::shared_ptr<const ExpressionParser> parser = Parser_cache::instance().parser_for(context);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  if (!parser->parse(p, end, out)) {
    // A failed parse leaves `out` unchanged, so the caller's old tree is cleared here.
    out = Expression();
    return 0;
  }
  p = parse_detail::skip_blanks(p, end);
  // For "1 )" the formula ends at 1, the blank is skipped and 2 is returned.
  return p == end ? -1 : static_cast<std::int64_t>(p - begin);
}

std::int64_t parse_expression(const std::string& text, const Context& context, Expression& out) {
  const std::int64_t stop = parse_expression_prefix(text, context, out);
  if (stop != -1) out = Expression();
  return stop;
}

std::string Parse_error::message() const { return reason + " at " + std::to_string(position); }

std::optional<Parse_error> find_parse_error(const std::string& text, const Context& context) {
  const std::shared_ptr<const ExpressionParser> parser = Parser_cache::instance().parser_for(context);
  Parse_error error;
  parser->diagnose(text.data(), text.data() + text.size(), error.position, error.reason);
  if (error.position == -1) return std::nullopt;
  return error;
}

Expression::Expression(const std::string& text, const Context& context) : op(op::CONSTANT) {
  if (parse_expression(text, context, *this) != -1) reset();
}

Expression Expression::from_string(const std::string& text, const Context& context) {
  return Expression(text, context);
}

Bytecode::Bytecode(const std::string& text, const Context& context) {
  // Text that does not parse raises no error here; the reset expression is appended instead.
  append_expression(Expression::from_string(text, context));
}

}  // namespace math
