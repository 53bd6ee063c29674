// The term refitter's analysis of the search relation and its work on terms: collecting them
// from a solution, holding sibling functions at a constant and writing a linear combination
// back into the refitted equation.

#include "evo/solution/term_refitter.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <cfloat>
#include <cmath>
#include <utility>

namespace evo {

namespace op = math::op;

namespace {

// Rearranges the search relation so that one nested function's call stands alone, or inside a
// logistic, on the right-hand side, and translates between that function's equation and a list of
// additive terms. At construction, operators around the call are inverted onto the left side; what
// remains under a logistic is removed by fixing sibling functions at neutral constants. Later
// calls use this stored analysis: collect_terms splits the equation and rebuild_equation joins the
// terms again with new coefficients. The analysis results are meaningful only while enabled_ is
// true.
math::Expression constant(double v) {
  math::Expression e{math::Op(op::CONSTANT)};
  e.op.real = v;
  return e;
}

// The operand is pushed into a vector because a braced argument list would copy the tree instead
// of moving it.
math::Expression unary(op::OP_ID id, math::Expression&& a) {
  std::vector<math::Expression> args;
  args.push_back(std::move(a));
  return math::Expression(math::Op(id), std::move(args));
}

math::Expression binary(op::OP_ID id, math::Expression&& a, math::Expression&& b) {
  return math::Expression::make_binary(math::Op(id), std::move(a), std::move(b));
}

bool is_call_of(const math::Expression& e, std::int32_t c) {
  return e.op.id == op::FUNCTION && e.op.misc_index == c;
}

// Walks that stop at these nodes: their arguments are not evaluated element by element at the
// node's own row (another function's body, a derivative, a history window, a whole-column
// measure), so a linear refit cannot reach a call below them.
bool stops_walk(std::int32_t id) {
  // Ids outside the catalogue are stopped first, so the switch only sees known operators.
  if (id < 0 || id >= op::num_ops) return true;
  switch (id) {
    case op::FUNCTION:
    case op::DERIVATIVE:
    case op::DELAY:
    case op::SMA:
    case op::REQUIRE:
    case op::WMA:
    case op::MMA:
    case op::SMM:
      return true;
    default:
      return id >= op::NUM_VARIABLES && id <= op::DENSITY;
  }
}

// The single argument position of `e` whose argument reaches a call of f<c>; -1 when none or
// more than one does.
std::int32_t unique_call_position(const math::Expression& e, std::int32_t c) {
  // For a + f(x) + b the result is 1. For f(x) + f(z) it is -1, because moving one call across
  // would leave the other behind.
  std::int32_t h = -1;
  for (std::size_t j = 0; j < e.args.size(); ++j) {
    if (!contains_function_call(e.args[j], c)) continue;
    if (h >= 0) return -1;
    h = static_cast<std::int32_t>(j);
  }
  return h;
}

// Peels one operator that both sides apply alike (log(y) = log(f(x)) gives y = f(x)): the
// position holding the call, when every other position is the same tree on both sides.
bool peel(math::Expression& lhs, math::Expression& rhs, std::int32_t c) {
  const std::size_t n = rhs.args.size();
  if (lhs.args.empty() || lhs.args.size() != n || !(lhs.op == rhs.op)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!contains_function_call(rhs.args[i], c)) continue;
    bool others_equal = true;
    for (std::size_t j = 0; j < n && others_equal; ++j) others_equal = j == i || lhs.args[j] == rhs.args[j];
    if (!others_equal) continue;
    // Both subtrees are owned by the nodes about to be overwritten, so they are moved into locals
    // before the assignment.
    math::Expression left = std::move(lhs.args[i]);
    math::Expression right = std::move(rhs.args[i]);
    lhs = std::move(left);
    rhs = std::move(right);
    return true;
  }
  return false;
}

// Moves the root of `rhs` (whose argument h holds the call) over to `lhs`. False for an
// operator that has no inverse here.
bool invert_root(math::Expression& lhs, math::Expression& rhs, std::size_t h) {
  // Moves siblings out of `rhs`, after which only argument h may still be used. Every false return
  // comes before the first move, so a refused operator leaves both trees intact for the caller.
  auto other = [&](std::size_t j) { return std::move(rhs.args[j]); };
  switch (rhs.op.id) {
    case op::ADD:
    case op::MULTIPLY: {
      const op::OP_ID inverse = rhs.op.id == op::ADD ? op::SUBTRACT : op::DIVIDE;
      // Each sibling is taken off in turn: y = a + f + b gives (y - a) - b, and y = a * f * b
      // gives (y / a) / b.
      for (std::size_t j = 0; j < rhs.args.size(); ++j)
        if (j != h) lhs = binary(inverse, std::move(lhs), other(j));
      return true;
    }
    case op::SUBTRACT:
      if (rhs.args.size() != 2) return false;
      // y = f - b gives y + b, while y = a - f gives a - y.
      lhs = h == 0 ? binary(op::ADD, std::move(lhs), other(1)) : binary(op::SUBTRACT, other(0), std::move(lhs));
      return true;
    case op::DIVIDE:
      if (rhs.args.size() != 2) return false;
      // y = f / b gives y * b, while y = a / f gives a / y.
      lhs = h == 0 ? binary(op::MULTIPLY, std::move(lhs), other(1)) : binary(op::DIVIDE, other(0), std::move(lhs));
      return true;
    case op::NEGATE:
      lhs = unary(op::NEGATE, std::move(lhs));
      return true;
    case op::POW:
      if (rhs.args.size() != 2) return false;
      // y = f ^ 2 gives y ^ (1 / 2). With the call in the exponent, y = a ^ f gives log(y) /
      // log(a).
      if (h == 0) lhs = binary(op::POW, std::move(lhs), binary(op::DIVIDE, constant(1.0), other(1)));
      else lhs = binary(op::DIVIDE, unary(op::LOG, std::move(lhs)), unary(op::LOG, other(0)));
      return true;
    case op::EXP:
      lhs = unary(op::LOG, std::move(lhs));
      return true;
    case op::LOG:
      lhs = unary(op::EXP, std::move(lhs));
      return true;
    case op::SQRT:
      lhs = binary(op::POW, std::move(lhs), constant(2.0));
      return true;
    default:
      return false;
  }
}

}  // namespace

