/*
 * Holds the outcome of a search, keeps it up to date from the engine's polls and picks the model
 * to suggest. A run starts with prepare_for_search and a stored search context; update then adds
 * up the counters, merges the received front into the stored one, renews the resume strings if the
 * front changed, sorts by fit and adds a progress point. The context must be stored before the
 * first update, since solutions are checked and printed under it. For the choice, term counts and
 * effective rows give an information criterion per member, the criteria give weights, and
 * choose_model turns both into a suggestion and an order. The log text has its own mutex; the
 * other members are touched here without a lock.
 */
#include "evo/settings/results.hpp"

#include "evo/settings/curved_constants.hpp"

#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/nan_last_less.hpp"
#include "utility/log.hpp"
#include "utility/resource_usage.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>

namespace evo {

namespace {

namespace pt = boost::posix_time;
using Item = Training_front::Item;

constexpr double infinity = std::numeric_limits<double>::infinity();

// The error metrics whose stored value is itself the information criterion.
constexpr unsigned squared_error_aic_metric = 14;
constexpr unsigned absolute_error_aic_metric = 15;
constexpr unsigned mean_absolute_error_metric = 0;

// Serves an update that goes on as well as a refused one: identical evaluations are reported
// through it as a warning, and the merge still follows.
void log_refused_update(const char* what, const Search_progress& previous, const Search_progress& current,
                        const Results_statistics& statistics, int level) {
  HV_DLOG(hv::log_component::EVO, level, "evo::Results::update received an update with %s.\nPrev progress:\n%s\nProgress:\n%s\nCurrent stats:\n%s\n",
          what, previous.to_string_with_time().c_str(), current.to_string_with_time().c_str(),
          statistics.to_string().c_str());
}

// The display text of a front member under the results' context, constants in `format`.
std::string member_text(const Item& item, const math::Context& context, const math::Expression& relation,
                        const char* format) {
  return item.object.encoding.display_text_with(context, relation, true, true, format);
}

}  // namespace

Results::Results(std::string name_) : name(std::move(name_)), search_relation(default_relation()) {
  // The constructors add one to the object count and the destructor takes one off; assignment
  // leaves it alone, because no object appears or goes.
  hv::add_resource_usage(hv::RESOURCE_RESULTS_OBJECTS, 1);
}

// Written by hand because the text of the other log must be read under its lock and the new object
// counted. A member added to the class has to be added here and in the assignment, or copies lose
// it silently.
Results::Results(const Results& other)
    : name(other.name),
      log_text(other.log_text_copy()),
      statistics(other.statistics),
      progress(other.progress),
      solutions(other.solutions),
      resume_strings(other.resume_strings),
      has_search_context(other.has_search_context),
      search_context(other.search_context),
      search_relation(other.search_relation),
      data_digest(other.data_digest),
      normalization_digest(other.normalization_digest),
      normalization(other.normalization),
      preparation_digest(other.preparation_digest),
      prepared_rows_digest(other.prepared_rows_digest),
      prepared_rows_read(other.prepared_rows_read),
      data_mark_unreadable(other.data_mark_unreadable) {
  hv::add_resource_usage(hv::RESOURCE_RESULTS_OBJECTS, 1);
}

Results& Results::operator=(const Results& other) {
  if (this == &other) return *this;
  // The other log is copied, and its lock released, before this object's lock is taken below. The
  // two are never held together, so two threads assigning a pair of results to each other cannot
  // deadlock.
  std::string text = other.log_text_copy();
  name = other.name;
  statistics = other.statistics;
  progress = other.progress;
  solutions = other.solutions;
  resume_strings = other.resume_strings;
  has_search_context = other.has_search_context;
  search_context = other.search_context;
  search_relation = other.search_relation;
  data_digest = other.data_digest;
  normalization_digest = other.normalization_digest;
  normalization = other.normalization;
  preparation_digest = other.preparation_digest;
  prepared_rows_digest = other.prepared_rows_digest;
  prepared_rows_read = other.prepared_rows_read;
  data_mark_unreadable = other.data_mark_unreadable;
  std::lock_guard<std::mutex> hold(log_mutex());
  log_text = std::move(text);
  return *this;
}

std::string Results::log_text_copy() const {
  std::lock_guard<std::mutex> hold(log_mutex());
  return log_text;
}

Results::~Results() { hv::subtract_resource_usage(hv::RESOURCE_RESULTS_OBJECTS, 1); }

math::Expression Results::default_relation() { return math::Expression(math::Op(math::op::CONSTANT)); }

// Tells whether the solution's indices can be followed in the stored context: one equation per
// function, each input variable within its function's inputs, each called function among the
// nested ones. With two functions in the context, a solution of one equation is refused. The
// negative count is tested first, because the cast to size_t would turn it into a huge number.
bool Results::fits_search_context(const Solution& solution) const {
  const std::int32_t functions = search_context.num_functions;
  if (functions < 0 || solution.equations.size() != static_cast<std::size_t>(functions) ||
      search_context.function_context.size() < static_cast<std::size_t>(functions))
    return false;
  for (std::size_t f = 0; f < solution.equations.size(); ++f) {
    const math::Context& nested = search_context.function_context[f];
    // The count and the vector may disagree, so the smaller bounds the index; a call that passes
    // is inside both.
    const std::int32_t calls = std::min<std::int32_t>(nested.num_functions,
                                                      static_cast<std::int32_t>(nested.function_context.size()));
    for (const math::RegisterOp& instruction : solution.equations[f].ops) {
      const math::Op& op = instruction.op;
      if (op.id == math::op::INPUT_VARIABLE && (op.x_index < 0 || op.x_index >= nested.num_inputs)) return false;
      if (op.id == math::op::FUNCTION && (op.misc_index < 0 || op.misc_index >= calls)) return false;
    }
  }
  return true;
}

// Takes in one poll of the engine and returns whether the front changed. A poll without forward
// time returns false before anything is altered; a later one still updates counters and progress
// when no solution is new.
bool Results::update(std::ostream& log, bool running, const Search_progress& previous,
                     const Search_progress& current) {
  const pt::time_duration dt = current.elapsed_since(previous);
  // A positive infinite interval passes; zero, negative, negative infinite and undefined ones do
  // not. Special values are ruled out before ticks() is read, since their tick count is no real
  // duration.
  if (!(dt.is_pos_infinity() || (!dt.is_special() && dt.ticks() > 0))) {
    if (hv::dlog_should_log(hv::log_component::EVO, hv::log_level::DEBUG))
      log_refused_update("no time change", previous, current, statistics, hv::log_level::DEBUG);
    return false;
  }

  statistics.cpu_cores = current.cpu_cores;
  // An interval that starts before any evaluation is not counted as search time. It may be the
  // infinite one let through above, and adding that would leave the total infinite.
  if (previous.evaluations > 0) statistics.duration += dt;
  const std::int64_t generation_step = count_difference(current.generations, previous.generations);
  const std::int64_t evaluation_step = count_difference(current.evaluations, previous.evaluations);
  // Clamped so that a counter that went back, as after an engine restart, cannot reduce the totals
  // or make members younger.
  const std::int64_t aging = std::max<std::int64_t>(generation_step, 0);
  statistics.generations += aging;
  statistics.evaluations += std::max<std::int64_t>(evaluation_step, 0);

  if (running) {
    const double ms = static_cast<double>(dt.total_milliseconds());
    // Whole milliseconds are counted, so an interval below one reads 0; the divisor is held at 1
    // or more. 250 generations in 500 ms give a rate of 500 per second.
    const double d = ms > 1 ? ms : 1;
    // From the unclamped steps: a restarted engine shows a negative rate for one poll.
    statistics.generation_rate = static_cast<double>(generation_step) * 1000 / d;
    statistics.evaluations_rate = static_cast<double>(evaluation_step) * 1000 / d;
    if (evaluation_step == 0 && hv::dlog_should_log(hv::log_component::EVO, hv::log_level::WARNING))
      log_refused_update("identical evaluations", previous, current, statistics, hv::log_level::WARNING);
    // Members age before the merge, so a solution arriving in this poll keeps the age it came
    // with.
    for (Item& member : solutions.front) member.object.age += aging;
  } else {
    clear_rates();
  }

  const Training_front received = current.tracker.validation_front();  // under the shared lock
  // The short texts of the members, printed once per update when the gate needs them; kept
  // in step with the members as they are removed and appended.
  std::vector<std::optional<std::string>> short_texts(solutions.size());
  bool changed = false;
  for (const Item& item : received.front) {
    // A server's solutions arrive unchecked; one that does not fit the context cannot be
    // printed or saved under it.
    if (!fits_search_context(item.object.encoding)) {
      HV_DLOG(hv::log_component::EVO, hv::log_level::DEBUG,
              "evo::Results::update dropped a received solution of %d equations that does not fit the search context",
              static_cast<int>(item.object.encoding.equations.size()));
      continue;
    }
    if (merge(log, item, short_texts)) changed = true;
  }

  // Renewed only on a change, so the ages in the records are those of the last change, not of the
  // last poll. The sort comes after the merges because it would put short_texts out of step with
  // the members.
  if (changed) save_resume_strings();
  std::stable_sort(solutions.front.begin(), solutions.front.end(),
                   [](const Item& a, const Item& b) { return math::nan_last_less(a.metrics[0], b.metrics[0]); });
  if (!solutions.empty()) progress.add_progress_point(search_context, search_relation, solutions, statistics);
  return changed;
}

// Adds the item unless a member is at least as good on every metric, and removes the members it is
// at least as good as. Equal metrics count as dominated, so of two such solutions the earlier
// stays. With members (0.10, 5) and (0.05, 9), an item (0.12, 5) is refused, (0.08, 7) joins both,
// and (0.05, 7) replaces the second. Needs one entry in short_texts per member.
bool Results::merge(std::ostream& log, const Item& item, std::vector<std::optional<std::string>>& short_texts) {
  std::vector<Item>& members = solutions.front;
  for (const Item& member : members)
    if (math::weakly_dominates(member.metrics, item.metrics)) return false;

  // The line is written only for a solution whose short text no member has.
  std::string text = member_text(item, search_context, search_relation, "%.2g");
  // Tested before the removal below. At two digits 1.234 and 1.231 both print as 1.2, so a
  // solution that merely refines the constants of the member it replaces joins the front without a
  // log line.
  bool novel = true;
  for (std::size_t i = 0; i < members.size() && novel; ++i) {
    if (!short_texts[i]) short_texts[i] = member_text(members[i], search_context, search_relation, "%.2g");
    novel = *short_texts[i] != text;
  }

  // Runs from the back, so the last member swapped into place i has already been tested. Both
  // vectors make the same moves and stay in step.
  for (std::size_t i = members.size(); i-- > 0;) {
    if (!math::weakly_dominates(item.metrics, members[i].metrics)) continue;
    if (i + 1 != members.size()) {
      std::swap(members[i], members.back());
      std::swap(short_texts[i], short_texts.back());
    }
    members.pop_back();
    short_texts.pop_back();
  }
  members.push_back(item);
  short_texts.emplace_back(std::move(text));

  if (novel) {
    // setw ends with the next output, but the left alignment and the fill stay on the stream, so
    // the caller's are put back afterwards.
    const std::ios_base::fmtflags flags = log.flags();
    const char fill = log.fill(' ');
    log << "New solution: " << "Fit: " << std::left << std::setw(10) << item.metrics[0] << " " << "Size: "
        << std::setw(4) << item.metrics[1] << " " << "Solution: "
        << member_text(item, search_context, search_relation, "%.4g") << std::endl;
    log.flags(flags);
    log.fill(fill);
  }
  return true;
}

// A fresh search clears totals, progress and log; a resumed one keeps them, with a break entry
// marking the seam. Solutions go in both cases, while resume_strings stay, because
// resume_solutions rebuilds the earlier front from them.
void Results::prepare_for_search(bool metric_changed, bool resume) {
  if (progress.size() > 0) progress.add_entry(Progress_series_entry::break_entry(), "");
  if (!resume) {
    statistics.duration = pt::time_duration(0, 0, 0);
    statistics.generations = 0;
    statistics.evaluations = 0;
    statistics.last_improved_evals = 0;
    progress.clear();
    std::lock_guard<std::mutex> hold(log_mutex());
    log_text.clear();
  }
  // Fitness values of two metrics cannot be compared in one series, so even a resumed search loses
  // its progress here.
  if (metric_changed) progress.clear();
  solutions.clear();
}

// Without force the first stored context stays, so solutions and resume strings made under it keep
// their meaning even if the settings have changed since.
void Results::set_search_context(const Base_settings& settings, bool force) {
  if (force || !has_search_context) {
    search_context = settings.context;
    search_relation = settings.search_relation;
  }
  has_search_context = true;
}

// Writes each member as its equations' text with its age. The text refers to search_context, and
// resume_solutions reads it back under the same context.
void Results::save_resume_strings() {
  resume_strings.clear();
  resume_strings.reserve(solutions.size());
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const Item& member = solutions[i];
    Resume_record record{member.object.encoding.equation_strings(search_context), member.object.age};
    if (hv::dlog_should_log(hv::log_component::EVO, hv::log_level::TRACE))
      for (std::size_t j = 0; j < record.first.size(); ++j)
        hv::dlog_message(hv::log_component::EVO, hv::log_level::TRACE, __FILE__, __LINE__,
                         "Solution[%d]: Saving resume string[%d] age=%f: %s", static_cast<int>(i),
                         static_cast<int>(j), static_cast<double>(record.second), record.first[j].c_str());
    resume_strings.push_back(std::move(record));
  }
}

