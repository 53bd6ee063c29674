#pragma once
// evo::Results: everything one search has produced and keeps between runs: the merged front
// (objective 0 the error, objective 1 the size; sorted by error after every update), the
// statistics, the progress history, the search log's text, one resume record per front member
// and the context and relation its solutions are read and printed under.
//
// Driven from the interface thread only; the one lock it takes is the shared side of a
// snapshot's tracker while the validation front is copied. Every object counts in resource
// category RESOURCE_RESULTS_OBJECTS.
//
// The archive form (class version 3, reading 0 to 2) is in results_archive.cpp.

#include "evo/settings/progress_history.hpp"
#include "evo/settings/results_statistics.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/data/variable_options.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

namespace math {
class Data_set_view;
}

#include <boost/serialization/version.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace evo {

class Base_settings;
class Engine_settings;
class Search_progress;

// One string per equation ("%.15g" under the search context) and the member's age.
using Resume_record = std::pair<std::vector<std::string>, long long>;

struct Akaike_weights {
  std::vector<double> aic;
  std::vector<double> delta;
  std::vector<double> weights;
  double min_delta = 0;
  double max_delta = 0;
};

// What the results view colours the members by: (error - low) / span, and error / high.
struct Fitness_range {
  double low;
  double high;
  double span;
};

class Results {
 public:
  explicit Results(std::string name = "");
  Results(const Results& other);
  // The log text is copied under the source's lock and written under this one's.
  Results& operator=(const Results& other);
  ~Results();

  // Merges the current snapshot into the results. Refused (false, nothing changed) without a
  // positive time step from `previous`. Otherwise the statistics take the step and the count
  // differences, the members age while `running`, the snapshot's validation front is merged
  // (each added member with a "New solution: " line on `log` when its short text is new), the
  // front is sorted and a progress point recorded. True when a member was added.
  bool update(std::ostream& log, bool running, const Search_progress& previous, const Search_progress& current);

  // Resets for a new run: a break entry ends the history; without `resume` the counts, the
  // history and the log text start afresh; a changed metric clears the history; the front is
  // emptied, the resume records stay.
  void prepare_for_search(bool metric_changed, bool resume);
  // Takes the settings' context and relation when forced or when none is stored yet.
  void set_search_context(const Base_settings& settings, bool force);
  void save_resume_strings();
  void clear_resume_strings() { resume_strings.clear(); }
  // The solutions of the resume records that still parse under the search context, with their
  // ages; one "Resuming solution: " or "Couldn't resume solution: " line per record.
  std::vector<std::pair<Solution, long long>> resume_solutions(std::ostream& log) const;

  // ---- Summaries ----

  // Mean member age over max(100000, generations, the oldest age).
  double maturity() const;
  // The member to suggest: choose_model_for_settings(*this, settings).suggested.
  int suggested_solution_index(const Engine_settings& settings) const;
  Fitness_range fitness_range() const;
  // Percent of the way to convergence: how long the best error has stayed within 1 %.
  double percent_converged() const;
  // The search time of the last progress entry; 0 without one.
  double last_progress_seconds() const;
  void clear_rates();

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

