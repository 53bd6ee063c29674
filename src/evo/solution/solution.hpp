#pragma once
// A candidate model of the search: one register program per nested function f0, f1, ... of
// the search relation. Evaluating a solution evaluates the relation with every call of f_i
// replaced by equation i, run under nested-function context i of the settings.
//
// The operations of the search on one equation are free functions below that take the
// program and the equation's index (which selects its nested context); they change the
// program in place and report whether anything changed.

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "utility/random.hpp"

#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace evo {

// A plain value: copies share nothing. Not thread-safe even for reading: the queries that
// look at live flags (hash, counts, nesting check, usage walk, complexity) refresh stale flags
// in place, so a solution whose programs may be dirty is read by one thread at a time.
class Solution {
 public:
  // Equation i is the program of nested function f_i. The code that makes solutions gives
  // them one per nested function of the settings; one read from a file or a text may have
  // fewer, and every operation here copes with that.
  std::vector<math::Bytecode> equations;

  // ---- Equations (solution.cpp) ----

  // Appends one equation per nested function of `context`, text i parsed under nested
  // context i and compiled as it is (not fitted to a size). False at the first text that does
  // not parse to its end or is not element-wise (calls, derivatives, expression history
  // forms, statistics), the equations before it staying appended, and false at once when
  // there are fewer texts than nested functions.
  bool assign_from_expressions(const std::vector<std::string>& texts, const math::Context& context);

  // ---- Text (solution.cpp, solution_text.cpp) ----

  // "f0 = <equation 0>, f1 = <equation 1>, ..." under the relation's context `context`, each
  // equation printed under its nested context with "%.15g"; equations from `count` on print
  // as "?". A single equation is "f = ..."; no equations give "".
  std::string to_string(const math::Context& context, std::int32_t count) const;
  // The printed equations alone, one string each, in order.
  std::vector<std::string> equation_strings(const math::Context& context) const;
  // The solution of a text in to_string's form: split into one text per nested function of
  // `context` (split_equation_texts, solution_text.hpp), then assign_from_expressions. Callers
  // pass a solution without equations. False, and the solution unchanged, when the split
  // fails; otherwise assign_from_expressions' answer.
  bool parse(const std::string& text, const math::Context& context);

  // ---- Identity and counts (solution.cpp) ----

  // hash_combine of the equations' program hashes onto (count + 0x9E3779B9); live
  // instructions only, so solutions differing in dead instructions hash alike.
  std::uint64_t hash_value() const;
  // Real constants of the equations the relation uses (uses_equation), counted per path.
  std::int32_t num_constants(const math::Expression& relation) const;
  // Free parameters of the equations the relation uses (Bytecode::num_free_terms): the
  // parameter count of the information criteria.
  double num_terms(const math::Expression& relation) const;

  // ---- Display expression and complexity (solution_display.cpp) ----

  // The relation with every call f_b (b below the equation count, when the context has nested
  // functions) replaced by equation b as a tree under nested context b, the call's arguments
  // put in for its variables; then, when `display` is set and `raw` is not, simplified
  // (`expanding` chooses the expanding variant) and flattened. Reads no data.
  math::Expression build_display_expression(const math::Context& context, const math::Expression& relation,
                                            bool display, bool expanding, bool raw) const;
  std::string display_text_with(const math::Context& context, const math::Expression& relation, bool display,
                                bool expanding, const char* format) const;
  // ---- Archive (solution_archive.cpp; class version 1, "equations") ----
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// Whether nested function i contributes to the value of `e` (normally the search relation): a
// call of f_i outside every call's arguments, or inside an argument that the called equation
// reads. A call of a function the solution has no equation for follows none of its arguments.
bool uses_equation(const math::Expression& e, const Solution& solution, std::int32_t i);

// ---- Nesting rules (nesting.cpp) ----

// The history operators 45 to 48 and 72 to 77.
bool is_history_op(std::int32_t id);
// Whether `descendant` may stand anywhere below operand `position` of `parent` in a program;
// `direct` when it is that operand itself. False when either is not a program operator
// (calls, derivatives, expression history forms, statistics, ids outside the catalogue).
bool nesting_allowed(const math::RegisterOp& parent, std::int32_t position, const math::RegisterOp& descendant,
                     bool direct);
// Whether a live instruction of the program breaks the rules over something in one of its
// operands. Instructions 0 to 6 (leaves and the four arithmetic operators) are never checked.
bool has_illegal_nesting(const math::Bytecode& program);
}  // namespace evo

BOOST_CLASS_VERSION(evo::Solution, 1)
