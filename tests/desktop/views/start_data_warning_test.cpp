// The data warnings of a start, on the real main window: they judge the data the search will
// read (a variable normalised on the prepare tab has no large scale or offset left), and their
// box belongs to the window, modal, so that it cannot drop out of sight behind it.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QErrorMessage>
#include <QFile>
#include <QItemSelectionModel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace start_data_warning_test {

const QString temperatureWarning = QStringLiteral(
    "Warning: The variable 'temp' has a large scale or offset. It's recommended to normalize this variable in the "
    "Prepare Data view.");

class StartDataWarnings : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    QSettings().setValue(QStringLiteral("showDataWarnings"), true);
    makeShownWindow(QSize(1100, 800));
  }
  void TearDown() override {
    if (window) {
      if (search() && search()->isRunning()) window->stopSearch();
      window->hide();
    }
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ProjectModel& project() { return *window->projectModel; }
  std::shared_ptr<SearchModel> search() { return project().currentSearchModel(); }

  // temp around 300 +- 20, a small second input and y made of both.
  void importTemperatures() {
    const QString path = dir.filePath(QStringLiteral("temperatures.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out << "temp,load,y\n";
    for (int i = 0; i < 60; ++i) {
      const double temp = 300 + 20 * std::sin(0.7 * i);
      const double load = 0.1 * (i % 10);
      out << temp << "," << load << "," << (temp - 300) / 20 + 2 * load << "\n";
    }
    file.close();
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
  }

  // Run pressed on the start tab, and the search stopped again once the warnings are out.
  void runAndStop() {
    // Only the warnings of this start are looked at, and no earlier results ask to be resumed.
    prompt.errorMessages.clear();
    if (search()) search()->results->resume_strings.clear();
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    QCoreApplication::processEvents();
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(search() && search()->isRunning());
    window->stopSearch();
  }

  bool warnedAboutTemperature() {
    for (const auto& message : prompt.errorMessages)
      if (message.text == temperatureWarning) return true;
    return false;
  }

  // temp chosen on the prepare tab and its Normalize box ticked.
  void normalizeTemperature() {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QItemSelectionModel& selection = *ui().variableList->selectionModel();
    int row = -1;
    for (int r = 0; r < project().variableNameModel.rowCount(); ++r)
      if (project().variableNameModel.item(r, 0)->text() == QLatin1String("temp")) row = r;
    ASSERT_GE(row, 0);
    selection.select(project().variableNameModel.index(row, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_EQ(ui().normalizeCheckbox->text(), QStringLiteral("Normalize scale and offset of (temp)"));
    QCheckBox& box = *ui().normalizeCheckbox;
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
    QCoreApplication::processEvents();
    ASSERT_TRUE(box.isChecked());
  }

  QTemporaryDir dir;
};

// The reported steps: Run warns about temp; temp normalised, Run warns no more.
TEST_F(StartDataWarnings, ANormalizedVariableIsNoLongerWarnedAbout) {
  importTemperatures();
  runAndStop();
  EXPECT_TRUE(warnedAboutTemperature());
  for (const auto& message : prompt.errorMessages) EXPECT_EQ(message.parent, window.get()) << "the window's own box";
  plx_test::writeTabImage(*ui().startSearchTab, QStringLiteral("start_data_warning_tab.png"));

  normalizeTemperature();
  runAndStop();
  EXPECT_FALSE(warnedAboutTemperature());
}

// The box itself: the window's child, window-modal and shown; a second message waits behind the
// first in the same box.
TEST_F(StartDataWarnings, TheBoxBelongsToTheWindowAndHoldsItUntilAnswered) {
  UserPrompt& shown = prompt;
  shown.UserPrompt::showErrorMessage(ui().startSearchTab, temperatureWarning, QStringLiteral("variable"));
  shown.UserPrompt::showErrorMessage(ui().startSearchTab, QStringLiteral("A second warning"), QStringLiteral("variable"));
  QCoreApplication::processEvents();
  const QList<QErrorMessage*> boxes = window->findChildren<QErrorMessage*>();
  ASSERT_EQ(boxes.size(), 1);
  QErrorMessage& box = *boxes[0];
  EXPECT_EQ(box.parentWidget(), window.get());
  EXPECT_TRUE(box.isVisible());
  EXPECT_TRUE(box.isWindow());
  EXPECT_EQ(box.windowModality(), Qt::WindowModal);
  EXPECT_EQ(QApplication::activeModalWidget(), &box);
  plx_test::writeTabImage(box, QStringLiteral("start_data_warning_box.png"));
  box.accept();
  QCoreApplication::processEvents();
  EXPECT_TRUE(box.isVisible()) << "the second message follows in the same box";
  box.accept();
  QCoreApplication::processEvents();
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(window->findChildren<QErrorMessage*>().size(), 1);
}

}  // namespace start_data_warning_test
