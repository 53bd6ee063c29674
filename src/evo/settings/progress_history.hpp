#pragma once
// evo::Progress_history: how the best error of a search developed over time, for the start
// tab's progress plot. Points are grouped into series; a new series begins whenever the best
// solution's form changes and is labelled with that form, so refitted constants do not start
// one. A break entry (four NaN) separates the runs of a continued search.
//
// Entries are numbered across all series in order. The archive forms (Progress_history 0,
// Progress_series 1 reading the pairs of version 0, Progress_series_entry 0) are in
// results_archive.cpp.

#include "evo/solution/solution_tracker.hpp"

#include <boost/serialization/version.hpp>

#include <limits>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace math {
class Context;
class Expression;
}  // namespace math

namespace evo {

struct Results_statistics;

struct Progress_series_entry {
  double best_fitness = std::numeric_limits<double>::infinity();
  double total_duration_in_seconds = 0;
  double total_generations = 0;
  double total_evaluations = 0;

  // The entry that separates two runs.
  static Progress_series_entry break_entry();
  bool is_break() const;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

struct Progress_series {
  std::string label;
  std::vector<Progress_series_entry> points;

  // Point `index`; std::runtime_error "invalid index I for progress series of size N" outside.
  Progress_series_entry& entry(int index);
  const Progress_series_entry& entry(int index) const;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

class Progress_history {
 public:
  std::vector<Progress_series> progress;

  // Entries over all series.
  int size() const;
  void clear() { progress.clear(); }

  // Entry `index` over all series, and the label of its series. std::runtime_error "invalid
  // index I: we have N search progress entries" outside 0 .. size - 1.
  const Progress_series_entry& get_entry(int index) const;
  const std::string& get_entry_label(int index) const;

  // Starts a series when `label` is not empty or there is none, then appends the entry to the
  // last series.
  void add_entry(const Progress_series_entry& entry, const std::string& label);

  // One point for the best member (member 0) of `front`, which is not empty and sorted by
  // error: its error, the search time in seconds (at least 0.1) and the totals. When the
  // member's form (its text with constants left out) differs from the last series' label, the
  // point also ends the last series (unless time went back) and starts a new one labelled with
  // the form. A flat stretch keeps two points: its start and its latest moment.
  void add_progress_point(const math::Context& context, const math::Expression& relation,
                          const Training_front& front, const Results_statistics& statistics);

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  // The series holding entry `index` and the entry's place in it; `caller` names the
  // operation in the message of the unreachable case.
  std::pair<std::size_t, int> locate(int index, const char* caller) const;
};

}  // namespace evo

BOOST_CLASS_VERSION(evo::Progress_series, 1)
