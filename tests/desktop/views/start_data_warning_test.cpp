// The data warnings of a start, on the real main window: they judge the data the search will
// read (a variable normalised on the prepare tab has no large scale or offset left), and their
// box belongs to the window, modal, so that it cannot drop out of sight behind it.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/support/expression_typing.hpp"
#include "desktop/support/walk_data.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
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
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QToolButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

  // One of the walk's tables written to the test's folder and imported as the dialog offers it.
  void importTable(const char* name, const std::string& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(walk_data::write_file(path.toStdString(), text));
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
  }

  // The table imported and Run pressed: the one box of warnings it shows.
  QString boxOfARun(const char* name, const std::string& text) {
    importTable(name, text);
    runAndStop();
    EXPECT_EQ(prompt.errorMessages.size(), 1u);
    return prompt.errorMessages.empty() ? QString() : prompt.errorMessages[0].text;
  }

  // Run pressed again after a stop, the "Resume?" question answered Yes.
  void resumeAndStop() {
    prompt.errorMessages.clear();
    ASSERT_TRUE(search() && !search()->results->resume_strings.empty());
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    QCoreApplication::processEvents();
    prompt.queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(search() && search()->isRunning());
    window->stopSearch();
  }

  // The variable chosen on the prepare tab and the given box of its preparation clicked.
  void clickPreparation(const QString& variable, QCheckBox& box) {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QItemSelectionModel& selection = *ui().variableList->selectionModel();
    int row = -1;
    for (int r = 0; r < project().variableNameModel.rowCount(); ++r)
      if (project().variableNameModel.item(r, 0)->text() == variable) row = r;
    ASSERT_GE(row, 0);
    selection.select(project().variableNameModel.index(row, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    ASSERT_TRUE(box.text().contains(QStringLiteral("(") + variable + QStringLiteral(")"))) << box.text().toStdString();
    const bool was = box.isChecked();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
    QCoreApplication::processEvents();
    ASSERT_NE(box.isChecked(), was);
  }

  // temp chosen on the prepare tab and its Normalize box ticked.
  void normalizeTemperature() {
    clickPreparation(QStringLiteral("temp"), *ui().normalizeCheckbox);
    ASSERT_EQ(ui().normalizeCheckbox->text(), QStringLiteral("Normalize scale and offset of (temp)"));
    ASSERT_TRUE(ui().normalizeCheckbox->isChecked());
  }

  void typeTarget(const QString& text) { plx_test::typeTarget(ui(), text); }

  // Saved, the program quit and started again on the file: a window of its own.
  void saveAndReopen(const QString& name) {
    const QString saved = dir.filePath(name);
    ASSERT_TRUE(window->saveAsProject(saved));
    window->hide();
    window.reset();
    makeShownWindow(QSize(1100, 800));
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
    ASSERT_TRUE(search() && !search()->results->resume_strings.empty()) << "the results came with the file";
  }

  QTemporaryDir dir;
};

// wmeas.csv's shape: x, y and row weights w over 20 rows, y = 3 exp(0.1 x) with a little wobble,
// and y at row 17 typed as -2.47.
std::string wmeasCsv() {
  std::string text = "x,y,w\n";
  for (int i = 0; i < 20; ++i) {
    const double x = 0.5 * i;
    const double y = i == 16 ? -2.47 : 3 * std::exp(0.1 * x) + 0.01 * std::sin(7.0 * i);
    text += walk_data::cell(x) + "," + walk_data::cell(y) + "," + walk_data::cell(1 + 0.1 * (i % 3)) + "\n";
  }
  return text;
}

// The reported steps: wmeas.csv, target log(y) = f(x), Run. Before the search starts the box
// names the row log(y) has no value on; the search leaves it out, and every figure is a number
// that says so.
TEST_F(StartDataWarnings, ARowTheTargetSideHasNoValueOnIsNamedAndLeftOut) {
  importTable("wmeas.csv", wmeasCsv());
  typeTarget(QStringLiteral("log(y) = f(x)"));
  ASSERT_EQ(project().currentSettings()->search_relation_text("%.15g"), "log(y) = f(x)");
  prompt.errorMessages.clear();
  bool searchingAtTheBox = true;
  prompt.onErrorMessage = [&](const plx_test::ScriptedPrompt::ErrorMessage&) {
    searchingAtTheBox = search() && search()->isRunning();
  };
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  QCoreApplication::processEvents();
  QTest::mouseClick(ui().runButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  prompt.onErrorMessage = nullptr;
  ASSERT_TRUE(search() && search()->isRunning());
  ASSERT_EQ(prompt.errorMessages.size(), 1u);
  EXPECT_FALSE(searchingAtTheBox) << "the box comes before the search starts";
  const QString box = prompt.errorMessages[0].text;
  EXPECT_TRUE(box.contains(QStringLiteral("log(y) has no value on 1 row: row 17."))) << box.toStdString();

  ASSERT_TRUE(QTest::qWaitFor([&] { return search()->results->solutions.size() >= 2; }, 120000));
  QTest::mouseClick(ui().stopButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_FALSE(search()->isRunning());

  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  auto& list = *static_cast<QStandardItemModel*>(ui().solutionsTable->model());
  ASSERT_GT(list.rowCount(), 0);
  for (int r = 0; r < list.rowCount(); ++r) {
    bool number = false;
    const double fit = list.item(r, FitColumn)->text().toDouble(&number);
    EXPECT_TRUE(number && std::isfinite(fit)) << "Fit " << list.item(r, FitColumn)->text().toStdString();
  }
  ui().solutionsTable->selectRow(0);
  QCoreApplication::processEvents();
  // The rows the figures rest on: all 20 but the one without a value.
  EXPECT_EQ(ui().label_3->text().toStdString(),
            "Solution Details (calculated on entire dataset; 1 row without a value of log(y) left out)");
  const QAbstractItemModel& details = *ui().solutionStatsTable->model();
  int checked = 0;
  for (int r = 0; r < details.rowCount(); ++r) {
    const QString label = details.index(r, 0).data().toString();
    if (!label.startsWith(QStringLiteral("R^2")) && !label.startsWith(QStringLiteral("Maximum Error")) &&
        !label.startsWith(QStringLiteral("Fit")))
      continue;
    ++checked;
    bool number = false;
    const double value = details.index(r, 1).data().toString().toDouble(&number);
    EXPECT_TRUE(number && std::isfinite(value)) << label.toStdString() << ": "
                                                << details.index(r, 1).data().toString().toStdString();
  }
  EXPECT_EQ(checked, 3);
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("rows_without_value_results.png"));

  // The model's statistics report, on the same rows: every figure a number, and the rows said.
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  ui().reportTypeCombo->setCurrentIndex(ReportTab::ModelStatistics);
  QCoreApplication::processEvents();
  QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->reportTabView->reportResultLabel->text().toStdString(),
            "Result (calculated on entire dataset; 1 row without a value of log(y) left out):");
  const QString page = window->reportTabView->reportTextView->document()->toPlainText();
  for (const char* figure : {"R2 Goodness of Fit", "Maximum Error", "Mean Square Error"}) {
    const qsizetype at = page.indexOf(QString::fromLatin1(figure));
    ASSERT_GE(at, 0) << figure << " in " << page.toStdString();
    const QString line = page.mid(at).section(QLatin1Char('\n'), 0, 1).simplified();
    const QString value = line.section(QLatin1Char(' '), -1);
    bool number = false;
    const double v = value.toDouble(&number);
    EXPECT_TRUE(number && std::isfinite(v)) << line.toStdString();
  }
}

// The reported steps: osc.csv, Run (the box once), Stop, Save, the program started again on the
// file, Run, resume: no box, nothing the warnings concern changed. The same with an implicit target
// that lags its variable. A change they concern after the reopen shows the box again.
TEST_F(StartDataWarnings, AnUnchangedResumeAfterAReopenShowsNoBox) {
  struct Project {
    const char* name;
    QString target;  // empty: the one the import chose
    bool implicit;
  };
  const Project projects[] = {
      {"osc", QString(), false},
      {"lag", QStringLiteral("f(amplitude, delay(amplitude, 1)) = 0"), true},
  };
  for (const Project& p : projects) {
    SCOPED_TRACE(p.name);
    importTable("osc.csv", walk_data::osc_csv());
    if (!p.target.isEmpty()) typeTarget(p.target);
    // The implicit relation's offer to switch the error metric, taken once.
    if (p.implicit) prompt.queueAnswer(QMessageBox::Yes);
    runAndStop();
    ASSERT_EQ(prompt.errorMessages.size(), 1u) << "the box once";
    resumeAndStop();
    EXPECT_TRUE(prompt.errorMessages.empty()) << "the same window, nothing changed";

    saveAndReopen(QString::fromLatin1(p.name) + QStringLiteral(".qpj"));
    resumeAndStop();
    EXPECT_TRUE(prompt.errorMessages.empty()) << "opened again, nothing changed";

    // amplitude's missing values handled: its warning goes, a change the warnings concern.
    clickPreparation(QStringLiteral("amplitude"), *ui().missingValuesCheckbox);
    resumeAndStop();
    EXPECT_EQ(prompt.errorMessages.size(), 1u) << "a change the warnings concern";
    resumeAndStop();
    EXPECT_TRUE(prompt.errorMessages.empty());
  }
}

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

// The walk's tables: Run shows one box that lists every warning, each naming its variable; a
// resumed search on the same data and preparation shows none; a changed preparation shows the box
// again. pH (6.5 to 8) is not advised to be normalised: its offset is small in itself.
TEST_F(StartDataWarnings, OneBoxListsEveryWarningOnceForTheSameDataAndPreparation) {
  struct Table {
    const char* name;
    std::string text;
    QStringList variables;  // each warned about in the box
    QString prepared;       // whose outlier removal is then ticked
  };
  const Table tables[] = {
      {"osc.csv", walk_data::osc_csv(), {"time", "amplitude"}, "amplitude"},
      {"enzyme.csv", walk_data::enzyme_csv(), {"S", "I", "T", "rate"}, "rate"},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    const QString box = boxOfARun(table.name, table.text);
    ASSERT_EQ(prompt.errorMessages.size(), 1u);
    for (const QString& variable : table.variables)
      EXPECT_TRUE(box.contains(QStringLiteral("'") + variable + QStringLiteral("'"))) << variable.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("'pH' has a large scale or offset")));
    EXPECT_EQ(prompt.errorMessages[0].parent, window.get());
    // The box as the user meets it: one list.
    prompt.UserPrompt::showErrorMessage(window.get(), box, QStringLiteral("data"));
    QCoreApplication::processEvents();
    const QList<QErrorMessage*> shown = window->findChildren<QErrorMessage*>();
    ASSERT_EQ(shown.size(), 1);
    ASSERT_TRUE(shown[0]->isVisible());
    plx_test::writeTabImage(*shown[0], QStringLiteral("start_data_warnings_%1.png").arg(table.name));
    shown[0]->accept();
    QCoreApplication::processEvents();

    resumeAndStop();
    EXPECT_TRUE(prompt.errorMessages.empty()) << "nothing changed since the box";

    clickPreparation(table.prepared, *ui().outlierCheckbox);
    resumeAndStop();
    EXPECT_EQ(prompt.errorMessages.size(), 1u) << "a preparation changed";
  }
}

