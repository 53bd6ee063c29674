#pragma once
// One source column on its way through an import's column workers, and what a worker makes of
// it. Each worker writes only into its own result; results change hands by swapping.

#include "utility/sheet/spreadsheet_data.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <string>
#include <vector>

namespace hv {

struct Process_column_job {
  const Spreadsheet_data* source = nullptr;  // null in a stop job; only read
  int column = 0;
  bool stop = false;  // ends the worker that takes it
};

struct Process_column_result {
  int column = 0;  // the source column
  bool is_time = false;
  boost::posix_time::ptime time_origin{boost::posix_time::not_a_date_time};
  double time_unit = 0;  // seconds per unit of a time column's values
  // The columns that replace the source column (none, one or several), each as long as the
  // source, rows 0 and 1 included.
  Spreadsheet_data table{std::string()};
  std::vector<std::string> column_notes;  // about the source column
  std::vector<std::string> table_notes;   // about the whole table
  // The source column's data rows hold a numeric cell and a non-empty one that is not. Found
  // by the worker, so that the importing thread only assembles.
  bool mixed_types = false;

  Process_column_result() = default;
  Process_column_result(const Process_column_result&) = delete;
  Process_column_result& operator=(const Process_column_result&) = delete;
  Process_column_result(Process_column_result&& other) noexcept { swap(other); }
  Process_column_result& operator=(Process_column_result&& other) noexcept {
    swap(other);
    return *this;
  }
  void swap(Process_column_result& other) noexcept;
};

}  // namespace hv
