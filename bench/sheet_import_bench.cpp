// The import of a delimited text file of 1,000,000 x 10 numbers: the whole file read into the
// sheet's table (file, detection, decoding, cells), and the same followed by the typing that
// the project runs on the sheet. Goal: the whole import within 1.5 x pandas.read_csv on the same
// file in the same run; the counters pandas_s and ratio give that comparison, and the label says
// when python3-pandas is missing (the comparison is then skipped).

#include "sheet_import_file.hpp"
#include "utility/sheet/delimited_import.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include "utility/system_info.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The file mapped into memory, as the program's import reads it.
class Mapped_file {
 public:
  explicit Mapped_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    if (fd >= 0) close(fd);
  }
  ~Mapped_file() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  }
  Mapped_file(const Mapped_file&) = delete;
  Mapped_file& operator=(const Mapped_file&) = delete;
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

hv::CSV_data import_file(const std::string& path) {
  const Mapped_file file(path);
  const std::string_view bytes = file.bytes();
  const hv::Import_plan plan = hv::detect_plan(bytes.substr(0, 256 * 1024), hv::Date_form(), true);
  return hv::import_bytes(bytes, plan).table;
}

// The best of three pandas.read_csv runs in seconds, or a negative value without pandas.
double pandas_seconds(const std::string& path) {
  // Debian's python3-pandas belongs to the system's interpreter, which a python3 earlier on
  // the path may not be.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command =
      python + " -c \"import sys, time\ntry:\n import pandas\nexcept ImportError:\n print(-1); sys.exit(0)\n"
      "best = 1e9\nfor _ in range(3):\n t = time.perf_counter(); pandas.read_csv(sys.argv[1]); "
      "best = min(best, time.perf_counter() - t)\nprint(best)\" '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::atof(line) : -1;
}

void compare_with_pandas(benchmark::State& state, const std::string& path, double seconds_per_import) {
  const double pandas = pandas_seconds(path);
  if (pandas <= 0) {
    state.SetLabel("python3-pandas missing: no comparison");
    return;
  }
  state.counters["pandas_s"] = pandas;
  state.counters["ratio"] = seconds_per_import / pandas;
}

// The argument is the worker count (0: one per physical core).
void BM_sheet_import_whole_file(benchmark::State& state) {
  const std::string path = plx_bench::import_bench_file();
  hv::set_physical_core_override(static_cast<int>(state.range(0)));
  state.counters["workers"] = hv::physical_core_count();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    hv::CSV_data table = import_file(path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(table.columns.data());
    state.PauseTiming();
    hv::CSV_data().swap(table);  // freeing is not the import's
    state.ResumeTiming();
  }
  hv::set_physical_core_override(0);
  compare_with_pandas(state, path, total / static_cast<double>(state.iterations()));
}

void BM_sheet_import_and_type(benchmark::State& state) {
  const std::string path = plx_bench::import_bench_file();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    hv::Spreadsheet_data sheet;
    sheet.csv = import_file(path);
    hv::Spreadsheet_parse_result record;
    const hv::Spreadsheet_data typed = hv::parse_spreadsheet(record, sheet);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(typed.csv.columns.data());
  }
  compare_with_pandas(state, path, total / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_sheet_import_whole_file)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_sheet_import_and_type)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
