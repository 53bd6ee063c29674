#pragma once
// What every interface benchmark needs: one application object on the offscreen platform.

#include "evo/settings/project.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace desktop_bench {

// Fonts and widgets need an application object; the benchmarks run on the offscreen platform.
inline void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "plx_desktop_bench";
  static char* argv[] = {name, nullptr};
  // Never destroyed: a window's statics may outlive the end of main, and an application
  // object torn down at exit after them crashes in Qt's clean-up routines.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

// A block of text as a user pastes it from another program: a line of names a, b, c, ...
// (none when `names` is false) over `rows` lines of `columns` tab-separated numbers.
inline QString pastedNumbers(int rows, int columns, bool names) {
  QString text;
  text.reserve(static_cast<qsizetype>(rows) * columns * 10);
  for (int c = 0; names && c < columns; ++c) text += (c != 0 ? QStringLiteral("\t") : QString()) + QChar('a' + c);
  if (names) text += QLatin1Char('\n');
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (c != 0) text += QLatin1Char('\t');
      text += QString::number(r * 0.5 + c * 1.25, 'g', 8);
    }
    text += QLatin1Char('\n');
  }
  return text;
}

// A project of `sheet` alone, its default items made and its first one selected, as an import
// leaves it.
inline std::shared_ptr<evo::Project> projectOf(std::shared_ptr<hv::Spreadsheet_data> sheet) {
  auto project = std::make_shared<evo::Project>();
  project->tree.clear();
  project->tree.emplace_back(std::move(sheet), std::vector<evo::Project::Search>{});
  project->ensure_default_items();
  project->select(0, 0);
  return project;
}

}  // namespace desktop_bench
