#pragma once
// Spreadsheet formulas for one data row: variables become cell references and the operators
// that look back over earlier rows (delays, moving windows) and the logistic function become
// plain spreadsheet arithmetic with SUM, MEDIAN and EXP. The entry point is
// math::Expression::print_spreadsheet_formula; any reference that cannot be formed (a column
// outside the list, a row at or before the first) abandons the whole formula.

#include <cstdint>
#include <string>

namespace math {

class Expression;
struct Print_state;

// Used by the recursive printer in the spreadsheet style: appends the translation of `node`
// and returns true for the translated operators (variables, logistic, the history forms);
// returns false, appending nothing, for every other operator.
bool print_sheet_translation(const Expression& node, std::string& out, Print_state& state);

// Whether the translation of `node` is a sum or quotient, which must be enclosed when it stands
// as an operand of an infix, prefix or postfix operator (2/sma(x, 4) is 2/(SUM(...)/4)).
bool sheet_translation_is_compound(const Expression& node);

// The translations, one per operator family. `argument` is the node's first argument.
std::string sheet_logistic(Print_state& state, const Expression& node, const Expression& argument);
std::string sheet_sma(Print_state& state, const Expression& node, const Expression& argument);
std::string sheet_sma_variable(Print_state& state, const Expression& node);
std::string sheet_smm(Print_state& state, const Expression& node, const Expression& argument);
std::string sheet_smm_variable(Print_state& state, const Expression& node);
std::string sheet_wma(Print_state& state, const Expression& node, const Expression& argument);
std::string sheet_wma_variable(Print_state& state, const Expression& node);
std::string sheet_mma(Print_state& state, const Expression& node, const Expression& argument);
std::string sheet_mma_variable(Print_state& state, const Expression& node);

// Writes "(", the argument at each of the n rows of the window from the oldest to the current
// one joined by `separator`, then ")". A window below 1 marks the formula failed.
void sheet_window_list(Print_state& state, std::string& out, const Expression& node,
                       const Expression& argument, std::int64_t n, const char* separator);

}  // namespace math
