#pragma once
// evo::Results_statistics: the account a results object keeps across the polls of a search
// (search time, cores, total counts, the latest rates, the evaluation count at the last change
// of the displayed front), with its diagnostic text and the "Stability" figure.
//
// The archive form (class version 0) is in results_archive.cpp.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

namespace evo {

struct Results_statistics {
  boost::posix_time::time_duration duration{0, 0, 0};
  int cpu_cores = 0;
  std::int64_t generations = 0;
  std::int64_t evaluations = 0;
  double generation_rate = 0;   // per second, at the latest accepted poll
  double evaluations_rate = 0;  // per second, at the latest accepted poll
  // `evaluations` when the search view last saw its displayed front change.
  std::int64_t last_improved_evals = 0;

  // Seven lines: "Results_statistics", then duration, generations, their rate, evaluations,
  // their rate and the last improvement, each indented by four blanks.
  std::string to_string() const;
  // (evaluations - last_improved_evals) / max(evaluations, 1e9), within [0, 1].
  double stability() const;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// "1h 2m 5s ": whole hours when not 0, minutes within the hour when not 0, then always the
// seconds within the minute, each followed by a blank.
std::string format_duration(const boost::posix_time::time_duration& d);

// a - b on 64-bit counts, wrapping instead of overflowing.
inline std::int64_t count_difference(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace evo