// Records that do not parse under the context are logged and left out, so the result may be
// shorter than resume_strings and its positions need not match theirs.
std::vector<std::pair<Solution, long long>> Results::resume_solutions(std::ostream& log) const {
  std::vector<std::pair<Solution, long long>> resumed;
  resumed.reserve(resume_strings.size());
  for (const Resume_record& record : resume_strings) {
    Solution solution;
    if (solution.assign_from_expressions(record.first, search_context)) {
      log << "Resuming solution: " << solution.display_text_with(search_context, search_relation, true, true, "%.4g")
          << std::endl;
      resumed.emplace_back(std::move(solution), record.second);
    } else {
      log << "Couldn't resume solution: ";
      for (std::size_t j = 0; j < record.first.size(); ++j) log << (j > 0 ? ", " : "") << record.first[j];
      log << std::endl;
    }
  }
  return resumed;
}

// The mean age of the front relative to the run's length, the latter held at 100000 or more so
// that a young search does not look settled. Ages 50000 and 150000 after 200000 generations give
// 100000 / 200000 = 0.5; a single member aged 1000 after 1000 generations gives 0.01. An empty
// front gives 0.
double Results::maturity() const {
  double oldest = static_cast<double>(statistics.generations);
  double sum = 0;
  for (const Item& member : solutions.front) {
    const double age = static_cast<double>(member.object.age);
    sum += age;
    oldest = std::max(oldest, age);
  }
  const double mean = sum / static_cast<double>(std::max<std::size_t>(solutions.size(), 1));
  return mean / std::max(100000.0, oldest);
}

