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
#include <utility>
#include <vector>

namespace evo {

class Base_settings;
class Engine_settings;
struct Fitness_context;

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

  // Compiles `e` into equation i (the solution grows to i + 1 equations when shorter) and fits
  // it to the settings' solution_ops instructions with a fresh generator seeded with 1, so the
  // same expression always gives the same program. True when it now has exactly solution_ops
  // instructions; false, and the compiled program kept at the size the fit left, otherwise
  // (more live instructions than that), and false for a negative i.
  bool set_equation(std::int32_t i, const math::Expression& e, const Base_settings& settings);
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
  // The same under the settings' context and relation and their two display options
  // ("solutions.display_simplifications", "solutions.expanding_simplifications").
  math::Expression display_expression(const Base_settings& settings, bool raw) const;
  // The display expression (not raw) printed plainly with the number format ("%.15g", ...).
  std::string display_text(const Base_settings& settings, const char* format) const;
  std::string display_text_with(const math::Context& context, const math::Expression& relation, bool display,
                                bool expanding, const char* format) const;
  // The summed operator complexities (per use) of the equations the relation uses, each under
  // its nested context; an equation with illegal nesting counts (1 + c) * 2 instead of c.
  double base_complexity(const Base_settings& settings) const;
  // base_complexity of the context's settings: the measure the engine breeds by.
  double complexity_in(const Fitness_context& context) const;
  // The fronts' complexity: base_complexity plus, unless the context's three complexity
  // weights are all 0, the weighted variable and nesting count of the searched part of the
  // display expression over the full view. Only then is a display expression built; it throws
  // std::runtime_error when the relation is not an equation.
  double complexity(const Engine_settings& settings) const;

  // ---- Evaluation (evaluation.cpp); every value is in the minimise form ----

  // The effective metric of objective index `objective` on the whole view in double precision.
  // NaN, and nothing evaluated, for a metric without a member.
  double error(const math::Data_set_view& view, Engine_settings& settings, std::int32_t objective) const;
  // The effective metric of the context's island on the predictor's rows of the training view
  // in single precision. NaN, and nothing evaluated, for a metric without a member.
  double fitness(const Fitness_context& context) const;
  // (error on the view, complexity).
  std::pair<double, double> objectives(Engine_settings& settings, const math::Data_set_view& view,
                                       std::int32_t objective) const;
  // objectives on the settings' validation view.
  std::pair<double, double> validation_error(Engine_settings& settings, std::int32_t objective) const;
  // The fitness; when the solution holds live real constants, one draw decides (about once in
  // 128 n + 1 calls for n of them) whether the first 100 of them are first fitted by the simplex
  // minimiser from their current values. The best point found stays in the constants. With the
  // settings' nonlinear_constant_fit on, the least-squares fit (constant_fit.hpp) is tried
  // first, and the simplex runs only when it keeps nothing.
  double optimized_fitness(hv::Random_state& rng, const Fitness_context& context);

  // ---- Random solutions and legalisation (legalise.cpp) ----

  // Drops every equation and makes one random equation per nested function of the settings.
  void randomize(hv::Random_state& rng, const Engine_settings& settings);
  void randomize_in(hv::Random_state& rng, const Fitness_context& context);
  // Keeps the first n equations, or appends random ones (each numbered by its position).
  void resize(std::int32_t n, hv::Random_state& rng, const Engine_settings& settings);
  // Legalises every equation in order (conform_equation); true when any changed.
  bool conform(hv::Random_state& rng, const Engine_settings& settings);
  // A random solution from a fresh generator seeded with 1, whose equations are then replaced,
  // in order, by text k parsed under nested context k and fitted to solution_ops with that
  // generator. False at the first text that does not parse whole, is not element-wise when
  // `elementwise_only` is set, or does not fit (that equation is then drawn again): the
  // equations before it hold their texts, the others random programs. False at once, the
  // random solution kept, with fewer texts than nested functions.
  bool init_from_expressions(const std::vector<std::string>& texts, const Engine_settings& settings,
                             bool elementwise_only);
  // split_equation_texts into one text per nested function of the settings, then
  // init_from_expressions. False, and the solution unchanged, when the split fails.
  bool parse_for_settings(const std::string& text, const Engine_settings& settings, bool elementwise_only);

  // ---- Variation (variation.cpp, mutation.cpp) ----

  // Makes this solution (a copy of the first parent) a child of itself and `mate`: first
  // resized to the mate's equation count, then crossed equation by equation, or one equation
  // crossed and the mate's copied after it (1 time in 16) or before it (1 in 16).
  void crossover(const Solution& mate, hv::Random_state& rng, const Fitness_context& context);
  // Mutates every equation at `rate` and legalises it; now and then refits the terms or the
  // constants afterwards. True when anything changed.
  bool mutate(hv::Random_state& rng, const Fitness_context& context, double rate);
  // Simplifies (when "solutions.final_form_simplified" is on) and legalises every equation.
  bool simplify(hv::Random_state& rng, const Engine_settings& settings);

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
// Walks the pairs has_illegal_nesting checks and, for each pair with one draw below `rate`,
// repairs an illegal one at random: now and then the descendant is copied over the parent,
// otherwise the descendant's operator is redrawn from nested context i, up to 100 times.
// True when an operator was redrawn.
bool repair_nesting(math::Bytecode& program, std::int32_t i, hv::Random_state& state, const Base_settings& settings,
                    double rate);

// ---- Legalisation and random equations (legalise.cpp) ----

// Brings every live instruction of equation i within nested context i: constant kinds the
// context lacks converted, Negation of a constant folded, history parameters wrapped (or the
// operator replaced by a NaN constant when the context cannot serve it), powers expanded when
// only multiplication is allowed, disallowed operators redrawn, and product terms cut to
// "solutions.max_num_variables_per_term" distinct variables. True when anything changed.
bool conform_equation(math::Bytecode& program, std::int32_t i, hv::Random_state& rng, const Engine_settings& settings);
// A random program of solution_ops instructions for equation i (a constant result for a
// function without inputs, sometimes a standardised input), nesting repaired and legalised;
// returns the legalisation's answer.
bool randomize_equation(math::Bytecode& program, std::int32_t i, hv::Random_state& rng,
                        const Engine_settings& settings);

// ---- Variation (variation.cpp) ----

// One-point crossover of equation i with the mate's equation i (the smaller side of the cut
// comes from the mate; only positions both programs hold are copied), then legalised. False,
// and nothing done, for a function without inputs.
bool crossover_equation(math::Bytecode& program, std::int32_t i, const math::Bytecode& mate, hv::Random_state& rng,
                        const Engine_settings& settings);

// Simplifies equation i (under its nested context) while keeping its instruction count: a
// shorter result grows back, a longer one is cut, all with the caller's generator, so a
// seeded search repeats. False, and the program untouched, when the simplifier changes
// nothing.
bool simplify_equation(math::Bytecode& program, std::int32_t i, hv::Random_state& state,
                       const Base_settings& settings, bool expanding);

}  // namespace evo

BOOST_CLASS_VERSION(evo::Solution, 1)
