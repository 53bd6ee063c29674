#pragma once
// The first two typing steps of an import's column worker: a column of mostly numbers becomes
// reals, a column of mostly date-time texts becomes elapsed time in a unit that fits its span.
// Both read one source column (and column 0 for the row count) and write only the result.

#include "utility/sheet/column_job.hpp"

#include <utility>

namespace hv {

// When at least half of the column's non-empty data cells are numeric: one column of reals
// (rows 0 and 1 copied, empty cells kept, texts that are no number NaN); true.
bool try_numeric_column(const Spreadsheet_data& source, int column, Process_column_result& result);

// When at least half of the non-empty data cells are date-time texts: the earliest date-time
// and the seconds per unit (31536000, 86400, 3600 or 60 when the span exceeds it, else 1).
// Otherwise (not-a-date-time, 0).
std::pair<boost::posix_time::ptime, double> find_time_scale(const Spreadsheet_data& source,
                                                            int column);

// When find_time_scale finds a scale: one column of units since the earliest date-time (NaN for
// cells that are no date-time), with the scale in the result; true.
bool try_time_column(const Spreadsheet_data& source, int column, Process_column_result& result);

}  // namespace hv
