// The display forms of a solution-info record: the display expression and its texts, the two
// sides for plotting, the texts of the nested functions, the searched part's terms and their
// shares of the fit. Every form is computed anew; nothing is cached.

#include "evo/analysis/solution_info.hpp"

#include "evo/analysis/strip_target_context.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/context.hpp"
#include "math/expr/op_catalog.hpp"
#include "evo/metrics/correlation.hpp"
#include "math/parse/parse.hpp"
#include "math/row/nan_last_less.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace evo {

namespace {

constexpr const char* number_format = "%.15g";
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

math::Expression constant(double v) {
  math::Expression e{math::Op(math::op::CONSTANT)};
  e.op.real = v;
  return e;
}

math::Expression unary(math::op::OP_ID id, math::Expression arg) {
  return math::Expression(math::Op(id), {std::move(arg)});
}

math::Expression binary(math::op::OP_ID id, math::Expression a, math::Expression b) {
  return math::Expression(math::Op(id), {std::move(a), std::move(b)});
}

// The second simplification of the display forms, in the record's context.
void tidy(math::Expression& e, const math::Context& context, bool expanding) {
  e.simplify(context, expanding);
  e.simplify_history_ops(context);
  e.flatten();
}

// The first view series that holds rows, or -1.
std::int32_t first_series_with_rows(const math::Data_set_view& view) {
  const std::size_t n = std::min(view.series.size(), view.rows.size());
  for (std::size_t s = 0; s < n; ++s)
    if (!view.rows[s].empty()) return static_cast<std::int32_t>(s);
  return -1;
}

}  // namespace

bool Solution_info::display_expression(math::Expression& out, bool unsimplified) const {
  return display_expression_of(*solution, out, unsimplified, number_format);
}

bool Solution_info::display_expression_of(const Solution& shown, math::Expression& out, bool unsimplified,
                                          const char* format) const {
  const bool expanding = settings->expanding_simplifications();
  const math::Expression e = shown.build_display_expression(
      search_context(), search_relation(), settings->display_simplifications(), expanding, unsimplified);
  const std::string text = e.print_plain(search_context(), format);
  if (math::parse_expression(text, context(), out) != -1) return false;
  if (!unsimplified) {
    tidy(out, context(), expanding);
    leave_out_rounding(out);
  }
  return true;
}

std::string Solution_info::display_text(const char* format) const {
  math::Expression e;
  if (!display_expression(e, false)) throw std::runtime_error("unable to parse expression into Report_settings context.");
  return e.print_plain(context(), format);
}

std::string Solution_info::unsimplified_display_text(const char* format) const {
  math::Expression e;
  if (!display_expression(e, true)) throw std::runtime_error("unable to parse expression into Report_settings context.");
  return e.print_plain(context(), format);
}

std::string Solution_info::right_side_text(const char* format) const {
  std::string t = display_text(format);
  const std::size_t equals = t.find('=');
  if (context().num_functions == 1 && equals != std::string::npos) return t.substr(equals + 1);
  return t;
}

std::int32_t Solution_info::largest_delay() const {
  math::Expression e;
  if (!display_expression(e, false))
    throw std::runtime_error(
        "Internal error: unable to create display expression when calculating largest delay in solution.");
  return e.history_depth();
}

bool Solution_info::split_display_expression(math::Expression& left, math::Expression& right) const {
  const bool r = display_equation->split_sides(left, right, true);
  if (settings->display_simplifications()) {
    const bool expanding = settings->expanding_simplifications();
    left.simplify(context(), expanding);
    right.simplify(context(), expanding);
  }
  left.flatten();
  right.flatten();
  return r;
}

std::string Solution_info::equation_texts(const char* format) const {
  const std::vector<std::string> strings = solution->equation_strings(search_context());
  const bool expanding = settings->expanding_simplifications();
  std::string out;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) out += ", ";
    out += "f";
    if (strings.size() >= 2) out += std::to_string(i);
    out += " = ";
    math::Expression e;
    // An equation the record's context cannot read is shown as the search printed it, never
    // as what the parser recognised of its beginning.
    if (math::parse_expression(strings[i], context(), e) != -1) {
      out += strings[i];
      continue;
    }
    settings->denormalize_expression(e);
    tidy(e, context(), expanding);
    // What the units' offsets leave of rounding goes from these texts as from the formula's.
    leave_out_rounding(e);
    out += e.print_plain(context(), format);
  }
  return out;
}

math::Expression Solution_info::display_equation_in(const math::Context& in) const {
  if (is_expression) return *display_equation;
  const std::string text = display_text(number_format);
  math::Expression e;
  // The parse is tested first: what a failed parse leaves need not be an equation, and a
  // text that does not read in `in` gives the NaN constant rather than an error.
  if (math::parse_expression(text, in, e) != -1) return constant(nan);
  check_equation(e);
  return e;
}

std::vector<math::Expression> Solution_info::searched_terms(const Report_settings& report) const {
  return strip_target_context(display_equation_in(report.context), report).additive_terms();
}

std::vector<Term_row> Solution_info::term_table(Report_settings& report, bool full_view) const {
  const std::vector<math::Expression> terms = searched_terms(report);
  const math::Data_set_view& validation = *report.validation_view;
  const std::int32_t series = first_series_with_rows(validation);

  std::vector<Term_row> rows;
  rows.reserve(terms.size());
  for (const math::Expression& t : terms) {
    double spread = nan;
    // The mean operator yields its statistic over the whole view at any row, so one row of
    // the view serves; a view without rows has no spread.
    if (series >= 0) {
      const double m = unary(math::op::MEAN, t).evaluate_row_at_double(validation, series, 0, report.context);
      const math::Expression deviation = binary(math::op::SUBTRACT, t, constant(m));
      const math::Expression variance = unary(math::op::MEAN, binary(math::op::MULTIPLY, deviation, deviation));
      spread = std::sqrt(variance.evaluate_row_at_double(validation, series, 0, report.context));
    }
    Term_row row;
    row.term = t;
    row.share_percent = spread;
    rows.push_back(std::move(row));
  }

  double total = 0.0;
  for (const Term_row& row : rows) total += row.share_percent;
  const double r2 = metric_value(2, full_view);
  if (std::fabs(total) > 0.0)
    for (Term_row& row : rows) row.share_percent *= r2 / total;
  // Largest share first, NaN shares last.
  std::sort(rows.begin(), rows.end(), [](const Term_row& a, const Term_row& b) {
    return a.share_percent > b.share_percent || (!std::isnan(a.share_percent) && std::isnan(b.share_percent));
  });

  for (Term_row& row : rows) {
    check_equation(report.search_relation);
    row.correlation = equation_error_r(report.search_relation.args[0], row.term, *report.full_view, report, false);
    row.share_percent *= 100.0;
    row.max_delay = row.term.history_depth();
  }
  return rows;
}

}  // namespace evo