bool contains_function_call(const math::Expression& e, std::int32_t i) {
  // Tested before stops_walk, because a call is itself a stopping node. A call of f inside the
  // arguments of another function g is therefore not found.
  if (is_call_of(e, i)) return true;
  if (stops_walk(e.op.id)) return false;
  for (const math::Expression& a : e.args)
    if (contains_function_call(a, i)) return true;
  return false;
}

// A failed analysis can leave the index, both sides and the fixed functions partly filled, so
// enabled() has to be checked before they are used.
Term_refitter::Term_refitter(const Engine_settings& settings) : settings_(&settings) {
  enabled_ = true;
  enabled_ = analyse_target();
}

bool Term_refitter::is_function_index(std::int32_t k) const {
  // Both lists are checked because the index selects an equation, counted by function_options, as
  // well as an entry of function_context.
  return k >= 0 && static_cast<std::size_t>(k) < settings_->function_options.size() &&
         static_cast<std::size_t>(k) < settings_->context.function_context.size();
}

bool Term_refitter::analyse_target() {
  const math::Expression& relation = settings_->search_relation;
  if (relation.op.id != op::EQUATION_EQUAL || relation.args.size() != 2) return false;
  const math::Context& context = settings_->context;
  // A rebuilt equation is a constant plus products of constants and terms over the inputs, so it
  // cannot be expressed without these four operators.
  for (const op::OP_ID needed : {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::MULTIPLY})
    if (!context.allows_op(needed)) return false;
  if (settings_->fitness_metric == 10) return false;
  const math::Expression* call = relation.largest_function_call();
  if (call == nullptr) return false;
  function_index_ = call->op.misc_index;
  // A relation out of step with its settings (a damaged project) must not index past them.
  if (!is_function_index(function_index_)) return false;
  // The sides are copies, so the rewriting below leaves the settings' relation unchanged.
  lhs_ = relation.args[0];
  rhs_ = relation.args[1];
  if (!isolate_call() || !unwrap_logistic()) return false;
  // These indexes come from sibling calls met in unwrap_logistic, so they can only be checked
  // after it. apply_fixed_functions later uses them to set equations.
  for (const auto& entry : fixed_functions_)
    if (!is_function_index(entry.first)) return false;
  return true;
}

