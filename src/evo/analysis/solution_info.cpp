// The solution-info record: construction, error and complexity, the metric values.

#include "evo/analysis/solution_info.hpp"

#include "evo/analysis/roundoff_terms.hpp"
#include "evo/analysis/strip_target_context.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/context.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "math/parse/parse.hpp"
#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace evo {

namespace {

constexpr const char* number_format = "%.15g";
// The same digits, with a decimal point also in a whole number: read back as a real constant.
constexpr const char* real_number_format = "%#.15g";

std::string parse_failure_message(const std::string& text) {
  return "unable to parse expression into Report_settings context: \"" + text + "\"";
}

}  // namespace

Solution_info::~Solution_info() = default;

template <class Build>
void Solution_info::build_record(Build&& build) {
  clear();
  try {
    build();
  } catch (...) {
    clear();
    throw;
  }
}

void Solution_info::clear() {
  solution.reset();
  display_equation.reset();
  settings.reset();
  results = nullptr;
  index = 0;
  complexity = 0.0;
  error = 0.0;
  in_settings_context = false;
  is_expression = false;
}

// ---- Construction ----

void Solution_info::init(std::shared_ptr<Report_settings> report, const Solution& s, std::int32_t item_index) {
  is_expression = false;
  index = item_index;
  solution = std::make_shared<Solution>(s);
  settings = std::move(report);

  const math::Context& searched = results->search_context;
  const std::string text = solution->to_string(searched, searched.num_functions);
  Solution parsed;
  in_settings_context = settings->uses_normalized_variable(text, parsed);

  std::string shown;
  if (in_settings_context) {
    *solution = parsed;
    shown = solution->display_text_with(settings->context, settings->search_relation,
                                        settings->display_simplifications(), settings->expanding_simplifications(),
                                        number_format);
  } else {
    shown = solution->display_text_with(searched, results->search_relation, true, true, number_format);
  }

  math::Expression e;
  if (math::parse_expression(shown, settings->context, e) != -1) throw std::runtime_error(parse_failure_message(shown));
  leave_out_rounding(e);
  if (e.op.id != math::op::EQUATION_EQUAL)
    throw std::runtime_error(std::string("expected expression op to be EQUAL but instead was \"") +
                             math::op::long_name(e.op.id) + "\"");
  display_equation = std::make_shared<math::Expression>(std::move(e));
}

void Solution_info::set_stats(std::int32_t item_complexity, double item_error) {
  complexity = static_cast<double>(item_complexity);
  error = item_error;
}

void Solution_info::compute_stats() {
  const std::int32_t metric = settings->fitness_metric;
  check_equation(*display_equation);
  error = equation_metric(metric, display_equation->args[0], display_equation->args[1], *settings->validation_view,
                          *settings, true);
  if (in_settings_context) {
    complexity = solution->complexity(*settings);
    return;
  }
  const math::Context& searched = results->search_context;
  Solution reread;
  // A solution that does not read under the report settings has no complexity there; the
  // complexity of what a failed parse left would be a wrong figure.
  if (reread.parse(solution->to_string(searched, searched.num_functions), settings->context))
    complexity = reread.complexity(*settings);
  else
    complexity = std::numeric_limits<double>::quiet_NaN();
}

void Solution_info::create(std::shared_ptr<Report_settings> report, const Results& from, std::int32_t item_index) {
  build_record([&] {
    results = &from;
    const Training_front::Item& item = from.solutions.front[static_cast<std::size_t>(item_index)];
    init(std::move(report), item.object.encoding, item_index);
    // Truncation toward zero, as the front's whole-number sizes are shown. A size without a
    // value (a NaN complexity weight) has no whole number and stays NaN; one beyond the 32-bit
    // range is held at its end rather than converted out of range.
    const double size = item.metrics[1];
    if (std::isnan(size)) {
      set_stats(0, item.metrics[0]);
      complexity = size;
    } else {
      const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
      set_stats(static_cast<std::int32_t>(std::clamp(size, -limit, limit)), item.metrics[0]);
    }
  });
}

void Solution_info::create_for_solution(std::shared_ptr<Report_settings> report, const Results& from,
                                        const Solution& s) {
  build_record([&] {
    results = &from;
    init(std::move(report), s, 0);
    compute_stats();
  });
}

void Solution_info::create_for_text(std::shared_ptr<Report_settings> report, const Results& from,
                                    const std::string& text, bool as_expression) {
  build_record([&] {
    results = &from;
    if (as_expression) {
      check_equation(report->search_relation);
      const std::string full = report->search_relation.args[0].to_string(report->context, number_format) + "=" + text;
      math::Expression e;
      // What a failed parse recognised of the beginning may still be an equation; it must not
      // be shown as the user's expression, so a failure keeps the default node, which
      // compute_stats rejects.
      if (math::parse_expression(full, report->context, e) != -1) e.reset();
      display_equation = std::make_shared<math::Expression>(std::move(e));
      index = 0;
      solution = std::make_shared<Solution>();
      settings = std::move(report);
      in_settings_context = false;
      is_expression = true;
    } else {
      Solution s;
      if (!s.parse(text, from.search_context)) throw std::runtime_error(parse_failure_message(text));
      init(std::move(report), s, 0);
    }
    compute_stats();
  });
}

