#include "utility/sheet/csv_reader.hpp"

#include "utility/future.hpp"
#include "utility/system_info.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

namespace hv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The get area of any stream buffer, so that a line is scanned in the buffer and appended in
// one piece rather than taken byte by byte. Pointers to protected members named through a
// derived class may be applied to any object of the base.
class Get_area : public std::streambuf {
 public:
  static char* next(std::streambuf& b) { return (b.*&Get_area::gptr)(); }
  static char* end(std::streambuf& b) { return (b.*&Get_area::egptr)(); }
  static void advance(std::streambuf& b, std::ptrdiff_t n) {
    // gbump takes an int; a get area may be larger (a string stream over a huge text).
    constexpr std::ptrdiff_t step = std::numeric_limits<int>::max();
    for (; n > step; n -= step) (b.*&Get_area::gbump)(static_cast<int>(step));
    (b.*&Get_area::gbump)(static_cast<int>(n));
  }
};

// Flips for every double quote in text[from, end) that no backslash precedes; a quote as the
// record's first byte (at `record`) always counts.
bool odd_quotes(const std::string& text, std::size_t record, std::size_t from, bool odd) {
  const char* data = text.data();
  const char* end = data + text.size();
  for (const char* p = data + from;; ++p) {
    p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (p == nullptr) return odd;
    if (p == data + record || p[-1] != '\\') odd = !odd;
  }
}

using Worker = std::shared_ptr<Future_task<int>>;

Read_csv_line_job stop_job() {
  Read_csv_line_job job;
  job.stop = true;
  return job;
}

// Ends the workers of a read that is left by an exception: they hold references to the
// queue, the lock and the table on the reading thread's stack.
class Worker_stopper {
 public:
  Worker_stopper(Safe_queue<Read_csv_line_job>& jobs, std::vector<Worker>& workers)
      : jobs_(jobs), workers_(workers) {}
  ~Worker_stopper() {
    if (stopped_) return;
    try {
      push_stop_jobs();
      for (const Worker& w : workers_) {
        if (w->is_deferred()) continue;  // never started: its body is dropped with it
        try {
          w->get();
        } catch (...) {
        }
      }
    } catch (...) {
    }
  }
  Worker_stopper(const Worker_stopper&) = delete;
  Worker_stopper& operator=(const Worker_stopper&) = delete;

  void push_stop_jobs() {
    stopped_ = true;
    for (std::size_t i = 0; i < workers_.size(); ++i) jobs_.push(stop_job());
  }

 private:
  Safe_queue<Read_csv_line_job>& jobs_;
  std::vector<Worker>& workers_;
  bool stopped_ = false;
};

}  // namespace

void read_line(std::istream& in, std::string& line) {
  if (!in) return;
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) {
    in.setstate(std::ios::badbit);
    return;
  }
  using traits = std::char_traits<char>;
  for (;;) {
    char* next = Get_area::next(*buffer);
    char* end = Get_area::end(*buffer);
    if (next == end) {
      // Refills the buffer, or takes one byte from a buffer that keeps none.
      const traits::int_type c = buffer->sbumpc();
      if (traits::eq_int_type(c, traits::eof())) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return;
      }
      if (c == '\n') return;
      if (c == '\r') {
        if (traits::eq_int_type(buffer->sgetc(), '\n')) buffer->sbumpc();
        return;
      }
      line.push_back(traits::to_char_type(c));
      continue;
    }
    char* stop = next;
    while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
    line.append(next, stop);
    if (stop == end) {
      Get_area::advance(*buffer, stop - next);
      continue;
    }
    const char ending = *stop;
    Get_area::advance(*buffer, stop - next + 1);
    if (ending == '\r' && traits::eq_int_type(buffer->sgetc(), '\n')) buffer->sbumpc();
    return;
  }
}

