#include "evo/solution/constant_fit.hpp"

#include "evo/engine/fitness_predictor.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/individual.hpp"
#include "evo/solution/solution.hpp"
#include "math/column/column_rows.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/fit/levenberg_marquardt.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/op_formulas.hpp"
#include "math/row/value_stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace evo {

namespace {

namespace op = math::op;

constexpr double two_over_sqrt_pi = 1.1283791670955126;

// The operators with a slope rule below. The rest (factorial, history forms, custom functions,
// calls, statistics, ...) leave the candidate to the simplex fit.
bool has_slope_rule(std::int32_t id) {
  switch (id) {
    case op::CONSTANT: case op::INTEGER_CONSTANT: case op::INPUT_VARIABLE:
    case op::ADD: case op::SUBTRACT: case op::MULTIPLY: case op::DIVIDE: case op::NEGATE:
    case op::SIN: case op::COS: case op::TAN: case op::EXP: case op::LOG: case op::SQRT: case op::ABS:
    case op::POW: case op::TANH: case op::SINH: case op::COSH: case op::LOGISTIC: case op::GAUSS:
    case op::ASIN: case op::ACOS: case op::ATAN: case op::ERF: case op::ERFC:
    case op::ASINH: case op::ACOSH: case op::ATANH:
    case op::STEP: case op::SGN: case op::FLOOR: case op::CEIL: case op::ROUND:
    case op::MIN: case op::MAX: case op::IF:
      return true;
    default:
      return false;
  }
}

// Whether a side or argument is plain element-wise data: no call, derivative or statistic,
// whose display evaluation would need the solution or keep caches that threads share.
bool is_plain_data(const math::Expression& e, int depth = 0) {
  if (depth > 200) return false;
  const std::int32_t id = e.op.id;
  if (id == op::FUNCTION || id == op::DERIVATIVE || (id >= op::NUM_VARIABLES && id <= op::DENSITY)) return false;
  return std::all_of(e.args.begin(), e.args.end(), [depth](const math::Expression& a) { return is_plain_data(a, depth + 1); });
}

// The fixed data of one fit: the rows, their target values, weights and the call's argument
// values, and the program with its parameter of each constant instruction.
struct Fit_problem {
  const math::Bytecode* program = nullptr;
  std::vector<std::int32_t> live;        // live instructions, ascending
  std::vector<std::int32_t> parameter;   // per instruction: its constant's parameter, or -1
  std::vector<std::int32_t> positions;   // instruction of each parameter
  std::vector<double> target;            // per row
  std::vector<double> root_weight;       // per row
  std::vector<std::vector<double>> args; // per argument, per row
};

// Positions of the view to fit on: every used row from the history start, thinned evenly to
// at most constant_fit_max_rows, in view order.
std::vector<std::pair<std::int32_t, std::int32_t>> fit_rows(const math::Data_set_view& view, std::int32_t start) {
  std::vector<std::pair<std::int32_t, std::int32_t>> all;
  const std::size_t series_count = std::min(view.series.size(), view.rows.size());
  for (std::size_t s = 0; s < series_count; ++s) {
    const auto n = static_cast<std::int32_t>(view.rows[s].size());
    for (std::int32_t p = std::max(start, 0); p < n; ++p)
      if (math::is_used_row_weight(view.row_weight(static_cast<std::int32_t>(s), p)))
        all.emplace_back(static_cast<std::int32_t>(s), p);
  }
  const std::size_t limit = constant_fit_max_rows;
  if (all.size() <= limit) return all;
  std::vector<std::pair<std::int32_t, std::int32_t>> chosen(limit);
  for (std::size_t i = 0; i < limit; ++i) chosen[i] = all[i * all.size() / limit];
  return chosen;
}

double value_at(math::Vec<double>& v, std::size_t i) {
  if (v.count != 0) return v.value;
  return i < v.data.size() ? v.data[i] : std::numeric_limits<double>::quiet_NaN();
}

// The predictor's rows that name a used row of the view, grouped by series in their order.
std::vector<std::pair<std::int32_t, std::int32_t>> predictor_rows(const math::Data_set_view& view,
                                                                  const Fitness_predictor* predictor) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  if (predictor == nullptr) return out;
  for (const Predictor_sample& sample : predictor->samples)
    if (math::is_used_row_weight(view.row_weight(sample.series, sample.row))) out.emplace_back(sample.series, sample.row);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Evaluates the target side and the call's arguments on the rows; rows where any of them has
// no value are dropped (the metric cannot be improved there).
void fill_row_values(Fit_problem& p, const math::Expression& target, const math::Expression& call,
                     const math::Data_set_view& view, const math::Context& context,
                     const std::vector<std::pair<std::int32_t, std::int32_t>>& rows) {
  math::Value_stack<math::Vec<double>> stack;
  math::Vec<double> column;
  std::vector<std::int32_t> list;
  const std::size_t arg_count = call.args.size();
  p.args.assign(arg_count, {});
  for (std::size_t b = 0; b < rows.size();) {
    const std::int32_t series = rows[b].first;
    std::size_t e = b;
    list.clear();
    while (e < rows.size() && rows[e].first == series) list.push_back(rows[e++].second);
    const math::View_rows source{&view, series, &list};
    std::vector<std::vector<double>> values(arg_count + 1, std::vector<double>(list.size()));
    for (std::size_t a = 0; a <= arg_count; ++a) {
      const math::Expression& side = a == arg_count ? target : call.args[a];
      side.evaluate_column_double_view(&view, series, &list, &source, &context, &stack, &column);
      for (std::size_t i = 0; i < list.size(); ++i) values[a][i] = value_at(column, i);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      bool finite = true;
      for (std::size_t a = 0; a <= arg_count; ++a) finite = finite && std::isfinite(values[a][i]);
      if (!finite) continue;
      for (std::size_t a = 0; a < arg_count; ++a) p.args[a].push_back(values[a][i]);
      p.target.push_back(values[arg_count][i]);
      p.root_weight.push_back(std::sqrt(view.row_weight(series, list[i])));
    }
    b = e;
  }
}

// The program's value and its slopes in every parameter on all rows, by dual numbers run one
// instruction at a time over the rows (as the column evaluators do), each slope kept only for
// the parameters the instruction depends on.
class Program_residuals final : public math::Residual_func {
 public:
  explicit Program_residuals(const Fit_problem& p)
      : p_(p), n_(p.positions.size()), rows_(p.target.size()), slot_(p.program->ops.size(), 0) {
    for (std::size_t s = 0; s < p.live.size(); ++s) slot_[static_cast<std::size_t>(p.live[s])] = s;
    const std::size_t live = p.live.size();
    value_.resize(live * rows_);
    slope_.resize(live * n_ * rows_);
    moves_.resize(live * n_);
    derivative_.resize(rows_);
  }

