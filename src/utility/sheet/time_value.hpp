#pragma once
// Date-time texts in the cells of an imported table.
//
// The reader accepts the forms people type into spreadsheets: a date month first, optionally
// followed by a time of day, or a time of day alone, which then falls on the current local
// date. It never throws: anything it cannot read is not-a-date-time.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <functional>
#include <string_view>

namespace hv {

// Where a time of day without a date takes its date from. The default asks the system clock
// and the local time zone; a source may throw, which makes the text unreadable.
using Local_date_source = std::function<boost::gregorian::date()>;

// The date-time `text` names, or not-a-date-time. The first form that reads wins:
//   month/day/year hour:minute:second, month/day/year hour:minute, month/day/year,
//   hour:minute:second, hour:minute, minute:second (the last three on the current date).
// A form reads when all its fields are present and in range (month 1-12, day 1-31,
// year 0-10000, hour 0-23, minute and second 0-59); text after the last field is ignored.
// A year below 100 means 19xx; the calendar then rejects years outside its range and days
// past the end of their month.
boost::posix_time::ptime parse_time(std::string_view text);
boost::posix_time::ptime parse_time(std::string_view text, const Local_date_source& today);

}  // namespace hv