void Read_csv_line_result::parse(const char* record, std::size_t length,
                                 std::uint64_t record_number, char delimiter) {
  const std::size_t base = text.size();
  text.append(record, length);
  const std::size_t n = text.size();
  const std::size_t first_field = fields.size();
  // The delimiter is never skipped as a blank, so a tab or space delimiter still separates.
  const auto skippable = [delimiter](char c) { return c != delimiter && is_blank(c); };
  for (std::size_t p = base; n != base;) {
    std::size_t s = p;
    while (s < n && skippable(text[s])) ++s;
    std::size_t e = s;
    bool delimited = false;
    if (s < n && text[s] == delimiter) {
      delimited = true;  // an empty field
    } else if (s < n) {
      bool in_quote = text[s] == '"';
      for (e = s + 1; e < n; ++e) {
        const char c = text[e];
        if (c == delimiter && !in_quote) {
          delimited = true;
          break;
        }
        if (c == '"' && text[e - 1] != '\\') in_quote = !in_quote;
      }
    }
    const std::size_t delimiter_at = e;
    while (e > s && is_blank(text[e - 1])) --e;
    if (e - s >= 2 && text[s] == '"' && text[e - 1] == '"') {
      ++s;
      --e;
    }
    while (s < e && is_blank(text[s])) ++s;
    while (e > s && is_blank(text[e - 1])) --e;
    fields.emplace_back(s, e);
    if (!delimited || delimiter_at + 1 >= n) break;
    p = delimiter_at + 1;
  }
  records.push_back(Record{static_cast<int>(record_number), first_field, fields.size() - first_field});

  cells.resize(fields.size());
  kinds.resize(fields.size());
  for (std::size_t i = first_field; i < fields.size(); ++i) {
    auto& [s, e] = fields[i];
    if (s == e) {
      kinds[i] = FIELD_EMPTY;
      continue;
    }
    if (std::memchr(text.data() + s, '"', e - s) != nullptr) {
      // A doubled quote and a backslash before a quote each stand for one quote. The pairs
      // are taken from the left, so that a run of doubled quotes keeps half its quotes (the
      // text "" is written """" between its quotes) instead of collapsing into one. The text
      // only shrinks, so it is rebuilt in place.
      std::size_t w = s;
      for (std::size_t k = s; k < e; ++k) {
        const char c = text[k];
        if ((c == '\\' || c == '"') && k + 1 < e && text[k + 1] == '"') ++k;
        text[w++] = text[k];
      }
      e = w;
    }
    kinds[i] = cell_from_text(cells[i], text.data() + s, e - s) ? FIELD_CELL : FIELD_POOLED;
  }
}

void Read_csv_line_result::reserve_expected(CSV_data& table, int rows, int columns) const {
  // Growing column by column to the records queued so far reallocates and copies every
  // column several times under the table lock; room for the expected count at the first
  // growth avoids that. Only capacity: the cells are made as the table grows.
  if (expected_records <= static_cast<std::uint64_t>(rows)) return;
  const auto expected = static_cast<int>(
      std::min<std::uint64_t>(expected_records, std::numeric_limits<int>::max()));
  if (!table.columns.empty() && table.columns.front().capacity() >= static_cast<std::size_t>(expected)) {
    if (table.columns.size() >= static_cast<std::size_t>(columns)) return;
  }
  try {
    table.resize(table.row_count(), columns);
    table.reserve(expected, columns);
  } catch (const std::bad_alloc&) {
    // An estimate too large to hold: growing step by step still works.
  }
}

void Read_csv_line_result::store(CSV_data& table, const std::atomic<std::uint64_t>& record_counter) {
  for (const Record& record : records) {
    const int rows = table.row_count();
    const int columns = table.column_count();
    const auto field_count = static_cast<int>(record.field_count);
    if (record.row >= rows || field_count > columns) {
      // Growing to the records queued so far makes the table grow in a few large steps;
      // read() cuts the surplus.
      const auto queued = static_cast<int>(record_counter.load(std::memory_order_relaxed));
      const int target_rows = std::max({queued, rows, record.row + 1});
      const int target_columns = std::max(columns, field_count);
      reserve_expected(table, target_rows, target_columns);
      table.resize(target_rows, target_columns);
    }
    const auto r = static_cast<std::size_t>(record.row);
    for (std::size_t i = 0; i < record.field_count; ++i) {
      const std::size_t f = record.first_field + i;
      switch (kinds[f]) {
        case FIELD_EMPTY:
          break;
        case FIELD_CELL:
          table.columns[i][r] = cells[f];
          break;
        case FIELD_POOLED: {
          const std::string* pooled =
              table.pool_text({text.data() + fields[f].first, fields[f].second - fields[f].first});
          table.columns[i][r].set_payload(CELL_POOLED_TEXT, pooled);
          break;
        }
      }
    }
  }
  text.clear();
  fields.clear();
  cells.clear();
  kinds.clear();
  records.clear();
}

int read_csv_worker(char delimiter, Safe_queue<Read_csv_line_job>& jobs, std::mutex& table_lock,
                    const std::atomic<std::uint64_t>& record_counter, CSV_data& table) {
  Read_csv_line_result pending;
  for (;;) {
    const Read_csv_line_job job = jobs.pop();
    if (job.stop) {
      if (!pending.empty()) {
        std::lock_guard<std::mutex> lock(table_lock);
        pending.store(table, record_counter);
      }
      return 0;
    }
    pending.expected_records = std::max(pending.expected_records, job.expected_records);
    std::size_t begin = 0;
    for (std::size_t k = 0; k < job.ends.size(); ++k) {
      pending.parse(job.text.data() + begin, job.ends[k] - begin, job.record_number + k, delimiter);
      begin = job.ends[k];
    }
    // Never wait for the lock while records keep coming: another worker is storing.
    std::unique_lock<std::mutex> lock(table_lock, std::try_to_lock);
    if (lock.owns_lock()) pending.store(table, record_counter);
  }
}

