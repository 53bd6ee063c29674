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

// The program's value and its slopes in every parameter at each row, by dual numbers.
class Program_residuals final : public math::Residual_func {
 public:
  explicit Program_residuals(const Fit_problem& p)
      : p_(p), n_(p.positions.size()), value_(p.program->ops.size()), slope_(p.program->ops.size() * n_) {}

  bool evaluate(const std::vector<double>& point, std::vector<double>& residuals,
                std::vector<double>* jacobian) override {
    const std::size_t rows = p_.target.size();
    work += static_cast<std::int64_t>(rows) * (jacobian ? static_cast<std::int64_t>(1 + n_) : 1);
    const std::int32_t last = static_cast<std::int32_t>(p_.program->ops.size()) - 1;
    for (std::size_t i = 0; i < rows; ++i) {
      for (const std::int32_t j : p_.live) run(j, i, point, jacobian != nullptr);
      const double w = p_.root_weight[i];
      residuals[i] = w * (value_[static_cast<std::size_t>(last)] - p_.target[i]);
      if (jacobian) {
        const double* g = &slope_[static_cast<std::size_t>(last) * n_];
        for (std::size_t k = 0; k < n_; ++k) (*jacobian)[i * n_ + k] = w * g[k];
      }
    }
    return true;
  }

  std::int64_t work = 0;

 private:
  // g = d * ga, a zero slope staying zero where d has no value (a square root at 0 of data).
  void chain(double* g, double d, const double* ga) const {
    for (std::size_t k = 0; k < n_; ++k) g[k] = ga[k] == 0.0 ? 0.0 : d * ga[k];
  }