  bool evaluate(const std::vector<double>& point, std::vector<double>& residuals,
                std::vector<double>* jacobian) override {
    work += static_cast<std::int64_t>(rows_) * (jacobian ? static_cast<std::int64_t>(1 + n_) : 1);
    for (const std::int32_t j : p_.live) run(j, point, jacobian != nullptr);
    const std::size_t last = p_.live.size() - 1;
    const double* v = value(last);
    for (std::size_t i = 0; i < rows_; ++i) residuals[i] = p_.root_weight[i] * (v[i] - p_.target[i]);
    if (jacobian) {
      for (std::size_t k = 0; k < n_; ++k) {
        const double* g = slope(last, k);
        for (std::size_t i = 0; i < rows_; ++i) (*jacobian)[i * n_ + k] = g ? p_.root_weight[i] * g[i] : 0.0;
      }
    }
    return true;
  }

  std::int64_t work = 0;

 private:
  double* value(std::size_t s) { return &value_[s * rows_]; }
  // Null where the instruction does not depend on parameter k: its slope there is 0.
  double* slope(std::size_t s, std::size_t k) { return moves_[s * n_ + k] ? &slope_[(s * n_ + k) * rows_] : nullptr; }

  // Every row's value by `f` of the operand values.
  template <class F>
  void each_row(double* v, F f) const {
    for (std::size_t i = 0; i < rows_; ++i) v[i] = f(i);
  }

