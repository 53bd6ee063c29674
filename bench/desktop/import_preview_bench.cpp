// The import dialog on a file of 1,000,000 x 10 numbers: from opening the file to a dialog with
// its preview filled. It reads only the head, so the time must not grow with the file. Goal:
// at most 0.3 s.

#include "../sheet_import_file.hpp"
#include "desktop/data/import_dialog.hpp"
#include "desktop_bench_support.hpp"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

void BM_import_dialog_preview(benchmark::State& state) {
  desktop_bench::ensureApplication();
  const QString path = QString::fromStdString(plx_bench::import_bench_file());
  for (auto _ : state) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      state.SkipWithError("cannot open the benchmark file");
      return;
    }
    ImportDialog dialog(path, file.read(ImportDialog::headBytes), file.size());
    benchmark::DoNotOptimize(dialog.previewReport().rows);
  }
}

BENCHMARK(BM_import_dialog_preview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
