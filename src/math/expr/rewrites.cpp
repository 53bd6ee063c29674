// Structural rewrites of expression trees: sides of equations, additive terms, the variables a
// tree uses, frozen variables, n-ary and two-argument forms, solving for the nested function,
// and random trees.

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/find_op.hpp"
#include "math/expr/history_wrap.hpp"
#include "math/expr/op_catalog.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace math {

namespace {

// Operators that may hold more arguments than their arity. flatten merges nested sums and
// products, so there only Equation Equal reaches the branch that uses this test; binarize uses it
// for all three.
bool is_grouping(std::int32_t id) {
  return id == op::ADD || id == op::MULTIPLY || id == op::EQUATION_EQUAL;
}

Expression real_constant(double value) {
  Op o(op::CONSTANT);
  o.real = value;
  return Expression(o);
}

// this := its argument k, without copying the argument's subtree.
void replace_by_argument(Expression& e, std::size_t k) {
  // The argument lives inside e, so it is moved out before the assignment replaces e's argument
  // list.
  Expression argument = std::move(e.args[k]);
  e = std::move(argument);
}

// The last argument of an n-ary node becomes the right side of a new two-argument node over
// the node with the remaining arguments.
void split_off_last_argument(Expression& e) {
  Expression last = std::move(e.args.back());
  e.args.pop_back();
  // The operator is copied before e is moved into the new node. With a + b + c the result is (a +
  // b) + c, both levels carrying the same record.
  const Op record = e.op;
  e = Expression::make_binary(record, std::move(e), std::move(last));
}

// The argument whose largest call has the most arguments, only calls with at least one
// argument counting, the first on ties; -1 when there is none.
int argument_with_largest_call(const Expression& e) {
  int best = -1;
  std::size_t most = 0;
  for (std::size_t k = 0; k < e.args.size(); ++k) {
    const Expression* call = e.args[k].largest_function_call();
    if (call != nullptr && call->args.size() > most) {
      most = call->args.size();
      best = static_cast<int>(k);
    }
  }
  return best;
}

Expression unary_node(op::OP_ID id, Expression&& argument) {
  Expression node{Op(id)};
  node.args.reserve(1);
  node.args.push_back(std::move(argument));
  return node;
}

// One step of isolate_function for right's id, moving its other operand across to left.
// False when the operator cannot be undone this way.
bool move_across(Expression& left, const Expression& right, std::size_t k) {
  const std::int32_t id = right.op.id;
  // With a single argument `other` below would be k itself, so there would be no second operand to
  // move.
  if (id >= op::ADD && id <= op::DIVIDE && right.args.size() < 2) return false;
  const std::size_t other = (k + 1) % right.args.size();
  // left := a copy of right's first argument (op) left, for a - f and a / f.
  auto first_over_left = [&](op::OP_ID inverse) {
    left = Expression::make_binary(Op(inverse), Expression(right.args[0]), std::move(left));
  };
  switch (id) {
    case op::ADD:
      left.subtract(Expression(right.args[other]));
      return true;
    case op::SUBTRACT:
      // With y on the left, y = f - b gives f = y + b, while y = a - f gives f = a - y, where the
      // left side becomes the second operand. Divide follows the same pattern.
      if (k == 0) left.add(Expression(right.args[1]));
      else first_over_left(op::SUBTRACT);
      return true;
    case op::MULTIPLY:
      left.divide_by(Expression(right.args[other]));
      return true;
    case op::DIVIDE:
      if (k == 0) left.multiply_by(Expression(right.args[1]));
      else first_over_left(op::DIVIDE);
      return true;
    case op::NEGATE:
      left = Expression::negate(std::move(left));
      return true;
    case op::EXP:
      left = unary_node(op::LOG, std::move(left));
      return true;
    case op::LOG:
      left = unary_node(op::EXP, std::move(left));
      return true;
    default:
      // Nothing to undo it by: sin(f(x)) = y does not give f(x) = y.
      return false;
  }
}

}  // namespace

// ---- sides and terms ----

