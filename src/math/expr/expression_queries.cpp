// Whole-tree queries, the two walks, the consuming builders and the in-place rewrites of
// math::Expression.

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/visitor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace math {
namespace {

// Both limits are 64-bit so they can be compared and clamped against 64-bit sums without a cast.
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int32_min = std::numeric_limits<std::int32_t>::min();

// The largest exponent that expand_integer_powers writes out as a product. Evolved trees carry
// Cauchy-drawn integers; copying the base millions of times would exhaust memory, and x^1 or x^0
// as a product of one or no arguments would evaluate to NaN.
constexpr std::int32_t max_expanded_power = 16;

// True when some node of the tree (pre-order) satisfies pred; stops at the first hit.
template <typename Pred>
bool any_node(const Expression& e, const Pred& pred) {
  if (pred(e)) return true;
  for (const Expression& arg : e.args) {
    if (any_node(arg, pred)) return true;
  }
  return false;
}

// Visits parents before children and arguments left to right, with no early stop. The "first" and
// "last" results of the queries below depend on this order.
template <typename Fn>
void each_node(const Expression& e, const Fn& fn) {
  fn(e);
  for (const Expression& arg : e.args) each_node(arg, fn);
}

// The result points into the tree passed in, so it is valid only while that tree lives and its
// argument lists are not changed.
template <typename Pred>
const Expression* first_node(const Expression& e, const Pred& pred) {
  if (pred(e)) return &e;
  for (const Expression& arg : e.args) {
    if (const Expression* hit = first_node(arg, pred)) return hit;
  }
  return nullptr;
}

template <typename Pred>
std::int32_t count_nodes(const Expression& e, const Pred& pred) {
  std::int32_t n = 0;
  each_node(e, [&](const Expression& node) { n += pred(node) ? 1 : 0; });
  return n;
}

bool is_call_of(const Expression& node, std::int32_t i) {
  return node.op.id == op::FUNCTION && node.op.misc_index == i;
}

// A computed 32-bit field: outside int32, and the two extremes, are stored as 0.
std::int32_t to_int32_field(std::int64_t v) {
  // Both ends are excluded as well: 2147483646 is kept, while 2147483647 and anything above it
  // become 0.
  return v <= int32_min || v >= int32_max ? 0 : static_cast<std::int32_t>(v);
}

// The whole number a power's exponent holds, when it holds one that fits int32.
bool whole_exponent(const Expression& exponent, std::int32_t& n) {
  if (exponent.op.id == op::INTEGER_CONSTANT) {
    n = exponent.op.integer;
    return true;
  }
  if (exponent.op.id != op::CONSTANT) return false;
  const double v = exponent.op.real;
  // Range first: converting a real outside int32 is undefined; NaN fails both tests.
  if (!(v >= static_cast<double>(int32_min) && v <= static_cast<double>(int32_max))) return false;
  n = static_cast<std::int32_t>(v);
  // Converting back rejects fractions: 2.5 truncates to 2, and 2.0 differs from 2.5. In that case
  // n has already been written, so callers may use it only after a true result.
  return static_cast<double>(n) == v;
}

bool is_window_over_expression(std::int32_t id) {
  return id == op::SMA || id == op::WMA || id == op::MMA || id == op::SMM;
}

bool is_window_over_variable(std::int32_t id) {
  return id == op::SMA_VARIABLE || id == op::WMA_VARIABLE || id == op::MMA_VARIABLE ||
         id == op::SMM_VARIABLE;
}

// The size test lets callers read args[0] without a further check, even when a Delay node carries
// no argument.
bool is_delay_with_argument(const Expression& e) {
  return e.op.id == op::DELAY && e.args.size() == 1;
}

// The node becomes the Input Variable at the position of raw variable `raw`.
void become_input_variable(Expression& node, const Context& context, std::int32_t raw) {
  // Starting from a fresh record drops the old length and raw index. The raw number arrives by
  // value, so callers can pass a field of the very node being overwritten.
  Op variable(op::INPUT_VARIABLE);
  variable.x_index = context.raw_variable_position(raw);
  node.op = variable;
  node.args.clear();
}

// Requires at least one argument. The argument is moved to a local first because assigning to the
// node replaces the list that owns it.
void replace_by_first_argument(Expression& node) {
  Expression argument = std::move(node.args[0]);
  node = std::move(argument);
}

// Steps that fold a Delay's argument into the Delay itself.
bool merge_delay_argument(Expression& node, const Context& context) {
  Expression& argument = node.args[0];
  if (argument.op.id == op::DELAYED_VARIABLE) {
    // The lengths add up: a Delay of 2 over a Delayed Variable of length 3 becomes a Delay of 5
    // over the plain Input Variable. The sum must be taken before the next line, which overwrites
    // the argument's length. It is formed in 64 bits so that it cannot overflow.
    node.op.integer = to_int32_field(std::int64_t{argument.op.integer} + node.op.integer);
    become_input_variable(argument, context, argument.op.misc_index);
    return true;
  }
  if (is_delay_with_argument(argument)) {
    node.op.integer = to_int32_field(std::int64_t{argument.op.integer} + node.op.integer);
    // The inner tree is taken out before the assignment, since the node being assigned to owns it.
    // Delay 2 over Delay 3 over e ends as Delay 5 over e.
    Expression inner = std::move(argument.args[0]);
    argument = std::move(inner);
    return true;
  }
  return false;
}

// Operators that add a level in nest_depth. Arithmetic and SIN, COS and TAN are not among them, so
// they pass their arguments' depth through unchanged.
bool is_nesting_op(std::int32_t id) {
  switch (id) {
    case op::FACTORIAL: case op::POW: case op::EXP: case op::LOG: case op::LOGISTIC:
    case op::STEP: case op::SGN: case op::GAUSS: case op::TANH: case op::SQRT:
    case op::ERF: case op::ERFC:
      return true;
    default:
      return false;
  }
}

bool reads_data(const Expression& e) {
  // A nested function call ends the search on its branch: its arguments are not examined, so a
  // call whose only argument is an input variable counts as reading no data.
  if (e.op.id == op::FUNCTION) return false;
  if (e.op.id == op::INPUT_VARIABLE || op::is_variable_history(e.op.id)) return true;
  for (const Expression& arg : e.args) {
    if (reads_data(arg)) return true;
  }
  return false;
}

}  // namespace

// ---- queries ----

std::int32_t Expression::max_function_index() const {
  // Returns -1 when the tree calls no nested function. Negative indices are raised to -1, so they
  // can never exceed that answer.
  std::int32_t best = -1;
  each_node(*this, [&](const Expression& node) {
    if (node.op.id == op::FUNCTION) best = std::max(best, std::max<std::int32_t>(node.op.misc_index, -1));
  });
  return best;
}

// Only Input Variable nodes count here. The raw variables named by history forms are numbered
// separately and are not looked at.
std::int32_t Expression::max_variable_index() const {
  std::int32_t best = -1;
  each_node(*this, [&](const Expression& node) {
    if (node.op.id == op::INPUT_VARIABLE) best = std::max(best, std::max<std::int32_t>(node.op.x_index, -1));
  });
  return best;
}

bool Expression::contains_variable(std::int32_t i) const {
  return any_node(*this, [i](const Expression& node) {
    return node.op.id == op::INPUT_VARIABLE && node.op.x_index == i;
  });
}

bool Expression::uses_variable(std::int32_t i) const {
  return any_node(*this, [i](const Expression& node) {
    return (node.op.id == op::INPUT_VARIABLE && node.op.x_index == i) ||
           (op::is_variable_history(node.op.id) && node.op.misc_index == i);
  });
}

bool Expression::has_misc_index(std::int32_t i) const {
  // The number is compared whatever it stands for, so a nested function, a custom function and a
  // raw variable with the same index all match.
  return any_node(*this, [i](const Expression& node) {
    return op::uses_misc_index(node.op.id) && node.op.misc_index == i;
  });
}

bool Expression::calls_function(std::int32_t i) const {
  return any_node(*this, [i](const Expression& node) { return is_call_of(node, i); });
}

// Calls to the same function may differ in argument count, and the largest count wins. The result
// is 0 both when there is no call and when the calls have no arguments.
std::int32_t Expression::function_call_arity(std::int32_t i) const {
  std::size_t most = 0;
  each_node(*this, [&](const Expression& node) {
    if (is_call_of(node, i)) most = std::max(most, node.args.size());
  });
  return static_cast<std::int32_t>(most);
}

const Expression* Expression::find_function(std::int32_t i) const {
  return first_node(*this, [i](const Expression& node) { return is_call_of(node, i); });
}

const Expression* Expression::find_last_function(std::int32_t i) const {
  const Expression* last = nullptr;
  each_node(*this, [&](const Expression& node) {
    if (is_call_of(node, i)) last = &node;
  });
  return last;
}

const Expression* Expression::largest_function_call() const {
  const Expression* best = nullptr;
  each_node(*this, [&](const Expression& node) {
    // The strict comparison keeps the earliest call in pre-order when several have equally many
    // arguments.
    if (node.op.id == op::FUNCTION && (best == nullptr || node.args.size() > best->args.size())) {
      best = &node;
    }
  });
  return best;
}

const Expression* Expression::find_first_op(op::OP_ID id) const {
  return first_node(*this, [id](const Expression& node) { return node.op.id == id; });
}

bool Expression::contains_op(op::OP_ID id) const { return find_first_op(id) != nullptr; }

bool Expression::contains_function_call() const { return contains_op(op::FUNCTION); }

bool Expression::uses_history() const {
  return any_node(*this, [](const Expression& node) { return op::is_history(node.op.id); });
}

bool Expression::uses_input_variables() const { return reads_data(*this); }

std::int32_t Expression::size() const {
  return count_nodes(*this, [](const Expression&) { return true; });
}

std::int32_t Expression::num_constants() const {
  return count_nodes(*this, [](const Expression& node) { return op::is_constant(node.op.id); });
}

std::int32_t Expression::num_real_constants() const {
  return count_nodes(*this, [](const Expression& node) { return op::uses_real(node.op.id); });
}

std::int32_t Expression::num_variables_used(const Context& context) const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < context.num_inputs; ++i) n += uses_variable(i) ? 1 : 0;
  return n;
}

