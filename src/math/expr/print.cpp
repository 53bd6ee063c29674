// The recursive printer behind every text form of an expression, with the token and
// parentheses rules that the other printers of the program share.

#include "math/expr/print.hpp"

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/history_wrap.hpp"
#include "math/expr/number_text.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/spreadsheet_formula.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>

namespace math {
namespace {

// Cache keys and to_string: the plain rule without parameter letters and product grouping.
constexpr int KEY_STYLE = 0;
// The same for statistics cache keys, with the raw variable of a history form wrapped.
constexpr int STATISTICS_KEY_STYLE = -1;

const std::vector<std::string>& no_column_names() {
  static const std::vector<std::string> empty;
  return empty;
}

const std::string& parameter_letters() {
  static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return letters;
}

// Variable names come from imported headers; in HTML they must not become markup.
void append_html_escaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

bool has_print_form(std::int32_t id) { return id >= op::ADD && id < op::num_ops; }

bool is_empty_format(const char* format) { return format == nullptr || format[0] == '\0'; }

// Whether a node prints as a call of its identifier: the call form; every operator from 7 up
// except negate and the token forms in the call-syntax style; and a prefix, infix or postfix
// node with fewer arguments than its arity, which the call syntax writes without reading a
// missing argument (and which the parser reads back as the same tree).
bool prints_as_call(const Expression& node, int style) {
  const std::int32_t id = node.op.id;
  if (!has_print_form(id)) return false;
  const op::Print_form form = op::print_form(id);
  if (form == op::TOKEN) return false;
  if (form == op::CALL) return true;
  if (node.args.size() < static_cast<std::size_t>(op::arity(id))) return true;
  return style == PRINT_STYLE_CALL && id >= op::SIN && id != op::NEGATE;
}

void print_node(const Expression& node, std::string& out, const Context& context,
                const char* format, bool parenthesize, int style, Print_state* state);

bool child_parentheses(const Expression& parent, const Expression& child, int position,
                       int style) {
  if (Context::needs_parentheses(parent.op, child.op, position)) return true;
  return style == PRINT_STYLE_SPREADSHEET && sheet_translation_is_compound(child);
}

void print_child(const Expression& parent, std::size_t position, std::string& out,
                 const Context& context, const char* format, int style, Print_state* state) {
  const Expression& child = parent.args[position];
  print_node(child, out, context, format,
             child_parentheses(parent, child, static_cast<int>(position), style), style, state);
}

void print_variable_token(std::string& out, const Context& context, const Op& variable,
                          int style) {
  if (style != PRINT_STYLE_HTML) {
    context.print_token(out, variable, nullptr, false);
    return;
  }
  std::string name;
  context.print_token(name, variable, nullptr, false);
  append_html_escaped(out, name);
}

// delay(x, 3), sma(x, 5), ...: the variable is the one at the position of the raw variable in
// the context's list, as stored. A statistic evaluates its argument with the deep walker, whose
// nested history form reads exactly that position (no wrap), so the key names the same column
// the value comes from: a raw variable that is not listed prints "??" and reads NaN.
void print_variable_history(const Expression& node, std::string& out, const Context& context,
                            const char* format, int style) {
  context.print_token(out, node.op, format, false);
  out += '(';
  Op variable(op::INPUT_VARIABLE);
  variable.x_index = context.raw_variable_position(node.op.misc_index);
  print_variable_token(out, context, variable, style);
  out += ", ";
  append_integer(out, node.op.integer);
  out += ')';
}

void print_expression_history(const Expression& node, std::string& out, const Context& context,
                              const char* format, int style, Print_state* state) {
  context.print_token(out, node.op, format, false);
  out += '(';
  if (node.args.empty()) {
    out += "???";
  } else {
    print_node(node.args[0], out, context, format, false, style, state);
  }
  out += ", ";
  append_integer(out, node.op.integer);
  out += ')';
}

// Constants printed without a number format become the letters a, b, c, ... in the order they
// are printed, skipping letters that are variable names.
void print_parameter_letter(const Expression& node, std::string& out, const Context& context,
                            int style, Print_state* state) {
  if (style == PRINT_STYLE_HTML) out += "<span class=\"param\">";
  if (node.op.real < 0) out += '-';
  const std::string& letters = parameter_letters();
  const std::int64_t start = state->next_parameter;
  // Every letter tried counts as handed out, also when all 52 are variable names.
  std::int64_t k = start;
  for (; k < start + 52; ++k) {
    const char letter = letters[static_cast<std::size_t>(k % 52)];
    bool is_name = false;
    for (const std::string& name : context.variable_names) {
      if (name.size() == 1 && name[0] == letter) {
        is_name = true;
        break;
      }
    }
    if (is_name) continue;
    out += letter;
    ++k;
    break;
  }
  state->next_parameter =
      k > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(k);
  if (style == PRINT_STYLE_HTML) out += "</span>";
}

// x*x*x*y prints as x^3*y: runs of equal neighbours become one power.
void print_grouped_product(const Expression& node, std::string& out, const Context& context,
                           const char* format, int style, Print_state* state) {
  const std::size_t count = node.args.size();
  for (std::size_t i = 0; i < count;) {
    const Expression& arg = node.args[i];
    const bool enclose = child_parentheses(node, arg, static_cast<int>(i), style);
    if (i > 0) context.print_token(out, node.op, format, false);
    std::size_t run = 1;
    while (i + run < count && node.args[i + run] == arg) ++run;
    if (run >= 2) {
      Expression power{Op(op::POW)};
      power.args.reserve(2);
      power.args.push_back(arg);
      Op exponent(op::INTEGER_CONSTANT);
      exponent.integer = static_cast<std::int32_t>(run);
      power.args.emplace_back(exponent);
      print_node(power, out, context, format, enclose, style, state);
    } else {
      print_node(arg, out, context, format, enclose, style, state);
    }
    i += run;
  }
}

void print_html_power(const Expression& node, std::string& out, const Context& context,
                      const char* format, Print_state* state) {
  print_child(node, 0, out, context, format, PRINT_STYLE_HTML, state);
  for (std::size_t i = 1; i < node.args.size(); ++i) {
    out += "<sup>";
    print_child(node, i, out, context, format, PRINT_STYLE_HTML, state);
    out += "</sup>";
  }
}

bool is_key_style(int style) { return style == KEY_STYLE || style == STATISTICS_KEY_STYLE; }

// A call whose program shares instructions stands in a key for the program itself, which
// determines the tree: "f<i>{" then every instruction the last one reaches as its wrapped
// fields (the real as its bits) and operands, "}(", the arguments, ")". Its tree could be
// vastly longer than the program.
bool print_program_call(const Expression& node, const Bytecode& program, const Context& inner, std::string& out,
                        const Context& context, const char* format, int style, Print_state* state) {
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(program.ops.size()); ++k)
    if (program.ops[k].op.id == op::FUNCTION && program.is_live(k)) return false;
  out += "f";
  append_integer(out, node.op.misc_index);
  out += '{';
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(program.ops.size()); ++k) {
    if (!program.is_live(k)) continue;
    Op op = program.ops[k].op;
    wrap_history_fields(op, inner);
    append_integer(out, k);
    out += ':';
    append_integer(out, op.id);
    for (const std::int64_t field : {static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(op.real)),
                                     std::int64_t{op.integer}, std::int64_t{op.x_index}, std::int64_t{op.misc_index}}) {
      out += ',';
      append_integer(out, field);
    }
    for (int s = 0; s < op::arity(op.id); ++s) {
      out += ',';
      append_integer(out, program.ops[k].r[static_cast<std::size_t>(s)]);
    }
    out += ';';
  }
  out += "}(";
  for (std::size_t a = 0; a < node.args.size(); ++a) {
    if (a > 0) out += ", ";
    print_node(node.args[a], out, context, format, false, style, state);
  }
  out += ')';
  return true;
}

