// The simplifier's local rules that do not grow a tree: operator normalisation, identities,
// absolute values, quotients, exponentials and logarithms, integer fractions, factor
// cancellation and like terms. Each makes at most one rewrite per call; the passes call
// again until nothing changes.

#include "math/expr/context.hpp"
#include "math/parse/rewrite_support.hpp"
#include "math/row/op_formulas.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <utility>

namespace math {

using namespace simplify_detail;

namespace {

// One full turn of sin and cos: rewrite_identities shifts a number term of their argument by whole
// multiples of it.
constexpr double two_pi = 6.283185307179586;

// Removes every argument that is the number k; true when any was removed.
bool remove_numbers(Expression& node, std::int32_t k) {
  const std::size_t before = node.args.size();
  std::erase_if(node.args, [k](const Expression& arg) { return is_number_k(arg, k); });
  return node.args.size() != before;
}

// After removing neutral elements: none left gives the neutral element itself.
void finish_neutral_removal(Expression& node, double neutral) {
  // Three outcomes: no arguments left gives the neutral number (1*1 becomes 1.0), one left
  // replaces the node (x*1 becomes x), and two or more leave the node as it is.
  if (node.args.empty())
    node = make_constant(neutral);
  else
    collapse_single_argument(node);
}

bool is_negative_number(const Expression& e) { return is_number(e) && number_value(e) < 0.0; }

// An even whole exponent: log(x^2) must not become 2*log(x), which drops the sign of x.
bool is_even_exponent(const Expression& e) {
  // The remainder of a negative even integer is 0 as well, so -4 counts as even just as 4 does.
  if (e.op.id == op::INTEGER_CONSTANT) return e.op.integer % 2 == 0;
  if (e.op.id != op::CONSTANT) return false;
  const double v = e.op.real;
  // Written as a negated range test so that NaN, which fails both comparisons, is turned away too.
  // The range also keeps the cast to a 64-bit integer below well defined.
  if (!(v >= static_cast<double>(int32_min) && v <= static_cast<double>(int32_max))) return false;
  if (std::trunc(v) != v) return false;
  return static_cast<std::int64_t>(v) % 2 == 0;
}

bool is_two_argument_integer_division(const Expression& e) {
  return is_op_with(e, op::DIVIDE, 2) && is_integer_constant(e.args[0]) &&
         is_integer_constant(e.args[1]);
}

// n becomes k*d + n in the Division n/d (both Integer Constants); false when the exact
// result does not fit.
bool absorb_integer(Expression& division, std::int32_t k) {
  // Widened to 64 bits because k*d of two 32-bit values can overflow 32. With k = 2 and 3/4 the
  // numerator becomes 2*4 + 3 = 11, giving 11/4. On false the division is untouched.
  const std::int64_t n = division.args[0].op.integer;
  const std::int64_t d = division.args[1].op.integer;
  std::int32_t result = 0;
  if (!store_integer_result(std::int64_t(k) * d + n, result)) return false;
  division.args[0].op.integer = result;
  return true;
}

}  // namespace

// Brings operators to the shapes the other rules match: sums and products with any number of
// arguments, two-argument divisions, and no subtractions. Both the canonical and the rewrite pass
// call it, so a SUBTRACT produced by another rule, such as expand_logarithm, is turned into a sum
// on a later iteration.
bool Expression::rewrite_operators() {
  const std::int32_t id = op.id;
  if (id == op::NEGATE && args.size() == 1) {
    *this = binary_node(op::MULTIPLY, make_constant(-1.0), std::move(args[0]));
    return true;
  }
  if (id == op::SUBTRACT) {
    // The node keeps its first argument and gives each later one a factor of -1: a - b - c becomes
    // a + (-1*b) + (-1*c).
    op = Op(op::ADD);
    for (std::size_t i = 1; i < args.size(); ++i)
      args[i] = binary_node(op::MULTIPLY, make_constant(-1.0), std::move(args[i]));
    return true;
  }
  if (id == op::ADD || id == op::MULTIPLY) {
    const bool constant = is_constant();
    for (std::size_t i = 0; i < args.size(); ++i) {
      Expression& arg = args[i];
      // A constant-valued group inside a non-constant node stays nested, so it remains one unit
      // that can serve as a coefficient. An empty nested node is skipped because the splice needs
      // nested[0].
      if (arg.op.id != id || arg.args.empty() || arg.is_constant() != constant) continue;
      // Splice: the nested node's first argument takes its place, the others go to the end.
      std::vector<Expression> nested = std::move(arg.args);
      // The nested arguments were moved to a local first, since args[i] owned them. The push_back
      // calls may reallocate args, so arg must not be used from here on.
      args[i] = std::move(nested[0]);
      for (std::size_t j = 1; j < nested.size(); ++j) args.push_back(std::move(nested[j]));
      return true;
    }
    return false;
  }
  if (id == op::DIVIDE) {
    if (args.size() < 3) return false;
    // a / b / c becomes a / (b * c). The divisors are moved out before resize drops their emptied
    // slots.
    std::vector<Expression> divisors(std::make_move_iterator(args.begin() + 1),
                                     std::make_move_iterator(args.end()));
    args.resize(1);
    args.push_back(Expression(Op(op::MULTIPLY), std::move(divisors)));
    return true;
  }
  // A two-argument operator with more arguments groups from the left, one argument per call: f(a,
  // b, c) becomes f(f(a, b), c). With four arguments the inner node still has three and is split
  // when the pass visits it.
  if (op::arity(id) == 2 && args.size() > 2) {
    Expression last = std::move(args.back());
    args.pop_back();
    // Copied before the node is moved from, because both the inner and the outer node need the
    // same operator record.
    const Op record = op;
    Expression rest = std::move(*this);
    *this = Expression::make_binary(record, std::move(rest), std::move(last));
    return true;
  }
  return false;
}

// The context matters only to the SIN and COS case, which may introduce a real Constant.
bool Expression::rewrite_identities(const Context& context) {
  switch (op.id) {
    case op::MULTIPLY:
      for (const Expression& arg : args) {
        // A zero factor wins over every other factor, infinite and NaN constants included.
        if (is_number_k(arg, 0)) {
          *this = make_constant(0.0);
          // The assignment has just replaced the argument list being iterated, so the loop must
          // end here.
          return true;
        }
      }
      if (!remove_numbers(*this, 1)) return false;
      finish_neutral_removal(*this, 1.0);
      return true;
    case op::DIVIDE:
      if (!args.empty() && is_number_k(args[0], 0)) {
        *this = make_constant(0.0);
        return true;
      }
      if (args.size() == 2 && is_number_k(args[1], 1)) {
        replace_by_argument(*this, 0);
        return true;
      }
      return false;
    case op::ADD:
      if (!remove_numbers(*this, 0)) return false;
      finish_neutral_removal(*this, 0.0);
      return true;
    case op::EXP:
      if (args.size() == 1 && is_number_k(args[0], 0)) {
        *this = make_constant(1.0);
        return true;
      }
      return false;
    case op::POW:
      if (args.size() != 2) return false;
      // For 1^y the base is itself the result, so the same replacement by argument 0 serves both
      // this case and x^1.
      if (is_number_k(args[0], 1)) {
        replace_by_argument(*this, 0);
        return true;
      }
      if (is_number_k(args[1], 1)) {
        replace_by_argument(*this, 0);
        return true;
      }
      return false;
    case op::SIN:
    case op::COS: {
      // The shifted term is written as a real Constant, even when it was an Integer Constant, so
      // the context has to allow that operator.
      if (args.size() != 1 || !is_sum(args[0]) || !context.allows_op(op::CONSTANT)) return false;
      for (Expression& term : args[0].args) {
        if (!is_number(term)) continue;
        const double v = number_value(term);
        // Infinite and NaN terms have no remainder to take. Values from 0 to two_pi inclusive are
        // left alone, so a term already shifted into that range does not fire the rule again.
        if (!std::isfinite(v) || !(v < 0.0 || v > two_pi)) continue;
        // The floor rounds down, so negative terms move up: 7 has 1 turn and becomes about 0.717,
        // while -1 has -1 turns and becomes about 5.283.
        const double turns = std::floor(v / two_pi);
        // A negative value of the smallest magnitude can divide to -0.0, giving no turns.
        // Reporting a change for it would repeat the rule until the iteration cap.
        if (turns == 0.0) continue;
        term = make_constant(v - turns * two_pi);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// exp has no negative values, so an absolute value around it, or around another absolute value,
// adds nothing. cos is even, so it gives the same result with or without one on its argument.
bool Expression::rewrite_absolute_values() {
  if (op.id == op::ABS && args.size() == 1 &&
      (args[0].op.id == op::EXP || args[0].op.id == op::ABS)) {
    replace_by_argument(*this, 0);
    return true;
  }
  if (op.id == op::COS && args.size() == 1 && is_op_with(args[0], op::ABS, 1)) {
    // The inner node is taken out before its owner args[0] is overwritten.
    Expression inner = std::move(args[0].args[0]);
    args[0] = std::move(inner);
    return true;
  }
  return false;
}

// Moves divisions towards the root, leaving one quotient of products where the constant tests
// allow it. cancel_factors can then compare numerator and denominator directly.
bool Expression::raise_quotients() {
  if (is_product(*this)) {
    const bool constant = is_constant();
    for (Expression& arg : args) {
      // A constant quotient in a non-constant product stays whole as a coefficient: (2/3)*x is not
      // turned into (2*x)/3.
      if (!is_op_with(arg, op::DIVIDE, 2) || arg.is_constant() != constant) continue;
      Expression denominator = std::move(arg.args[1]);
      Expression numerator = std::move(arg.args[0]);
      // The numerator takes the quotient's place, and the whole product then becomes the new
      // numerator: x * (a/b) becomes (x*a) / b.
      arg = std::move(numerator);
      Expression product = std::move(*this);
      *this = binary_node(op::DIVIDE, std::move(product), std::move(denominator));
      return true;
    }
    return false;
  }
  if (!is_op_with(*this, op::DIVIDE, 2)) return false;
  if (is_op_with(args[1], op::DIVIDE, 2)) {
    // a / (b / c) = a * (c / b)
    Expression& inner = args[1];
    inner.args[0].swap(inner.args[1]);
    op = Op(op::MULTIPLY);
    return true;
  }
  if (is_op_with(args[0], op::DIVIDE, 2) && args[0].is_constant() == is_constant()) {
    // (a / b) / c = a / (b * c)
    Expression c = std::move(args[1]);
    // b and a both live inside args[0], so they are taken out before that slot is reassigned.
    Expression b = std::move(args[0].args[1]);
    Expression a = std::move(args[0].args[0]);
    args[0] = std::move(a);
    args[1] = binary_node(op::MULTIPLY, std::move(b), std::move(c));
    return true;
  }
  return false;
}

bool Expression::rewrite_exp_log() {
  if (op.id == op::LOG && args.size() == 1 && is_op_with(args[0], op::EXP, 1)) {
    Expression inner = std::move(args[0].args[0]);
    *this = std::move(inner);
    return true;
  }
  if (op.id == op::EXP && args.size() == 1) {
    Expression& arg = args[0];
    if (is_op_with(arg, op::LOG, 1)) {
      Expression inner = std::move(arg.args[0]);
      *this = std::move(inner);
      return true;
    }
    // exp(c + rest) becomes a number times exp(rest). Looking at the first argument is enough
    // after sort_arguments, which puts real Constants ahead of everything else.
    if (is_sum(arg) && arg.args.size() >= 2 && arg.args[0].op.id == op::CONSTANT) {
      const double factor = formula::exp(arg.args[0].op.real);
      // A factor that is very small or very large stays inside the exponent, and a NaN factor
      // fails the test too.
      if (!(factor > 1e-05 && factor < 100000.0)) return false;
      erase_argument(arg, 0);
      collapse_single_argument(arg);
      Expression rest = std::move(*this);
      *this = binary_node(op::MULTIPLY, make_constant(factor), std::move(rest));
      return true;
    }
    return false;
  }
  if (!is_product(*this)) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!is_op_with(args[i], op::EXP, 1)) continue;
    for (std::size_t j = i + 1; j < args.size(); ++j) {
      if (!is_op_with(args[j], op::EXP, 1)) continue;
      Expression& exponent = args[i].args[0];
      // exp(a) * exp(b) becomes exp(a + b). Since j is greater than i, erasing argument j does not
      // disturb the node that was extended.
      exponent.add(std::move(args[j].args[0]));
      erase_argument(*this, j);
      collapse_single_argument(*this);
      return true;
    }
    // The first exp found no partner to its right, so there is no second one in the product and
    // the scan can stop.
    break;
  }
  // Powers are merged only when the product is exactly two factors, so the surviving power can
  // replace the whole node.
  if (args.size() != 2) return false;
  Expression& first = args[0];
  Expression& second = args[1];
  if (is_op_with(first, op::POW, 2) && is_op_with(second, op::POW, 2) &&
      first.args[0] == second.args[0]) {
    first.args[1].add(std::move(second.args[1]));
    replace_by_argument(*this, 0);
    return true;
  }
  // Handles both x^a * x and x * x^a: p is the position of the power and 1 - p that of the bare
  // base. The result is x^(a + 1).
  for (std::size_t p = 0; p < 2; ++p) {
    Expression& power = args[p];
    if (!is_op_with(power, op::POW, 2) || !(power.args[0] == args[1 - p])) continue;
    power.args[1].add(make_constant(1.0));
    replace_by_argument(*this, p);
    return true;
  }
  return false;
}

bool Expression::expand_logarithm() {
  if (op.id != op::LOG || args.size() != 1) return false;
  Expression& arg = args[0];
  if (is_op_with(arg, op::POW, 2)) {
    // Other exponents go on to the rewrite, for example log(x^3) to 3*log(x).
    if (is_even_exponent(arg.args[1])) return false;
    Expression exponent = std::move(arg.args[1]);
    Expression base = std::move(arg.args[0]);
    *this = binary_node(op::MULTIPLY, std::move(exponent), make_node(op::LOG, std::move(base)));
    return true;
  }
  // log(a*b) becomes log(a) + log(b), and log(a/b) becomes log(a) - log(b). A negative number in
  // either of the first two places blocks the split: log(-2*x) is defined for negative x, but
  // log(-2) is not.
  if ((is_product(arg) || arg.op.id == op::DIVIDE) && arg.args.size() >= 2 &&
      !is_negative_number(arg.args[0]) && !is_negative_number(arg.args[1])) {
    Expression expanded{Op(is_product(arg) ? op::ADD : op::SUBTRACT)};
    expanded.args.reserve(arg.args.size());
    for (Expression& factor : arg.args) expanded.args.push_back(make_node(op::LOG, std::move(factor)));
    *this = std::move(expanded);
    return true;
  }
  return false;
}

// Works on a single fraction n/d, or on the first two arguments of a sum when each is an integer
// or an integer fraction and at least one is a fraction. Failed range checks return before
// anything is written, so the tree keeps its value.
bool Expression::reduce_integer_fractions() {
  if (is_two_argument_integer_division(*this)) {
    std::int32_t& n = args[0].op.integer;
    std::int32_t& d = args[1].op.integer;
    if (d < 0) {
      // The smallest integer has no 32-bit negation: such a fraction keeps its signs.
      if (n == int32_min || d == int32_min) return false;
      // Moves the sign to the numerator: 3/-4 becomes -3/4. Reducing to lowest terms is left to a
      // later call.
      n = -n;
      d = -d;
      return true;
    }
    if (is_number_k(args[0], 1) || is_number_k(args[1], 1)) return false;
    // Widened before taking the absolute value, because the magnitude of the smallest 32-bit
    // integer does not fit in 32 bits.
    const std::int64_t an = std::llabs(std::int64_t(n));
    const std::int64_t ad = std::llabs(std::int64_t(d));
    const std::int64_t g = std::gcd(an, ad);
    // A divisor of 1 means the fraction is already in lowest terms, and 0 arises only for 0/0,
    // where the divisions below would be by zero. For -6/4 the divisor is 2 and the result -3/2.
    if (g == 1 || g == 0) return false;
    std::int32_t reduced_n = 0, reduced_d = 0;
    if (!store_integer_result(n / g, reduced_n) || !store_integer_result(d / g, reduced_d))
      return false;
    n = reduced_n;
    d = reduced_d;
    return true;
  }
  if (!is_sum(*this) || args.size() < 2) return false;
  Expression& first = args[0];
  Expression& second = args[1];
  if (is_integer_constant(first) && is_two_argument_integer_division(second)) {
    if (!absorb_integer(second, first.op.integer)) return false;
    erase_argument(*this, 0);
  } else if (is_two_argument_integer_division(first) && is_integer_constant(second)) {
    if (!absorb_integer(first, second.op.integer)) return false;
    erase_argument(*this, 1);
  } else if (is_two_argument_integer_division(first) && is_two_argument_integer_division(second)) {
    const std::int64_t p = first.args[0].op.integer, q = first.args[1].op.integer;
    const std::int64_t r = second.args[0].op.integer, s = second.args[1].op.integer;
    std::int32_t numerator = 0, denominator = 0;
    // Equal denominators need only the numerators added: 1/5 + 2/5 gives 3/5.
    if (q == s) {
      if (!store_integer_result(p + r, numerator)) return false;
      first.args[0].op.integer = numerator;
    } else {
      // Cross-multiplies: 1/2 + 1/3 gives (1*3 + 1*2) / (2*3) = 5/6. The result may be reducible,
      // as 1/2 + 1/4 gives 6/8, which the fraction branch above lowers to 3/4 later. Both parts
      // must fit before either is stored.
      if (!store_integer_result(p * s + r * q, numerator) ||
          !store_integer_result(q * s, denominator))
        return false;
      first.args[0].op.integer = numerator;
      first.args[1].op.integer = denominator;
    }
    erase_argument(*this, 1);
  } else {
    return false;
  }
  // If the sum had just these two arguments, the combined fraction takes its place.
  collapse_single_argument(*this);
  return true;
}

// Cancelled factors inside products and quotients are overwritten with 1 rather than erased, so no
// argument list becomes empty here; rewrite_identities then removes the ones.
bool Expression::cancel_factors() {
  if (is_product(*this)) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      Expression& division = args[i];
      // A denominator that is already 1 is skipped, since matching it with a factor of 1 would
      // report a change that alters nothing. In apply_rewrite_rules, raise_quotients runs first,
      // so the quotients left here are constant ones in a non-constant product, as in x * (3/c) *
      // c.
      if (!is_op_with(division, op::DIVIDE, 2) || is_number_k(division.args[1], 1)) continue;
      for (std::size_t j = 0; j < args.size(); ++j) {
        if (j == i || !(args[j] == division.args[1])) continue;
        args[j] = make_constant(1.0);
        division.args[1] = make_constant(1.0);
        return true;
      }
    }
    return false;
  }
  if (!is_op_with(*this, op::DIVIDE, 2)) return false;
  Expression& n = args[0];
  Expression& d = args[1];
  if (n == d) {
    *this = make_constant(1.0);
    return true;
  }
  const bool n_power = is_op_with(n, op::POW, 2);
  const bool d_power = is_op_with(d, op::POW, 2);
  if (n_power && n.args[0] == d) {
    // x^a / x becomes x^(a - 1); the exponent is adjusted in place and the power then replaces the
    // quotient.
    n.args[1].subtract(make_constant(1.0));
    replace_by_argument(*this, 0);
    return true;
  }
  if (d_power && d.args[0] == n) {
    // x / x^a becomes x^(1 - a). The new exponent is built before the quotient that holds its
    // parts is overwritten.
    Expression exponent = binary_node(op::SUBTRACT, make_constant(1.0), Expression(d.args[1]));
    Expression base = std::move(n);
    *this = binary_node(op::POW, std::move(base), std::move(exponent));
    return true;
  }
  if (n_power && d_power && n.args[0] == d.args[0]) {
    n.args[1].subtract(std::move(d.args[1]));
    replace_by_argument(*this, 0);
    return true;
  }
  // n / (n*y) becomes 1 / (1*y). Without the test for 1, a numerator of 1 would match the 1 just
  // written and the rule would fire again with no effect.
  if (is_product(d) && !is_number_k(n, 1)) {
    for (Expression& factor : d.args) {
      if (!(factor == n)) continue;
      factor = make_constant(1.0);
      n = make_constant(1.0);
      return true;
    }
  }
  if (is_product(n) && !is_number_k(d, 1)) {
    for (Expression& factor : n.args) {
      if (!(factor == d)) continue;
      factor = make_constant(1.0);
      d = make_constant(1.0);
      return true;
    }
  }
  if (is_product(n) && is_product(d)) {
    for (Expression& top : n.args) {
      for (Expression& bottom : d.args) {
        // Pairs of ones are passed over for the same reason. (2*x) / (x*y) becomes (2*1) / (1*y),
        // one pair per call.
        if (is_number_k(bottom, 1) || !(top == bottom)) continue;
        top = make_constant(1.0);
        bottom = make_constant(1.0);
        return true;
      }
    }
  }
  return false;
}

// Compares every pair of terms until one can be merged, then returns, because the merge erases an
// argument and leaves the references and indices stale.
bool Expression::collect_like_terms() {
  if (!is_sum(*this)) return false;
  // c * X with c constant-valued and X not, as a coefficient and its term.
  const auto is_scaled_term = [](const Expression& e) {
    // Relies on canonical order, which puts constant-valued factors first: a non-constant second
    // factor means the first is the only coefficient.
    return is_product(e) && e.args.size() >= 2 && e.args[0].is_constant() && !e.args[1].is_constant();
  };
  const auto same_terms = [](const Expression& a, const Expression& b) {
    // Starts at 1 to ignore the coefficients. The two products must have equally many arguments,
    // which the caller tests first.
    for (std::size_t k = 1; k < a.args.size(); ++k)
      if (!(a.args[k] == b.args[k])) return false;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (std::size_t j = i + 1; j < args.size(); ++j) {
      Expression& a = args[i];
      Expression& b = args[j];
      if (is_scaled_term(a) && is_scaled_term(b) && a.args.size() == b.args.size() && same_terms(a, b)) {
        // 2*x*y + 3*x*y becomes (2 + 3)*x*y, with the coefficients joined in the earlier term.
        a.args[0].add(std::move(b.args[0]));
        erase_argument(*this, j);
      } else if (is_scaled_term(a) && a.args.size() == 2 && a.args[1] == b) {
        // A bare term counts as having coefficient 1, so 2*x + x becomes (2 + 1)*x.
        a.args[0].add(make_constant(1.0));
        erase_argument(*this, j);
      } else if (is_scaled_term(b) && b.args.size() == 2 && b.args[1] == a) {
        // The mirrored case keeps the later term, so b is updated before erasing argument i shifts
        // it down.
        b.args[0].add(make_constant(1.0));
        erase_argument(*this, i);
      } else if (a == b) {
        Expression term = std::move(a);
        a = binary_node(op::MULTIPLY, make_constant(2.0), std::move(term));
        erase_argument(*this, j);
      } else if (is_op_with(a, op::DIVIDE, 2) && is_op_with(b, op::DIVIDE, 2) &&
                 a.args[1] == b.args[1] && !a.args[1].is_constant() && a.args[0].is_constant() &&
                 b.args[0].is_constant()) {
        // 3/x + 4/x becomes (3 + 4)/x. Only constant numerators over the same non-constant
        // denominator are joined here.
        a.args[0].add(std::move(b.args[0]));
        erase_argument(*this, j);
      } else {
        continue;
      }
      collapse_single_argument(*this);
      return true;
    }
  }
  return false;
}

}  // namespace math
