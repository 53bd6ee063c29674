#pragma once
// A real main window showing its target tab over a project of one sheet, unmodified.

#include "desktop/shell/main_window_fixture.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/settings.hpp"

#include <QTest>

#include <string>

namespace plx_test {

class TargetTabTest : public MainWindowTest {
 protected:
  // Opens a project of one sheet (comma-separated lines, names in the second), as opening a
  // file does, and shows the window on the target tab.
  void openWindow(const std::string& sheet) {
    makeWindow();
    model().setProject(projectOf({sheet}), QString());
    model().updateExpressionModels();
    model().clearModified();
    ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
    window->resize(1000, 750);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    if (window) window->hide();
  }

  ProjectModel& model() { return *window->projectModel; }
  Ui_MainWindow& ui() { return *window->ui; }
  evo::Desktop_settings& settings() { return *model().currentSettings(); }
};

}  // namespace plx_test
