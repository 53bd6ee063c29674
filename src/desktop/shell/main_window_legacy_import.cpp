// The import of a project of the earlier product generation (a .gp4 file) as a new project:
// its data table with the variable names, and its target expression.

#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/file_commands.hpp"
#include "desktop/shell/legacy_project.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/expression.hpp"

#include <QDebug>
#include <QFile>
#include <QSettings>

bool MainWindow::importGP4() { return importGP4(QString()); }

bool MainWindow::importGP4(const QString& requested) {
  if (!sheetTakesImports()) return false;
  QString fileName = requested;
  if (fileName.isEmpty()) {
    FileChoice choice;
    choice.caption = tr("Import Project");
    choice.directory = lastDirectory();
    choice.filter = tr("Quonix Projects (*.gp4)");
    fileName = userPrompt().chooseFile(this, choice);
    if (fileName.isEmpty()) return false;
    rememberLastDirectory(fileName);
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    userPrompt().critical(this, tr("Error Opening File"), tr("Could not open this file for reading."));
    return false;
  }
  const QByteArray bytes = file.readAll();
  const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const auto refused = [this](const QString& why) {
    userPrompt().critical(this, tr("Error Reading File"), tr("The file could not be imported. Error: ") + why,
                          Qt::PlainText);
    return false;
  };

  std::int32_t version = 0;
  if (!readLegacyVersion(content, version)) return refused(tr("the file ends before its version"));
  if (version < firstReadableLegacyVersion) {
    userPrompt().critical(this, tr("Error Reading File"),
                          tr("This file was saved using an old version of Quonix. Please open and save this file "
                             "using Quonix 0.84 and try again."));
    return false;
  }
  LegacyProject legacy;
  try {
    legacy = readLegacyProject(content);
  } catch (const std::exception& e) {
    return refused(QString::fromUtf8(e.what()));
  }
  if (legacy.labels == LegacyProject::Labels::patternNotFound) qDebug() << "Data pattern not found";
  if (legacy.labels == LegacyProject::Labels::wrongCount) qDebug() << "Wrong number of labels";

  try {
    {
      ViewUpdateGuard guard;
      updateWindowTitle(fileName);
      auto project = std::make_shared<evo::Project>(std::string(), true);
      if (project->settings) project->settings->set_automatically_set_target(true);
      projectModel->setProject(project, QString());
      projectModel->clearModified();
      refreshTabs();
    }
    pasteIntoSheet(1, legacyTableText(legacy));
    {
      ViewUpdateGuard guard;
      refreshTabs();
    }
    if (const auto settings = projectModel->currentSettings()) {
      settings->set_search_relation(math::Expression::from_string(legacy.target, settings->context), true);
      ViewUpdateGuard guard;
      refreshTabs();
    }
  } catch (const std::exception& e) {
    return refused(QString::fromUtf8(e.what()));
  }
  return true;
}