// Lengths add along a path and the deepest path wins: an SMA of 5 over a Delayed Variable of
// length 3 gives 8. Starting from d means a child with a negative depth cannot lower the result.
// The 64-bit sum is clamped at every level, so long chains saturate instead of wrapping.
std::int32_t Expression::history_depth() const {
  const std::int64_t d = op::is_history(op.id) ? op.integer : 0;
  std::int64_t depth = d;
  for (const Expression& arg : args) depth = std::max(depth, d + arg.history_depth());
  return static_cast<std::int32_t>(std::clamp(depth, int32_min, int32_max));
}

// Counts the nesting operators on the worst path: EXP over SIN over LOG gives 2, as SIN adds
// nothing.
std::int32_t Expression::nest_depth() const {
  std::int32_t depth = 0;
  for (const Expression& arg : args) depth = std::max(depth, arg.nest_depth());
  return depth + (is_nesting_op(op.id) ? 1 : 0);
}

bool Expression::is_constant() const {
  const std::int32_t id = op.id;
  if (op::is_constant(id)) return true;
  // Statistics from NUM_VARIABLES to SUM count as constant even over input variables, unless an
  // argument contains a nested function call.
  if (id >= op::NUM_VARIABLES && id <= op::SUM) {
    return std::none_of(args.begin(), args.end(),
                        [](const Expression& arg) { return arg.contains_function_call(); });
  }
  // The empty test matters because all_of is true for an empty list. Without it, an argument-less
  // operator with a column kernel would pass as constant.
  if (!op::has_column_kernel(id) || args.empty()) return false;
  return std::all_of(args.begin(), args.end(), [](const Expression& arg) { return arg.is_constant(); });
}