// In a key, a call of a nested function whose program is at hand stands for what it computes:
// the program's tree under the function's context with the call's arguments put in for its
// Input Variables, printed in parentheses. A program that itself calls functions is not a
// tree of the search (programs nest only through arguments) and could expand without end, so
// its call keeps the call form. So does a call beyond the context's nested functions, which
// the walkers computing statistics give NaN whatever program stands at its index.
bool print_inlined_call(const Expression& node, std::string& out, const Context& context,
                        const char* format, int style, Print_state* state) {
  const std::vector<Bytecode>* programs = state->programs;
  const std::int32_t i = node.op.misc_index;
  if (programs == nullptr || i < 0 || i >= context.num_functions ||
      static_cast<std::size_t>(i) >= programs->size() ||
      static_cast<std::size_t>(i) >= context.function_context.size()) {
    return false;
  }
  const Bytecode& program = (*programs)[static_cast<std::size_t>(i)];
  const Context& inner = context.function_context[static_cast<std::size_t>(i)];
  if (program.denotes_shared_tree()) return print_program_call(node, program, inner, out, context, format, style, state);
  Expression body = program.to_expression(inner);
  if (body.contains_function_call()) return false;
  body.substitute_variables(node.args);
  print_node(body, out, context, format, true, style, state);
  return true;
}