bool Expression::split_sides(Expression& first, Expression& second, bool search_children) const {
  // Splits the node into two sides: the arguments of an equation or difference, a and -b for a +
  // b, or else 0 and the whole node. The outputs must not be this node or lie inside it, since
  // they are written while its arguments are still being read.
  const std::int32_t id = op.id;
  // An equation or difference without both arguments (the parser builds them) is 0 = E.
  if ((id == op::EQUATION_EQUAL || id == op::SUBTRACT) && args.size() >= 2) {
    first = args[0];
    second = args[1];
  } else if (id == op::ADD && args.size() == 2) {
    first = args[0];
    second = negate(Expression(args[1]));
  } else {
    first = real_constant(0.0);
    second = *this;
  }
  // When just one side has a function call, it ends up in `second`.
  if (first.contains_function_call() && !second.contains_function_call()) first.swap(second);

  if (search_children) {
    const bool first_constant = first.is_constant();
    // Two constant sides fail and two non-constant ones succeed. With only `first` constant the
    // search goes down into the arguments: -(x - y) gives 0 and the whole node at the top, then x
    // and y from the difference. Only arguments that agree with this node on having a function
    // call are tried, and each try overwrites both outputs.
    const bool second_constant = second.is_constant();
    if (first_constant && second_constant) return false;
    if (!first_constant && !second_constant) return true;
    if (!first_constant) return false;
    const bool calls = contains_function_call();
    for (const Expression& a : args)
      if (a.contains_function_call() == calls && a.split_sides(first, second, true)) return true;
  }
  if (first.is_constant()) return false;
  return !second.is_constant();
}

std::vector<Expression> Expression::additive_terms() const {
  std::vector<Expression> terms;
  collect_signed_terms(false, terms);
  return terms;
}

// Walks sums and differences with the sign each part has in the whole, so a - (b - c) yields a,
// -b, c: the second argument flips the sign to negative, and c inside it flips it back.
void Expression::collect_signed_terms(bool negated, std::vector<Expression>& terms) const {
  if (op.id == op::ADD || op.id == op::SUBTRACT) {
    for (std::size_t k = 0; k < args.size(); ++k) {
      const bool flag = op.id == op::SUBTRACT && k > 0 ? !negated : negated;
      args[k].collect_signed_terms(flag, terms);
    }
  } else if (op.id == op::NEGATE && !args.empty()) {
    // A negated negation gives its argument as it stands. The walk does not go below a Negate, so
    // -(a + b) stays a single term.
    terms.push_back(negated ? args[0] : *this);
  } else {
    terms.push_back(negated ? negate(Expression(*this)) : *this);
  }
}

// ---- frozen variables, n-ary and two-argument forms ----

void Expression::freeze_variables(const std::unordered_set<int>& variables, const Data_set_view& view) {
  if (variables.empty()) return;
  for (Expression& a : args) a.freeze_variables(variables, view);
  std::int32_t column = 0;
  // An input is looked up by x_index and a variable history form by misc_index, both in the same
  // set of column numbers. A frozen history form becomes the plain mean too, whatever its window.
  if (op.id == op::INPUT_VARIABLE) column = op.x_index;
  else if (op::is_variable_history(op.id)) column = op.misc_index;
  else return;
  if (variables.count(column) == 0) return;
  // Without a data set, the shared default statistics (mean 0).
  const Data_stats& stats =
      view.data_set != nullptr ? view.data_set->column_stats(column) : Data_set::default_stats();
  *this = real_constant(stats.mean);
}

void Expression::replace_subexpression(const Expression& target, const Expression& replacement,
                                       const Context& context) {
  // The walk stops at a match and does not search what it put in, so replacing x by x + 1 ends.
  // Neither argument may lie inside this tree, which is overwritten while both are still read.
  if (*this == target) {
    *this = replacement;
    return;
  }
  if (op::is_variable_history(op.id) && target.op.id == op::INPUT_VARIABLE && target.op.x_index >= 0) {
    // A variable history form holds its variable in the operator and not as an argument, so a
    // match needs the expanded form, whose argument 0 is the input. If the variable differs, the
    // expansion is dropped and the node keeps its compact form.
    Expression form = expand_variable_history_op(*this, context);
    if (form.args[0].op.x_index == target.op.x_index) {
      form.args[0] = replacement;
      *this = std::move(form);
      return;
    }
  }
  for (Expression& a : args) a.replace_subexpression(target, replacement, context);
}

