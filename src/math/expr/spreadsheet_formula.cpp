/*
 * Writes an expression as the text of a spreadsheet cell for one data row.
 * print_spreadsheet_formula prepares a root Print_state with the row and column names and starts
 * the recursive printer in the spreadsheet style, which hands nodes to print_sheet_translation.
 * Forms over an expression print their argument through print_shifted in a state nested k rows
 * back, the windows once for each row, so windows inside windows multiply the length of the text.
 * A failure is only marked while printing goes on; at the end it turns the whole text into an
 * empty string.
 */
#include "math/expr/spreadsheet_formula.hpp"

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/number_text.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/print.hpp"

#include <cmath>
#include <cstdlib>

namespace math {
namespace {

constexpr const char* sheet_number_format = "%.15g";

// The argument printed for the row k rows before the state's row.
void print_shifted(Print_state& state, std::string& out, const Expression& argument,
                   std::int64_t k) {
  Print_state shifted = state.nested(k);
  argument.print(out, *state.context, sheet_number_format, false, PRINT_STYLE_SPREADSHEET,
                 &shifted);
}

std::string shifted_text(Print_state& state, const Expression& argument, std::int64_t k) {
  std::string text;
  print_shifted(state, text, argument, k);
  return text;
}

std::int32_t node_variable(const Print_state& state, const Expression& node) {
  return state.context->node_variable_index(node.op);
}

// A window reaching back n rows needs n - 1 rows before the current one; when they are not
// there every shift would fail, so the (possibly huge) text is not built at all.
bool window_reaches_before_first_row(Print_state& state, std::int64_t n) {
  // At row 5 a window of 5 passes, as 4 < 5, and a window of 6 fails.
  if (n - 1 < state.row) return false;
  state.mark_failed();
  return true;
}

// Lets the variable forms of the weighted averages share the code of the forms over an expression:
// printing this node at a shift of k gives the cell k rows back.
Expression variable_of(const Print_state& state, const Expression& node) {
  Op variable(op::INPUT_VARIABLE);
  variable.x_index = node_variable(state, node);
  return Expression(variable);
}

// The range test keeps print_form from being asked about other ids. A node with fewer arguments
// than its arity does not count.
bool prints_with_operator_symbol(const Expression& node) {
  const std::int32_t id = node.op.id;
  if (id < op::ADD || id >= op::num_ops) return false;
  const op::Print_form form = op::print_form(id);
  return (form == op::INFIX || form == op::PREFIX) &&
         node.args.size() >= static_cast<std::size_t>(op::arity(id));
}

}  // namespace

// The median and the sheet_mma form are absent because their text is a single MEDIAN(...) or
// SUM(...) call, which needs no enclosing. A delay adds no text of its own, so it is compound
// exactly when its argument's text is, through any chain of delays.
bool sheet_translation_is_compound(const Expression& node) {
  switch (node.op.id) {
    case op::LOGISTIC:
    case op::SMA_VARIABLE:
    case op::SMA:
    case op::WMA_VARIABLE:
    case op::WMA:
      return true;
    case op::DELAY:
      if (node.args.empty()) return false;
      return prints_with_operator_symbol(node.args[0]) ||
             sheet_translation_is_compound(node.args[0]);
    default:
      return false;
  }
}

bool print_sheet_translation(const Expression& node, std::string& out, Print_state& state) {
  // The delay in rows or the window length, depending on the operator.
  const std::int64_t n = node.op.integer;
  const bool has_argument = !node.args.empty();
  switch (node.op.id) {
    case op::INPUT_VARIABLE:
      out += state.cell_reference(node_variable(state, node), 0);
      return true;
    case op::DELAYED_VARIABLE:
      out += state.cell_reference(node_variable(state, node), n);
      return true;
    case op::SMA_VARIABLE:
      out += sheet_sma_variable(state, node);
      return true;
    case op::SMM_VARIABLE:
      out += sheet_smm_variable(state, node);
      return true;
    case op::WMA_VARIABLE:
      out += sheet_wma_variable(state, node);
      return true;
    case op::MMA_VARIABLE:
      out += sheet_mma_variable(state, node);
      return true;
    case op::DELAY:
    case op::LOGISTIC:
    case op::SMA:
    case op::SMM:
    case op::WMA:
    case op::MMA:
      break;
    default:
      return false;
  }
  // The forms over an expression: without their argument there is no formula.
  if (!has_argument) {
    // Still returns true: the node counts as handled, and the failure mark is what drops the
    // formula.
    state.mark_failed();
    return true;
  }
  const Expression& argument = node.args[0];
  switch (node.op.id) {
    case op::DELAY: print_shifted(state, out, argument, n); break;
    case op::LOGISTIC: out += sheet_logistic(state, node, argument); break;
    case op::SMA: out += sheet_sma(state, node, argument); break;
    case op::SMM: out += sheet_smm(state, node, argument); break;
    case op::WMA: out += sheet_wma(state, node, argument); break;
    default: out += sheet_mma(state, node, argument); break;
  }
  return true;
}

std::string sheet_logistic(Print_state& state, const Expression&, const Expression& argument) {
  // The inner parentheses make the minus apply to the whole argument: a - b gives EXP(-(a - b)).
  return "1 / (1 + EXP(-(" + shifted_text(state, argument, 0) + ")))";
}

std::string sheet_sma_variable(Print_state& state, const Expression& node) {
  const std::int64_t n = node.op.integer;
  const std::int32_t v = node_variable(state, node);
  // A variable's window is one cell range, from n - 1 rows back to the current row, so the text
  // stays short however long the window is. For n = 4 the offsets are 3 and 0, and the sum is
  // divided by 4.
  std::string text = "SUM(" + state.cell_reference(v, n - 1) + ":" + state.cell_reference(v, 0) + ")/";
  append_integer(text, n);
  return text;
}

std::string sheet_smm_variable(Print_state& state, const Expression& node) {
  const std::int64_t n = node.op.integer;
  const std::int32_t v = node_variable(state, node);
  return "MEDIAN(" + state.cell_reference(v, n - 1) + ":" + state.cell_reference(v, 0) + ")";
}

void sheet_window_list(Print_state& state, std::string& out, const Expression&,
                       const Expression& argument, std::int64_t n, const char* separator) {
  if (n < 1) {
    state.mark_failed();
    return;
  }
  if (window_reaches_before_first_row(state, n)) return;
  out += '(';
  // For n = 3 the shifts are 2, 1, 0, with a separator after all but the last.
  for (std::int64_t k = n - 1; k >= 0; --k) {
    print_shifted(state, out, argument, k);
    if (k > 0) out += separator;
  }
  out += ')';
}

std::string sheet_sma(Print_state& state, const Expression& node, const Expression& argument) {
  std::string text;
  // The list brings its own parentheses, so the division covers the whole sum.
  sheet_window_list(state, text, node, argument, node.op.integer, " + ");
  text += '/';
  append_integer(text, node.op.integer);
  return text;
}

std::string sheet_smm(Print_state& state, const Expression& node, const Expression& argument) {
  std::string text = "MEDIAN";
  sheet_window_list(state, text, node, argument, node.op.integer, ", ");
  return text;
}

std::string sheet_wma(Print_state& state, const Expression& node, const Expression& argument) {
  const std::int64_t n = node.op.integer;
  // The window test marks the failure itself, so only n <= 0 still needs marking.
  if (n <= 0 || window_reaches_before_first_row(state, n)) {
    if (n <= 0) state.mark_failed();
    return std::string();
  }
  std::string text = "(";
  // Weights fall from n at the current row to 1 at the oldest. For n = 3 the text is (3*(now) +
  // 2*(1 back) + 1*(2 back))/6, where 6 = 3 * 4 / 2 is the sum of the weights.
  for (std::int64_t i = 0; i < n; ++i) {
    if (i > 0) text += " + ";
    append_integer(text, n - i);
    text += "*(";
    print_shifted(state, text, argument, i);
    text += ')';
  }
  text += ")/";
  append_integer(text, n * (n + 1) / 2);
  return text;
}

std::string sheet_wma_variable(Print_state& state, const Expression& node) {
  return sheet_wma(state, node, variable_of(state, node));
}

// Term i is (1 - q) q^i times the argument i rows back, q = exp(-ln(1000) / |n|), so that the
// weight falls to a thousandth over the window.
std::string sheet_mma(Print_state& state, const Expression& node, const Expression& argument) {
  const std::int64_t n = node.op.integer;
  std::string text = "SUM(";
  if (n > 0 && !window_reaches_before_first_row(state, n)) {
    // For n = 3, q is 0.1 and the printed weight c is 0.9, so the terms are weighted 0.9,
    // 0.9*(1-0.9) and 0.9*(1-0.9)^2.
    const double q = std::exp(-6.907755278982137 / static_cast<double>(std::llabs(n)));
    Op weight(op::CONSTANT);
    weight.real = 1 - q;
    std::string c;
    state.context->print_token(c, weight, sheet_number_format, false);
    for (std::int64_t i = 0; i < n; ++i) {
      if (i > 0) text += ", ";
      text += c;
      if (i >= 1) {
        // q is written as 1 - c, so both factors come from the same printed number. The power is
        // left out for i = 1.
        text += "*(1-" + c + ")";
        if (i >= 2) {
          text += '^';
          append_integer(text, i);
        }
      }
      text += "*(";
      print_shifted(state, text, argument, i);
      text += ')';
    }
  }
  text += ')';
  return text;
}

std::string sheet_mma_variable(Print_state& state, const Expression& node) {
  return sheet_mma(state, node, variable_of(state, node));
}

std::string Expression::print_spreadsheet_formula(const Context& context, std::int32_t row,
                                                  const std::vector<std::string>& column_names) const {
  std::string out = "=";
  out.reserve(256);
  Print_state root(&context);
  root.row = row;
  root.column_names = &column_names;
  print(out, context, sheet_number_format, false, PRINT_STYLE_SPREADSHEET, &root);
  // A failed formula may hold broken text, so none of it is returned.
  if (root.failed) return std::string();
  return out;
}

}  // namespace math