void read_csv_records(std::istream& in, char delimiter, CSV_data& table) {
  table.clear();
  Safe_queue<Read_csv_line_job> jobs;
  std::mutex table_lock;
  std::atomic<std::uint64_t> record_counter{0};

  const int worker_count = physical_core_count();
  std::vector<Worker> workers;
  workers.reserve(static_cast<std::size_t>(worker_count));
  Worker_stopper stopper(jobs, workers);
  for (int i = 0; i < worker_count; ++i) {
    workers.push_back(future<int>(future_launch_queued, std::function<int()>([&] {
      return read_csv_worker(delimiter, jobs, table_lock, record_counter, table);
    })));
  }

  // Records are cut into the text of the current job; a full job goes to the queue.
  constexpr std::size_t job_records = 256;
  constexpr std::size_t job_bytes = 64 * 1024;
  Read_csv_line_job job;
  const auto start_job = [&] {
    job = Read_csv_line_job();
    job.text.reserve(job_bytes + job_bytes / 4);
    job.ends.reserve(job_records);
  };
  std::uint64_t bytes_read = 0;
  const auto push_job = [&] {
    if (job.ends.empty()) return;
    job.record_number = record_counter.load(std::memory_order_relaxed);
    // The records still to come, at the bytes per record seen so far: a string or file
    // stream tells how many bytes it still holds; others tell less, which only lowers it.
    bytes_read += job.text.size() + job.ends.size();
    const std::streamsize buffered = in.rdbuf() != nullptr ? in.rdbuf()->in_avail() : 0;
    if (buffered > 0) {
      const double per_record = static_cast<double>(bytes_read) /
                                static_cast<double>(job.record_number + job.ends.size());
      job.expected_records = job.record_number + job.ends.size() +
                             static_cast<std::uint64_t>(static_cast<double>(buffered) / per_record * 1.05);
    }
    // Raised before the push, so that a worker holding record n sees a counter above n.
    record_counter.store(job.record_number + job.ends.size(), std::memory_order_relaxed);
    jobs.push(std::move(job));
    start_job();
  };
  start_job();
  for (;;) {
    const std::size_t begin = job.text.size();
    read_line(in, job.text);
    bool odd = false;
    std::size_t counted = begin;
    for (;;) {
      if (in.fail() || job.text.size() == begin) break;
      odd = odd_quotes(job.text, begin, counted, odd);
      if (!odd) break;
      // A quoted field runs on: the line break is part of it.
      job.text.push_back('\n');
      counted = job.text.size();
      read_line(in, job.text);
    }
    if (in.fail() && job.text.size() == begin) break;
    job.ends.push_back(job.text.size());
    if (job.ends.size() == job_records || job.text.size() >= job_bytes) push_job();
  }
  push_job();

  stopper.push_stop_jobs();
  std::string first_failure;
  for (const Worker& w : workers) {
    if (w->is_deferred()) {
      w->get();  // runs here; its exception passes straight out
      continue;
    }
    try {
      w->get();
    } catch (const std::runtime_error& e) {
      if (first_failure.empty()) first_failure = e.what();
    }
  }
  if (!first_failure.empty()) throw std::runtime_error(first_failure);
}

bool CSV_data::read(std::istream& in, char delimiter) {
  // No sync_with_stdio(false) here: it is a process-wide switch, and flipping it while other
  // threads use the standard streams is a data race.
  in.unsetf(std::ios::skipws);
  read_csv_records(in, delimiter, *this);
  int rows = row_count();
  while (rows > 0 && is_row_empty(rows - 1)) --rows;
  int kept_columns = column_count();
  while (kept_columns > 0 && is_column_empty(kept_columns - 1)) --kept_columns;
  if (rows == 0) kept_columns = 0;
  resize(rows, kept_columns);
  return true;
}

bool CSV_data::read_auto_delimiter(std::istream& in) {
  clear();
  const std::istream::pos_type start = in.tellg();
  read(in, ',');
  if (column_count() > 1) return true;
  in.clear();
  in.seekg(start);
  CSV_data tabbed;
  tabbed.read(in, '\t');
  if (tabbed.column_count() > 1) swap(tabbed);
  return true;
}

}  // namespace hv