  std::string name;
  // Guarded by log_mutex(): the search's log appends to it from the I/O thread.
  std::string log_text;
  Results_statistics statistics;
  Progress_history progress;
  Training_front solutions;
  std::vector<Resume_record> resume_strings;
  bool has_search_context = false;
  math::Context search_context;
  math::Expression search_relation;
  // The digest of the values of the data the front was found on (data_values_digest,
  // results_data_match.hpp), when known. Not in the results' archive: a project file carries
  // it in the search's options (results_data_match.hpp); results read from a file without it
  // were found on the data stored with them, and are marked so when the interface installs
  // the project.
  std::optional<std::uint64_t> data_digest;
  // Which variables were normalised, and how, when the front was found: a formula found on a
  // normalised variable reads it in the normalisation's units. The digest
  // (normalization_digest, results_data_match.hpp) when known, and, when this session knows
  // them, the name and options of each normalised variable. Not in the results' archive either:
  // a project file carries the digest beside the data digest.
  std::optional<std::uint64_t> normalization_digest;
  std::optional<std::vector<std::pair<std::string, Variable_options>>> normalization;
  // The digest of the rest of the preparation when the front was found (preparation_digest,
  // results_data_match.hpp): the steps that decide which rows the figures rest on and their
  // values. Not in the archive either; a project file carries it beside the others.
  std::optional<std::uint64_t> preparation_digest;
  // The digest of the rows and values the search read (prepared_rows_digest,
  // results_data_match.hpp), when known: what the mark of the preparation compares, so that a
  // change of the settings that leaves every row and value as it was marks nothing. Results
  // read from a file that stores only the settings' digest above, or a rows digest taken by a
  // version before, compare the settings' digest until it is known.
  std::optional<std::uint64_t> prepared_rows_digest;
  // The variables whose values that digest holds, by name: those the search's relation read
  // when it was taken. A target typed since that adds a last input keeps the results and gives
  // them its context, whose added input the digest never held.
  std::optional<std::vector<std::string>> prepared_rows_read;
  // A project file's mark of what the front was found on was there but could not be read: the
  // front is found on other data until a search marks it anew.
  bool data_mark_unreadable = false;

  // The relation of a results object that has none yet: a Constant 0.0.
  static math::Expression default_relation();

  // The one lock of log_text, taken by whatever appends to it (the search log's stream), by
  // prepare_for_search when it clears it and by a save when it reads it.
  std::mutex& log_mutex() const { return log_mutex_.mutex; }
  std::string log_text_copy() const;

  // Whether every equation of the solution fits search_context (count, variables, calls).
  bool fits_search_context(const Solution& solution) const;

 private:
  // Each results object has a lock of its own: a copy or an assignment takes none over.
  struct Own_mutex {
    Own_mutex() = default;
    Own_mutex(const Own_mutex&) {}
    Own_mutex& operator=(const Own_mutex&) { return *this; }
    mutable std::mutex mutex;
  };
  Own_mutex log_mutex_;

  // Merges one item into the front (the front's insertion rule); `short_texts` caches the
  // members' "%.2g" texts and follows their removals and appends. True when it was added.
  bool merge(std::ostream& log, const Training_front::Item& item,
             std::vector<std::optional<std::string>>& short_texts);
};

// ---- Ranking by information criterion ----
// What the results table, the report and the engine's model choice rank a front by: the
// corrected Akaike criterion (AICc) per member, from the error it was scored with, the rows that
// error was measured on and the parameters the member fitted to them, turned into weights that
// sum to 1.

// The rows an error over `view` rests on: its rows past the context's history reach, each
// series' first max_history_offset rows left out as the metrics leave them out, counted as
// Kish's effective size (sum w)^2 / sum w^2, so that rows weighted down (the training rows
// inside an extrapolation's validation view) count for less and a view without weights
// counts its rows.
double criterion_rows(const math::Data_set_view& view, const math::Context& context);

// The parameters a member fitted to the data: every coefficient (Solution::num_terms: its real
// constants and the implicit coefficient of each bare additive term, so also the linear
// refit's weights and intercept) and the scale of the noise, which the likelihood fits too.
double fitted_parameters(const Solution& solution, const math::Expression& relation);
// The fewest parameters (fitted_parameters) a model of a relation with `functions` nested
// functions can have: one coefficient for each function's equation, and the noise scale. A
// search on fewer rows than this has a model for every row and nothing left to judge it by.
double fewest_parameters(std::int32_t functions);

// The target's scale the error floor is relative to: the standard deviation of the relation's
// left side when that is a plain variable (from the column statistics of the settings' full
// data set), else 1; 1 also when that is not a positive number.
double criterion_scale(const Engine_settings& settings);

// The smallest error the criterion takes the logarithm of: 1e-10 of the target's scale in the
// metric's units (its square for the squared errors; the scale does not enter the metrics that
// have no units). A model exact to rounding is then not ranked by its rounding noise, and the
// ranking does not change with the target's units.
double criterion_error_floor(unsigned metric, double scale);