bool Term_refitter::isolate_call() {
  const std::int32_t c = function_index_;
  // Brings the call to the right; a call on both sides cannot be isolated. A call on neither side
  // falls through and fails in the loop below.
  if (contains_function_call(lhs_, c)) {
    if (contains_function_call(rhs_, c)) return false;
    lhs_.swap(rhs_);
  }
  rhs_.simplify(settings_->context, false);
  rhs_.flatten();
  // Each pass removes one operator from above the call, so the loop ends. For y = 2 * f(x) + 3 the
  // left side becomes y - 3, then (y - 3) / 2, and the right side is f(x).
  for (;;) {
    if (is_call_of(rhs_, c)) return true;
    if (peel(lhs_, rhs_, c)) continue;
    if (rhs_.args.empty()) return false;
    const std::int32_t h = unique_call_position(rhs_, c);
    if (h < 0) return false;
    const auto position = static_cast<std::size_t>(h);
    // The call stops under an operator with no inverse: unwrap_logistic decides.
    if (!invert_root(lhs_, rhs_, position)) return true;
    // The argument is moved out first because assigning to rhs_ destroys the node that owns it.
    math::Expression inner = std::move(rhs_.args[position]);
    rhs_ = std::move(inner);
  }
}

bool Term_refitter::unwrap_logistic() {
  const std::int32_t c = function_index_;
  if (rhs_.op.id == op::LOGISTIC) {
    if (rhs_.args.size() != 1) return false;
    logistic_ = true;
    math::Expression inner = std::move(rhs_.args[0]);
    rhs_ = std::move(inner);
  }
  // If isolate_call already reached the bare call, this returns on the first pass and fixes
  // nothing. For logistic(g(x) + f(x) * h(x)), g is held at 0 and h at 1, which leaves
  // logistic(f(x)).
  for (;;) {
    if (is_call_of(rhs_, c)) {
      if (logistic_) rhs_ = unary(op::LOGISTIC, std::move(rhs_));
      return true;
    }
    if (rhs_.args.empty()) return false;
    const std::int32_t h = unique_call_position(rhs_, c);
    if (h < 0) return false;
    // The neutral value of the operator, so that the node equals its call-bearing argument once
    // the siblings are held.
    double held = 0.0;
    switch (rhs_.op.id) {
      case op::ADD:
        break;
      case op::SUBTRACT:
        // Only the left operand can be kept: f - g with g = 0 is f, but g - f would leave -f. The
        // division below has the same restriction, with g = 1.
        if (h != 0) return false;
        break;
      case op::MULTIPLY:
        held = 1.0;
        break;
      case op::DIVIDE:
        if (h != 0) return false;
        held = 1.0;
        break;
      default:
        return false;
    }
    for (std::size_t j = 0; j < rhs_.args.size(); ++j) {
      if (j == static_cast<std::size_t>(h)) continue;
      const math::Expression& sibling = rhs_.args[j];
      // A sibling can be held only through its own equation, so anything but a call ends the
      // analysis. A second call of the refitted function was already excluded by
      // unique_call_position.
      if (sibling.op.id != op::FUNCTION) return false;
      fixed_functions_[sibling.op.misc_index] = held;
    }
    math::Expression inner = std::move(rhs_.args[static_cast<std::size_t>(h)]);
    rhs_ = std::move(inner);
  }
}