int Results::suggested_solution_index(const Engine_settings& settings) const {
  return choose_model_for_settings(*this, settings).suggested;
}

// Gives a range whose span is positive and finite even when the front is empty (0 to 1), perfect,
// or has NaN or infinite fits, which are ignored.
Fitness_range Results::fitness_range() const {
  std::vector<double> finite;
  for (const Item& member : solutions.front)
    if (std::isfinite(member.metrics[0])) finite.push_back(member.metrics[0]);
  double low = 0;
  double high = 1;
  if (!finite.empty()) {
    const auto [smallest, largest] = std::minmax_element(finite.begin(), finite.end());
    high = *largest;
    // The low end lies at half the high end or below, so nearly equal fits are not stretched over
    // the full range: fits from 0.8 to 1.0 give 0.5 to 1.0.
    low = std::min(*smallest, high / 2);
  }
  // A front of fits that are all 0 arrives here with high 0 and gets the range 0 to 1.
  if (!(high > 0)) high = 1;
  if (!std::isfinite(high)) high = std::max(low + 1, 1.0);
  double span = high - low;
  if (!(span > 0) || !std::isfinite(span)) span = 1;
  return {low, high, span};
}

// Estimates convergence from the generations spent without a notable improvement. Each improvement
// keeps the percentage reached as a new base, and the remainder is then spread over a span of at
// least 50000 generations. From generation 0, an entry at 25000 gives 50; if the fitness moved
// there, an entry at 50000 gives 50 + 50 * 25000 / 50000 = 75.
double Results::percent_converged() const {
  const int n = progress.size();
  if (n <= 1) return 0;
  Progress_series_entry start = progress.get_entry(0);
  double base = 0;
  double result = 0;
  double span = 50000;
  for (int i = 1; i < n; ++i) {
    const Progress_series_entry& e = progress.get_entry(i);
    // A break, as prepare_for_search adds between runs, discards the estimate so far, and counting
    // restarts from a default entry.
    if (e.is_break()) {
      HV_DLOG(hv::log_component::EVO, hv::log_level::DEBUG,
              "Resuts::percent_converged(): reached starting point, percent converged is 0");
      start = Progress_series_entry();
      base = 0;
      result = 0;
      span = 50000;
      continue;
    }
    // A NaN count would carry into result and, through base, into later entries.
    if (std::isnan(e.total_generations)) continue;
    result = base + (100 - base) * (e.total_generations - start.total_generations) / span;
    // A change above one percent of the new best fitness counts as an improvement.
    if (std::fabs(e.best_fitness - start.best_fitness) > 0.01 * e.best_fitness) {
      start = e;
      base = result;
      span = e.total_generations > 50000 ? e.total_generations : 50000;
    }
    if (!(result < 100)) result = 100;
    if (!(base < 100)) base = 100;
  }
  return result;
}