  void run(std::int32_t j, std::size_t row, const std::vector<double>& point, bool slopes) {
    const math::RegisterOp& ins = p_.program->ops[static_cast<std::size_t>(j)];
    const std::size_t at = static_cast<std::size_t>(j);
    // Slots at or above the arity may hold anything: they read the instruction itself.
    const std::int32_t arity = op::arity(ins.op.id);
    const auto reg = [&](int slot) {
      return slot < arity ? static_cast<std::size_t>(ins.r[static_cast<std::size_t>(slot)]) : at;
    };
    const std::size_t ra = reg(0), rb = reg(1), rc = reg(2);
    const double a = value_[ra], b = value_[rb], c = value_[rc];
    double* g = &slope_[at * n_];
    const double* ga = &slope_[ra * n_];
    const double* gb = &slope_[rb * n_];
    const double* gc = &slope_[rc * n_];
    const auto zero = [&] { std::fill(g, g + n_, 0.0); };
    namespace f = math::formula;
    double& v = value_[at];
    switch (ins.op.id) {
      case op::CONSTANT: {
        const std::int32_t k = p_.parameter[at];
        v = k >= 0 ? point[static_cast<std::size_t>(k)] : ins.op.real;
        if (slopes) {
          zero();
          if (k >= 0) g[k] = 1.0;
        }
        return;
      }
      case op::INTEGER_CONSTANT: v = static_cast<double>(ins.op.integer); if (slopes) zero(); return;
      case op::INPUT_VARIABLE: {
        const std::int32_t x = ins.op.x_index;
        v = x >= 0 && static_cast<std::size_t>(x) < p_.args.size() ? p_.args[static_cast<std::size_t>(x)][row]
                                                                   : math::quiet_nan<double>;
        if (slopes) zero();
        return;
      }
      default: break;
    }
    switch (ins.op.id) {
      case op::ADD: v = f::add(a, b); break;
      case op::SUBTRACT: v = f::subtract(a, b); break;
      case op::MULTIPLY: v = f::multiply(a, b); break;
      case op::DIVIDE: v = f::divide(a, b); break;
      case op::NEGATE: v = f::negate(a); break;
      case op::SIN: v = f::sin(a); break;
      case op::COS: v = f::cos(a); break;
      case op::TAN: v = f::tan(a); break;
      case op::EXP: v = f::exp(a); break;
      case op::LOG: v = f::log(a); break;
      case op::SQRT: v = f::sqrt(a); break;
      case op::ABS: v = f::abs(a); break;
      case op::POW: v = f::pow(a, b); break;
      case op::TANH: v = f::tanh(a); break;
      case op::SINH: v = f::sinh(a); break;
      case op::COSH: v = f::cosh(a); break;
      case op::LOGISTIC: v = f::logistic(a); break;
      case op::GAUSS: v = f::gauss(a); break;
      case op::ASIN: v = f::asin(a); break;
      case op::ACOS: v = f::acos(a); break;
      case op::ATAN: v = f::atan(a); break;
      case op::ERF: v = f::erf(a); break;
      case op::ERFC: v = f::erfc(a); break;
      case op::ASINH: v = f::asinh(a); break;
      case op::ACOSH: v = f::acosh(a); break;
      case op::ATANH: v = f::atanh(a); break;
      case op::STEP: v = f::step(a); break;
      case op::SGN: v = f::sgn(a); break;
      case op::FLOOR: v = f::floor(a); break;
      case op::CEIL: v = f::ceil(a); break;
      case op::ROUND: v = f::round(a); break;
      case op::MIN: v = f::min(a, b); break;
      case op::MAX: v = f::max(a, b); break;
      case op::IF: v = f::if_then_else(a, b, c); break;
      default: v = math::quiet_nan<double>; break;
    }
    if (!slopes) return;
    switch (ins.op.id) {
      case op::ADD: for (std::size_t k = 0; k < n_; ++k) g[k] = ga[k] + gb[k]; break;
      case op::SUBTRACT: for (std::size_t k = 0; k < n_; ++k) g[k] = ga[k] - gb[k]; break;
      case op::MULTIPLY: for (std::size_t k = 0; k < n_; ++k) g[k] = b * ga[k] + a * gb[k]; break;
      case op::DIVIDE: for (std::size_t k = 0; k < n_; ++k) g[k] = (ga[k] - v * gb[k]) / b; break;
      case op::NEGATE: for (std::size_t k = 0; k < n_; ++k) g[k] = -ga[k]; break;
      case op::SIN: chain(g, std::cos(a), ga); break;
      case op::COS: chain(g, -std::sin(a), ga); break;
      case op::TAN: chain(g, 1.0 + v * v, ga); break;
      case op::EXP: chain(g, v, ga); break;
      case op::LOG: chain(g, 1.0 / a, ga); break;
      case op::SQRT: chain(g, 0.5 / v, ga); break;
      case op::ABS: chain(g, a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0), ga); break;
      case op::POW: {
        // The exponent's term only where it moves, so that a negative base under a fixed
        // integer power keeps its slope.
        const double da = b * f::pow(a, b - 1.0);
        for (std::size_t k = 0; k < n_; ++k) {
          double s = ga[k] == 0.0 ? 0.0 : da * ga[k];
          if (gb[k] != 0.0) s += v * std::log(a) * gb[k];
          g[k] = s;
        }
        break;
      }
      case op::TANH: chain(g, 1.0 - v * v, ga); break;
      case op::SINH: chain(g, std::cosh(a), ga); break;
      case op::COSH: chain(g, std::sinh(a), ga); break;
      case op::LOGISTIC: chain(g, v * (1.0 - v), ga); break;
      case op::GAUSS: chain(g, -2.0 * a * v, ga); break;
      case op::ASIN: chain(g, 1.0 / std::sqrt(1.0 - a * a), ga); break;
      case op::ACOS: chain(g, -1.0 / std::sqrt(1.0 - a * a), ga); break;
      case op::ATAN: chain(g, 1.0 / (1.0 + a * a), ga); break;
      case op::ERF: chain(g, two_over_sqrt_pi * std::exp(-a * a), ga); break;
      case op::ERFC: chain(g, -two_over_sqrt_pi * std::exp(-a * a), ga); break;
      case op::ASINH: chain(g, 1.0 / std::sqrt(a * a + 1.0), ga); break;
      case op::ACOSH: chain(g, 1.0 / std::sqrt(a * a - 1.0), ga); break;
      case op::ATANH: chain(g, 1.0 / (1.0 - a * a), ga); break;
      case op::MIN: std::copy(b > a ? ga : gb, (b > a ? ga : gb) + n_, g); break;
      case op::MAX: std::copy(a > b ? ga : gb, (a > b ? ga : gb) + n_, g); break;
      case op::IF: std::copy(a > 0 ? gb : gc, (a > 0 ? gb : gc) + n_, g); break;
      default: zero(); break;  // the step-like operators: flat wherever they have a value
    }
  }

  const Fit_problem& p_;
  std::size_t n_;
  std::vector<double> value_;
  std::vector<double> slope_;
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