// The corrected criterion of one model with p parameters (fitted_parameters) over n rows, of
// which `curved` constants bend the model (curved_constants.hpp), q = p + 2 curved:
// -2 ln L + 2p + 2q(q + 1)/(n - q - 1), with the maximised likelihood L of the metric's
// noise model up to a constant: for squared errors Gaussian noise, -2 ln L = n ln(MSE) (the
// same for every metric treated as a squared error); for the mean absolute error Laplace
// noise of density exp(-|r|/b) / 2b, whose fitted scale b is the mean absolute error, so
// -2 ln L = 2n ln(MAE). Both are 2n ln of the fitted scale. The error is held at `floor`, the
// correction's divisor n - q - 1 at 1 when not above it. For the metrics 14 and 15 the error
// is the criterion already and is returned as it is. A bending constant counts three times in
// the small-sample correction: from n rows a frequency (or a rate, a shift, an exponent) is
// determined to within n^-3/2 where a coefficient is to within n^-1/2, so, as in estimating
// sinusoids, it costs three coefficients' worth of fitting; on few rows it follows the noise as
// a coefficient cannot, and on many rows the correction, and with it the difference, vanishes.
double information_criterion(unsigned metric, double error, double rows, double parameters, double floor = 1e-10,
                             double curved = 0);

// The weights of a list of criteria: delta to the smallest (a NaN never becomes it),
// exp(-delta / 2) normalised to sum 1. A NaN or infinite criterion gets weight 0; with no
// finite criterion every weight is 0.
Akaike_weights akaike_weights(std::vector<double> criteria);

// Akaike weights of the front's members for the metric `metric` over n rows (criterion_rows),
// each member's parameters fitted_parameters under the search relation, the error floor
// criterion_error_floor of `scale`, and per member its bending constants (none when empty).
Akaike_weights akaike_weights(const Results& results, unsigned metric, double n, double scale = 1.0,
                              const std::vector<double>& curved = {});
// The same with n from the settings' validation view (the view the front's error is measured
// on), their metric and criterion_scale, and the bending constants front_curved_constants.
Akaike_weights akaike_weights_for_settings(const Results& results, const Engine_settings& settings);

// ---- The suggested model ----
// The smallest criterion alone picks, under noise, a longer model that has fitted part of the
// noise: the search tries so many structures that the likelihood it gains outgrows any penalty
// per constant. Criteria within the sampling spread of the smallest one do not tell their
// models apart, so the suggestion is the smallest member (objective 1, then the lower
// criterion) within that band of the most plausible one: the one-standard-error rule.
// On small data a model that nearly interpolates the rows it was fitted on has no spread left
// to be judged by: members with parameters >= those rows - 2 are never suggested (when every
// member has, the suggestion is taken among those with the fewest parameters).

// The band's width in criterion units for an error measured on `rows` rows: sqrt(2 rows), the
// standard deviation of rows * ln of a mean squared error estimated from them (its relative
// standard deviation is sqrt(2 / rows)).
double suggestion_band(double rows);

// Whether a model of `parameters` (fitted_parameters) leaves the rows enough spread to be
// suggested: parameters <= rows - 3.
bool suggestable(double parameters, double rows);

struct Model_choice {
  Akaike_weights weights;
  // Per front index, fitted_parameters.
  std::vector<double> parameters;
  // Per front index, the constants that bend the model (empty when none were counted).
  std::vector<double> curved;
  // The front index of the suggested member (0 for an empty front).
  int suggested = 0;
  // Front indices in the order the results are shown: the suggested member, then the others
  // by weight, highest first (NaN last, equal weights in front order), those that could not be
  // suggested for their parameters after all the rest.
  std::vector<int> order;
  // Per front index, its place in `order`.
  std::vector<int> rank;
};

// `rows` the rows the error was measured on, `fitted_rows` those the coefficients were fitted
// on (negative: the same), `curved` per member its bending constants (empty: none).
Model_choice choose_model(const Results& results, unsigned metric, double rows, double scale = 1.0,
                          double fitted_rows = -1, std::vector<double> curved = {});
// With the rows, the metric, the scale and the bending constants of
// akaike_weights_for_settings, and the training view's rows as the fitted rows.
Model_choice choose_model_for_settings(const Results& results, const Engine_settings& settings);

}  // namespace evo

BOOST_CLASS_VERSION(evo::Results, 3)