bool Expression::is_elementwise() const {
  return !any_node(*this, [](const Expression& node) { return !op::has_column_kernel(node.op.id); });
}

bool Expression::contains_subexpression(const Expression& sub, const Context& context) const {
  if (*this == sub) return true;
  // A variable history form also contains the plain variable it reads. Its raw index is translated
  // to a list position before comparing, and a negative x_index never matches.
  if (sub.op.id == op::INPUT_VARIABLE && op::is_variable_history(op.id)) {
    return sub.op.x_index >= 0 && sub.op.x_index == context.raw_variable_position(op.misc_index);
  }
  return std::any_of(args.begin(), args.end(),
                     [&](const Expression& arg) { return arg.contains_subexpression(sub, context); });
}

// ---- walks ----

void Expression::accept_visitor(Expression_visitor& visitor) const {
  // A false answer skips the whole subtree and this node's postvisit too, so a visitor cannot
  // count on a postvisit for each previsit.
  if (!visitor.previsit(*this)) return;
  for (const Expression& arg : args) arg.accept_visitor(visitor);
  visitor.postvisit(*this);
}

void Expression::accept_mutator(Expression_mutator& mutator) {
  if (!mutator.previsit(*this)) return;
  // The count is read afresh each step: previsit may have changed the arguments.
  for (std::size_t i = 0; i < args.size(); ++i) args[i].accept_mutator(mutator);
  mutator.postvisit(*this);
}

