// The import of a project of the earlier product generation (a .gp4 file) as a new project:
// its data table with the variable names, its target expression and the solutions it found.

#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/file_commands.hpp"
#include "desktop/shell/legacy_project.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/individual.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"

#include <QDebug>
#include <QFile>
#include <QSettings>

#include <array>
#include <string>
#include <vector>

namespace {

// Each text read under the final settings and scored on their validation rows; what the front
// keeps goes into the results sorted by error. A text that does not read is left out: the
// reader would leave a random solution in its place, one the old project never held.
void offerLegacySolutions(const std::vector<std::string>& texts, evo::Search_settings& settings,
                          evo::Results& results) {
  std::vector<evo::Individual<evo::Solution>> parsed;
  parsed.reserve(texts.size());
  std::vector<LegacyFrontItem> front;
  for (const std::string& text : texts) {
    evo::Individual<evo::Solution> individual;
    if (!individual.encoding.parse_for_settings(text, settings, true)) continue;
    individual.fitness = individual.encoding.error(*settings.validation_view, settings, 0);
    offerToLegacyFront(front, {individual.fitness, individual.encoding.complexity(settings), parsed.size()});
    parsed.push_back(std::move(individual));
  }
  sortLegacyFront(front);
  for (const LegacyFrontItem& item : front)
    results.solutions.front.emplace_back(std::move(parsed[item.index]), std::array<double, 2>{item.error, item.complexity});
}

}  // namespace

bool MainWindow::importGP4() { return importGP4(QString()); }

// The import replaces the project: the changes are settled first, as for Open.
bool MainWindow::importGP4(const QString& requested) { return maybeSave() && importLegacyProject(requested); }

bool MainWindow::importLegacyProject(const QString& requested) {
  if (!sheetTakesImports()) return false;
  QString fileName = requested;
  if (fileName.isEmpty()) {
    fileName = chooseFile(this, FileChoice::Open, tr("Import Project"), tr("Plexadyne Projects (*.gp4)"));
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
                          tr("This file was saved using an old version of Plexadyne. Please open and save this file "
                             "using Plexadyne 0.84 and try again."));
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
    const std::shared_ptr<SearchModel> search = projectModel->currentSearchModel();
    search->updateFinalSettings();
    if (search->searchSettings && projectModel->project->results)
      offerLegacySolutions(legacy.solutions, *search->searchSettings, *projectModel->project->results);
    {
      ViewUpdateGuard guard;
      refreshTabs();
    }
  } catch (const std::exception& e) {
    return refused(QString::fromUtf8(e.what()));
  }
  return true;
}
