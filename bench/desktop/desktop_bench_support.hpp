#pragma once
// What every interface benchmark needs: one application object on the offscreen platform.

#include <QApplication>
#include <QtGlobal>

namespace desktop_bench {

// Fonts and widgets need an application object; the benchmarks run on the offscreen platform.
inline void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "plx_desktop_bench";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
}

}  // namespace desktop_bench
