// The import of a delimited text file of 1,000,000 x 10 numbers: the whole file read into the
// sheet's table (file, detection, decoding, cells), and the same followed by the typing that
// the project runs on the sheet. Goal: the whole import within 1.5 x pandas.read_csv on the same
// file in the same run; the counters pandas_s and ratio give that comparison, and the label says
// when python3-pandas is missing (the comparison is then skipped).

#include "sheet_import_file.hpp"
#include "utility/sheet/delimited_import.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  in.seekg(0, std::ios::end);
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

hv::CSV_data import_file(const std::string& path) {
  const std::string bytes = file_bytes(path);
  const hv::Import_plan plan =
      hv::detect_plan(std::string_view(bytes).substr(0, 256 * 1024), hv::Date_form(), true);
  return hv::import_bytes(bytes, plan).table;
}

// The best of three pandas.read_csv runs in seconds, or a negative value without pandas.
double pandas_seconds(const std::string& path) {
  const std::string command =
      "python3 -c \"import sys, time\ntry:\n import pandas\nexcept ImportError:\n print(-1); sys.exit(0)\n"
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

void BM_sheet_import_whole_file(benchmark::State& state) {
  const std::string path = plx_bench::import_bench_file();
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

BENCHMARK(BM_sheet_import_whole_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_sheet_import_and_type)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
