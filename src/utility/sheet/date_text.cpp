/*
 * Turns date-time texts into ptime values, and ptime values into the month-first text the sheet
 * reads. read_date_time trims the text, turns away what cannot be a date, tries ISO 8601 when the
 * fifth byte is '-', and otherwise or after a failure reads the locale's short form. Both readers
 * move a Cursor over the text, share read_clock for the time of day and build their result in
 * make_time. Failure travels as not_a_date_time, not as an exception, and a text is accepted just
 * when the cursor has reached its end.
 */
#include "utility/sheet/date_text.hpp"

#include "utility/text.hpp"

#include <boost/date_time/gregorian/gregorian.hpp>

#include <cstdio>
#include <exception>

namespace hv {
namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

// A failed take leaves pos where it was, so a caller may try another byte. A failed digits may
// already have passed some digits; the readers then give up on the text.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool done() const { return pos == text.size(); }
  bool take(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Between `least` and `most` digits.
  bool digits(int least, int most, int& value, int* count = nullptr) {
    int n = 0;
    value = 0;
    // Stops at `most` even when more digits follow, so the surplus digit makes the next take fail:
    // 123:00 reads 12 and then finds 3 in place of ':'.
    while (n < most && pos < text.size() && is_ascii_digit(text[pos])) {
      value = value * 10 + (text[pos++] - '0');
      ++n;
    }
    if (count != nullptr) *count = n;
    return n >= least;
  }
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c_space(text.back())) text.remove_suffix(1);
  return text;
}

// hh:mm[:ss[.fff]] from the cursor; `fraction` allows the fraction.
bool read_clock(Cursor& c, int& hour, int& minute, int& second, int hour_digits_least, bool fraction) {
  // Seconds are optional and must be zero when the text ends after the minutes.
  second = 0;
  if (!c.digits(hour_digits_least, 2, hour) || !c.take(':') || !c.digits(2, 2, minute)) return false;
  if (c.take(':')) {
    if (!c.digits(2, 2, second)) return false;
    if (fraction && (c.take('.') || c.take(','))) {
      // At most nine digits go through the int, which still holds 999999999; the loop below passes
      // over further digits without adding them up.
      int ignored = 0;
      int count = 0;
      if (!c.digits(1, 9, ignored, &count)) return false;
      while (!c.done() && is_ascii_digit(c.text[c.pos])) ++c.pos;
    }
  }
  return hour <= 23 && minute <= 59 && second <= 59;
}

// The span of the Gregorian calendar the date library holds (years 1400 to 9999). A time
// outside it has no date: asking for one throws.
bool in_calendar(const pt::ptime& time) {
  static const pt::ptime first(gr::date(1400, 1, 1));
  static const pt::ptime last(gr::date(9999, 12, 31), pt::hours(23) + pt::minutes(59) + pt::seconds(59));
  return !time.is_special() && time >= first && time <= last;
}

// The clock fields must already be in range, as read_clock leaves them: an hour past 23 would roll
// into the next day instead of failing.
pt::ptime make_time(int year, int month, int day, int hour, int minute, int second) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return pt::ptime(pt::not_a_date_time);
  try {
    const gr::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                        static_cast<unsigned short>(day));
    return pt::ptime(date, pt::hours(hour) + pt::minutes(minute) + pt::seconds(second));
  } catch (const std::exception&) {
    // The calendar refuses the year or a day past the end of its month.
    return pt::ptime(pt::not_a_date_time);
  }
}

