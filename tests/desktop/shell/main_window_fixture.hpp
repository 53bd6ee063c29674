#pragma once
// A real MainWindow, built offscreen on the test's own empty settings store, with its cloud
// record's secret key kept in memory, a scripted prompt answering its dialogs and recorders in
// place of the web browser.

#include "desktop/cloud/secret_store.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/support/url_recorder.hpp"

#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plx_test {

class MainWindowTest : public testing::Test {
 protected:
  MainWindowTest() {
    MainWindow::secretStoreSource = [] { return std::make_shared<MemorySecretStore>(); };
  }

  // Builds the window; a test may first put values into the store.
  MainWindow& makeWindow() {
    window = std::make_unique<MainWindow>();
    // The data tab gives the sheet its model; until it is built, the file commands' tests
    // need one to paste into.
    if (!window->ui->spreadsheet->model()) window->ui->spreadsheet->setModel(&window->projectModel->spreadsheetModel);
    return *window;
  }

  // Builds the window and shows it at `size`, drawn, for tests that click and paint it.
  MainWindow& makeShownWindow(QSize size) {
    makeWindow();
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }

  ScriptedPrompt prompt;
  UrlRecorder urls;
  std::unique_ptr<MainWindow> window;
};

}  // namespace plx_test
