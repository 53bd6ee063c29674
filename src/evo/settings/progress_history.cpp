/*
 * Records search progress as labelled series of points and finds points by one running index over
 * all series. Both getters go through locate, which turns that index into a series and a place in
 * it. New points go to the last series, and add_progress_point decides when a new one begins and
 * thins out flat stretches.
 */
#include "evo/settings/progress_history.hpp"

#include "evo/settings/results_statistics.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace evo {

Progress_series_entry Progress_series_entry::break_entry() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {nan, nan, nan, nan};
}

// Uses isnan because NaN compares unequal even to itself. All four fields must be NaN, so a point
// with a single undefined value is not taken for a break.
bool Progress_series_entry::is_break() const {
  return std::isnan(best_fitness) && std::isnan(total_duration_in_seconds) && std::isnan(total_generations) &&
         std::isnan(total_evaluations);
}

Progress_series_entry& Progress_series::entry(int index) {
  // Borrows the const overload's range check; casting const away is valid because this object is
  // not const here.
  return const_cast<Progress_series_entry&>(static_cast<const Progress_series&>(*this).entry(index));
}

const Progress_series_entry& Progress_series::entry(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= points.size()) {
    char text[128];
    std::snprintf(text, sizeof text, "invalid index %d for progress series of size %lu", index,
                  static_cast<unsigned long>(points.size()));
    throw std::runtime_error(text);
  }
  return points[static_cast<std::size_t>(index)];
}

int Progress_history::size() const {
  std::size_t n = 0;
  for (const Progress_series& series : progress) n += series.points.size();
  return static_cast<int>(n);
}

// Subtracts the size of each series passed until the index falls inside one. With series of 3 and
// 2 points, index 4 becomes 4 - 3 = 1, giving series 1, point 1. Empty series are stepped over, as
// no index is below 0.
std::pair<std::size_t, int> Progress_history::locate(int index, const char* caller) const {
  const int n = size();
  if (index < 0 || index >= n) {
    char text[128];
    std::snprintf(text, sizeof text, "invalid index %d: we have %d search progress entries", index, n);
    throw std::runtime_error(text);
  }
  for (std::size_t s = 0; s < progress.size(); ++s) {
    const int count = static_cast<int>(progress[s].points.size());
    if (index < count) return {s, index};
    index -= count;
  }
  throw std::runtime_error(std::string("Progress_history::") + caller + "(): should not have reached this point");
}

const Progress_series_entry& Progress_history::get_entry(int index) const {
  const auto [series, point] = locate(index, "get_entry");
  return progress[series].entry(point);
}

const std::string& Progress_history::get_entry_label(int index) const {
  return progress[locate(index, "get_entry_label").first].label;
}

void Progress_history::add_entry(const Progress_series_entry& entry, const std::string& label) {
  // An entry with an empty label, such as a break, joins the last series if there is one.
  if (!label.empty() || progress.empty()) progress.push_back(Progress_series{label, {}});
  progress.back().points.push_back(entry);
}

void Progress_history::add_progress_point(const math::Context& context, const math::Expression& relation,
                                          const Training_front& front, const Results_statistics& statistics) {
  const auto& best = front[0];
  // Constants print as their sign only, so the label is the formula's form.
  const std::string text = best.object.encoding.display_text_with(context, relation, true, true, "");
  double seconds = static_cast<double>(statistics.duration.total_milliseconds()) / 1000.0;
  // A search time of 40 ms gives 0.04 and is raised to 0.1.
  if (!(seconds > 0.1)) seconds = 0.1;
  const Progress_series_entry entry{best.metrics[0], seconds, static_cast<double>(statistics.generations),
                                    static_cast<double>(statistics.evaluations)};

  if (progress.empty()) {
    progress.push_back(Progress_series{text, {}});
  } else if (text != progress.back().label) {
    // The old curve reaches the moment of the change, unless time went back. A series without
    // points (read so from a file) has no moment to compare with and takes the point.
    std::vector<Progress_series_entry>& old = progress.back().points;
    if (old.empty() || seconds >= old.back().total_duration_in_seconds) old.push_back(entry);
    // May reallocate the list of series, so the reference to the old points must not be used after
    // this.
    progress.push_back(Progress_series{text, {}});
  }

  std::vector<Progress_series_entry>& points = progress.back().points;
  const std::size_t n = points.size();
  // Errors 5, 5, 5 keep the first point and overwrite the second with the third. The comparison is
  // exact, and a break's NaN equals nothing, so a flat stretch starts afresh after a break.
  if (n >= 2 && points[n - 2].best_fitness == entry.best_fitness && points[n - 1].best_fitness == entry.best_fitness)
    points[n - 1] = entry;
  else
    points.push_back(entry);
}

}  // namespace evo