double Results::last_progress_seconds() const {
  const int n = progress.size();
  return n == 0 ? 0 : progress.get_entry(n - 1).total_duration_in_seconds;
}

void Results::clear_rates() {
  statistics.generation_rate = 0;
  statistics.evaluations_rate = 0;
}

// The effective number of rows, the squared sum of the weights over the sum of their squares. Four
// rows of weight 1 count as 4, while weights 3 and 1 count as 16 / 10 = 1.6; scaling all weights
// alike changes nothing. The first max_history_offset rows of each series are left out, a row
// without a stored weight counts as 1, and no usable row gives 0.
double criterion_rows(const math::Data_set_view& view, const math::Context& context) {
  const std::size_t skipped = static_cast<std::size_t>(std::max(0, context.max_history_offset));
  double sum = 0;
  double squares = 0;
  for (std::size_t k = 0; k < view.series.size() && k < view.rows.size(); ++k) {
    const std::size_t count = view.rows[k].size();
    const std::vector<double>* weights = k < view.weights.size() ? &view.weights[k] : nullptr;
    for (std::size_t p = skipped; p < count; ++p) {
      const double w = weights != nullptr && p < weights->size() ? (*weights)[p] : 1.0;
      // The negated test drops NaN together with zero and negative weights.
      if (!(w > 0) || !std::isfinite(w)) continue;
      sum += w;
      squares += w * w;
    }
  }
  return squares > 0 ? sum * sum / squares : 0.0;
}