void Solution_info::create_suggested(std::shared_ptr<Report_settings> report, const Results& from) {
  if (from.solutions.front.empty()) {
    clear();
    return;
  }
  const int suggested = from.suggested_solution_index(*report);
  create(std::move(report), from, suggested);
}

void Solution_info::create_best_aicc(std::shared_ptr<Report_settings> report, const Results& from) {
  if (from.solutions.front.empty()) {
    clear();
    return;
  }
  const Akaike_weights weights = akaike_weights_for_settings(from, *report);
  std::size_t best = 0;
  // Strictly smaller replaces, so the first of equal criteria wins; a NaN criterion never
  // wins over a number.
  for (std::size_t i = 1; i < weights.aic.size(); ++i)
    if (math::nan_last_less(weights.aic[i], weights.aic[best])) best = i;
  create(std::move(report), from, static_cast<std::int32_t>(best));
}

// ---- Queries ----

double Solution_info::get_complexity() const { return solution ? complexity : 0.0; }

double Solution_info::get_error() const {
  return solution ? error : std::numeric_limits<double>::infinity();
}

double Solution_info::metric_value(std::int32_t metric, bool full_view) const {
  if (!solution) return fitness_metric_default_value(metric);
  check_equation(*display_equation);
  const math::Data_set_view& view = full_view ? *settings->full_view : *settings->validation_view;
  return equation_metric(metric, display_equation->args[0], display_equation->args[1], view, *settings, false);
}

namespace {

// The real constants of a tree: what a fit sets. Whole-number fields (an exponent of 2 drawn as
// a square, a lag) are part of the form.
std::int64_t real_constants(const math::Expression& e) {
  std::int64_t n = e.op.id == math::op::CONSTANT ? 1 : 0;
  for (const math::Expression& arg : e.args) n += real_constants(arg);
  return n;
}

bool is_number(const math::Expression& e) { return math::op::is_constant(e.op.id); }

double number_value(const math::Expression& e) {
  return e.op.id == math::op::CONSTANT ? e.op.real : static_cast<double>(e.op.integer);
}

// Whether two trees are one form: the same operators, variables, lags and arities, numbers
// matched with numbers of either kind.
bool same_form(const math::Expression& a, const math::Expression& b) {
  if (is_number(a) || is_number(b)) return is_number(a) && is_number(b);
  if (a.op.id != b.op.id || a.op.x_index != b.op.x_index || a.op.misc_index != b.op.misc_index ||
      a.op.integer != b.op.integer || a.args.size() != b.args.size())
    return false;
  for (std::size_t k = 0; k < a.args.size(); ++k)
    if (!same_form(a.args[k], b.args[k])) return false;
  return true;
}

// The numbers of `a` whose place in `b`, a tree of the same form, holds another value.
std::int64_t moved_numbers(const math::Expression& a, const math::Expression& b) {
  if (is_number(a)) return number_value(a) != number_value(b) ? 1 : 0;
  std::int64_t n = 0;
  for (std::size_t k = 0; k < a.args.size(); ++k) n += moved_numbers(a.args[k], b.args[k]);
  return n;
}

// The solution with every fitted constant moved by a part in a million: what the shown
// formula's numbers are made of shows in which of them move with it.
Solution with_moved_constants(const Solution& s) {
  Solution moved = s;
  for (math::Bytecode& equation : moved.equations)
    for (math::RegisterOp& instruction : equation.ops)
      if (instruction.op.id == math::op::CONSTANT) instruction.op.real *= 1 + 0x1p-20;
  return moved;
}

bool is_equation(const math::Expression& e) { return e.op.id == math::op::EQUATION_EQUAL && e.args.size() == 2; }

}  // namespace

double Solution_info::num_constants() const {
  if (!solution) return 0.0;
  // The shown formula's count: a formula read in other units than it was found in carries the
  // scale and offset of every variable so read, which the shown form has folded into its own
  // constants. A number of the shown formula is a fitted one when it moves with the fitted
  // constants, whole or not (2.5*x + 3.5*x shown 6*x has one); one the form alone makes (x + x
  // shown 2*x, x*x shown x^2) does not move.
  math::Expression shown;
  math::Expression moved;
  if (display_expression(shown, false) && is_equation(shown) &&
      display_expression_of(with_moved_constants(*solution), moved, false, number_format) && is_equation(moved) &&
      same_form(shown.args[1], moved.args[1]))
    return static_cast<double>(moved_numbers(shown.args[1], moved.args[1]));
  // Moved, the constants gave another form (a scale that met its inverse is 1 to rounding only
  // as it was): the shown formula's real constants, read back as real ones even where whole.
  if (display_expression_of(*solution, shown, false, real_number_format) && is_equation(shown))
    return static_cast<double>(real_constants(shown.args[1]));
  return static_cast<double>(solution->num_constants(search_relation()));
}

const math::Context& Solution_info::context() const {
  if (settings) return settings->context;
  static const math::Context* const none = new math::Context();
  return *none;
}

const math::Expression& Solution_info::search_relation() const {
  return in_settings_context ? settings->search_relation : results->search_relation;
}

void Solution_info::leave_out_rounding(math::Expression& e) const {
  if (settings && settings->full_view) leave_out_roundoff_terms(e, *settings->full_view, context());
}

const math::Context& Solution_info::search_context() const {
  return in_settings_context ? settings->context : results->search_context;
}

}  // namespace evo