void print_general(const Expression& node, std::string& out, const Context& context,
                   const char* format, int style, Print_state* state) {
  if (node.op.id == op::FUNCTION && is_key_style(style) &&
      print_inlined_call(node, out, context, format, style, state)) {
    return;
  }
  if (!has_print_form(node.op.id)) {
    if (node.op.id == op::INPUT_VARIABLE) {
      print_variable_token(out, context, node.op, style);
    } else {
      context.print_token(out, node.op, format, false);
    }
    return;
  }
  if (prints_as_call(node, style)) {
    context.print_token(out, node.op, format, true);
    out += '(';
    for (std::size_t i = 0; i < node.args.size(); ++i) {
      if (i > 0) out += ", ";
      print_node(node.args[i], out, context, format, false, style, state);
    }
    out += ')';
    return;
  }
  switch (op::print_form(node.op.id)) {
    case op::PREFIX:
      context.print_token(out, node.op, format, false);
      print_child(node, 0, out, context, format, style, state);
      break;
    case op::INFIX:
      print_child(node, 0, out, context, format, style, state);
      for (std::size_t i = 1; i < node.args.size(); ++i) {
        context.print_token(out, node.op, format, false);
        print_child(node, i, out, context, format, style, state);
      }
      break;
    case op::POSTFIX:
      print_child(node, 0, out, context, format, style, state);
      context.print_token(out, node.op, format, false);
      break;
    default:  // token form: the arguments are not printed
      context.print_token(out, node.op, format, false);
      break;
  }
}

void print_node(const Expression& node, std::string& out, const Context& context,
                const char* format, bool parenthesize, int style, Print_state* state) {
  const std::int32_t id = node.op.id;
  const bool letters_and_grouping = style == PRINT_STYLE_PLAIN || style == PRINT_STYLE_HTML;
  if (parenthesize) out += '(';
  const bool variable_span = style == PRINT_STYLE_HTML && id == op::INPUT_VARIABLE;
  if (variable_span) out += "<span class=\"variable\">";

  if (style == PRINT_STYLE_SPREADSHEET && print_sheet_translation(node, out, *state)) {
    // translated into spreadsheet arithmetic
  } else if (op::is_variable_history(id)) {
    print_variable_history(node, out, context, format, style);
  } else if (op::is_expression_history(id)) {
    print_expression_history(node, out, context, format, style, state);
  } else if (letters_and_grouping && id == op::CONSTANT && is_empty_format(format)) {
    print_parameter_letter(node, out, context, style, state);
  } else if (letters_and_grouping && id == op::MULTIPLY && !prints_as_call(node, style)) {
    print_grouped_product(node, out, context, format, style, state);
  } else if (style == PRINT_STYLE_HTML && id == op::POW && !prints_as_call(node, style)) {
    print_html_power(node, out, context, format, state);
  } else {
    print_general(node, out, context, format, style, state);
  }

  if (variable_span) out += "</span>";
  if (parenthesize) out += ')';
}

std::string print_with_style(const Expression& e, const Context& context, const char* format,
                             int style) {
  std::string out;
  out.reserve(256);
  Print_state state(&context);
  print_node(e, out, context, format, false, style, &state);
  return out;
}