  void run(std::int32_t j, const std::vector<double>& point, bool slopes) {
    namespace f = math::formula;
    const math::RegisterOp& ins = p_.program->ops[static_cast<std::size_t>(j)];
    const std::size_t s = slot_[static_cast<std::size_t>(j)];
    const std::int32_t arity = op::arity(ins.op.id);
    // Operand slots at or above the arity may hold anything and are never read.
    const auto operand = [&](int k) { return k < arity ? slot_[static_cast<std::size_t>(ins.r[static_cast<std::size_t>(k)])] : s; };
    const std::size_t sa = operand(0), sb = operand(1), sc = operand(2);
    const double* a = value(sa);
    const double* b = value(sb);
    const double* c = value(sc);
    double* v = value(s);

    for (std::size_t k = 0; k < n_; ++k) {
      bool m = false;
      for (int q = 0; q < arity; ++q) m = m || moves_[operand(q) * n_ + k];
      moves_[s * n_ + k] = m;
    }

    switch (ins.op.id) {
      case op::CONSTANT: {
        const std::int32_t k = p_.parameter[static_cast<std::size_t>(j)];
        const double x = k >= 0 ? point[static_cast<std::size_t>(k)] : ins.op.real;
        std::fill(v, v + rows_, x);
        if (k >= 0) {
          moves_[s * n_ + static_cast<std::size_t>(k)] = true;
          std::fill_n(&slope_[(s * n_ + static_cast<std::size_t>(k)) * rows_], rows_, 1.0);
        }
        return;
      }
      case op::INTEGER_CONSTANT: std::fill(v, v + rows_, static_cast<double>(ins.op.integer)); return;
      case op::INPUT_VARIABLE: {
        const std::int32_t x = ins.op.x_index;
        if (x >= 0 && static_cast<std::size_t>(x) < p_.args.size())
          std::copy(p_.args[static_cast<std::size_t>(x)].begin(), p_.args[static_cast<std::size_t>(x)].end(), v);
        else
          std::fill(v, v + rows_, math::quiet_nan<double>);
        return;
      }
      case op::ADD: each_row(v, [&](std::size_t i) { return f::add(a[i], b[i]); }); break;
      case op::SUBTRACT: each_row(v, [&](std::size_t i) { return f::subtract(a[i], b[i]); }); break;
      case op::MULTIPLY: each_row(v, [&](std::size_t i) { return f::multiply(a[i], b[i]); }); break;
      case op::DIVIDE: each_row(v, [&](std::size_t i) { return f::divide(a[i], b[i]); }); break;
      case op::NEGATE: each_row(v, [&](std::size_t i) { return f::negate(a[i]); }); break;
      case op::SIN: each_row(v, [&](std::size_t i) { return f::sin(a[i]); }); break;
      case op::COS: each_row(v, [&](std::size_t i) { return f::cos(a[i]); }); break;
      case op::TAN: each_row(v, [&](std::size_t i) { return f::tan(a[i]); }); break;
      case op::EXP: each_row(v, [&](std::size_t i) { return f::exp(a[i]); }); break;
      case op::LOG: each_row(v, [&](std::size_t i) { return f::log(a[i]); }); break;
      case op::SQRT: each_row(v, [&](std::size_t i) { return f::sqrt(a[i]); }); break;
      case op::ABS: each_row(v, [&](std::size_t i) { return f::abs(a[i]); }); break;
      case op::POW: each_row(v, [&](std::size_t i) { return f::pow(a[i], b[i]); }); break;
      case op::TANH: each_row(v, [&](std::size_t i) { return f::tanh(a[i]); }); break;
      case op::SINH: each_row(v, [&](std::size_t i) { return f::sinh(a[i]); }); break;
      case op::COSH: each_row(v, [&](std::size_t i) { return f::cosh(a[i]); }); break;
      case op::LOGISTIC: each_row(v, [&](std::size_t i) { return f::logistic(a[i]); }); break;
      case op::GAUSS: each_row(v, [&](std::size_t i) { return f::gauss(a[i]); }); break;
      case op::ASIN: each_row(v, [&](std::size_t i) { return f::asin(a[i]); }); break;
      case op::ACOS: each_row(v, [&](std::size_t i) { return f::acos(a[i]); }); break;
      case op::ATAN: each_row(v, [&](std::size_t i) { return f::atan(a[i]); }); break;
      case op::ERF: each_row(v, [&](std::size_t i) { return f::erf(a[i]); }); break;
      case op::ERFC: each_row(v, [&](std::size_t i) { return f::erfc(a[i]); }); break;
      case op::ASINH: each_row(v, [&](std::size_t i) { return f::asinh(a[i]); }); break;
      case op::ACOSH: each_row(v, [&](std::size_t i) { return f::acosh(a[i]); }); break;
      case op::ATANH: each_row(v, [&](std::size_t i) { return f::atanh(a[i]); }); break;
      case op::STEP: each_row(v, [&](std::size_t i) { return f::step(a[i]); }); break;
      case op::SGN: each_row(v, [&](std::size_t i) { return f::sgn(a[i]); }); break;
      case op::FLOOR: each_row(v, [&](std::size_t i) { return f::floor(a[i]); }); break;
      case op::CEIL: each_row(v, [&](std::size_t i) { return f::ceil(a[i]); }); break;
      case op::ROUND: each_row(v, [&](std::size_t i) { return f::round(a[i]); }); break;
      case op::MIN: each_row(v, [&](std::size_t i) { return f::min(a[i], b[i]); }); break;
      case op::MAX: each_row(v, [&](std::size_t i) { return f::max(a[i], b[i]); }); break;
      case op::IF: each_row(v, [&](std::size_t i) { return f::if_then_else(a[i], b[i], c[i]); }); break;
      default: std::fill(v, v + rows_, math::quiet_nan<double>); break;
    }
    if (!slopes) return;
    bool any = false;
    for (std::size_t k = 0; k < n_; ++k) any = any || moves_[s * n_ + k];
    if (!any) return;

    // The slope of a one-operand rule, once per row; the chain rule then per parameter.
    double* d = derivative_.data();
    bool chained = true;
    switch (ins.op.id) {
      case op::SIN: each_row(d, [&](std::size_t i) { return std::cos(a[i]); }); break;
      case op::COS: each_row(d, [&](std::size_t i) { return -std::sin(a[i]); }); break;
      case op::TAN: each_row(d, [&](std::size_t i) { return 1.0 + v[i] * v[i]; }); break;
      case op::EXP: each_row(d, [&](std::size_t i) { return v[i]; }); break;
      case op::LOG: each_row(d, [&](std::size_t i) { return 1.0 / a[i]; }); break;
      case op::SQRT: each_row(d, [&](std::size_t i) { return 0.5 / v[i]; }); break;
      case op::ABS: each_row(d, [&](std::size_t i) { return a[i] > 0 ? 1.0 : (a[i] < 0 ? -1.0 : 0.0); }); break;
      case op::TANH: each_row(d, [&](std::size_t i) { return 1.0 - v[i] * v[i]; }); break;
      case op::SINH: each_row(d, [&](std::size_t i) { return std::cosh(a[i]); }); break;
      case op::COSH: each_row(d, [&](std::size_t i) { return std::sinh(a[i]); }); break;
      case op::LOGISTIC: each_row(d, [&](std::size_t i) { return v[i] * (1.0 - v[i]); }); break;
      case op::GAUSS: each_row(d, [&](std::size_t i) { return -2.0 * a[i] * v[i]; }); break;
      case op::ASIN: each_row(d, [&](std::size_t i) { return 1.0 / std::sqrt(1.0 - a[i] * a[i]); }); break;
      case op::ACOS: each_row(d, [&](std::size_t i) { return -1.0 / std::sqrt(1.0 - a[i] * a[i]); }); break;
      case op::ATAN: each_row(d, [&](std::size_t i) { return 1.0 / (1.0 + a[i] * a[i]); }); break;
      case op::ERF: each_row(d, [&](std::size_t i) { return two_over_sqrt_pi * std::exp(-a[i] * a[i]); }); break;
      case op::ERFC: each_row(d, [&](std::size_t i) { return -two_over_sqrt_pi * std::exp(-a[i] * a[i]); }); break;
      case op::ASINH: each_row(d, [&](std::size_t i) { return 1.0 / std::sqrt(a[i] * a[i] + 1.0); }); break;
      case op::ACOSH: each_row(d, [&](std::size_t i) { return 1.0 / std::sqrt(a[i] * a[i] - 1.0); }); break;
      case op::ATANH: each_row(d, [&](std::size_t i) { return 1.0 / (1.0 - a[i] * a[i]); }); break;
      case op::POW:
        // The base's rule; the exponent's term is added only where the exponent moves, so that
        // a negative base under a fixed integer power keeps its slope.
        each_row(d, [&](std::size_t i) { return b[i] * f::pow(a[i], b[i] - 1.0); });
        chained = false;
        break;
      default: chained = false; break;
    }

    for (std::size_t k = 0; k < n_; ++k) {
      double* g = slope(s, k);
      if (!g) continue;
      const double* ga = slope(sa, k);
      const double* gb = arity > 1 ? slope(sb, k) : nullptr;
      const double* gc = arity > 2 ? slope(sc, k) : nullptr;
      const auto at = [](const double* x, std::size_t i) { return x ? x[i] : 0.0; };
      // A zero operand slope stays zero where the rule has no value (a square root at 0 of data).
      const auto times = [](double x, double dx) { return dx == 0.0 ? 0.0 : x * dx; };
      if (chained) {
        each_row(g, [&](std::size_t i) { return times(d[i], at(ga, i)); });
        continue;
      }
      switch (ins.op.id) {
        case op::ADD: each_row(g, [&](std::size_t i) { return at(ga, i) + at(gb, i); }); break;
        case op::SUBTRACT: each_row(g, [&](std::size_t i) { return at(ga, i) - at(gb, i); }); break;
        case op::MULTIPLY: each_row(g, [&](std::size_t i) { return times(b[i], at(ga, i)) + times(a[i], at(gb, i)); }); break;
        case op::DIVIDE: each_row(g, [&](std::size_t i) { return (at(ga, i) - times(v[i], at(gb, i))) / b[i]; }); break;
        case op::NEGATE: each_row(g, [&](std::size_t i) { return -at(ga, i); }); break;
        case op::POW:
          each_row(g, [&](std::size_t i) { return times(d[i], at(ga, i)) + times(v[i] * std::log(a[i]), at(gb, i)); });
          break;
        case op::MIN: each_row(g, [&](std::size_t i) { return b[i] > a[i] ? at(ga, i) : at(gb, i); }); break;
        case op::MAX: each_row(g, [&](std::size_t i) { return a[i] > b[i] ? at(ga, i) : at(gb, i); }); break;
        case op::IF: each_row(g, [&](std::size_t i) { return a[i] > 0 ? at(gb, i) : at(gc, i); }); break;
        default: std::fill(g, g + rows_, 0.0); break;  // the step-like operators: flat wherever they have a value
      }
    }
  }

