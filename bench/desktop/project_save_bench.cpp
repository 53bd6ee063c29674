// Saving a project of 200,000 rows × 9 columns (the example sheet's columns x, y, w and six of
// noise, and the search's data made from it) in a real window, by its Save command: how long
// the interface's thread is held (the longest gap of its main loop, desktop_bench::LoopGapMeter:
// the copy the write is made from, and what else the command does there) and how long the whole
// save takes until the file is in place and the project marked saved. BM_ProjectSave_Copy is
// the copy alone, on the interface thread.

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop_bench_support.hpp"
#include "loop_gap_meter.hpp"
#include "evo/settings/example_data.hpp"
#include "evo/settings/project.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using desktop_bench::ensureApplication;
using desktop_bench::LoopGapMeter;

constexpr int rows = 200000;
constexpr int columns = 9;

std::shared_ptr<evo::Project> largeProject() {
  return desktop_bench::projectOf(
      std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(rows, columns)));
}

void BM_ProjectSave_Copy(benchmark::State& state) {
  const std::shared_ptr<evo::Project> project = largeProject();
  for (auto _ : state) benchmark::DoNotOptimize(project->copy_for_saving());
}
BENCHMARK(BM_ProjectSave_Copy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ProjectSave_WindowHeld(benchmark::State& state) {
  ensureApplication();
  QStandardPaths::setTestModeEnabled(true);
  MainWindow::secretStoreSource = [] { return std::make_shared<plx_test::MemorySecretStore>(); };
  QSettings().setValue("checkForUpdates", false);
  QTemporaryDir directory;
  const QString fileName = QDir(directory.path()).filePath(QStringLiteral("large.qpj"));
  MainWindow window;
  window.projectModel->setProject(largeProject(), fileName);
  window.resize(1100, 800);
  window.show();
  QCoreApplication::processEvents();
  double held = 0;
  double whole = 0;
  for (auto _ : state) {
    window.projectModel->flagModified();
    QElapsedTimer clock;
    clock.start();
    LoopGapMeter gaps;
    window.saveAction->trigger();
    // The turns of the loop are what deliver the write's end.
    while (window.projectModel->isModified()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    whole = std::max(whole, clock.nsecsElapsed() / 1e6);
    held = std::max(held, gaps.longestMs());
  }
  if (!QFileInfo::exists(fileName)) state.SkipWithError("the project was not written");
  state.counters["held_ms"] = held;
  state.counters["whole_save_ms"] = whole;
  state.counters["file_MB"] = QFileInfo(fileName).size() / 1e6;
  window.projectModel->clearModified();
  window.hide();
}
BENCHMARK(BM_ProjectSave_WindowHeld)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
