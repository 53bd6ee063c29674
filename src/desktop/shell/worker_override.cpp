#include "desktop/shell/worker_override.hpp"

#include "utility/system_info.hpp"

#include <QSettings>

#include <algorithm>

namespace {
// No machine a search runs on has more hardware threads than this.
constexpr int mostWorkerThreads = 300;
}  // namespace

int applyWorkerThreadOverride() {
  const int typed = QSettings().value(QStringLiteral("maxLocalCpuCores"), 0).toInt();
  const int cores = std::min(typed, mostWorkerThreads);
  hv::set_worker_thread_override(cores);
  return cores;
}