// One parameter per term plus one more, so a solution of three terms counts 4. This is the count
// that suggestable and the criterion work with.
double fitted_parameters(const Solution& solution, const math::Expression& relation) {
  return solution.num_terms(relation) + 1.0;
}

// The matching lower bound: one term per function plus the same extra one. Zero functions are
// treated as one, which gives 2.
double fewest_parameters(std::int32_t functions) { return std::max<std::int32_t>(functions, 1) + 1.0; }

// The standard deviation of the target column, which puts the error floor in the units of the
// data. It is known only when the left side of the relation is a bare variable; otherwise, or with
// a constant or unusable column, the scale is 1.
double criterion_scale(const Engine_settings& settings) {
  const math::Expression& relation = settings.search_relation;
  if (relation.op.id != math::op::EQUATION_EQUAL || relation.args.empty()) return 1.0;
  const math::Expression& target = relation.args[0];
  if (target.op.id != math::op::INPUT_VARIABLE) return 1.0;
  const math::Data_set* data = settings.full_view ? settings.full_view->data_set : nullptr;
  if (data == nullptr) return 1.0;
  const double sd = data->column_stats(target.op.x_index).sd;
  return sd > 0 && std::isfinite(sd) ? sd : 1.0;
}

// The smallest error the criterion distinguishes. Without it an exact fit would give log(0), minus
// infinity, and upset the weights. It is squared for squared errors to match their units: a scale
// of 5 gives 5e-10 for metric 0 and 2.5e-19 for metric 1. Metrics in the default branch get a
// floor independent of the scale.
double criterion_error_floor(unsigned metric, double scale) {
  constexpr double relative = 1e-10;
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  switch (metric) {
    case 1:   // mean squared error
    case 21:  // mean squared error, AUC hybrid
      return relative * relative * scale * scale;
    case 0:  // mean absolute error
    case 4:  // maximum absolute error
    case 6:  // median error
    case 7:  // interquartile mean absolute error
    case 8:  // signed difference
      return relative * scale;
    default:
      return relative;
  }
}

