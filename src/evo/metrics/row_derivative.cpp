// The partial derivative of a tree at one view row, by the chain rule over the operator tree:
// no derivative tree is built, each node's rule is applied to the values of its children at
// the row and to their derivatives, taken recursively. Values are evaluated afresh wherever a
// rule reads one (a product of k factors evaluates each factor k - 1 times), so that every
// value is exactly what the display row evaluator gives for that subtree.

#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/row_values.hpp"
#include "math/row/guarded_special.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace math {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sqrt_pi = 1.772453850905516;

// The row, the variable and the stack one derivative shares across its recursion.
struct Derivative_walk {
  const Data_set_view& view;
  std::int32_t series;
  std::int32_t row;
  const Context& context;
  std::int32_t variable;
  // The raw variable of `variable`, or -1: what a variable history form must read to count.
  std::int32_t raw_variable;
  Value_stack<double>& stack;

  double value(const Expression& e) const { return evaluate_at_row(e, view, series, row, context, stack); }

  // The operator's rule; a node with fewer children than the rule reads is invalid and gives
  // NaN, as its value does.
  double derivative(const Expression& n) const {
    const std::int32_t id = n.op.id;
    const auto& a = n.args;
    const std::size_t needed = op::is_valid(id) ? static_cast<std::size_t>(op::arity(id)) : 0;
    const auto d = [this](const Expression& e) { return derivative(e); };
    const auto v = [this](const Expression& e) { return value(e); };

    switch (id) {
      case op::INPUT_VARIABLE: return n.op.x_index == variable ? 1.0 : 0.0;

      case op::CONSTANT:
      case op::INTEGER_CONSTANT:
      case op::EQUATION_EQUAL:
      case op::STEP:
      case op::SGN:
      case op::FLOOR:
      case op::CEIL:
      case op::ROUND:
      case op::EQUAL:
      case op::LESS:
      case op::LESS_OR_EQUAL:
      case op::GREATER:
      case op::GREATER_OR_EQUAL:
      case op::AND:
      case op::OR:
      case op::XOR:
      case op::NOT:
      case op::BETWEEN:
      case op::NUM_VARIABLES:
      case op::NUM_CONSTANTS:
      case op::COMPLEXITY:
      case op::CONTAINS:
      case op::CONTAINS_OP:
      case op::MEAN:
      case op::STD:
      case op::MEDIAN:
      case op::IQR:
      case op::IQM:
      case op::SUM:
      case op::NUM_POINTS:
      case op::OCCURRENCES: return 0.0;

      case op::DELAYED_VARIABLE:
      case op::SMA_VARIABLE:
      case op::WMA_VARIABLE:
      case op::MMA_VARIABLE:
      case op::SMM_VARIABLE: return context.history_refers_to(n, raw_variable) ? 1.0 : 0.0;

      default: break;
    }

    // Every rule below reads its children.
    if (a.size() < needed) return nan;

    switch (id) {
      case op::ADD: {
        double sum = d(a[0]);
        for (std::size_t k = 1; k < a.size(); ++k) sum += d(a[k]);
        return sum;
      }
      case op::SUBTRACT: {
        double difference = d(a[0]);
        for (std::size_t k = 1; k < a.size(); ++k) difference -= d(a[k]);
        return difference;
      }
      case op::MULTIPLY: {
        double sum = 0.0;
        for (std::size_t k = 0; k < a.size(); ++k) {
          double product = 1.0;
          for (std::size_t j = 0; j < a.size(); ++j)
            if (j != k) product *= v(a[j]);
          const double term = d(a[k]) * product;
          sum = k == 0 ? term : sum + term;
        }
        return sum;
      }
      case op::DIVIDE: {
        const double u = v(a[0]);
        const double w = v(a[1]);
        return (d(a[0]) * w - d(a[1]) * u) / (w * w);
      }
      case op::SIN: return std::cos(v(a[0])) * d(a[0]);
      case op::COS: return -std::sin(v(a[0])) * d(a[0]);
      case op::NEGATE: return -d(a[0]);
      case op::FACTORIAL: {
        const double x = 1.0 + v(a[0]);
        return guarded_digamma(x) * (d(a[0]) * guarded_tgamma(x));
      }
      case op::POW: {
        const double u = v(a[0]);
        const double w = v(a[1]);
        const double du = d(a[0]);
        const double dw = d(a[1]);
        // Each term is left out when its derivative factor is 0, so that a negative base with
        // a constant exponent has no logarithm in its derivative.
        const double t2 = dw == 0.0 ? 0.0 : std::log(u) * dw;
        const double t1 = du == 0.0 ? 0.0 : w * du / u;
        return std::pow(u, w) * (t2 + t1);
      }
      case op::EXP: return value(n) * d(a[0]);
      case op::LOG: return d(a[0]) / v(a[0]);
      case op::ABS: {
        const double u = v(a[0]);
        const double sign = std::isnan(u) ? nan : (u > 0.0 ? 1.0 : (u < 0.0 ? -1.0 : 0.0));
        return sign * d(a[0]);
      }
      case op::IF: return v(a[0]) > 0.0 ? d(a[1]) : d(a[2]);
      case op::LOGISTIC: {
        const double f = value(n);
        return d(a[0]) * ((1.0 - f) * f);
      }
      case op::GAUSS: return -2.0 * v(a[0]) * value(n) * d(a[0]);
      // A NaN operand compares false, so the second argument's derivative is taken.
      case op::MIN: return v(a[1]) > v(a[0]) ? d(a[0]) : d(a[1]);
      case op::MAX: return v(a[0]) > v(a[1]) ? d(a[0]) : d(a[1]);
      case op::TAN: {
        const double f = value(n);
        return d(a[0]) * (1.0 + f * f);
      }
      case op::TANH: {
        const double f = value(n);
        return d(a[0]) * (1.0 - f * f);
      }
      case op::SQRT: return 0.5 * d(a[0]) / std::sqrt(v(a[0]));
      case op::DELAY:
      case op::SMA:
      case op::WMA:
      case op::MMA:
      case op::SMM: return d(a[0]);
      case op::ASIN: {
        const double u = v(a[0]);
        return d(a[0]) / std::sqrt(1.0 - u * u);
      }
      case op::ACOS: {
        const double u = v(a[0]);
        return -d(a[0]) / std::sqrt(1.0 - u * u);
      }
      case op::ATAN: {
        const double u = v(a[0]);
        return d(a[0]) / (1.0 + u * u);
      }
      case op::ATAN2: {
        const double u = v(a[0]);
        const double w = v(a[1]);
        return (d(a[0]) * w - d(a[1]) * u) / (w * w + u * u);
      }
      case op::CONSTRAIN: {
        const double u = v(a[0]);
        // The upper bound first; the lower bound overrides it.
        if (v(a[1]) > u) return d(a[1]);
        return u > v(a[2]) ? d(a[2]) : d(a[0]);
      }
      case op::ERF: {
        const double u = v(a[0]);
        return d(a[0]) * (2.0 * std::exp(-(u * u))) / sqrt_pi;
      }
      case op::ERFC: {
        const double u = v(a[0]);
        return d(a[0]) * (-2.0 * std::exp(-(u * u))) / sqrt_pi;
      }
      case op::SINH: return d(a[0]) * std::cosh(v(a[0]));
      case op::COSH: return d(a[0]) * std::sinh(v(a[0]));
      case op::ASINH: {
        const double u = v(a[0]);
        return d(a[0]) / std::sqrt(1.0 + u * u);
      }
      case op::ACOSH: {
        const double u = v(a[0]);
        return d(a[0]) / std::sqrt(u * u - 1.0);
      }
      case op::ATANH: {
        const double u = v(a[0]);
        return d(a[0]) / (1.0 - u * u);
      }
      // Custom operators, calls, derivatives, modulo, require, density and unknown ids.
      default: return nan;
    }
  }
};

}  // namespace

double Expression::row_derivative(const Data_set_view& view, std::int32_t series, std::int32_t row,
                                  const Context& context, std::int32_t variable, Value_stack<double>& stack) const {
  const bool listed = variable >= 0 && static_cast<std::size_t>(variable) < context.allowed_raw_vars.size();
  const std::int32_t raw = listed ? context.allowed_raw_vars[static_cast<std::size_t>(variable)] : -1;
  const Derivative_walk walk{view, series, row, context, variable, raw, stack};
  return walk.derivative(*this);
}

double Expression::row_derivative(const Data_set_view& view, std::int32_t series, std::int32_t row,
                                  const Context& context, std::int32_t variable) const {
  Value_stack<double> stack;
  return row_derivative(view, series, row, context, variable, stack);
}

}  // namespace math
