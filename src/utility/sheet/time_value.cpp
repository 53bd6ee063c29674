#include "utility/sheet/time_value.hpp"

#include "utility/text.hpp"

#include <boost/date_time/gregorian/gregorian.hpp>

#include <climits>
#include <cstddef>
#include <exception>

namespace hv {
namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

// One "%d" field of the C scanner: white space, an optional sign, then at least one digit.
// Unlike the C scanner, a value outside int range is no field (there it would be undefined).
bool scan_int(std::string_view text, std::size_t& pos, int& value) {
  std::size_t p = pos;
  while (p < text.size() && is_c_space(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size() || !is_ascii_digit(text[p])) return false;
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; p < text.size() && is_ascii_digit(text[p]); ++p) {
    magnitude = magnitude * 10 + (text[p] - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  pos = p;
  return true;
}

// The C scanner's rules on `text` for a format of "%d" fields, blanks (any run of white
// space, none included) and bytes that must match themselves. Fields are stored in order
// until the first mismatch; returns how many were stored.
int scan(std::string_view text, std::string_view format, int* const* fields) {
  std::size_t pos = 0;
  int stored = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    if (c == '%') {
      ++f;  // the 'd'
      int value = 0;
      if (!scan_int(text, pos, value)) break;
      *fields[stored++] = value;
    } else if (c == ' ') {
      while (pos < text.size() && is_c_space(text[pos])) ++pos;
    } else {
      if (pos >= text.size() || text[pos] != c) break;
      ++pos;
    }
  }
  return stored;
}

bool in_range(int value, unsigned low, unsigned high) {
  const auto u = static_cast<unsigned>(value);  // negative values fail
  return u >= low && u <= high;
}

struct Fields {
  int month = 1, day = 1, year = 2000, hour = 0, minute = 0, second = 0;

  bool date_ok() const {
    return in_range(month, 1, 12) && in_range(day, 1, 31) && in_range(year, 0, 10000);
  }
  bool time_ok() const {
    return in_range(hour, 0, 23) && in_range(minute, 0, 59) && in_range(second, 0, 59);
  }
};

pt::ptime at(const gr::date& date, int hour, int minute, int second) {
  return pt::ptime(date, pt::hours(hour) + pt::minutes(minute) + pt::seconds(second));
}

pt::ptime on_date(const Fields& f, int hour, int minute, int second) {
  const int year = f.year < 100 ? f.year + 1900 : f.year;
  return at(gr::date(static_cast<unsigned short>(year), static_cast<unsigned short>(f.month),
                     static_cast<unsigned short>(f.day)),
            hour, minute, second);
}

pt::ptime read_time(std::string_view text, const Local_date_source& today) {
  Fields f;
  // The shorter date forms are prefixes of the longest, and "%d:%d" of "%d:%d:%d", so one
  // scan of each long form gives every field the shorter forms would read.
  int* date_time[] = {&f.month, &f.day, &f.year, &f.hour, &f.minute, &f.second};
  const int date_fields = scan(text, "%d/%d/%d %d:%d:%d", date_time);
  if (date_fields >= 3 && f.date_ok()) {
    if (date_fields == 6 && f.time_ok()) return on_date(f, f.hour, f.minute, f.second);
    if (date_fields >= 5 && in_range(f.hour, 0, 23) && in_range(f.minute, 0, 59))
      return on_date(f, f.hour, f.minute, 0);
    return on_date(f, 0, 0, 0);
  }

  int first = 0, second = 0, third = 0;
  int* clock[] = {&first, &second, &third};
  const int clock_fields = scan(text, "%d:%d:%d", clock);
  if (clock_fields == 3 && in_range(first, 0, 23) && in_range(second, 0, 59) && in_range(third, 0, 59))
    return at(today(), first, second, third);
  if (clock_fields >= 2 && in_range(first, 0, 23) && in_range(second, 0, 59))
    return at(today(), first, second, 0);
  // Minutes and seconds.
  if (clock_fields >= 2 && in_range(first, 0, 59) && in_range(second, 0, 59))
    return at(today(), 0, first, second);
  return pt::ptime(pt::not_a_date_time);
}

gr::date system_local_date() { return gr::day_clock::local_day(); }

}  // namespace

pt::ptime parse_time(std::string_view text) {
  static const Local_date_source system_date = system_local_date;
  return parse_time(text, system_date);
}

pt::ptime parse_time(std::string_view text, const Local_date_source& today) {
  // Most texts of a column are rejected here, before any scan.
  if (text.empty() || !is_ascii_digit(text.front()) ||
      text.find_first_of("/:") == std::string_view::npos)
    return pt::ptime(pt::not_a_date_time);
  try {
    return read_time(text, today);
  } catch (const std::exception&) {
    // The calendar refuses the date (year out of its range, day past the month's end), or
    // the system cannot tell the local date.
    return pt::ptime(pt::not_a_date_time);
  }
}

}  // namespace hv