// The corrected Akaike criterion, lower being better. With metric 1, 20 rows, error 0.01 and 3
// parameters it is 20 * ln(0.01) + 6 + 24 / 16, about -84.6. One curved constant raises q to 5 and
// so the correction to 60 / 14, giving about -81.8; the plain 2p term ignores curved constants.
double information_criterion(unsigned metric, double error, double rows, double parameters, double floor,
                             double curved) {
  if (metric == squared_error_aic_metric || metric == absolute_error_aic_metric) return error;
  const double p = std::max(parameters, 0.0);
  const double q = p + 2 * std::max(curved, 0.0);
  // A NaN error fails the comparison and stays NaN, so akaike_weights later gives that member no
  // support.
  const double e = error < floor ? floor : error;
  // Held at 1 where the correction is undefined, so that the criterion stays a number for the
  // ordering; a model of so many parameters is never suggested (suggestable), one bent by
  // its constants this far is outweighed by every model the rows can judge.
  const double c = rows - q - 1 > 1 ? rows - q - 1 : 1;
  // For Laplace distributed errors the log-likelihood term is twice the rows times the log of the
  // mean absolute error; for normal errors it is the rows times the log of the mean squared error.
  const double likelihood_factor = metric == mean_absolute_error_metric ? 2.0 : 1.0;
  return likelihood_factor * rows * std::log(e) + 2 * p + 2 * q * (q + 1) / c;
}

