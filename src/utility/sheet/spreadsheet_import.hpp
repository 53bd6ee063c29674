#pragma once
// The import: turns the user's table, whose cells hold whatever was typed, pasted or read,
// into a typed table that a search can use. Each source column becomes one column of reals
// (numbers), one column of elapsed time units (date-time texts), or indicator columns
// generated from its texts; then every output column gets its final name. Columns are typed
// in parallel, one worker per physical core, and the output never depends on the worker
// count or on the order in which they finish.

#include "utility/sheet/column_job.hpp"
#include "utility/sheet/column_names.hpp"
#include "utility/sheet/safe_queue.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>
#include <vector>

namespace hv {

// What the values of a time column count: a value v stands for origin + v * unit seconds.
struct Time_scale {
  boost::posix_time::ptime origin{boost::posix_time::not_a_date_time};  // the earliest date-time
  double unit = 0;  // 1, 60, 3600, 86400 or 31536000 seconds; 0 for other columns
};

// The caller's record of one import.
struct Spreadsheet_parse_result {
  // In: names for output columns that end without one, by output column; never changed.
  std::vector<std::string> fallback_names;
  // Out: one entry each per output column.
  std::vector<bool> is_time_column;
  std::vector<Time_scale> time_scales;
  // Out: the columns the name pass gave a name in place of one another column carries
  // (name_columns), by output column.
  std::vector<Column_rename> renamed;
};

// The typed table: named "", the source's row count, row 0 the descriptions, row 1 the final
// names, the notes of the import in its notes map. The source is only read. A worker's
// failure is raised as std::runtime_error once every worker has ended, and `result` is then
// left as it was.
Spreadsheet_data parse_spreadsheet(Spreadsheet_parse_result& result, const Spreadsheet_data& source);

// One column worker: types the columns of the jobs it takes until it meets a stop job;
// returns 0.
int process_columns(Safe_queue<Process_column_job>& jobs, Safe_queue<Process_column_result>& results);

}  // namespace hv
