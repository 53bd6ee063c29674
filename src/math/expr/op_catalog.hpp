#pragma once
// The fixed catalogue of the 83 operators every formula is built from.
//
// The numeric id is what archives store, so the numbering is a file format and never changes.
// Every lookup takes any 32-bit id (files and messages may hold anything): an id outside the
// catalogue answers "???", arity 0 and false. Each lookup is a bounds check and one read of a
// constant table, cheap enough for the per-node inner loops.

#include <cstdint>

namespace math::op {

enum OP_ID : std::int32_t {
  CONSTANT = 0,           // real constant in `real`; the only fitted parameter
  INTEGER_CONSTANT = 1,   // integer constant in `integer`
  INPUT_VARIABLE = 2,     // reads input variable `x_index`
  ADD = 3,
  SUBTRACT = 4,
  MULTIPLY = 5,
  DIVIDE = 6,
  SIN = 7,
  COS = 8,
  NEGATE = 9,
  FACTORIAL = 10,
  POW = 11,
  EXP = 12,
  LOG = 13,
  ABS = 14,
  IF = 15,
  EQUATION_EQUAL = 16,
  CUSTOM0 = 17,  // custom operators: `misc_index` selects the custom function
  CUSTOM1 = 18,
  CUSTOM2 = 19,
  CUSTOM3 = 20,
  FUNCTION = 21,    // call of nested function `misc_index`; any number of children
  DERIVATIVE = 22,
  LOGISTIC = 23,
  STEP = 24,
  SGN = 25,
  GAUSS = 26,
  MIN = 27,
  MAX = 28,
  MOD = 29,
  FLOOR = 30,
  CEIL = 31,
  ROUND = 32,
  TAN = 33,
  EQUAL = 34,
  LESS = 35,
  LESS_OR_EQUAL = 36,
  GREATER = 37,
  GREATER_OR_EQUAL = 38,
  AND = 39,
  OR = 40,
  XOR = 41,
  NOT = 42,
  TANH = 43,
  SQRT = 44,
  DELAYED_VARIABLE = 45,  // variable history forms: raw variable `misc_index`, length `integer`
  SMA_VARIABLE = 46,
  DELAY = 47,             // expression history forms: over the argument, length `integer`
  SMA = 48,
  ASIN = 49,
  ACOS = 50,
  ATAN = 51,
  ATAN2 = 52,
  REQUIRE = 53,
  BETWEEN = 54,
  CONSTRAIN = 55,
  NUM_VARIABLES = 56,  // statistics operators 56 to 69
  NUM_CONSTANTS = 57,
  COMPLEXITY = 58,
  CONTAINS = 59,
  CONTAINS_OP = 60,
  MEAN = 61,
  STD = 62,
  MEDIAN = 63,
  IQR = 64,
  IQM = 65,
  SUM = 66,
  NUM_POINTS = 67,
  OCCURRENCES = 68,
  DENSITY = 69,
  ERF = 70,
  ERFC = 71,
  WMA_VARIABLE = 72,
  MMA_VARIABLE = 73,
  SMM_VARIABLE = 74,
  WMA = 75,
  MMA = 76,
  SMM = 77,
  SINH = 78,
  COSH = 79,
  ASINH = 80,
  ACOSH = 81,
  ATANH = 82,
};

// The number of catalogue operators; valid ids are 0 to num_ops - 1.
inline constexpr std::int32_t num_ops = 83;

enum Print_form : std::int8_t {
  TOKEN = 0,    // the symbol alone, no argument text
  PREFIX = 1,   // symbol, then the one argument
  INFIX = 2,    // arguments joined by the symbol
  POSTFIX = 3,  // argument, then symbol (no catalogue operator has it)
  CALL = 4,     // symbol "(" arguments separated by ", " ")"
};

// One row of the catalogue.
struct Op_info {
  const char* identifier;
  const char* long_name;
  const char* symbol;
  std::int8_t arity;
  Print_form form;  // TOKEN for the leaves 0, 1, 2, which print their value
  bool column_kernel;
  bool real, integer, x_index, misc_index;  // the fields of an operator record that count
};

// Indexed by id; defined once in op_catalog.cpp.
extern const Op_info catalog[num_ops];

constexpr bool is_valid(std::int32_t id) { return id >= 0 && id < num_ops; }

inline const char* long_name(std::int32_t id) { return is_valid(id) ? catalog[id].long_name : "???"; }
inline const char* symbol(std::int32_t id) { return is_valid(id) ? catalog[id].symbol : "???"; }
inline const char* identifier(std::int32_t id) { return is_valid(id) ? catalog[id].identifier : "???"; }
inline std::int8_t arity(std::int32_t id) { return is_valid(id) ? catalog[id].arity : 0; }
// Ids 0, 1, 2 and unknown ids answer TOKEN; callers print those leaves by value.
inline Print_form print_form(std::int32_t id) { return is_valid(id) ? catalog[id].form : TOKEN; }
inline bool has_column_kernel(std::int32_t id) { return is_valid(id) && catalog[id].column_kernel; }
inline bool uses_real(std::int32_t id) { return is_valid(id) && catalog[id].real; }
inline bool uses_integer(std::int32_t id) { return is_valid(id) && catalog[id].integer; }
inline bool uses_x_index(std::int32_t id) { return is_valid(id) && catalog[id].x_index; }
inline bool uses_misc_index(std::int32_t id) { return is_valid(id) && catalog[id].misc_index; }

// The groups other parts of the program name. All are false for unknown ids.

// Operators of arity 0; a leaf has no children in a well-formed tree (the call 21 aside).
inline bool is_leaf(std::int32_t id) { return is_valid(id) && catalog[id].arity == 0; }
// Constant and Integer Constant; only CONSTANT is a real constant (a fitted parameter).
constexpr bool is_constant(std::int32_t id) { return id == CONSTANT || id == INTEGER_CONSTANT; }
// 45, 46, 72, 73, 74: arity 0; `misc_index` names the raw variable, `integer` the length.
constexpr bool is_variable_history(std::int32_t id) {
  return id == DELAYED_VARIABLE || id == SMA_VARIABLE || (id >= WMA_VARIABLE && id <= SMM_VARIABLE);
}
// 47, 48, 75, 76, 77: arity 1; the same operations over the argument's earlier values.
constexpr bool is_expression_history(std::int32_t id) {
  return id == DELAY || id == SMA || (id >= WMA && id <= SMM);
}
// Both history forms: 45 to 48 and 72 to 77.
constexpr bool is_history(std::int32_t id) {
  return (id >= DELAYED_VARIABLE && id <= SMA) || (id >= WMA_VARIABLE && id <= SMM);
}
// 21: `misc_index` is the called nested function; one child per call argument.
constexpr bool is_function_call(std::int32_t id) { return id == FUNCTION; }
// 17 to 20: `misc_index` selects the custom function.
constexpr bool is_custom(std::int32_t id) { return id >= CUSTOM0 && id <= CUSTOM3; }
// 56 to 69: measures of the argument expression (56-60), whole-column aggregates (61-66),
// data-point count, occurrences and density (67-69).
constexpr bool is_statistic(std::int32_t id) { return id >= NUM_VARIABLES && id <= DENSITY; }

}  // namespace math::op