void Expression::for_each_function_call(const std::function<void(const Expression&)>& callback) const {
  each_node(*this, [&](const Expression& node) {
    if (node.op.id == op::FUNCTION) callback(node);
  });
}

// ---- builders ----

Expression Expression::make_binary(const Op& record, Expression&& left, Expression&& right) {
  // The operands are pushed one by one because a braced initializer list would copy both trees
  // instead of moving them.
  Expression node(record);
  node.args.reserve(2);
  node.args.push_back(std::move(left));
  node.args.push_back(std::move(right));
  return node;
}

Expression Expression::negate(Expression&& e) {
  Expression node{Op(op::NEGATE)};
  node.args.reserve(1);
  node.args.push_back(std::move(e));
  return node;
}

// This node's content moves into the left operand before the node is overwritten. The other
// operand must be a separate tree, not this node or a part of it. The three methods below follow
// the same pattern, and operand order matters for subtract and divide.
void Expression::add(Expression&& other) {
  Expression left = std::move(*this);
  *this = make_binary(Op(op::ADD), std::move(left), std::move(other));
}

void Expression::subtract(Expression&& other) {
  Expression left = std::move(*this);
  *this = make_binary(Op(op::SUBTRACT), std::move(left), std::move(other));
}

void Expression::multiply_by(Expression&& other) {
  Expression left = std::move(*this);
  *this = make_binary(Op(op::MULTIPLY), std::move(left), std::move(other));
}

void Expression::divide_by(Expression&& other) {
  Expression left = std::move(*this);
  *this = make_binary(Op(op::DIVIDE), std::move(left), std::move(other));
}

// ---- rewrites ----

bool Expression::expand_integer_powers() {
  bool changed = false;
  // The recursive call stands before the || so that an earlier change does not short-circuit it
  // and leave later arguments unexpanded.
  for (Expression& arg : args) changed = arg.expand_integer_powers() || changed;
  std::int32_t n = 0;
  if (op.id != op::POW || args.size() != 2 || !whole_exponent(args[1], n)) return changed;
  if (n < 2 || n > max_expanded_power) return changed;
  Expression base = std::move(args[0]);
  // The base is copied n times into one flat product, so POW(x, 3) becomes a MULTIPLY with three
  // arguments. Inner powers are already expanded by now: (x^2)^3 gives three factors of two x
  // each, six in all.
  std::vector<Expression> factors(static_cast<std::size_t>(n), base);
  op = Op(op::MULTIPLY);
  args = std::move(factors);
  return true;
}

bool Expression::simplify_history_ops(const Context& context) {
  bool changed = false;
  // Arguments are simplified first, so the steps below see children already in reduced form. As
  // above, the call precedes the || so that every argument is processed.
  for (Expression& arg : args) changed = arg.simplify_history_ops(context) || changed;
  const std::int32_t id = op.id;
  if (is_window_over_expression(id)) {
    // A window of length 1 or less is replaced by its argument. The empty test protects the read
    // of args[0].
    if (op.integer > 1 || args.empty()) return changed;
    replace_by_first_argument(*this);
    return true;
  }
  if (is_window_over_variable(id) || id == op::DELAYED_VARIABLE) {
    // A delay is trivial only at exactly 0, so a negative one stays, whereas a window is trivial
    // at any length up to 1.
    const bool trivial = id == op::DELAYED_VARIABLE ? op.integer == 0 : op.integer <= 1;
    if (!trivial) return changed;
    become_input_variable(*this, context, op.misc_index);
    return true;
  }
  if (!is_delay_with_argument(*this)) return changed;
  if (op.integer == 0) {
    replace_by_first_argument(*this);
    // The promoted argument may itself be a Delay, so one more merge is tried on it. The result is
    // true either way, since the zero delay is gone.
    if (is_delay_with_argument(*this)) merge_delay_argument(*this, context);
    return true;
  }
  // The merge runs first because it has side effects. With the operands swapped, a change in a
  // child would skip it.
  return merge_delay_argument(*this, context) || changed;
}

void Expression::reset() {
  // The old tree passes to the local and is destroyed with it on return, which also releases the
  // storage of the argument list.
  Expression empty;
  swap(empty);
}

}  // namespace math
