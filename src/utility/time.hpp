#pragma once
// Points in time in UTC with microsecond resolution, and their text forms.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <string>

namespace hv {

// The current UTC time from the wall clock, with microseconds. Throws std::runtime_error
// "could not convert calendar time to UTC time" when the system cannot break it down.
boost::posix_time::ptime utc_now();

// a - b in whole milliseconds, the fraction dropped towards zero (-1.5 ms gives -1).
std::int64_t milliseconds_between(const boost::posix_time::ptime& a,
                                  const boost::posix_time::ptime& b);
// milliseconds_between(utc_now(), t).
std::int64_t milliseconds_since(const boost::posix_time::ptime& t);

// Blocks until the UTC time n milliseconds after the call.
void sleep_milliseconds(std::int64_t n);

// "2026-Dec-14 23:20:05", with ".987654" only when the fraction is not zero;
// "not-a-date-time", "-infinity" or "+infinity" for the special values.
std::string to_time_string(const boost::posix_time::ptime& t);
std::string now_time_string();

// "2026-12-14T23:20:05.000Z": the milliseconds always read 000.
std::string to_iso_time_string(const boost::posix_time::ptime& t);

// A date, one space and a time of day: the date as year, month (number or English name) and
// day separated by "-", "/", "." or ",", the time as hh:mm:ss with an optional fraction.
// Any other text throws the date-time library's exception.
boost::posix_time::ptime parse_time_string(const std::string& text);

// True when parse_time_string accepts the text.
bool is_time_string(const std::string& text);

// The functions below parse their arguments with parse_time_string, whose exceptions pass.
// -1 when a is earlier than b, 1 when later, else 0.
int compare_time_strings(const std::string& a, const std::string& b);
std::int64_t milliseconds_between_strings(const std::string& a, const std::string& b);
std::int64_t milliseconds_since_string(const std::string& text);
// a - b as "hh:mm:ss" (hours at least two digits), ".ffffff" when the fraction is not zero,
// a leading "-" when negative.
std::string duration_string(const std::string& a, const std::string& b);

}  // namespace hv