// Arguments are flattened first, so one level of merging is enough here: (a + b) + c has its first
// argument replaced by a and b, giving a + b + c. The result tells whether anything changed.
bool Expression::flatten() {
  bool changed = false;
  for (Expression& a : args) changed |= a.flatten();
  if (op.id == op::ADD || op.id == op::MULTIPLY) {
    std::size_t k = 0;
    while (k < args.size()) {
      if (args[k].op.id != op.id) {
        ++k;
        continue;
      }
      // The inner list is moved out before erase destroys the node that owns it. k stays where it
      // is, since another argument now stands at k, even when the inner list was empty.
      std::vector<Expression> inner = std::move(args[k].args);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k));
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(k), std::make_move_iterator(inner.begin()),
                  std::make_move_iterator(inner.end()));
      changed = true;
    }
  } else if (is_grouping(op.id) && args.size() > static_cast<std::size_t>(op::arity(op.id))) {
    split_off_last_argument(*this);
    changed = true;
  }
  return changed;
}

bool Expression::binarize() {
  bool changed = false;
  const std::int32_t id = op.id;
  // The range test comes first, so that the catalog is asked only about ids from ADD up to
  // num_ops. The split precedes the recursion because the new left argument may still be too long:
  // a + b + c + d becomes (a + b + c) + d here, and the call on its left argument makes ((a + b) +
  // c) + d.
  if (id >= op::ADD && id < op::num_ops && args.size() > static_cast<std::size_t>(op::arity(id)) &&
      (op::print_form(id) == op::INFIX || is_grouping(id))) {
    split_off_last_argument(*this);
    changed = true;
  }
  for (Expression& a : args) changed |= a.binarize();
  return changed;
}

// ---- the variables a tree uses ----

std::vector<Expression> Expression::input_terms() const {
  std::vector<Expression> terms;
  collect_input_terms(terms);
  return terms;
}

// Goes down only through operators that have a column kernel and are not history forms. Anything
// else, such as an input or a moving window, is taken whole as one term and added once, if find_op
// does not find it among the terms so far.
void Expression::collect_input_terms(std::vector<Expression>& terms) const {
  const std::int32_t id = op.id;
  if (op::is_valid(id) && id != op::INPUT_VARIABLE && !op::is_history(id) && op::has_column_kernel(id)) {
    for (const Expression& a : args) a.collect_input_terms(terms);
    return;
  }
  if (find_op(terms.begin(), terms.end(), *this) == terms.end()) terms.push_back(*this);
}

std::map<int, int> Expression::variable_use_counts(const Context& context) const {
  std::map<int, int> counts;
  count_variable_uses(context, counts);
  return counts;
}

void Expression::count_variable_uses(const Context& context, std::map<int, int>& counts) const {
  if (op.id == op::INPUT_VARIABLE) {
    ++counts[op.x_index];
  } else if (op::is_variable_history(op.id)) {
    // misc_index counts raw variables, so it is mapped to the position that plain inputs use; both
    // kinds of use then add to the same entry. x0 + x0 * x1 gives 2 for position 0 and 1 for
    // position 1.
    ++counts[context.raw_variable_position(context.wrap_raw_variable(op.misc_index))];
  } else {
    for (const Expression& a : args) a.count_variable_uses(context, counts);
  }
}

std::set<int> Expression::used_variable_positions(const Context& context) const {
  std::set<int> positions;
  for (const auto& entry : variable_use_counts(context)) positions.insert(entry.first);
  return positions;
}

