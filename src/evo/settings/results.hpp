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
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"

namespace math {
class Data_set_view;
}

#include <boost/serialization/version.hpp>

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
// What the results table, the report and the engine's model choice rank a front by: a
// corrected Akaike criterion per member, from the error it was scored with, the rows that
// error was measured on and the member's free constants, turned into weights that sum to 1.

// The rows an error over `view` rests on: its rows past the context's history reach, each
// series' first max_history_offset rows left out as the metrics leave them out, counted as
// Kish's effective size (sum w)^2 / sum w^2, so that rows weighted down (the training rows
// inside an extrapolation's validation view) count for less and a view without weights
// counts its rows.
double criterion_rows(const math::Data_set_view& view, const math::Context& context);

// The corrected criterion of one model: n ln(e) for the squared-error family and 2n ln(e) for
// the mean absolute error (the Laplace likelihood), with e = max(error, 1e-10), plus
// 2k + 2k(k + 1)/c where c = n - k - 1, held at 1 when not above it. For the metrics 14 and
// 15 the error is the criterion already and is returned as it is.
double information_criterion(unsigned metric, double error, double rows, double parameters);

// The weights of a list of criteria: delta to the smallest (a NaN never becomes it),
// exp(-delta / 2) normalised to sum 1.
Akaike_weights akaike_weights(std::vector<double> criteria);

// Akaike weights of the front's members for the metric `metric` over n rows (criterion_rows),
// each member's parameters its free constants (Solution::num_terms under the search relation).
Akaike_weights akaike_weights(const Results& results, unsigned metric, double n);
// The same with n from the settings' validation view (the view the front's error is measured
// on) and their metric.
Akaike_weights akaike_weights_for_settings(const Results& results, const Engine_settings& settings);

// ---- The suggested model ----
// The smallest criterion alone picks, under noise, a longer model that has fitted part of the
// noise: the search tries so many structures that the likelihood it gains outgrows any penalty
// per constant. Criteria within the sampling spread of the smallest one do not tell their
// models apart, so the suggestion is the smallest member (objective 1, then the lower
// criterion) within that band of the most plausible one: the one-standard-error rule.

// The band's width in criterion units for an error measured on `rows` rows: sqrt(2 rows), the
// standard deviation of rows * ln of a mean squared error estimated from them (its relative
// standard deviation is sqrt(2 / rows)).
double suggestion_band(double rows);

struct Model_choice {
  Akaike_weights weights;
  // The front index of the suggested member (0 for an empty front).
  int suggested = 0;
  // Front indices in the order the results are shown: the suggested member, then the others
  // by weight, highest first (NaN last, equal weights in front order).
  std::vector<int> order;
  // Per front index, its place in `order`.
  std::vector<int> rank;
};

Model_choice choose_model(const Results& results, unsigned metric, double rows);
// With the rows and the metric of akaike_weights_for_settings.
Model_choice choose_model_for_settings(const Results& results, const Engine_settings& settings);

}  // namespace evo

BOOST_CLASS_VERSION(evo::Results, 3)