  const Fit_problem& p_;
  std::size_t n_;
  std::size_t rows_;
  std::vector<std::size_t> slot_;     // per instruction: its place among the live ones
  std::vector<double> value_;         // per live instruction, per row
  std::vector<double> slope_;         // per live instruction, per parameter, per row
  std::vector<std::uint8_t> moves_;   // per live instruction, per parameter
  std::vector<double> derivative_;    // one rule's slope per row
};

// Writes the constants of the parameters; `program` is the solution's own equation.
void write_parameters(math::Bytecode& program, const std::vector<std::int32_t>& positions,
                      const std::vector<double>& values) {
  for (std::size_t k = 0; k < positions.size(); ++k)
    program.ops[static_cast<std::size_t>(positions[k])].op.real = values[k];
}

bool better(double candidate, double before) {
  if (!std::isfinite(candidate)) return false;
  return std::isnan(before) || candidate < before;
}

}  // namespace

Constant_fit_outcome fit_constants(Solution& solution, const Fitness_context& context, std::int32_t iteration_limit,
                                   double fitness_before, Constant_fit_rows rows) {
  Constant_fit_outcome out;
  out.fitness = fitness_before;
  if (context.settings == nullptr || !context.settings->nonlinear_constant_fit || iteration_limit <= 0) return out;
  Engine_settings& settings = *context.settings;
  if (!settings.training_view) return out;
  const math::Expression& relation = settings.search_relation;
  if (relation.args.size() != 2) return out;

  // target = f_i(...) either way round.
  const std::size_t model_side = relation.args[1].op.id == op::FUNCTION ? 1 : 0;
  const math::Expression& call = relation.args[model_side];
  const math::Expression& target = relation.args[1 - model_side];
  if (call.op.id != op::FUNCTION || !is_plain_data(target)) return out;
  if (!std::all_of(call.args.begin(), call.args.end(), [](const math::Expression& a) { return is_plain_data(a); }))
    return out;
  const std::int32_t f = call.op.misc_index;
  if (f < 0 || static_cast<std::size_t>(f) >= solution.equations.size()) return out;
  math::Bytecode& program = solution.equations[static_cast<std::size_t>(f)];
  if (program.ops.empty()) return out;

  Fit_problem p;
  p.program = &program;
  p.parameter.assign(program.ops.size(), -1);
  for (std::int32_t j = 0; j < static_cast<std::int32_t>(program.ops.size()); ++j) {
    if (!program.is_live(j)) continue;
    const math::RegisterOp& ins = program.ops[static_cast<std::size_t>(j)];
    if (!has_slope_rule(ins.op.id)) return out;
    for (std::int32_t s = 0; s < op::arity(ins.op.id); ++s)
      if (ins.r[static_cast<std::size_t>(s)] < 0 || ins.r[static_cast<std::size_t>(s)] >= j) return out;
    p.live.push_back(j);
    if (ins.op.id == op::CONSTANT) {
      p.parameter[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(p.positions.size());
      p.positions.push_back(j);
    }
  }
  if (p.positions.empty()) return out;

  const math::Data_set_view& view = *settings.training_view;
  fill_row_values(p, target, call, view, settings.context,
                  rows == Constant_fit_rows::predictor ? predictor_rows(view, context.predictor)
                                                       : fit_rows(view, settings.context.max_history_offset));
  // Fewer rows than constants leave them undetermined.
  if (p.target.size() <= p.positions.size()) return out;
  out.applicable = true;

  std::vector<double> start(p.positions.size());
  for (std::size_t k = 0; k < start.size(); ++k) start[k] = program.ops[static_cast<std::size_t>(p.positions[k])].op.real;

  Program_residuals residuals(p);
  math::Least_squares_options options;
  options.iteration_limit = iteration_limit;
  const math::Least_squares_result fit = math::levenberg_marquardt(residuals, start, p.target.size(), options);
  out.iterations = fit.iterations;
  out.work = residuals.work;
  settings.add_evaluations(residuals.work);
  if (!fit.improved) return out;
  if (!std::all_of(fit.point.begin(), fit.point.end(), [](double x) { return std::isfinite(x); })) return out;

  const bool was_dirty = program.dirty;
  write_parameters(program, p.positions, fit.point);
  double fitted = fitness_before;
  try {
    fitted = solution.fitness(context);
  } catch (...) {
    write_parameters(program, p.positions, start);
    throw;
  }
  if (context.predictor) out.work += static_cast<std::int64_t>(context.predictor->samples.size());
  if (!better(fitted, fitness_before)) {
    write_parameters(program, p.positions, start);
    program.dirty = was_dirty;
    return out;
  }
  program.dirty = true;
  out.kept = true;
  out.fitness = fitted;
  return out;
}

bool Constant_fit_budget::fit(Individual<Solution>& x, const Fitness_context& context,
                              std::int64_t candidate_evaluations, std::int64_t rows_per_evaluation) {
  if (context.settings == nullptr || !context.settings->nonlinear_constant_fit) return false;
  // A first allowance lets the earliest front members be fitted before the island has done
  // much work of its own.
  const double allowance = 20000.0 + work_share * static_cast<double>(candidate_evaluations) *
                                         static_cast<double>(std::max<std::int64_t>(rows_per_evaluation, 1));
  const double left = allowance - static_cast<double>(spent_);
  // One iteration costs about a residual pass and a pass with slopes; the candidate's size
  // is not known before the fit, so the full row bound and a typical constant count stand in.
  const double iteration_cost = constant_fit_max_rows * 8.0;
  const auto iterations = static_cast<std::int32_t>(std::min<double>(candidate_iterations, left / iteration_cost));
  if (iterations < 3) return false;
  const Constant_fit_outcome outcome = fit_constants(x.encoding, context, iterations, x.fitness);
  spent_ += outcome.work;
  if (!outcome.kept) return false;
  x.fitness = outcome.fitness;
  return true;
}

}  // namespace evo