// Each weight is exp(-delta / 2) over the sum, delta being the distance from the smallest
// criterion. Criteria 10 and 12 give deltas 0 and 2, raw weights 1 and 0.368, and final weights
// 0.73 and 0.27. An empty list leaves min_delta and max_delta at their infinite starting values.
Akaike_weights akaike_weights(std::vector<double> criteria) {
  Akaike_weights w;
  w.aic = std::move(criteria);
  w.min_delta = infinity;
  w.max_delta = -infinity;
  double m = infinity;
  for (double aic : w.aic)
    if (aic < m) m = aic;
  double sum = 0;
  for (double aic : w.aic) {
    const double delta = aic - m;
    if (delta < w.min_delta) w.min_delta = delta;
    if (delta > w.max_delta) w.max_delta = delta;
    // A member whose criterion is NaN or infinite has no support; its NaN would otherwise
    // spread through the sum into every weight.
    const double weight = std::isfinite(delta) ? std::exp(-0.5 * delta) : 0.0;
    w.delta.push_back(delta);
    w.weights.push_back(weight);
    sum += weight;
  }
  // With no finite delta the sum is 0; the weights then stay 0 instead of becoming NaN.
  if (sum > 0)
    for (double& weight : w.weights) weight /= sum;
  return w;
}

namespace {

std::vector<double> front_parameters(const Results& results) {
  std::vector<double> parameters;
  parameters.reserve(results.solutions.front.size());
  for (const Item& member : results.solutions.front)
    parameters.push_back(fitted_parameters(member.object.encoding, results.search_relation));
  return parameters;
}

// Expects one parameter count per front member, in front order. A curved list that is shorter, or
// empty, counts as 0 for the rest.
Akaike_weights weights_of(const Results& results, const std::vector<double>& parameters, unsigned metric, double n,
                          double scale, const std::vector<double>& curved) {
  const double floor = criterion_error_floor(metric, scale);
  std::vector<double> criteria;
  criteria.reserve(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i)
    criteria.push_back(information_criterion(metric, results.solutions[i].metrics[0], n, parameters[i], floor,
                                             i < curved.size() ? curved[i] : 0.0));
  return akaike_weights(std::move(criteria));
}

}  // namespace

Akaike_weights akaike_weights(const Results& results, unsigned metric, double n, double scale,
                              const std::vector<double>& curved) {
  // The size is the search's complexity measure, not a parameter count: counting it let a
  // constant outrank an exact law on a small split.
  return weights_of(results, front_parameters(results), metric, n, scale, curved);
}

namespace {

// Without a validation view the count is 0: the error term of the criterion vanishes and the
// parameters decide.
double settings_rows(const Engine_settings& settings) {
  return settings.validation_view ? criterion_rows(*settings.validation_view, settings.context) : 0.0;
}

// The rows the members' coefficients were fitted on; the validation rows without a training view.
double settings_fitted_rows(const Engine_settings& settings) {
  return settings.training_view ? criterion_rows(*settings.training_view, settings.context) : settings_rows(settings);
}

}  // namespace

Akaike_weights akaike_weights_for_settings(const Results& results, const Engine_settings& settings) {
  return akaike_weights(results, static_cast<unsigned>(settings.fitness_metric), settings_rows(settings),
                        criterion_scale(settings), front_curved_constants(results, settings));
}

// The distance in the criterion within which models pass as equally plausible, growing with the
// rows: 50 rows give 10, 200 give 20.
double suggestion_band(double rows) { return rows > 0 ? std::sqrt(2 * rows) : 0.0; }

// Ten rows allow at most 7 parameters. For the same row count this leaves rows - parameters - 1 at
// 2 or more, where the correction in information_criterion is defined without its hold.
bool suggestable(double parameters, double rows) { return parameters <= rows - 3; }

