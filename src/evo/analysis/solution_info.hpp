#pragma once
// evo::Solution_info: the record through which the results view, the plots and the reports
// look at one solution of a search. It binds the solution, the results it came from and the
// search's report settings, and holds the solution's display equation in the report
// settings' context (printed in the search's terms, parsed again under the report settings),
// its complexity and its error. On top of it: the error-metric values, the constant count,
// the display forms (texts, sides, the searched part and its term table).
//
// A record is built on demand on the interface thread, used within one call and dropped; it
// is never stored. All failures are std::runtime_error with fixed messages, which the views
// catch; a message may hold formula text, so a view showing it as rich text escapes it.

#include "evo/solution/variable_influence.hpp"
#include "math/expr/expression.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace math {
class Context;
}

namespace evo {

class Base_settings;
class Report_settings;
class Results;
class Solution;

// One additive term of a model's searched part with its share of the fit.
struct Term_row {
  math::Expression term;
  // The term's share of the model's R squared, in percent (NaN without validation rows).
  double share_percent = 0.0;
  // The term's largest history reach.
  std::int32_t max_delay = 0;
  // Correlation coefficient (display form) of the target's data side with the term, on the
  // full view.
  double correlation = 0.0;
};

class Solution_info {
 public:
  // Null in an empty record; a solution without equations in a record built for an expression.
  std::shared_ptr<Solution> solution;
  // An Equation Equal node: the data side, then the model, in the report settings' context.
  std::shared_ptr<math::Expression> display_equation;
  // Position of the front item in the results; 0 for a record built from a solution or text.
  std::int32_t index = 0;
  double complexity = 0.0;
  double error = 0.0;
  // The solution reads a normalised variable, so it was parsed again under the report
  // settings and lives in their context and relation; otherwise it keeps the search's.
  bool in_settings_context = false;
  // The record shows an expression given as text, not a solution.
  bool is_expression = false;
  // Not owned; must outlive the record.
  const Results* results = nullptr;
  std::shared_ptr<Report_settings> settings;

  Solution_info() = default;
  Solution_info(Solution_info&&) noexcept = default;
  Solution_info& operator=(Solution_info&&) noexcept = default;
  Solution_info(const Solution_info&) = delete;
  Solution_info& operator=(const Solution_info&) = delete;
  ~Solution_info();

  // ---- Construction: each fills this record afresh; on an exception the record is left
  // empty (clear) ----

  // Front item `index` of the results (the caller checks the index); error and complexity are
  // the item's stored objectives, the complexity truncated toward zero.
  void create(std::shared_ptr<Report_settings> report, const Results& from, std::int32_t index);
  // A solution read in the results' search context; error and complexity computed.
  void create_for_solution(std::shared_ptr<Report_settings> report, const Results& from, const Solution& s);
  // With `as_expression`, `text` is the right side of an equation whose left side is the
  // report relation's; otherwise a solution's equations in Solution::to_string's form, read in
  // the results' search context (std::runtime_error with the parse message when they do not
  // parse). Error and complexity computed.
  void create_for_text(std::shared_ptr<Report_settings> report, const Results& from, const std::string& text,
                       bool as_expression);
  // The suggested front item, or an empty record for an empty front.
  void create_suggested(std::shared_ptr<Report_settings> report, const Results& from);
  // The front item of smallest information criterion (the first of equals), or an empty
  // record for an empty front.
  void create_best_aicc(std::shared_ptr<Report_settings> report, const Results& from);
  void clear();

  // ---- Queries ----

  double get_complexity() const;  // 0 without a solution
  double get_error() const;       // +inf without a solution
  // The metric in display form on the full view (`full_view`) or the validation view; the
  // metric's no-solution value without a solution; NaN for an id that names no metric.
  double metric_value(std::int32_t metric, bool full_view) const;
  // The real constants of the shown formula's model side (display_expression); the solution's
  // own count when the formula does not read in the record's context.
  double num_constants() const;
  // The report settings' context, which the display equation lives in and the forms print in.
  const math::Context& context() const;

  // ---- Steps shared with construction ----

  // Solution, settings, index, in_settings_context, is_expression and display_equation from a
  // solution of the results' search context.
  void init(std::shared_ptr<Report_settings> report, const Solution& s, std::int32_t item_index);
  void set_stats(std::int32_t item_complexity, double item_error);
  // The error of the fitness metric on the validation view in the minimise form, and the
  // complexity under the report settings (NaN when the solution does not read under them).
  void compute_stats();

  // ---- Display forms ----

  // The display expression, printed in the search's terms and parsed in the record's context,
  // then (unless `unsimplified`) simplified there again and its terms of rounding left out
  // (leave_out_roundoff_terms on the full view). False when the text does not parse.
  bool display_expression(math::Expression& out, bool unsimplified) const;
  std::string display_text(const char* format) const;
  std::string unsimplified_display_text(const char* format) const;
  // The display text, or what follows its first "=" for a search with one function.
  std::string right_side_text(const char* format) const;
  std::int32_t largest_delay() const;
  // The data side and the model side of the display equation, simplified (under the display
  // switch) and flattened for plotting.
  bool split_display_expression(math::Expression& left, math::Expression& right) const;
  // "f = ..." or "f0 = ..., f1 = ...": each equation denormalised and simplified in the
  // record's context; an equation that does not read there is shown as printed.
  std::string equation_texts(const char* format) const;
  // The display equation as an expression of `context`: a Constant NaN when the display text
  // does not read there whole.
  math::Expression display_equation_in(const math::Context& context) const;
  // The additive terms of the searched part of the model.
  std::vector<math::Expression> searched_terms(const Report_settings& report) const;
  // The searched terms by their share of R squared (on the full view or the validation view),
  // largest first.
  std::vector<Term_row> term_table(Report_settings& report, bool full_view) const;

  // ---- Variable influence (influence.cpp) ----

  // One row per input variable the model (the display equation's right side in the report
  // settings' context) uses, over their full view, by descending absolute influence; empty
  // without a solution.
  std::vector<Variable_influence> variable_influence(const Report_settings& report) const;
  // For each row in order, the percentage of variance (R squared on the validation view,
  // clipped at 0, never falling) the model explains with the variables of the rows so far
  // free and those of the later rows held at their means.
  std::vector<std::pair<std::int32_t, double>> cumulative_fit(Report_settings& report,
                                                              const std::vector<Variable_influence>& rows) const;

 private:
  // The relation and context the solution is read in: the report settings' when
  // in_settings_context holds, else the results'.
  const math::Expression& search_relation() const;
  const math::Context& search_context() const;
  // display_expression of `shown` (this record's solution, or one with other constants), its
  // searched form printed in `format` before the text is read in the record's context.
  bool display_expression_of(const Solution& shown, math::Expression& out, bool unsimplified,
                             const char* format) const;
  // A model's terms that are rounding beside their neighbours on the full view, left out: what a
  // formula carried between units and simplified keeps of its cancelled scales and offsets.
  void leave_out_rounding(math::Expression& e) const;
  // Runs `build` on a cleared record; clears it again when `build` throws.
  template <class Build>
  void build_record(Build&& build);
};

}  // namespace evo
