#pragma once
// A model given to the real main window as its search's only result, as a search's poll adds
// it, and the results tab shown with it chosen.

#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"
#include "support/eventually.hpp"

#include <QCoreApplication>
#include <QString>

#include <string>

namespace plx_test {

// True once the solution plot draws the model, named by its size.
inline bool showOnlyModel(Ui_MainWindow& ui, ProjectModel& project, const std::string& model, double size) {
  evo::Results& results = *project.project->results;
  results.set_search_context(*project.currentSettings(), true);
  results.solutions.front.clear();
  add_front_member(results, model, 0.01, size);
  emit project.solutionsUpdated();
  ui.mainTabWidget->setCurrentWidget(ui.viewResultsTab);
  QCoreApplication::processEvents();
  return eventually([&] {
    QCoreApplication::processEvents();
    return ui.solutionPlot->model->order.contains(QStringLiteral("size %1").arg(size));
  });
}

}  // namespace plx_test