// The walk's tables: a resumed search after a change of the preparation that leaves the
// warnings and the data they judge as they were shows no box (time, which has no outliers, with
// its outliers removed; amplitude smoothed and pH normalised, whose missing cells the warnings
// name, in the same rows); a change they do concern (time's missing values handled, rate's
// outliers removed, which leaves rows out) shows the box again.
TEST_F(StartDataWarnings, AResumeShowsTheBoxAgainOnlyWhenTheWarningsOrTheirDataChanged) {
  struct Change {
    const char* table;
    QString variable;
    QCheckBox* (*box)(Ui_MainWindow&);
    bool shown;
  };
  const auto outliers = [](Ui_MainWindow& ui) { return ui.outlierCheckbox; };
  const auto normalize = [](Ui_MainWindow& ui) { return ui.normalizeCheckbox; };
  const auto missing = [](Ui_MainWindow& ui) { return ui.missingValuesCheckbox; };
  const auto smooth = [](Ui_MainWindow& ui) { return ui.smoothCheckbox; };
  const Change changes[] = {
      {"osc.csv", QStringLiteral("time"), outliers, false},
      {"osc.csv", QStringLiteral("amplitude"), smooth, false},
      {"osc.csv", QStringLiteral("time"), missing, true},
      {"enzyme.csv", QStringLiteral("pH"), normalize, false},
      {"enzyme.csv", QStringLiteral("rate"), outliers, true},
  };
  const char* imported = "";
  for (const Change& change : changes) {
    SCOPED_TRACE(std::string(change.table) + ": " + change.variable.toStdString());
    if (std::string(imported) != change.table) {
      imported = change.table;
      boxOfARun(change.table, std::string(change.table) == "osc.csv" ? walk_data::osc_csv() : walk_data::enzyme_csv());
      ASSERT_EQ(prompt.errorMessages.size(), 1u);
    }
    clickPreparation(change.variable, *change.box(ui()));
    resumeAndStop();
    EXPECT_EQ(prompt.errorMessages.size(), change.shown ? 1u : 0u);
  }
}