pt::ptime read_iso(std::string_view text) {
  Cursor c{text};
  int year = 0, month = 0, day = 0;
  if (!c.digits(4, 4, year) || !c.take('-') || !c.digits(2, 2, month) || !c.take('-') || !c.digits(2, 2, day))
    return pt::ptime(pt::not_a_date_time);
  int hour = 0, minute = 0, second = 0;
  int offset_minutes = 0;
  if (!c.done()) {
    // A date without a clock takes neither 'Z' nor an offset: 2024-03-01Z stops here.
    if (!c.take('T') && !c.take(' ')) return pt::ptime(pt::not_a_date_time);
    if (!read_clock(c, hour, minute, second, 2, true)) return pt::ptime(pt::not_a_date_time);
    if (c.take('Z')) {
    } else if (!c.done() && (c.text[c.pos] == '+' || c.text[c.pos] == '-')) {
      const int sign = c.text[c.pos++] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!c.digits(2, 2, oh)) return pt::ptime(pt::not_a_date_time);
      c.take(':');
      if (!c.done() && !c.digits(2, 2, om)) return pt::ptime(pt::not_a_date_time);
      if (oh > 23 || om > 59) return pt::ptime(pt::not_a_date_time);
      // Local time is UTC plus the offset, so the offset is subtracted below:
      // 2024-03-01T01:30+02:00 gives 120 minutes and becomes 2024-02-29 23:30.
      offset_minutes = sign * (oh * 60 + om);
    }
  }
  if (!c.done()) return pt::ptime(pt::not_a_date_time);
  const pt::ptime local = make_time(year, month, day, hour, minute, second);
  if (local.is_not_a_date_time() || offset_minutes == 0) return local;
  // The offset may carry a time at the calendar's first or last day past its end.
  const pt::ptime utc = local - pt::minutes(offset_minutes);
  return in_calendar(utc) ? utc : pt::ptime(pt::not_a_date_time);
}

pt::ptime read_short(std::string_view text, const Date_form& form) {
  Cursor c{text};
  int a = 0, b = 0, y = 0, year_digits = 0;
  const bool year_first = form.order == Date_form::year_month_day;
  if (year_first) {
    if (!c.digits(4, 4, y, &year_digits) || !c.take(form.separator) || !c.digits(1, 2, a) ||
        !c.take(form.separator) || !c.digits(1, 2, b))
      return pt::ptime(pt::not_a_date_time);
  } else {
    if (!c.digits(1, 2, a) || !c.take(form.separator) || !c.digits(1, 2, b) || !c.take(form.separator) ||
        !c.digits(2, 4, y, &year_digits) || year_digits == 3)
      return pt::ptime(pt::not_a_date_time);
  }
  // 68 becomes 2068 and 69 becomes 1969. The test is on the digits written, not on the value, so
  // 0024 stays the year 24, which make_time refuses.
  if (year_digits == 2) y += y < 69 ? 2000 : 1900;
  int month = a, day = b;
  // The fields were taken in text order, month first: 3/4/2024 is March 4 until this swap makes it
  // April 3.
  if (form.order == Date_form::day_month_year) std::swap(month, day);
  int hour = 0, minute = 0, second = 0;
  if (c.take(' ')) {
    while (c.take(' ')) {
    }
    if (!read_clock(c, hour, minute, second, 1, false)) return pt::ptime(pt::not_a_date_time);
  }
  if (!c.done()) return pt::ptime(pt::not_a_date_time);
  return make_time(y, month, day, hour, minute, second);
}

}  // namespace

pt::ptime read_date_time(std::string_view text, const Date_form& form) {
  text = trimmed(text);
  // Most cells are numbers or words: no date starts other than with a digit.
  if (text.size() < 6 || !is_ascii_digit(text.front())) return pt::ptime(pt::not_a_date_time);
  // A failed ISO reading still gets a second chance: under year_month_day with '-', 2024-03-01
  // 9:05 fails in read_iso for its one-digit hour and is read by read_short.
  if (text.size() >= 10 && text[4] == '-') {
    const pt::ptime iso = read_iso(text);
    if (!iso.is_not_a_date_time()) return iso;
  }
  return read_short(text, form);
}

bool is_time_of_day(std::string_view text) {
  text = trimmed(text);
  Cursor c{text};
  int hour = 0, minute = 0, second = 0;
  // Without the end check 10:30:15.5 would pass, because the fraction is left unread here.
  return read_clock(c, hour, minute, second, 1, false) && c.done();
}

std::string sheet_time_text(const pt::ptime& time) {
  if (!in_calendar(time)) return {};
  const gr::date date = time.date();
  const pt::time_duration clock = time.time_of_day();
  char buffer[48];
  // Whole seconds are compared, so a time less than a second past midnight is written as a date
  // alone.
  if (clock.total_seconds() == 0)
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d", static_cast<int>(date.month()), static_cast<int>(date.day()),
                  static_cast<int>(date.year()));
  else
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%02d:%02d", static_cast<int>(date.month()),
                  static_cast<int>(date.day()), static_cast<int>(date.year()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
  return buffer;
}

}  // namespace hv
