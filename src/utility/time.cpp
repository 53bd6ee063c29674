/*
 * Reads the UTC wall clock, measures intervals and converts points in time to and from text,
 * leaving calendar work to Boost. The functions that take strings parse them first and then do
 * their work on ptime values, so the text form does not affect the result.
 */
#include "utility/time.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace hv {

namespace pt = boost::posix_time;

pt::ptime utc_now() { return pt::microsec_clock::universal_time(); }

std::int64_t milliseconds_between(const pt::ptime& a, const pt::ptime& b) {
  return static_cast<std::int64_t>((a - b).total_microseconds()) / 1000;
}

std::int64_t milliseconds_since(const pt::ptime& t) { return milliseconds_between(utc_now(), t); }

void sleep_milliseconds(std::int64_t n) {
  // The deadline is a point on the wall clock, so setting the system clock during the wait can
  // shorten or lengthen it. A negative n gives a deadline already past and returns at once.
  std::this_thread::sleep_until(std::chrono::system_clock::now() + std::chrono::milliseconds(n));
}

std::string to_time_string(const pt::ptime& t) { return pt::to_simple_string(t); }

std::string now_time_string() { return to_time_string(utc_now()); }

std::string to_iso_time_string(const pt::ptime& t) {
  const auto date = t.date();
  const auto day_time = t.time_of_day();
  char buffer[64];
  // The fraction is dropped, not rounded: 20:05.987 is written as 20:05.000.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.000Z",
                static_cast<int>(date.year()), static_cast<int>(date.month()),
                static_cast<int>(date.day()), static_cast<int>(day_time.hours()),
                static_cast<int>(day_time.minutes()), static_cast<int>(day_time.seconds()));
  return buffer;
}

pt::ptime parse_time_string(const std::string& text) { return pt::time_from_string(text); }

bool is_time_string(const std::string& text) {
  try {
    parse_time_string(text);
    return true;
  } catch (...) {
    return false;
  }
}

int compare_time_strings(const std::string& a, const std::string& b) {
  // Comparing the texts themselves would go wrong, since "2026-Dec-14" sorts before "2026-Jan-14"
  // by its letters.
  const pt::ptime ta = parse_time_string(a);
  const pt::ptime tb = parse_time_string(b);
  if (ta < tb) return -1;
  if (ta > tb) return 1;
  return 0;
}

std::int64_t milliseconds_between_strings(const std::string& a, const std::string& b) {
  return milliseconds_between(parse_time_string(a), parse_time_string(b));
}

std::int64_t milliseconds_since_string(const std::string& text) {
  return milliseconds_since(parse_time_string(text));
}

std::string duration_string(const std::string& a, const std::string& b) {
  // Hours are not carried into days: from "2026-Dec-13 09:30:00" to "2026-Dec-14 10:00:00" is
  // "24:30:00".
  return pt::to_simple_string(parse_time_string(a) - parse_time_string(b));
}

}  // namespace hv
