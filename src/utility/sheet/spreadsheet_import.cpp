#include "utility/sheet/spreadsheet_import.hpp"

#include "utility/future.hpp"
#include "utility/sheet/column_names.hpp"
#include "utility/sheet/column_typing.hpp"
#include "utility/sheet/delimited_format.hpp"
#include "utility/sheet/generated_columns.hpp"
#include "utility/sheet/import_notes.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace hv {
namespace {

constexpr int first_data_row = 2;
const char* const mixed_types_note =
    "contains mixed data types (the three data types are numeric, text, and time)";

// Whether the column's data rows hold both a numeric cell and a non-empty cell that is not.
bool has_mixed_types(const CSV_data::Column& cells, int rows) {
  bool numeric = false;
  bool other = false;
  for (int r = first_data_row; r < rows && !(numeric && other); ++r) {
    const CSV_cell& cell = cells[static_cast<std::size_t>(r)];
    if (cell_is_numeric(cell))
      numeric = true;
    else if (!cell_is_empty(cell))
      other = true;
  }
  return numeric && other;
}

// What append_column does, without copying the cells: the column moves into `table`, and
// its texts are pooled again in `table` while the result's pool still holds them. A copy
// would touch fresh memory for every cell of every column on the importing thread.
void append_moved_column(CSV_data& table, CSV_data::Column& column) {
  for (CSV_cell& cell : column) {
    if (cell.type == CELL_POOLED_TEXT) cell.set_payload(CELL_POOLED_TEXT, table.pool_text(cell_text(cell)));
  }
  table.columns.push_back(std::move(column));
}

using Worker = std::shared_ptr<Future_task<int>>;

// Waits for every worker in start order, running the deferred ones on this thread, so that no
// worker outlives the queues. Returns the first failure in start order (null when none):
// a queued worker's failure text as std::runtime_error, a deferred worker's own exception.
std::exception_ptr wait_for_workers(const std::vector<Worker>& workers) {
  std::exception_ptr first;
  for (const Worker& worker : workers) {
    try {
      worker->get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  return first;
}

// Types every source column on `count` workers; the results in source column order.
std::vector<Process_column_result> type_columns(const Spreadsheet_data& source, int count) {
  Safe_queue<Process_column_job> jobs;
  Safe_queue<Process_column_result> results;
  const int columns = source.csv.column_count();
  // Every job and stop job is queued before a worker starts, so a worker never waits for a
  // job that will not come, whatever happens while the others start.
  for (int k = 0; k < columns; ++k) jobs.push(Process_column_job{&source, k, false});
  for (int i = 0; i < count; ++i) jobs.push(Process_column_job{nullptr, 0, true});

  std::vector<Worker> workers;
  workers.reserve(static_cast<std::size_t>(count));
  std::exception_ptr failure;
  try {
    for (int i = 0; i < count; ++i) {
      workers.push_back(future<int>(future_launch_queued,
                                    [&jobs, &results] { return process_columns(jobs, results); }));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  const std::exception_ptr worker_failure = wait_for_workers(workers);
  if (worker_failure) std::rethrow_exception(worker_failure);
  if (failure) std::rethrow_exception(failure);

  // Every worker has ended and none failed, so each job's result is in the queue: taking
  // exactly that many never waits.
  std::vector<Process_column_result> typed;
  typed.reserve(static_cast<std::size_t>(columns));
  for (int k = 0; k < columns; ++k) typed.push_back(results.pop());
  std::sort(typed.begin(), typed.end(),
            [](const Process_column_result& a, const Process_column_result& b) {
              return a.column < b.column;
            });
  return typed;
}

}  // namespace

void Process_column_result::swap(Process_column_result& other) noexcept {
  using std::swap;
  swap(column, other.column);
  swap(is_time, other.is_time);
  swap(time_origin, other.time_origin);
  swap(time_unit, other.time_unit);
  // Result tables are never counted (no byte count is recorded), so swapping their contents
  // keeps the counters right.
  swap(table.name, other.table.name);
  table.csv.swap(other.table.csv);
  table.notes().swap(other.table.notes());
  column_notes.swap(other.column_notes);
  table_notes.swap(other.table_notes);
  swap(mixed_types, other.mixed_types);
}

int process_columns(Safe_queue<Process_column_job>& jobs, Safe_queue<Process_column_result>& results) {
  for (;;) {
    const Process_column_job job = jobs.pop();
    if (job.stop) return 0;
    Process_column_result result;
    result.column = job.column;
    const Spreadsheet_data& source = *job.source;
    const CSV_data::Column& cells = source.csv.columns[static_cast<std::size_t>(job.column)];
    // A text label stays in the sheet and makes no column here.
    if (!cells.empty() && is_text_label_description(cell_text(cells.front()))) {
      results.push(std::move(result));
      continue;
    }
    // The first step that takes the column wins; the categorical one always does.
    if (!try_numeric_column(source, job.column, result) && !try_time_column(source, job.column, result) &&
        !make_text_columns(source, job.column, result))
      make_categorical_columns(source, job.column, result);
    result.mixed_types =
        has_mixed_types(source.csv.columns[static_cast<std::size_t>(job.column)], source.csv.row_count());
    results.push(std::move(result));
  }
}

Spreadsheet_data parse_spreadsheet(Spreadsheet_parse_result& record, const Spreadsheet_data& source) {
  const int rows = source.csv.row_count();
  std::vector<Process_column_result> typed =
      type_columns(source, std::max(1, physical_core_count()));

  int total = 0;
  for (const Process_column_result& r : typed) total += r.table.csv.column_count();

  Spreadsheet_data output{std::string()};
  record.is_time_column.clear();
  record.time_scales.clear();
  record.renamed.clear();
  output.csv.reserve(rows, total);
  Spreadsheet_data::Notes notes;
  for (Process_column_result& r : typed) {
    for (const std::string& text : r.table_notes) add_note(notes, text);
    add_notes(notes, r.column, r.column_notes);

    if (r.mixed_types) {
      const CSV_data::Column& cells = source.csv.columns[static_cast<std::size_t>(r.column)];
      if (r.table.csv.column_count() > 1)
        add_note(notes, make_column_note(cell_to_string(cells[1]), mixed_types_note));
      else
        add_note(notes, output.csv.column_count(), mixed_types_note);
    }

    for (CSV_data::Column& cells_out : r.table.csv.columns) {
      append_moved_column(output.csv, cells_out);
      record.is_time_column.push_back(r.is_time);
      record.time_scales.push_back(Time_scale{r.time_origin, r.time_unit});
    }
    // Return this result's memory now, while the others are still held.
    Process_column_result().swap(r);
  }

  record.renamed = name_columns(output.csv, notes, record.fallback_names);
  output.notes().swap(notes);
  output.update_byte_count();
  return output;
}

}  // namespace hv