bool is_signed_number_parent(std::int32_t id) {
  return id == op::ADD || id == op::SUBTRACT || id == op::MULTIPLY || id == op::DIVIDE;
}

}  // namespace

// ---- Print_state ----

Print_state::Print_state(const Context* printed_against)
    : context(printed_against), column_names(&no_column_names()) {}

Print_state& Print_state::root() {
  Print_state* s = this;
  while (s->parent != nullptr) s = s->parent;
  return *s;
}

void Print_state::shift_rows(std::int64_t n) {
  if (n < row && static_cast<std::int64_t>(row) - n <= std::numeric_limits<std::int32_t>::max()) {
    row = static_cast<std::int32_t>(row - n);
  } else {
    mark_failed();
  }
}

Print_state Print_state::nested(std::int64_t n) {
  Print_state inner = *this;
  inner.parent = this;
  inner.shift_rows(n);
  return inner;
}

std::string Print_state::cell_reference(std::int32_t v, std::int64_t n) {
  std::string reference;
  if (v >= 0 && static_cast<std::size_t>(v) < column_names->size()) {
    reference = (*column_names)[static_cast<std::size_t>(v)];
  } else {
    mark_failed();
  }
  std::int64_t r = static_cast<std::int64_t>(row) - n;
  if (r <= 0 || r > std::numeric_limits<std::int32_t>::max()) {
    mark_failed();
    r = 0;
  }
  append_integer(reference, r);
  return reference;
}

// ---- number text ----

int compact_exponent(char* buffer, int length) {
  if (length < 4) return 0;
  for (int p = 0; p <= length - 4; ++p) {
    if (buffer[p] != 'e' && buffer[p] != 'E') continue;
    int first = p + 1;  // first character removed
    int removed = 0;
    if (buffer[p + 1] == '+') {
      removed = 1;
      if (p + 2 < length && buffer[p + 2] == '0') {
        ++removed;
        if (p + 3 < length && buffer[p + 3] == '0') ++removed;
      }
    } else if (buffer[p + 1] == '-' && buffer[p + 2] == '0') {
      first = p + 2;
      removed = 1;
      if (p + 3 < length && buffer[p + 3] == '0') ++removed;
    } else {
      continue;
    }
    std::memmove(buffer + first, buffer + first + removed,
                 static_cast<std::size_t>(length - first - removed));
    buffer[length - removed] = '\0';
    return removed;
  }
  return 0;
}

// ---- tokens and parentheses ----

void Context::print_token(std::string& out, const Op& node, const char* format,
                          bool use_identifier) const {
  switch (node.id) {
    case op::CONSTANT: {
      const double v = node.real;
      if (std::isnan(v)) {
        out += "(nan)";
      } else if (std::isinf(v)) {
        out += v > 0 ? "(+inf)" : "(-inf)";
      } else if (format == nullptr) {
        if (v < 0) out += '-';
        out += op::symbol(op::CONSTANT);
      } else if (format[0] == '%') {
        char buffer[256];
        int n = format_real(buffer, sizeof buffer, format, v);
        if (n == 0) n = format_real(buffer, sizeof buffer, "%g", v);
        if (n == 0) {
          out += op::symbol(op::CONSTANT);
        } else {
          n -= compact_exponent(buffer, n);
          out.append(buffer, static_cast<std::size_t>(n));
        }
      } else {
        if (v < 0) out += '-';
        out += format;
      }
      return;
    }
    case op::INTEGER_CONSTANT:
      append_integer(out, node.integer);
      return;
    case op::INPUT_VARIABLE: {
      const std::int32_t i = node.x_index;
      if (i < 0) {
        out += "??";
      } else if (static_cast<std::size_t>(i) < variable_names.size() &&
                 !variable_names[static_cast<std::size_t>(i)].empty()) {
        out += variable_names[static_cast<std::size_t>(i)];
      } else {
        out += '_';
        append_integer(out, i);
      }
      return;
    }
    case op::FUNCTION:
      out += 'f';
      if (num_functions > 1 || node.misc_index > 0) append_integer(out, node.misc_index);
      return;
    default:
      out += use_identifier ? op::identifier(node.id) : op::symbol(node.id);
      return;
  }
}

