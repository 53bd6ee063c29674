#pragma once
// Text forms of expression trees: the styles, the per-printing state and the number helpers
// shared by every printer (plain text, HTML, call syntax, spreadsheet formulas, cache keys).
//
// The printers themselves are members of math::Expression (print, print_plain, print_html,
// print_call_syntax, print_key, print_spreadsheet_formula); the token of one node and the
// parentheses decision are math::Context::print_token and math::Context::needs_parentheses,
// so that every printed form agrees on tokens, numbers and parentheses.

#include <cstdint>
#include <string>
#include <vector>

namespace math {

class Bytecode;
class Context;

enum Print_style : int {
  PRINT_STYLE_PLAIN = 1,
  PRINT_STYLE_HTML = 2,
  PRINT_STYLE_SPREADSHEET = 3,
  PRINT_STYLE_CALL = 4,
};

// Everything that changes during one printing. Passed by pointer through the whole recursion,
// so several threads may print the same tree against the same context at once.
struct Print_state {
  // Enclosing state; only the spreadsheet style nests states (one per look-back over rows).
  Print_state* parent = nullptr;
  const Context* context = nullptr;
  // Set on the root state when a spreadsheet cell reference cannot be formed.
  bool failed = false;
  // Parameter letters handed out so far.
  std::int32_t next_parameter = 0;
  // Current spreadsheet row.
  std::int32_t row = 0;
  // Spreadsheet column text per variable index; a shared empty list unless set.
  const std::vector<std::string>* column_names;
  // The search's nested-function programs a key text inlines calls with; null for none.
  const std::vector<Bytecode>* programs = nullptr;

  explicit Print_state(const Context* printed_against);

  // The state without a parent; the one whose `failed` counts.
  Print_state& root();
  void mark_failed() { root().failed = true; }

  // Moves `row` back by n rows; a shift that does not stay above row 0 marks the root failed
  // and leaves `row` as it was.
  void shift_rows(std::int64_t n);
  // A copy of this state, with this one as parent, moved back by n rows.
  Print_state nested(std::int64_t n);
  // The cell of variable v, n rows before `row`: column text then row number ("B9"). A
  // variable outside `column_names` or a row at or before 0 marks the root failed.
  std::string cell_reference(std::int32_t v, std::int64_t n);
};

// Removes the "+" and leading zeros of a printed number's exponent in place (1e+05 becomes
// 1e5, 2.5e-07 becomes 2.5e-7) and returns how many of the `length` characters it removed.
int compact_exponent(char* buffer, int length);

}  // namespace math