std::unordered_set<int> Expression::variable_indices() const {
  std::unordered_set<int> indices;
  collect_variable_indices(indices);
  return indices;
}

// Here misc_index goes in as it is, not mapped to a position as in count_variable_uses, so the two
// results may differ for trees with variable history forms.
void Expression::collect_variable_indices(std::unordered_set<int>& indices) const {
  if (op.id == op::INPUT_VARIABLE) indices.insert(op.x_index);
  else if (op::is_variable_history(op.id)) indices.insert(op.misc_index);
  for (const Expression& a : args) a.collect_variable_indices(indices);
}

std::vector<std::string> Expression::used_variable_names(const Context& context) const {
  std::unordered_set<int> indices = variable_indices();
  std::vector<std::string> names;
  // An input without a name cannot be listed; its index counts as not found.
  const std::int64_t inputs =
      std::min<std::int64_t>(context.num_inputs, static_cast<std::int64_t>(context.variable_names.size()));
  for (std::int32_t i = 0; i < inputs; ++i) {
    // Names come out in the context's order, not the tree's. Each index found is erased, so what
    // remains after the loop is exactly what the context cannot name.
    if (indices.erase(i) != 0) names.push_back(context.variable_names[static_cast<std::size_t>(i)]);
  }
  if (!indices.empty()) {
    char count[32];
    std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(indices.size()));
    throw std::runtime_error(std::string("Internal error: ") + count +
                             " variable indices were not found in the supplied context.");
  }
  return names;
}

// ---- solving for the nested function ----

bool Expression::isolate_function(Expression& left, Expression& right, std::map<int, int>& record) const {
  // Solves for the call by peeling operators off `right` and undoing each on `left`. For y = 2 *
  // f(x) + 3 the first pass gives y - 3 and 2 * f(x), the second (y - 3) / 2 and f(x). On a false
  // return both outputs may be left half solved.
  record.clear();
  if (args.size() < 2) return false;
  left = args[0];
  right = args[1];
  if (left.contains_function_call() && !right.contains_function_call()) left.swap(right);
  // move_across handles two operands, so longer sums and products are split first.
  left.binarize();
  right.binarize();
  if (!right.contains_function_call()) return false;

  while (right.op.id != op::FUNCTION) {
    if (right.args.empty()) break;
    const int k = argument_with_largest_call(right);
    if (k < 0) return false;
    const auto position = static_cast<std::size_t>(k);
    if (left.op == right.op && left.args.size() == right.args.size()) {
      // The same operation on both sides cancels.
      replace_by_argument(left, position);
      replace_by_argument(right, position);
      continue;
    }
    const std::int32_t id = right.op.id;
    if (id >= op::ADD && id <= op::DIVIDE && right.args.size() >= 2) {
      // Every call in the whole expression gets the operator now being undone. A later pass
      // overwrites an earlier one, so the entry ends as the last such operator met on the way
      // down.
      for_each_function_call([&](const Expression& call) { record[call.op.misc_index] = id; });
    }
    // The operand is copied from `right` here, so this must come before `right` shrinks to its
    // argument.
    if (!move_across(left, right, position)) return false;
    replace_by_argument(right, position);
  }
  return right.op.id == op::FUNCTION;
}

// ---- random trees ----

int Expression::grow_random(hv::Random_state& state, const Context& context, double p) {
  const bool leaf = hv::random_uniform01(state) < p;
  op = context.random_tree_node(leaf, state);
  // Old arguments need no clearing: those kept by resize choose their own operator and size in the
  // recursion.
  args.resize(static_cast<std::size_t>(op::arity(op.id)));
  int nodes = 1;
  // The chance of a leaf rises with depth and tends to 1: from p = 0 it goes to 0.25, then 0.4375,
  // as each level cuts the chance of an inner node by a quarter.
  const double deeper = 0.25 + 0.75 * p;
  for (Expression& a : args) nodes += a.grow_random(state, context, deeper);
  // The arguments wrapped their own subtrees already.
  wrap_history_fields(op, context);
  return nodes;
}

}  // namespace math
