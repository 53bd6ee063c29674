#pragma once
// Date-time texts as files write them, read for the import: ISO 8601 in every file, and the
// short date form of the user's locale (day, month and year in the locale's order and with its
// separator). The sheet itself keeps date-times in the one form its column typing reads
// (month/day/year, then the time of day), so a date column is written in that form.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>
#include <string_view>

namespace hv {

// The locale's short date form: the order of its fields and the byte between them.
struct Date_form {
  enum Order { month_day_year, day_month_year, year_month_day };
  Order order = month_day_year;
  char separator = '/';
};

// The date-time a text names, or not-a-date-time:
//   ISO 8601: YYYY-MM-DD, optionally followed by 'T' or a blank and hh:mm, hh:mm:ss or
//   hh:mm:ss.fff (the fraction is dropped), optionally followed by 'Z' or an offset +hh:mm,
//   +hhmm or +hh, which is taken off so that every value is in UTC (a time that the offset
//   moves out of the years 1400 to 9999 is no date-time);
//   the short form: its three fields (a year of two digits is 1969-2068, as POSIX reads
//   %y), optionally followed by a blank and h:mm or h:mm:ss.
// Blanks around the text are ignored; anything else left over makes it no date-time.
boost::posix_time::ptime read_date_time(std::string_view text, const Date_form& form);

// A time of day alone, h:mm or h:mm:ss, which the sheet reads as that time today.
bool is_time_of_day(std::string_view text);

// The text the sheet's column typing reads as this date-time: "M/D/YYYY" at midnight, else
// "M/D/YYYY H:MM:SS". Times outside the calendar the sheet holds (years 1400 to 9999) give an
// empty text.
std::string sheet_time_text(const boost::posix_time::ptime& time);

}  // namespace hv
