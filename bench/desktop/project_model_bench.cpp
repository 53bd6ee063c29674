// The project model's answer to an edit of the data tab, its slowest interactive path: every
// edit of a data row gives each idle search of the dataset the columns again (one parse of
// the sheet each) and refreshes the expression models, without rebuilding the lists.
// Figure: the edit's time over the time of the parses it needs, on the same 50 x 20 000 sheet
// (goal: 1.2 at most); counter "per_parse". Times are the process's processor time, so that
// other programs on the machine do not count and the parse's worker threads do; the share
// of a search's variable and data update is "variables_ms" (one search).

#include "desktop_bench_support.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int columns = 50;
constexpr int dataRows = 20000;

std::shared_ptr<hv::Spreadsheet_data> wideSheet() {
  auto sheet = std::make_shared<hv::Spreadsheet_data>();
  hv::CSV_data& t = sheet->csv;
  t.resize(dataRows + 2, columns);
  for (int c = 0; c < columns; ++c) {
    t.set_cell_text(1, c, "v" + std::to_string(c + 1));
    for (int r = 0; r < dataRows; ++r)
      t.columns[static_cast<std::size_t>(c)][static_cast<std::size_t>(r + 2)].set_payload(
          hv::CELL_REAL, (r + 1) * 0.37 + c * 1.1);
  }
  return sheet;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsOfParse(const hv::Spreadsheet_data& sheet, int times) {
  const double start = processSeconds();
  for (int i = 0; i < times; ++i) {
    hv::Spreadsheet_parse_result record;
    benchmark::DoNotOptimize(hv::parse_spreadsheet(record, sheet));
  }
  return (processSeconds() - start) / times;
}

double secondsOfVariables(const hv::Spreadsheet_data& sheet, int times) {
  hv::Spreadsheet_parse_result record;
  const hv::Spreadsheet_data parsed = hv::parse_spreadsheet(record, sheet);
  evo::Desktop_settings settings;
  const double start = processSeconds();
  for (int i = 0; i < times; ++i) settings.set_variables_from_spreadsheet(parsed);
  return (processSeconds() - start) / times;
}

void ProjectModelDataRowEdit(benchmark::State& state) {
  desktop_bench::ensureApplication();
  const int searches = static_cast<int>(state.range(0));
  auto project = std::make_shared<evo::Project>();
  project->tree.clear();
  project->tree.emplace_back(wideSheet(), std::vector<evo::Project::Search>{});
  project->ensure_default_items();
  for (int s = 1; s < searches; ++s) project->add_search(0, std::make_shared<evo::Desktop_settings>());
  project->select(0, 0);

  ProjectModel model(nullptr);
  model.setProject(project, QString());
  model.updateExpressionModels();
  model.spreadsheetModel.growRows(dataRows + 2 - model.spreadsheetModel.rowCount());
  model.spreadsheetModel.growColumns(columns - model.spreadsheetModel.columnCount());
  const QModelIndex cell = model.spreadsheetModel.index(100, 7);

  double value = 1.5;
  double editSeconds = 0;
  for (auto _ : state) {
    model.spreadsheetModel.sheet->csv.columns[7][100].set_payload(hv::CELL_REAL, value);
    value += 1.0;
    const double start = processSeconds();
    model.on_spreadsheetModel_dataChanged(cell, cell);
    editSeconds += processSeconds() - start;
  }
  const double parse = secondsOfParse(*project->spreadsheet, 5) * searches;
  state.counters["edit_ms"] = editSeconds / static_cast<double>(state.iterations()) * 1e3;
  state.counters["parse_ms"] = parse * 1e3;
  state.counters["variables_ms"] = secondsOfVariables(*project->spreadsheet, 3) * 1e3;
  state.counters["per_parse"] = editSeconds / static_cast<double>(state.iterations()) / parse;
}
BENCHMARK(ProjectModelDataRowEdit)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
