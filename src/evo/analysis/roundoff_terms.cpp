#include "evo/analysis/roundoff_terms.hpp"

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace evo {
namespace {

namespace op = math::op;

// A constant this far below the formula's largest (or below 1) may be rounding; only a term
// carrying one is looked at on the data.
constexpr double tiny_ratio = 0x1p-30;
// A term is rounding where it is below this many units in the last place of its neighbours.
constexpr double ulps = 32;
constexpr double epsilon = 0x1p-52;
// What leaving terms out may change of the formula's values, relative to their largest size.
constexpr double values_tolerance = 0x1p-40;

void largest_constant(const math::Expression& e, double& largest) {
  if (e.op.id == op::CONSTANT && std::isfinite(e.op.real)) largest = std::max(largest, std::fabs(e.op.real));
  for (const math::Expression& a : e.args) largest_constant(a, largest);
}

bool is_tiny(const math::Expression& e, double limit) {
  return e.op.id == op::CONSTANT && e.op.real != 0 && std::fabs(e.op.real) <= limit;
}

// A tiny constant, or a product or quotient of which one is a factor (its numerator's, for a
// quotient), possibly negated.
bool tiny_term(const math::Expression& e, double limit) {
  if (is_tiny(e, limit)) return true;
  if (e.op.id == op::NEGATE && e.args.size() == 1) return tiny_term(e.args[0], limit);
  if (e.op.id == op::MULTIPLY)
    return std::any_of(e.args.begin(), e.args.end(), [&](const math::Expression& a) { return tiny_term(a, limit); });
  if (e.op.id == op::DIVIDE && !e.args.empty()) return tiny_term(e.args[0], limit);
  return false;
}

bool holds_tiny_constant(const math::Expression& e, double limit) {
  return is_tiny(e, limit) ||
         std::any_of(e.args.begin(), e.args.end(), [&](const math::Expression& a) { return holds_tiny_constant(a, limit); });
}

// A factor of one to rounding: what a variable's scale leaves where it met its inverse,
// log(0.999999999999999*press).
bool is_rounded_one(const math::Expression& e) {
  return e.op.id == op::CONSTANT && e.op.real != 1 && std::fabs(e.op.real - 1) <= ulps * epsilon;
}

bool holds_rounded_one(const math::Expression& e) {
  if (e.op.id == op::MULTIPLY && std::any_of(e.args.begin(), e.args.end(), is_rounded_one)) return true;
  return std::any_of(e.args.begin(), e.args.end(), holds_rounded_one);
}

// Drops the factors of one to rounding from a product; the product of nothing else is 1.
bool drop_rounded_ones(math::Expression& e) {
  if (e.op.id != op::MULTIPLY || std::none_of(e.args.begin(), e.args.end(), is_rounded_one)) return false;
  std::vector<math::Expression> kept;
  for (math::Expression& a : e.args)
    if (!is_rounded_one(a)) kept.push_back(std::move(a));
  if (kept.empty()) {
    math::Expression one{math::Op(op::CONSTANT)};
    one.op.real = 1;
    e = std::move(one);
  } else if (kept.size() == 1) {
    math::Expression only = std::move(kept.front());
    e = std::move(only);
  } else {
    e.args = std::move(kept);
  }
  return true;
}

class Pruner {
 public:
  Pruner(const math::Data_set_view& view, const math::Context& context, double limit)
      : view_(view), context_(context), limit_(limit) {}

  bool prune(math::Expression& e) {
    bool changed = false;
    for (math::Expression& a : e.args) changed |= prune(a);
    changed |= drop_rounded_ones(e);
    const bool sum = (e.op.id == op::ADD && e.args.size() >= 2) || (e.op.id == op::SUBTRACT && e.args.size() == 2);
    if (!sum) return changed;
    std::vector<char> rounding(e.args.size(), 0);
    bool any = false;
    for (std::size_t k = 0; k < e.args.size(); ++k)
      if (tiny_term(e.args[k], limit_)) any = true;
    if (!any) return changed;
    std::vector<std::vector<double>> terms;
    terms.reserve(e.args.size());
    for (const math::Expression& a : e.args) terms.push_back(a.evaluate_all_rows_double(view_, context_));
    const std::size_t rows = terms.front().size();
    if (rows == 0) return changed;
    for (const std::vector<double>& t : terms)
      if (t.size() != rows) return changed;
    for (std::size_t k = 0; k < e.args.size(); ++k) {
      if (!tiny_term(e.args[k], limit_)) continue;
      // The neighbours' size is their largest on the data, not their size on each row: what
      // cancelled to leave the term was of the size of the variables' values (an offset is
      // one of them), so the rounding it leaves is too, also on a row where the neighbours
      // are small (period = axis - 4.09e-14 beside an axis of 0.387 to 30).
      double beside = 0;
      bool finite = true;
      for (std::size_t r = 0; r < rows && finite; ++r) {
        double sum = 0;
        for (std::size_t j = 0; j < terms.size(); ++j)
          if (j != k) sum += std::fabs(terms[j][r]);
        finite = std::isfinite(sum) && std::isfinite(terms[k][r]);
        beside = std::max(beside, sum);
      }
      bool below = finite;
      for (std::size_t r = 0; r < rows && below; ++r) below = std::fabs(terms[k][r]) <= ulps * epsilon * beside;
      rounding[k] = below;
    }
    if (std::none_of(rounding.begin(), rounding.end(), [](char c) { return c != 0; })) return changed;
    if (e.op.id == op::SUBTRACT) {
      // One of the two goes: its neighbour alone, negated when it was subtracted.
      if (rounding[1]) {
        math::Expression kept = std::move(e.args[0]);
        e = std::move(kept);
      } else {
        e = math::Expression::negate(std::move(e.args[1]));
      }
      return true;
    }
    std::vector<math::Expression> kept;
    for (std::size_t k = 0; k < e.args.size(); ++k)
      if (!rounding[k]) kept.push_back(std::move(e.args[k]));
    if (kept.size() == 1) {
      math::Expression only = std::move(kept.front());
      e = std::move(only);
    } else {
      e.args = std::move(kept);
    }
    return true;
  }

 private:
  const math::Data_set_view& view_;
  const math::Context& context_;
  double limit_;
};

// Whether the two formulas' values agree to rounding on every row: each side of an equation
// apart, else the whole.
bool same_values(const math::Expression& a, const math::Expression& b, const math::Data_set_view& view,
                 const math::Context& context) {
  if (a.op.id == op::EQUATION_EQUAL && b.op.id == op::EQUATION_EQUAL && a.args.size() == b.args.size()) {
    for (std::size_t k = 0; k < a.args.size(); ++k)
      if (!same_values(a.args[k], b.args[k], view, context)) return false;
    return true;
  }
  const std::vector<double> before = a.evaluate_all_rows_double(view, context);
  const std::vector<double> after = b.evaluate_all_rows_double(view, context);
  if (before.size() != after.size()) return false;
  double size = 0;
  for (const double v : before)
    if (std::isfinite(v)) size = std::max(size, std::fabs(v));
  for (std::size_t r = 0; r < before.size(); ++r) {
    if (std::isfinite(before[r]) != std::isfinite(after[r])) return false;
    if (std::isfinite(before[r]) && !(std::fabs(after[r] - before[r]) <= values_tolerance * size)) return false;
  }
  return true;
}

}  // namespace

bool leave_out_roundoff_terms(math::Expression& e, const math::Data_set_view& view, const math::Context& context) {
  double largest = 0;
  largest_constant(e, largest);
  const double limit = tiny_ratio * std::max(1.0, largest);
  if (!holds_tiny_constant(e, limit) && !holds_rounded_one(e)) return false;
  math::Expression pruned = e;
  if (!Pruner(view, context, limit).prune(pruned)) return false;
  if (!same_values(e, pruned, view, context)) return false;
  e = std::move(pruned);
  return true;
}

}  // namespace evo