bool Term_refitter::collect_terms(const Solution& solution, std::vector<math::Expression>& substituted,
                                  std::vector<math::Expression>& raw) const {
  if (!enabled_ || solution.equations.size() != settings_->function_options.size()) return false;
  const math::Expression* call = rhs_.find_function(function_index_);
  if (call == nullptr) return false;
  // Cleared only after the last check that can fail, so a false result leaves the caller's vectors
  // as they were.
  substituted.clear();
  raw.clear();
  const auto c = static_cast<std::size_t>(function_index_);
  math::Expression tree = solution.equations[c].to_expression(settings_->context);
  tree.simplify(settings_->context.function_context[c], true);
  raw = tree.additive_terms();
  // With the equation u + u * v and the call f(x, log(x)), `raw` is {u, u * v} and `substituted`
  // is {x, x * log(x)}. The order is the same in both, which lets coefficients fitted on one be
  // applied to the other.
  substituted = raw;
  for (math::Expression& term : substituted) term.substitute_variables(call->args);
  return true;
}

std::vector<math::Expression> Term_refitter::collect_terms(const std::vector<math::Expression>& raw) const {
  const math::Expression* call = rhs_.find_function(function_index_);
  if (call == nullptr) return {};
  std::vector<math::Expression> substituted = raw;
  for (math::Expression& term : substituted) term.substitute_variables(call->args);
  return substituted;
}

void Term_refitter::apply_fixed_functions(Solution& solution) const {
  const std::size_t count = settings_->function_options.size();
  if (solution.equations.size() != count) {
    // The generator has a fixed seed and each equation is then set to 0.0, so the reset does not
    // depend on the search's random state.
    hv::Random_state rng(1);
    solution.randomize(rng, *settings_);
    for (std::size_t i = 0; i < count; ++i)
      solution.set_equation(static_cast<std::int32_t>(i), constant(0.0), *settings_);
  }
  for (const auto& [k, value] : fixed_functions_) solution.set_equation(k, constant(value), *settings_);
}

bool Term_refitter::rebuild_equation(const Eigen::VectorXd& coefficients, const std::vector<math::Expression>& raw,
                                     Solution& solution, double intercept) const {
  if (!enabled_) return false;
  math::Expression model = constant(intercept);
  const std::size_t n = std::min(raw.size(), static_cast<std::size_t>(coefficients.size()));
  for (std::size_t i = 0; i < n; ++i) {
    const double b = coefficients[static_cast<Eigen::Index>(i)];
    // Written as a negated comparison so that a NaN coefficient is skipped too. Coefficients {2,
    // 0, -0.5} with intercept 1 and terms {u, v, u * v} give 1 + 2 * u + -0.5 * (u * v).
    if (!(std::fabs(b) > DBL_EPSILON)) continue;
    // Copied, because the same raw terms serve first for the probe and then for the fitted model.
    math::Expression term = raw[i];
    model = binary(op::ADD, std::move(model), binary(op::MULTIPLY, constant(b), std::move(term)));
  }
  const auto c = static_cast<std::size_t>(function_index_);
  model.simplify(settings_->context.function_context[c], true);
  // Must come before the model is stored: with a wrong equation count it resets every equation,
  // which would wipe out the one just written.
  apply_fixed_functions(solution);
  return solution.set_equation(function_index_, model, *settings_);
}

bool Term_refitter::probe_size(const std::vector<math::Expression>& raw, Solution& solution) const {
  if (!enabled_) return false;
  const auto n = static_cast<Eigen::Index>(raw.size());
  Eigen::VectorXd probe(n);
  // The step works out to (n - 1) / (n - 1) = 1, so three terms get 2.345, 3.345 and 4.345. A
  // single term is handled apart to avoid dividing by zero. No value is near DBL_EPSILON, so
  // rebuild_equation drops no term and the full size is tested.
  for (Eigen::Index i = 0; i < n; ++i)
    probe[i] = n == 1 ? 2.345 : 2.345 + double(i) * (double(n) + 1.345 - 2.345) / double(n - 1);
  return rebuild_equation(probe, raw, solution, 1.234);
}

std::int32_t Term_refitter::num_variables() const {
  // On a disabled refitter the index may still be -1, which the cast would turn into a huge
  // position.
  return settings_->context.function_context[static_cast<std::size_t>(function_index_)].num_inputs;
}

}  // namespace evo
