/*
 * Turns the counts of a search into a diagnostic text and a stability figure from 0 to 1, and
 * writes durations in hours, minutes and seconds.
 */
#include "evo/settings/results_statistics.hpp"

#include <algorithm>
#include <locale>
#include <sstream>

namespace evo {

std::string Results_statistics::to_string() const {
  std::ostringstream out;
  // The classic locale keeps the numbers free of digit grouping and their decimal point a dot,
  // whatever the global locale is.
  out.imbue(std::locale::classic());
  out << "Results_statistics\n"
      << "    Duration: " << format_duration(duration) << "\n"
      << "    Gens: " << generations << "\n"
      << "    Gens/sec: " << generation_rate << "\n"
      << "    Evals: " << evaluations << "\n"
      << "    Evals/sec: " << evaluations_rate << "\n"
      << "    Last improved evals: " << last_improved_evals << "\n";
  return out.str();
}

double Results_statistics::stability() const {
  // The floor of 1e9 avoids a division by zero and holds the figure down early on: 5e8 evaluations
  // without improvement out of 6e8 give 0.5, not 0.83. A negative difference ends as 0 below.
  const double x = static_cast<double>(count_difference(evaluations, last_improved_evals)) /
                   std::max(static_cast<double>(evaluations), 1e9);
  if (x > 1) return 1;
  if (x > 0) return x;
  return 0;
}

std::string format_duration(const boost::posix_time::time_duration& d) {
  std::string text;
  const auto hours = d.hours();
  const auto minutes = d.minutes();
  // A zero part is left out on its own, so one hour and five seconds read "1h 5s ".
  if (hours != 0) text += std::to_string(hours) + "h ";
  if (minutes != 0) text += std::to_string(minutes) + "m ";
  text += std::to_string(d.seconds()) + "s ";
  return text;
}

}  // namespace evo