// Suggests a member and orders the front for display. With 50 rows the band is 10: criteria 100,
// 106 and 115 at sizes 12, 7 and 3 set the limit at 110, so the second member is suggested,
// smaller than the best and still within reach. An empty front gives suggested 0 with empty order
// and rank, so the index must not be used then. A negative fitted_rows means the same count as
// rows.
Model_choice choose_model(const Results& results, unsigned metric, double rows, double scale, double fitted_rows,
                          std::vector<double> curved) {
  if (fitted_rows < 0) fitted_rows = rows;
  Model_choice choice;
  choice.parameters = front_parameters(results);
  choice.curved = std::move(curved);
  choice.weights = weights_of(results, choice.parameters, metric, rows, scale, choice.curved);
  const std::vector<double>& aic = choice.weights.aic;
  const std::vector<double>& parameters = choice.parameters;
  const std::size_t n = aic.size();

  // The candidates: the members the rows can judge, or, when there is none, those with the
  // fewest parameters (on too few rows the simplest model is the one to trust).
  std::vector<char> candidate(n, 0);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Judged by the rows the coefficients were fitted on, while the criterion uses the rows the
    // error was measured on.
    candidate[i] = suggestable(parameters[i], fitted_rows);
    any = any || candidate[i];
  }
  if (!any && n > 0) {
    const double fewest = *std::min_element(parameters.begin(), parameters.end());
    for (std::size_t i = 0; i < n; ++i) candidate[i] = parameters[i] == fewest;
  }

  // Among the candidates, the smallest within the band of the most plausible; without a
  // finite criterion (the information-criterion metrics' rows too few, say), the most plausible.
  std::size_t best = n;
  for (std::size_t i = 0; i < n; ++i)
    if (candidate[i] && (best == n || math::nan_last_less(aic[i], aic[best]))) best = i;
  std::size_t suggested = best == n ? 0 : best;
  if (best < n && std::isfinite(aic[best])) {
    const double limit = aic[best] + suggestion_band(rows);
    for (std::size_t i = 0; i < n; ++i) {
      if (!candidate[i] || !(aic[i] <= limit)) continue;
      const double size = results.solutions[i].metrics[1];
      const double chosen = results.solutions[suggested].metrics[1];
      // At equal size the lower criterion wins. A NaN size never displaces the member chosen so
      // far.
      if (math::nan_last_less(size, chosen) || (size == chosen && aic[i] < aic[suggested])) suggested = i;
    }
  }
  choice.suggested = static_cast<int>(suggested);

  choice.order.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (i != suggested) choice.order.push_back(static_cast<int>(i));
  // The members the rows cannot judge come after the others, whatever their weight: an
  // interpolating polynomial's tiny error buys it a weight the table must not show second.
  const std::vector<double>& w = choice.weights.weights;
  // Weights are negated to put the largest first; the stable sort leaves equal ones in front
  // order.
  std::stable_sort(choice.order.begin(), choice.order.end(), [&](int a, int b) {
    const auto i = static_cast<std::size_t>(a);
    const auto j = static_cast<std::size_t>(b);
    if (candidate[i] != candidate[j]) return candidate[i] > candidate[j];
    return math::nan_last_less(-w[i], -w[j]);
  });
  // The suggested member was kept out of the sort and goes first, even if another has a larger
  // weight.
  if (n > 0) choice.order.insert(choice.order.begin(), static_cast<int>(suggested));
  // The inverse of order, giving each member its place: order 2, 0, 1 yields rank 1, 2, 0.
  choice.rank.assign(n, 0);
  for (std::size_t place = 0; place < n; ++place)
    choice.rank[static_cast<std::size_t>(choice.order[place])] = static_cast<int>(place);
  return choice;
}

Model_choice choose_model_for_settings(const Results& results, const Engine_settings& settings) {
  return choose_model(results, static_cast<unsigned>(settings.fitness_metric), settings_rows(settings),
                      criterion_scale(settings), settings_fitted_rows(settings),
                      front_curved_constants(results, settings));
}

}  // namespace evo
