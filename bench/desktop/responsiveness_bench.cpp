// How long the interface's main loop goes without turning while a variable of 100,000 rows is
// smoothed (goal: 150 ms at most). The gap is measured by desktop_bench::LoopGapMeter: the
// automatic choice of the smoothness alone, then the whole click on "Smooth data points" in a
// real window on the prepare tab (the choice, the rebuild of the prepared data and the preview
// both run off the interface thread). The time the rebuild itself takes, on whatever thread,
// is BM_ApplySmoothing.

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/data/item_roles.hpp"
#include "desktop/data/prepare_tab.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop_bench_support.hpp"
#include "loop_gap_meter.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QSettings>
#include <QStandardItem>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

using desktop_bench::ensureApplication;
using desktop_bench::LoopGapMeter;

constexpr int rows = 100000;

std::shared_ptr<evo::Desktop_settings> largeSettings() {
  auto settings = std::make_shared<evo::Desktop_settings>();
  settings->set_default_relation(rows, 3, false);
  settings->update_effective_datasets(true);
  return settings;
}

void BM_LoopGap_SmoothnessChoice(benchmark::State& state) {
  ensureApplication();
  const auto settings = largeSettings();
  const std::string name = settings->context.variable_names.at(1);
  const SmoothChoiceInputs inputs = smoothChoiceInputs(*settings);
  double longest = 0;
  for (auto _ : state) {
    LoopGapMeter gaps;
    const auto amount = runInBackground<double>(
        nullptr, QStringLiteral("Choosing the smoothness..."),
        [&] { return chooseSmoothAmount(inputs, name, "<row>", "<none>", 0.5); }, 1 << 30);
    benchmark::DoNotOptimize(amount);
    longest = std::max(longest, gaps.longestMs());
  }
  state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_LoopGap_SmoothnessChoice)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ApplySmoothing(benchmark::State& state) {
  ensureApplication();
  const auto settings = largeSettings();
  evo::Variable_options& options = settings->variable_options.at(1);
  for (auto _ : state) {
    options.smooth = true;
    options.smooth_amount = 0.5;
    settings->update_effective_datasets(true);
    state.PauseTiming();
    options.smooth = false;
    settings->update_effective_datasets(true);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplySmoothing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A sheet of x and a noisy y over 100,000 rows, as the user's own data would come.
std::shared_ptr<evo::Project> largeProject() {
  auto sheet = std::make_shared<hv::Spreadsheet_data>();
  hv::CSV_data& t = sheet->csv;
  t.resize(rows + 2, 2);
  t.set_cell_text(1, 0, "x");
  t.set_cell_text(1, 1, "y");
  for (int r = 0; r < rows; ++r) {
    const double x = r * 0.001;
    t.columns[0][static_cast<std::size_t>(r + 2)].set_payload(hv::CELL_REAL, x);
    t.columns[1][static_cast<std::size_t>(r + 2)].set_payload(hv::CELL_REAL, std::sin(x) + 0.05 * (r % 7));
  }
  return desktop_bench::projectOf(sheet);
}

void BM_LoopGap_SmoothingTicked(benchmark::State& state) {
  ensureApplication();
  QStandardPaths::setTestModeEnabled(true);
  MainWindow::secretStoreSource = [] { return std::make_shared<plx_test::MemorySecretStore>(); };
  QSettings().setValue("showDataWarnings", true);
  MainWindow window;
  window.projectModel->setProject(largeProject(), QString());
  window.projectModel->updateExpressionModels();
  window.resize(1100, 800);
  window.show();
  Ui_MainWindow& ui = *window.ui;
  ui.mainTabWidget->setCurrentWidget(ui.prepareDataTab);
  QCoreApplication::processEvents();
  QStandardItemModel& list = window.projectModel->variableNameModel;
  for (int r = 0; r < list.rowCount(); ++r)
    if (list.item(r, 0)->text().trimmed() == "y")
      ui.variableList->selectionModel()->select(list.index(r, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  double longest = 0;
  for (auto _ : state) {
    LoopGapMeter gaps;
    ui.smoothCheckbox->click();
    longest = std::max(longest, gaps.longestMs());
    state.PauseTiming();
    if (!ui.smoothCheckbox->isChecked()) state.SkipWithError("the smoothing did not land");
    ui.smoothCheckbox->click();
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = longest;
  window.hide();
}
BENCHMARK(BM_LoopGap_SmoothingTicked)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 100,001 lines (names over 100,000 rows of six numbers) pasted into the name row of the data
// tab's sheet in a real window: the paste, then the project taking the columns as its data.
void BM_LoopGap_PasteIntoWindow(benchmark::State& state) {
  ensureApplication();
  QStandardPaths::setTestModeEnabled(true);
  MainWindow::secretStoreSource = [] { return std::make_shared<plx_test::MemorySecretStore>(); };
  const QString text = desktop_bench::pastedNumbers(rows, 6, true);
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MainWindow window;
    window.resize(1100, 800);
    window.show();
    Ui_MainWindow& ui = *window.ui;
    ui.mainTabWidget->setCurrentWidget(ui.enterDataTab);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    LoopGapMeter gaps;
    ui.spreadsheet->pasteString(1, 0, text);
    QCoreApplication::processEvents();
    longest = std::max(longest, gaps.longestMs());
    state.PauseTiming();
    if (window.projectModel->currentSettings()->data_original->series.at(0).x.at(0).size() != rows)
      state.SkipWithError("the paste did not reach the project");
    window.hide();
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_LoopGap_PasteIntoWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