// osc.csv, a clean damped oscillation: its largest swings are no outliers and nothing advises
// removing them, on the prepare tab or at Run; the advice on missing values reads as a sentence.
// The same oscillation with one spiked row, smaller than the first swing, and enzyme.csv (whose
// rates, three times or a third of the law's in six rows, stay within its spread) with one rate
// typed as 100 among rows in no order, are advised to remove their outliers.
TEST_F(StartDataWarnings, AnOscillationsSwingsAreNoOutliersButASpikeIs) {
  const QString amplitudeOutliers = QStringLiteral(
      "Warning: The variable 'amplitude' has large outliers. It's recommended to remove outliers in the Prepare "
      "Data view.");
  const QString rateOutliers = QStringLiteral(
      "Warning: The variable 'rate' has large outliers. It's recommended to remove outliers in the Prepare Data "
      "view.");
  const QString amplitudeMissing = QStringLiteral(
      "Warning: The variable 'amplitude' has missing values. It's recommended to pick a missing value method in the "
      "Prepare Data view.");
  // The table with the last cell of data row `row` (from 0) replaced by `value`.
  const auto withLastCell = [](const std::string& table, int row, const char* value) {
    std::size_t begin = 0;
    for (int line = 0; line <= row; ++line) begin = table.find('\n', begin) + 1;
    const std::size_t end = table.find('\n', begin);
    const std::size_t comma = table.rfind(',', end);
    return table.substr(0, comma + 1) + value + table.substr(end);
  };
  // Row 150 (time 7.5, amplitude about 0.2) set to 2: below the first swing's 2.3.
  const std::string spiked = withLastCell(walk_data::osc_csv(), 150, "2");
  // Rates run from 0.2 to 19.4.
  const std::string mistyped = withLastCell(walk_data::enzyme_csv(), 100, "100");
  const struct {
    const char* name;
    std::string text;
    QString variable;
    QString outlierWarning;
    bool outliers;
  } tables[] = {
      {"osc.csv", walk_data::osc_csv(), QStringLiteral("amplitude"), amplitudeOutliers, false},
      {"spiked.csv", spiked, QStringLiteral("amplitude"), amplitudeOutliers, true},
      {"enzyme.csv", walk_data::enzyme_csv(), QStringLiteral("rate"), rateOutliers, false},
      {"mistyped.csv", mistyped, QStringLiteral("rate"), rateOutliers, true},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    const QString box = boxOfARun(table.name, table.text);
    EXPECT_EQ(box.contains(table.outlierWarning), table.outliers) << box.toStdString();
    if (table.variable == QStringLiteral("amplitude")) {
      EXPECT_TRUE(box.contains(amplitudeMissing)) << box.toStdString();
    }
    EXPECT_FALSE(box.contains(QStringLiteral("recommended pick"))) << box.toStdString();

    // The prepare tab's status of the variable says the same.
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QString status;
    for (int r = 0; r < project().variableNameModel.rowCount(); ++r)
      if (project().variableNameModel.item(r, 0)->text() == table.variable)
        status = project().variableNameModel.item(r, 1)->text();
    EXPECT_EQ(status.contains(QStringLiteral("outliers")), table.outliers) << status.toStdString();
    EXPECT_EQ(ui().outlierCheckbox->font().bold(), table.outliers);
  }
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
