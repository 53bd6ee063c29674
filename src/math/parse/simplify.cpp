// The simplifier's driver: the canonical, rewrite and display passes, the two argument
// orders, and the simplification of register programs.

#include "math/parse/simplify.hpp"

#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/parse/rewrite_support.hpp"
#include "utility/random.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace math {

using namespace simplify_detail;

namespace {

// Rule sets that would cycle on some trees are cut off after this many changing iterations
// at one node; the node keeps its last form.
constexpr int max_iterations = 100;

// The print-form group of the display order: the prefix form first, the call form last,
// everything else (unknown ids included) in between.
int print_group(std::int32_t id) {
  switch (op::print_form(id)) {
    case op::PREFIX:
      return 0;
    case op::CALL:
      return 2;
    default:
      return 1;
  }
}

using Less = bool (*)(const Expression&, const Expression&, Comparison_memo&);

// A child comparison through the memo of the top-level comparison.
bool memo_less(const Expression& a, const Expression& b, Comparison_memo& memo, Less less) {
  const auto key = std::make_pair(&a, &b);
  const auto found = memo.results.find(key);
  if (found != memo.results.end()) return found->second;
  const bool result = less(a, b, memo);
  memo.results.emplace(key, result);
  return result;
}

// The common tail of both orders: operator id, the fields the operator uses, the number of
// arguments, then the arguments pairwise from the left in the same order. 0 means a tie.
int compare_structure(const Expression& a, const Expression& b, Comparison_memo& memo, Less less) {
  if (a.op.id != b.op.id) return a.op.id < b.op.id ? -1 : 1;
  const std::int32_t id = a.op.id;
  const auto field = [](std::int32_t x, std::int32_t y) { return x == y ? 0 : (x < y ? -1 : 1); };
  if (op::uses_integer(id))
    if (int c = field(a.op.integer, b.op.integer)) return c;
  if (op::uses_x_index(id))
    if (int c = field(a.op.x_index, b.op.x_index)) return c;
  if (op::uses_misc_index(id))
    if (int c = field(a.op.misc_index, b.op.misc_index)) return c;
  if (a.args.size() != b.args.size()) return a.args.size() < b.args.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.args.size(); ++i) {
    if (memo_less(a.args[i], b.args[i], memo, less)) return -1;
    if (memo_less(b.args[i], a.args[i], memo, less)) return 1;
  }
  return 0;
}

// Whether some argument sorts before its left neighbour.
bool out_of_order(const std::vector<Expression>& args, Less less) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    Comparison_memo memo;
    if (less(args[i], args[i - 1], memo)) return true;
  }
  return false;
}

void sort_by(std::vector<Expression>& args, Less less) {
  std::sort(args.begin(), args.end(), [less](const Expression& a, const Expression& b) {
    Comparison_memo memo;
    return less(a, b, memo);
  });
}

void run_passes(Expression& e, const Context& context, bool expanding) {
  e.to_canonical_form(context);
  e.apply_rewrite_rules(context, expanding);
  e.to_display_form(context);
}

}  // namespace

bool Expression::canonical_less(const Expression& a, const Expression& b, Comparison_memo& memo) {
  const bool a_real = a.op.id == op::CONSTANT, b_real = b.op.id == op::CONSTANT;
  if (a_real) {
    if (!b_real) return true;
    // NaN sorts last; two NaNs tie.
    return a.op.real < b.op.real || (!std::isnan(a.op.real) && std::isnan(b.op.real));
  }
  if (b_real) return false;
  const bool a_integer = is_integer_constant(a), b_integer = is_integer_constant(b);
  if (a_integer) return !b_integer || a.op.integer < b.op.integer;
  if (b_integer) return false;
  const bool a_constant = a.is_constant();
  if (a_constant != b.is_constant()) return a_constant;
  return compare_structure(a, b, memo, &Expression::canonical_less) < 0;
}

bool Expression::display_less(const Expression& a, const Expression& b, Comparison_memo& memo) {
  const bool a_number = is_number(a), b_number = is_number(b);
  if (a_number) {
    if (!b_number) return true;
    // Descending values, NaN first; two NaNs, or a Constant and an Integer Constant of the
    // same value, tie.
    const double va = number_value(a), vb = number_value(b);
    if (std::isnan(va)) return !std::isnan(vb);
    if (std::isnan(vb)) return false;
    return va > vb;
  }
  if (b_number) return false;
  const bool a_constant = a.is_constant();
  if (a_constant != b.is_constant()) return a_constant;
  const bool a_variable = a.op.id == op::INPUT_VARIABLE, b_variable = b.op.id == op::INPUT_VARIABLE;
  if (a_variable) return !b_variable || a.op.x_index < b.op.x_index;
  if (b_variable) return false;
  const int ga = print_group(a.op.id), gb = print_group(b.op.id);
  if (ga != gb) return ga < gb;
  const std::int32_t sa = a.size(), sb = b.size();
  if (sa != sb) return sa < sb;
  return compare_structure(a, b, memo, &Expression::display_less) < 0;
}

bool Expression::sort_arguments() {
  if (!is_sum_or_product(*this) || args.size() < 2) return false;
  if (!out_of_order(args, &Expression::canonical_less)) return false;
  sort_by(args, &Expression::canonical_less);
  return true;
}

bool Expression::to_canonical_form(const Context& context) {
  bool changed = false;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    for (Expression& arg : args) changed = arg.to_canonical_form(context) || changed;
    if (!rewrite_operators() && !sort_arguments()) return changed;
    changed = true;
  }
  return true;
}

bool Expression::apply_rewrite_rules(const Context& context, bool expanding) {
  bool changed = false;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    bool step = rewrite_identities(context) || rewrite_absolute_values() || rewrite_operators() ||
                sort_arguments() || fold_constants(context) || raise_quotients() ||
                rewrite_exp_log() || expand_logarithm() || reduce_integer_fractions() ||
                cancel_factors() || collect_like_terms();
    if (!step) {
      // The arguments are reduced only once no rule fires here; when they change, the rules
      // at this node get another go before any expansion.
      for (Expression& arg : args) step = arg.apply_rewrite_rules(context, expanding) || step;
    }
    if (!step && expanding) step = expand_products();
    if (!step) return changed;
    changed = true;
  }
  return true;
}

bool Expression::to_display_form(const Context& context) {
  bool changed = false;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    for (Expression& arg : args) changed = arg.to_display_form(context) || changed;
    if (is_sum_or_product(*this) && out_of_order(args, &Expression::display_less)) {
      sort_by(args, &Expression::display_less);
    } else if (!restore_signs(context)) {
      return changed;
    }
    changed = true;
  }
  return true;
}

bool Expression::simplify(const Context& context, bool expanding) {
  const Expression before = *this;
  run_passes(*this, context, expanding);
  return !(*this == before);
}

bool Bytecode::simplify_compiled(const Context& context, bool expanding) {
  // A program whose tree is too large to build is left as it is.
  if (!convertible(count() - 1)) return false;
  Expression tree = to_expression(context);
  const Expression before = tree;
  run_passes(tree, context, expanding);
  if (tree == before) return false;
  assign(tree);
  return true;
}

bool Bytecode::simplify(const Context& context, bool expanding) {
  const std::int32_t n = count();
  if (!simplify_compiled(context, expanding)) return false;
  if (n != 0) {
    hv::Random_state state;
    hv::seed_from_clock(state);
    fit_size(n, state, context);
  }
  return true;
}

}  // namespace math
