// Reading delimited text into the cell table: every project load goes through this reader.
// Figures are records per second, with one parse worker and with one per physical core.
// Then the import of a typed table, which the project runs whenever it needs the data.

#include "allocation_counter.hpp"
#include "utility/sheet/csv_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"
#include "utility/system_info.hpp"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

// 200 000 records of 10 numeric fields: integers and reals as a saved table holds them.
const std::string& numeric_records() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 200000; ++i) {
      for (int f = 0; f < 10; ++f) {
        if (f != 0) t += ',';
        if (f % 2 == 0) t += std::to_string(i * 10 + f);
        else t += std::to_string((i + f) * 0.123456789);
      }
      t += '\n';
    }
    return t;
  }();
  return text;
}

void read_numeric_records(benchmark::State& state, int workers) {
  const std::string& text = numeric_records();
  hv::set_physical_core_override(workers);
  hv::CSV_data table;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    const std::uint64_t before = plx_bench::allocation_count();
    table.read(in, ',');
    allocations += plx_bench::allocation_count() - before;
    benchmark::DoNotOptimize(table.columns.data());
  }
  state.counters["workers"] = hv::physical_core_count();
  state.counters["allocs/record"] = static_cast<double>(allocations) /
                                    (static_cast<double>(table.row_count()) * static_cast<double>(state.iterations()));
  hv::set_physical_core_override(0);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(table.row_count()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_sheet_read_one_worker(benchmark::State& state) { read_numeric_records(state, 1); }
void BM_sheet_read_per_physical_core(benchmark::State& state) { read_numeric_records(state, 0); }

BENCHMARK(BM_sheet_read_one_worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sheet_read_per_physical_core)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 000 rows of 10 columns: six of numbers, three of date-times and one of labels.
const hv::Spreadsheet_data& import_source() {
  static const hv::Spreadsheet_data sheet = [] {
    constexpr int rows = 100000;
    const char* const labels[] = {"red", "green", "blue", "light grey", "yellow"};
    hv::Spreadsheet_data s;
    s.csv.resize(rows + 2, 10);
    for (int c = 0; c < 10; ++c) s.csv.set_cell_text(1, c, "c" + std::to_string(c));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < 6; ++c) s.csv.set_cell_text(r + 2, c, std::to_string(r * (c + 1) * 0.25));
      for (int c = 6; c < 9; ++c) {
        s.csv.set_cell_text(r + 2, c,
                            std::to_string(1 + r % 12) + "/" + std::to_string(1 + r % 28) + "/" +
                                std::to_string(1990 + r % 30) + " " + std::to_string(r % 24) + ":" +
                                std::to_string(r % 60));
      }
      s.csv.set_cell_text(r + 2, 9, labels[r % 5]);
    }
    return s;
  }();
  return sheet;
}

void import_table(benchmark::State& state, int workers) {
  const hv::Spreadsheet_data& source = import_source();
  hv::set_physical_core_override(workers);
  for (auto _ : state) {
    hv::Spreadsheet_parse_result record;
    benchmark::DoNotOptimize(hv::parse_spreadsheet(record, source));
  }
  state.counters["workers"] = hv::physical_core_count();
  hv::set_physical_core_override(0);
}

void BM_sheet_import_one_worker(benchmark::State& state) { import_table(state, 1); }
void BM_sheet_import_per_physical_core(benchmark::State& state) { import_table(state, 0); }

BENCHMARK(BM_sheet_import_one_worker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sheet_import_per_physical_core)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
