// A column formula over a large sheet: "=x*2" typed beside 100 000 data rows fills its column
// without undo records. Timed from the fill's start (the call the data tab queues once the
// typing is recorded) to the end of its closing dataChanged, which includes the project
// model's rebuild of the search's data from the sheet. Goal: 2 s at most on one core
// (counter "fill_ms"; the rebuild alone is "rebuild_ms").

#include "desktop_bench_support.hpp"
#include "desktop/data/data_tab.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int dataRows = 100000;

std::shared_ptr<hv::Spreadsheet_data> columnSheet() {
  auto sheet = std::make_shared<hv::Spreadsheet_data>();
  hv::CSV_data& t = sheet->csv;
  t.resize(dataRows + 2, 1);
  t.set_cell_text(1, 0, "x");
  for (int r = 0; r < dataRows; ++r)
    t.columns[0][static_cast<std::size_t>(r + 2)].set_payload(hv::CELL_REAL, r * 0.001 - 3.0);
  return sheet;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ColumnFormulaFill(benchmark::State& state) {
  desktop_bench::ensureApplication();
  ProjectModel model(nullptr);
  model.setProject(desktop_bench::projectOf(columnSheet()), QString());
  model.updateExpressionModels();
  SpreadsheetModel& sheet = model.spreadsheetModel;
  sheet.growRows(dataRows + 3 - sheet.rowCount());
  sheet.growColumns(2 - sheet.columnCount());
  const ColumnFormula formula{5, 1, QStringLiteral("=x*2")};

  double fillSeconds = 0;
  double rebuildSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The typing itself, recorded and answered by the project model, is not part of the fill.
    sheet.setCellData(formula.row, formula.column, formula.text, Qt::EditRole, false);
    auto start = std::chrono::steady_clock::now();
    model.on_spreadsheetModel_dataChanged(sheet.index(0, 0), sheet.index(0, 0));
    rebuildSeconds += secondsSince(start);
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    if (!fillColumnFormula(sheet, *model.currentSettings(), formula)) state.SkipWithError("no fill");
    fillSeconds += secondsSince(start);
  }
  state.counters["fill_ms"] = fillSeconds / static_cast<double>(state.iterations()) * 1e3;
  state.counters["rebuild_ms"] = rebuildSeconds / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(ColumnFormulaFill)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
