#pragma once
// The parallel delimited-text reader behind CSV_data::read. The reading thread only cuts the
// stream into records; one worker per physical core splits the records into fields, makes
// their cells and stores them into the table under one lock.

#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/safe_queue.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hv {

// A run of consecutive records on its way to a worker; line breaks inside a record are one
// line feed each. Records travel in runs so that the queue's lock and wake-up and the text's
// allocation are paid once per run rather than once per record.
struct Read_csv_line_job {
  std::string text;                 // the records' texts, one after the other
  std::vector<std::size_t> ends;    // where each record ends in `text`
  std::uint64_t record_number = 0;  // the first record's number, which is its row
  // The reading thread's estimate of the input's record count from the bytes still buffered
  // (0: unknown); only a capacity hint, so that the table is allocated once.
  std::uint64_t expected_records = 0;
  bool stop = false;  // ends the worker that takes it (no records)
};

// The records a worker has parsed and not yet stored, kept in flat lists that only grow, so
// that a record costs no allocation once the lists have reached their working size. Cells
// are made here, outside the table lock: only storing them and pooling texts need the table.
struct Read_csv_line_result {
  enum Field_kind : std::uint8_t {
    FIELD_EMPTY,   // leaves the table's cell as it is
    FIELD_CELL,    // `cells` holds the finished cell
    FIELD_POOLED,  // the text needs the table's pool
  };
  struct Record {
    int row;
    std::size_t first_field;  // into fields, cells and kinds
    std::size_t field_count;
  };

  std::string text;  // the worker's copies of the records, unquoted in place
  std::vector<std::pair<std::size_t, std::size_t>> fields;  // [begin, end) into text
  std::vector<CSV_cell> cells;
  std::vector<Field_kind> kinds;
  std::vector<Record> records;
  std::uint64_t expected_records = 0;  // the largest estimate among the jobs parsed

  bool empty() const { return records.empty(); }

  // Copies one record, splits it into fields and makes every cell that needs no table.
  void parse(const char* record, std::size_t length, std::uint64_t record_number, char delimiter);
  // Stores every held record into the table (the table lock held), growing the table to the
  // record counter when a record does not fit; afterwards nothing is held.
  void store(CSV_data& table, const std::atomic<std::uint64_t>& record_counter);

 private:
  void reserve_expected(CSV_data& table, int rows, int columns) const;
};

// Appends the next line to `line`, which is not emptied first. LF, CR and CR LF end a line
// and are consumed; the end of input sets eof and fail. Does nothing on a failed stream.
void read_line(std::istream& in, std::string& line);

// Clears the table and fills it with the stream's records (record k in row k). Waits for
// every worker; a queued worker's failure is then raised as std::runtime_error with the text
// of the first one that failed, and a worker that ran on this thread raises directly.
void read_csv_records(std::istream& in, char delimiter, CSV_data& table);

// The body of one parse worker: takes jobs until its stop job, storing its parsed records
// whenever the table lock is free after a job, and the rest at the end. Returns 0.
int read_csv_worker(char delimiter, Safe_queue<Read_csv_line_job>& jobs, std::mutex& table_lock,
                    const std::atomic<std::uint64_t>& record_counter, CSV_data& table);

}  // namespace hv