bool Context::needs_parentheses(const Op& parent, const Op& child, int position) {
  const std::int32_t p = parent.id;
  const std::int32_t c = child.id;
  if (has_print_form(p) && op::print_form(p) == op::CALL) return false;
  if ((has_print_form(c) && op::print_form(c) == op::CALL) || c == op::INPUT_VARIABLE) return false;

  bool signed_number = false;
  if (c == op::CONSTANT) {
    if (!std::isfinite(child.real)) return false;
    if (p != op::NEGATE && !(child.real < 0)) return false;
    signed_number = true;
  } else if (c == op::INTEGER_CONSTANT) {
    if (p != op::NEGATE && child.integer >= 0) return false;
    signed_number = true;
  }
  if (signed_number) {
    if (position != 0) return !(p == op::ADD || p == op::EQUATION_EQUAL);
    if (is_signed_number_parent(p)) return false;
  }

  if (p == op::ADD || p == op::EQUATION_EQUAL) return false;
  if (p == op::SUBTRACT && position == 0) return false;
  if (p == op::SUBTRACT && (c == op::MULTIPLY || c == op::DIVIDE)) return false;
  if (p == op::DIVIDE && position == 0 && c == op::MULTIPLY) return false;
  if (p == op::DIVIDE && c == op::POW) return false;
  if (p == op::MULTIPLY && (c == op::MULTIPLY || c == op::POW)) return false;
  if (c == op::POW && p != op::POW) {
    if (!has_print_form(p)) return false;
    const op::Print_form form = op::print_form(p);
    return form == op::PREFIX || form == op::POSTFIX;
  }
  return true;
}

// ---- entry points ----

void Expression::print(std::string& out, const Context& context, const char* format,
                       bool parenthesize, Print_style style, Print_state* state) const {
  print_node(*this, out, context, format, parenthesize, style, state);
}

std::string Expression::print_plain(const Context& context, const char* format) const {
  return print_with_style(*this, context, format, PRINT_STYLE_PLAIN);
}

std::string Expression::print_html(const Context& context, const char* format) const {
  return print_with_style(*this, context, format, PRINT_STYLE_HTML);
}

std::string Expression::print_call_syntax(const Context& context, const char* format) const {
  return print_with_style(*this, context, format, PRINT_STYLE_CALL);
}

void Expression::print_key(std::string& out, const std::vector<Bytecode>* programs,
                           const Context& context, const char* format, bool parenthesised) const {
  Print_state state(&context);
  state.programs = programs;
  print_node(*this, out, context, format, parenthesised, KEY_STYLE, &state);
}

std::string Expression::key_text(const std::vector<Bytecode>* programs, const Context& context,
                                 const char* format) const {
  std::string out;
  out.reserve(256);
  Print_state state(&context);
  state.programs = programs;
  print_node(*this, out, context, format, false, STATISTICS_KEY_STYLE, &state);
  return out;
}

std::string Expression::to_string(const Context& context, const char* format) const {
  std::string out;
  out.reserve(256);
  print_key(out, nullptr, context, format, false);
  return out;
}

// ---- debug listing ----

void Expression::dump(int indent, std::ostream& os) const {
  os << std::string(static_cast<std::size_t>(indent < 0 ? 0 : indent), ' ')
     << op::long_name(op.id) << " [";
  const char* separator = "";
  if (op::uses_real(op.id)) {
    os << separator << "real=" << op.real;
    separator = " ";
  }
  if (op::uses_integer(op.id)) {
    os << separator << "integer=" << op.integer;
    separator = " ";
  }
  if (op.id == op::INPUT_VARIABLE) {
    os << separator << "x_index=" << op.x_index;
    separator = " ";
  }
  if (op::uses_misc_index(op.id)) os << separator << "misc_index=" << op.misc_index;
  os << "]\n";
  for (const Expression& arg : args) arg.dump(indent + 2, os);
}

std::string Expression::dump_text() const {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  dump(0, os);
  return os.str();
}

}  // namespace math
