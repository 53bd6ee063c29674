// An import into a dataset whose search holds results, on the real main window: the question
// and its three answers (a new dataset, a replacement, nothing), what the sheet, the searches
// and their fronts hold afterwards, the undo of a replacement, the unsaved mark and what a
// save and a reopen then hold.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/spreadsheet_fixture.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/support/cell_typing.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "desktop/data/import_dialog.hpp"
#include "desktop/shell/background_task.hpp"
#include "evo/settings/project.hpp"
#include "support/eventually.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "utility/sheet/table_text.hpp"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <functional>
#include <atomic>
#include <string>
#include <vector>

namespace main_window_import_test {

using namespace std::chrono_literals;

// The real window, shown, hidden again before it goes.
class ShownWindow : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    makeWindow();
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    if (window) window->hide();
  }
};

class ImportOverResults : public ShownWindow {
 protected:
  void SetUp() override {
    ShownWindow::SetUp();
    if (HasFatalFailure()) return;
    // Orbits: the period of a planet against its axis.
    window->projectModel->setProject(
        plx_test::projectOf({",\naxis,period\n0.387,0.241\n0.723,0.615\n1,1\n1.524,1.881\n5.203,11.86\n9.537,29.45\n"}),
        QString());
    window->projectModel->updateExpressionModels();
    evo::Results& results = front();
    results.set_search_context(*window->projectModel->currentSettings(), true);
    plx_test::add_front_member(results, "axis*sqrt(axis)", 0.001, 5);
    plx_test::add_front_member(results, "axis*3.1", 2.5, 3);
    // As a search's poll announces what it found.
    emit window->projectModel->solutionsUpdated();
    saved = dir.filePath(QStringLiteral("orbits.qpj"));
    ASSERT_TRUE(window->saveAsProject(saved));
    ASSERT_FALSE(window->isWindowModified());

    data = dir.filePath(QStringLiteral("pressure.csv"));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("temperature,pressure\n0,0.4\n100,73.3\n200,146.2\n300,219.1\n400,292\n");
  }

  evo::Results& front() { return *window->projectModel->project->results; }
  evo::Results& frontOf(std::size_t dataset) { return *window->projectModel->project->tree.at(dataset).second.at(0).second.at(0); }
  SpreadsheetModel& sheet() { return window->projectModel->spreadsheetModel; }
  std::string sheetText() { return plx_test::grid(sheet(), 9, 3); }
  std::vector<std::string> variables() { return window->projectModel->currentSettings()->context.variable_names; }
  std::vector<double> errors(const evo::Results& results) {
    std::vector<double> e;
    for (const auto& item : results.solutions.front) e.push_back(item.metrics[0]);
    return e;
  }
  int shownRows() { return window->ui->solutionsTable->model()->rowCount(); }

  // The import of the pressure file with the dialog accepted and the question answered.
  bool importAnswering(QMessageBox::StandardButton answer) {
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    prompt.queueAnswer(answer);
    prompt.messages.clear();
    const bool imported = window->importData(data);
    QCoreApplication::processEvents();
    return imported;
  }

  // The project as stored in `file`.
  std::shared_ptr<evo::Project> stored(const QString& file) {
    auto project = std::make_shared<evo::Project>("", true);
    EXPECT_TRUE(project->load_from_path(QFile::encodeName(file).toStdString()));
    return project;
  }

  QTemporaryDir dir;
  QString saved;
  QString data;
  const std::string orbits = "||/axis|period|/0.387|0.241|/0.723|0.615|/1|1|/1.524|1.881|/5.203|11.86|/9.537|29.45|/||/";
};

TEST_F(ImportOverResults, TheQuestionSaysWhatIsReplacedAndCancelLeavesEverything) {
  ASSERT_EQ(sheetText(), orbits);
  for (const int searches : {1, 2}) {
    SCOPED_TRACE(searches);
    if (searches == 2) {
      window->projectModel->newProjectSearch();
      ASSERT_TRUE(window->saveAsProject(saved));
    }
    EXPECT_FALSE(importAnswering(QMessageBox::Cancel));
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& asked = prompt.messages[0].shown;
    EXPECT_EQ(asked.title, "Import Data");
    const QString expected = searches == 1
                                 ? "Replace the data of Dataset 1? Its 1 search and its results were found on the old data."
                                 : "Replace the data of Dataset 1? Its 2 searches and their results were found on the old data.";
    EXPECT_TRUE(asked.text.startsWith(expected)) << asked.text.toStdString();
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(asked.defaultButton, QMessageBox::Yes) << "the answer that loses nothing";
    EXPECT_EQ(sheetText(), orbits);
    EXPECT_EQ(errors(frontOf(0)), (std::vector<double>{0.001, 2.5}));
    EXPECT_EQ(window->projectModel->project->tree.size(), 1u);
    EXPECT_FALSE(window->projectModel->isModified());
    EXPECT_FALSE(window->isWindowModified());
  }
}

TEST_F(ImportOverResults, ANewDatasetLeavesTheOldDataAndItsResultsAsTheyWere) {
  ASSERT_TRUE(importAnswering(QMessageBox::Yes));
  ASSERT_EQ(window->projectModel->project->tree.size(), 2u);
  EXPECT_EQ(window->projectModel->currentDatasetIndex(), 1);
  EXPECT_EQ(plx_test::display(sheet(), 1, 0), "temperature");
  EXPECT_EQ(variables(), (std::vector<std::string>{"<row>", "temperature", "pressure"}));
  EXPECT_TRUE(front().solutions.empty());
  EXPECT_EQ(shownRows(), 0);
  EXPECT_EQ(errors(frontOf(0)), (std::vector<double>{0.001, 2.5}));
  EXPECT_TRUE(window->isWindowModified());

  ASSERT_TRUE(window->saveProject());
  EXPECT_FALSE(window->isWindowModified());
  const auto reopened = stored(saved);
  ASSERT_EQ(reopened->tree.size(), 2u);
  EXPECT_EQ(hv::cell_to_string(reopened->tree[0].first->csv.columns.at(0).at(1)), "axis");
  EXPECT_EQ(hv::cell_to_string(reopened->tree[1].first->csv.columns.at(0).at(1)), "temperature");
  EXPECT_EQ(errors(*reopened->tree[0].second.at(0).second.at(0)), (std::vector<double>{0.001, 2.5}));

  // Back on the old dataset, its search shows its own results on its own data.
  window->projectModel->projectTreeSelection->setCurrentIndex(
      window->projectModel->projectTreeModel.index(0, 0, window->projectModel->projectTreeModel.index(0, 0)),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
  QCoreApplication::processEvents();
  EXPECT_EQ(sheetText(), orbits);
  EXPECT_EQ(shownRows(), 2);
  EXPECT_EQ(window->ui->label->text(), "Best Solutions of Different Sizes");
}

TEST_F(ImportOverResults, AReplacementEmptiesTheFrontsAndOneUndoBringsDataAndResultsBack) {
  ASSERT_EQ(shownRows(), 2);
  const math::Expression relation = window->projectModel->currentSettings()->search_relation;
  ASSERT_TRUE(importAnswering(QMessageBox::Discard));
  EXPECT_EQ(window->projectModel->project->tree.size(), 1u);
  EXPECT_EQ(plx_test::display(sheet(), 1, 1), "pressure");
  EXPECT_EQ(variables(), (std::vector<std::string>{"<row>", "temperature", "pressure"}));
  EXPECT_TRUE(front().solutions.empty()) << "a front found on other data is no fit of these";
  EXPECT_EQ(shownRows(), 0);
  EXPECT_TRUE(window->projectModel->isModified());
  EXPECT_TRUE(window->isWindowModified());
  EXPECT_EQ(sheet().undoStack.undoText(), "Import pressure.csv");

  // Undo through the Edit menu, wherever the focus is.
  window->ui->mainTabWidget->setFocus();
  window->undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(sheetText(), orbits);
  EXPECT_EQ(variables(), (std::vector<std::string>{"<row>", "axis", "period"}));
  EXPECT_EQ(window->projectModel->currentSettings()->search_relation, relation);
  EXPECT_EQ(errors(front()), (std::vector<double>{0.001, 2.5}));
  EXPECT_EQ(shownRows(), 2);

  window->redo();
  QCoreApplication::processEvents();
  EXPECT_EQ(plx_test::display(sheet(), 2, 0), "0");
  EXPECT_TRUE(front().solutions.empty());
  EXPECT_EQ(shownRows(), 0);

  // Saved and opened again: the new data, and no formula found on the old ones.
  ASSERT_TRUE(window->saveProject());
  EXPECT_FALSE(window->isWindowModified());
  const auto reopened = stored(saved);
  ASSERT_EQ(reopened->tree.size(), 1u);
  EXPECT_EQ(hv::cell_to_string(reopened->tree[0].first->csv.columns.at(1).at(1)), "pressure");
  EXPECT_TRUE(reopened->tree[0].second.at(0).second.at(0)->solutions.empty());
  ASSERT_TRUE(window->openProject(saved));
  EXPECT_EQ(shownRows(), 0);
}

TEST_F(ImportOverResults, AnUndoneReplacementSavesTheOldDataWithTheirResults) {
  ASSERT_TRUE(importAnswering(QMessageBox::Discard));
  window->undo();
  ASSERT_TRUE(window->saveProject());
  const auto reopened = stored(saved);
  EXPECT_EQ(hv::cell_to_string(reopened->tree[0].first->csv.columns.at(0).at(1)), "axis");
  EXPECT_EQ(errors(*reopened->tree[0].second.at(0).second.at(0)), (std::vector<double>{0.001, 2.5}));
}

TEST_F(ImportOverResults, DataWithoutResultsAreReplacedWithoutAQuestionAndUndoneInOneStep) {
  front() = evo::Results(front().name);
  ASSERT_TRUE(window->saveAsProject(saved));
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  prompt.messages.clear();
  ASSERT_TRUE(window->importData(data));
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(plx_test::display(sheet(), 1, 0), "temperature");
  EXPECT_TRUE(window->isWindowModified());
  window->undo();
  EXPECT_EQ(sheetText(), orbits);
  EXPECT_FALSE(window->isWindowModified()) << "back at the saved state";
}

// A file the earlier import wrote: the sheet replaced under a search's results, which still
// name the old variables. It opens with those results marked, shown nowhere as fits of the new
// data, and a save keeps what marks them.
TEST_F(ImportOverResults, AFileWhoseResultsNameVariablesItsDataLackOpensWithThemMarked) {
  sheet().replaceTable(plx_test::read_table(",\ntemperature,pressure\n0,0.4\n100,73.3\n200,146.2\n300,219.1\n"),
                       QStringLiteral("as the earlier import did"));
  ASSERT_TRUE(window->saveProject());
  {
    const auto file = stored(saved);
    const evo::Project::Search& search = file->tree.at(0).second.at(0);
    ASSERT_EQ(errors(*search.second.at(0)), (std::vector<double>{0.001, 2.5}));
    EXPECT_EQ(search.second.at(0)->search_context.variable_names, (std::vector<std::string>{"<row>", "axis", "period"}));
    EXPECT_EQ(search.first->context.variable_names, (std::vector<std::string>{"<row>", "temperature", "pressure"}));
  }

  window->newProject();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors(front()), (std::vector<double>{0.001, 2.5})) << "kept, not thrown away";
    EXPECT_EQ(shownRows(), 0) << "not ranked as fits of these data";
    EXPECT_EQ(window->ui->solutionStatsTable->model()->columnCount(), 1) << "the statistics' labels alone";
    EXPECT_EQ(window->ui->label->text(), "Found on other data (axis, period): not shown as fits of these data");
    if (pass == 0) {
      window->ui->mainTabWidget->setCurrentWidget(window->ui->viewResultsTab);
      QCoreApplication::processEvents();
      plx_test::writeTabImage(*window->ui->viewResultsTab, "results_found_on_other_data.png");
    }
    // Saved again as it is, the file still tells the results apart.
    window->projectModel->flagModified();
    ASSERT_TRUE(window->saveProject());
  }
}

// A file dropped while other work over the data waits is refused, and says so: that work's
// result would otherwise land on top of the import.
TEST_F(ImportOverResults, AnImportWhileOtherWorkWaitsIsRefusedAndSaysSo) {
  bool imported = true;
  std::atomic<bool> tried{false};
  QTimer turn;
  QObject::connect(&turn, &QTimer::timeout, [&] {
    if (tried.load()) return;
    imported = window->importData(data);
    tried.store(true);
  });
  turn.start(1);
  prompt.messages.clear();
  const auto other = runInBackground<int>(window.get(), QStringLiteral("Other work"), [&] {
    // Ends once the import was tried.
    plx_test::eventually([&] { return tried.load(); }, 60s);
    return 1;
  }, 0);
  turn.stop();
  EXPECT_EQ(other, 1);
  ASSERT_TRUE(tried.load());
  EXPECT_FALSE(imported);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Import Data");
  EXPECT_TRUE(prompt.messages[0].shown.text.startsWith("Cannot import data while other work on the data runs."));
  EXPECT_EQ(sheetText(), orbits);
  EXPECT_EQ(errors(front()), (std::vector<double>{0.001, 2.5}));
}

// A file whose header repeats a name, imported through the dialog on a fresh window: the
// dialog says what the repeat is named, and the dialog, the sheet, the target and a formula of
// the search all call that column by that one name.
class ImportRepeatedNames : public ShownWindow {
 protected:
  void SetUp() override {
    ShownWindow::SetUp();
    if (HasFatalFailure()) return;
    data = dir.filePath(QStringLiteral("repeated.csv"));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = "x,x,y\n";
    for (int i = 1; i <= 10; ++i) text += QByteArray::number(i) + "," + QByteArray::number(i * i) + "," + QByteArray::number(3 * i) + "\n";
    file.write(text);
  }
  QTemporaryDir dir;
  QString data;
};

TEST_F(ImportRepeatedNames, TheDialogNamesTheRenameAndEveryViewUsesTheNewName) {
  const QString renamed = QStringLiteral("the second x is named x_2");
  prompt.queueDialog([&](QDialog& dialog) {
    auto* summary = dialog.findChild<QLabel*>(QStringLiteral("summaryLabel"));
    auto* target = dialog.findChild<QLabel*>(QStringLiteral("automaticTargetLabel"));
    auto* preview = dialog.findChild<QTableWidget*>(QStringLiteral("previewTable"));
    EXPECT_TRUE(summary != nullptr && target != nullptr && preview != nullptr);
    if (summary == nullptr || target == nullptr || preview == nullptr) return int(QDialog::Rejected);
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("Makes 10 rows and 3 variables."))) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().contains(renamed)) << summary->text().toStdString();
    EXPECT_EQ(preview->item(0, 0)->text(), "x");
    EXPECT_EQ(preview->item(0, 1)->text(), "x_2");
    EXPECT_EQ(static_cast<ImportDialog&>(dialog).automaticTarget(), "y = f(x, x_2)");
    EXPECT_TRUE(target->text().startsWith(QStringLiteral("Target: y = f(x, x_2),"))) << target->text().toStdString();
    plx_test::writeTabImage(dialog, QStringLiteral("import_repeated_names.png"));
    return int(QDialog::Accepted);
  });
  prompt.messages.clear();
  ASSERT_TRUE(window->importData(data));
  QCoreApplication::processEvents();

  // Said once, in the dialog: no box repeats it after the import.
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages.front().shown.text.toStdString();

  SpreadsheetModel& sheet = window->projectModel->spreadsheetModel;
  EXPECT_EQ(plx_test::display(sheet, 1, 0), "x");
  EXPECT_EQ(plx_test::display(sheet, 1, 1), "x_2");
  EXPECT_EQ(plx_test::display(sheet, 1, 2), "y");
  EXPECT_EQ(window->projectModel->searchRelationModel.text(), "y = f(x, x_2)");
  const auto settings = window->projectModel->currentSettings();
  // The variables after the row number the search offers as one of them.
  EXPECT_EQ(settings->context.variable_names, (std::vector<std::string>{"<row>", "x", "x_2", "y"}));

  // A formula over both columns, as a search's poll hands it over: f's first input and its
  // product with the second, y = x + x*x_2.
  evo::Results& results = *window->projectModel->project->results;
  results.set_search_context(*settings, true);
  const math::Context& inputs = results.search_context.function_context.at(0);
  ASSERT_EQ(inputs.variable_names.size(), 2u);
  evo::Individual<evo::Solution> member;
  member.encoding.equations.push_back(
      math::Bytecode(plx_test::add(plx_test::var(0), plx_test::mul(plx_test::var(0), plx_test::var(1)))));
  member.fitness = 0.5;
  results.solutions.front.emplace_back(member, std::array<double, 2>{0.5, 5});
  emit window->projectModel->solutionsUpdated();
  QCoreApplication::processEvents();
  const QAbstractItemModel& solutions = *window->ui->solutionsTable->model();
  ASSERT_GT(solutions.rowCount(), 0);
  EXPECT_EQ(solutions.index(0, SolutionColumn).data().toString(), "y = x + x*x_2");
}

// A name typed by hand into the names row that another column carries is given the counted
// suffix too, and the window says so: before, the sheet showed the name twice while the
// variables named the later column by its letters.
TEST_F(ImportRepeatedNames, ANameTypedOverAnotherColumnsIsCountedAndSaid) {
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  ASSERT_TRUE(window->importData(data));
  QCoreApplication::processEvents();
  prompt.messages.clear();
  SpreadsheetModel& sheet = window->projectModel->spreadsheetModel;
  window->ui->mainTabWidget->setCurrentWidget(window->ui->enterDataTab);
  QCoreApplication::processEvents();

  plx_test::typeIntoCell(*window->ui->spreadsheet, sheet.index(1, 1), QStringLiteral("y"));
  ASSERT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return !prompt.messages.empty();
  }));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "Each variable needs a name of its own, so repeated column names are changed: the second y is named y_2.");
  EXPECT_EQ(plx_test::display(sheet, 1, 1), "y_2");
  EXPECT_EQ(window->projectModel->currentSettings()->context.variable_names,
            (std::vector<std::string>{"<row>", "x", "y_2", "y"}));

  // A name of its own goes in as typed, without a word; one undo brings back the name before.
  plx_test::typeIntoCell(*window->ui->spreadsheet, sheet.index(1, 1), QStringLiteral("z"));
  EXPECT_EQ(plx_test::display(sheet, 1, 1), "z");
  window->undo();
  window->undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(plx_test::display(sheet, 1, 1), "x_2");
  EXPECT_EQ(prompt.messages.size(), 1u);
}

// A file written and imported through the real dialog, whose choices `choose` makes before its
// line is read: what the dialog's preview and line showed, the boxes after the import, and the
// names the sheet and the variables then carry.
class ImportThroughDialog : public ShownWindow {
 protected:
  struct Seen {
    QString summary;
    QStringList preview;  // the preview's names row
    QStringList sheet;    // the sheet's names row after the import
    QStringList boxes;
    std::vector<std::string> variables;
  };
  Seen importText(const QByteArray& text, const QString& image = QString(),
                  const std::function<void(QDialog&)>& choose = {}) {
    const QString path = dir.filePath(QStringLiteral("names.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    Seen seen;
    prompt.queueDialog([&](QDialog& dialog) {
      if (choose) choose(dialog);
      if (auto* summary = dialog.findChild<QLabel*>(QStringLiteral("summaryLabel"))) seen.summary = summary->text();
      if (auto* preview = dialog.findChild<QTableWidget*>(QStringLiteral("previewTable")))
        for (int c = 0; c < preview->columnCount(); ++c)
          seen.preview << (preview->item(0, c) != nullptr ? preview->item(0, c)->text() : QStringLiteral("?"));
      if (!image.isEmpty()) plx_test::writeTabImage(dialog, image);
      return int(QDialog::Accepted);
    });
    prompt.messages.clear();
    EXPECT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
    for (const auto& message : prompt.messages) seen.boxes << message.shown.text;
    SpreadsheetModel& sheet = window->projectModel->spreadsheetModel;
    for (int c = 0; c < sheet.dataColumnCount(); ++c) seen.sheet << plx_test::display(sheet, 1, c);
    seen.variables = window->projectModel->currentSettings()->context.variable_names;
    return seen;
  }
  static void chooseHeaderLines(QDialog& dialog, int lines) {
    auto* box = dialog.findChild<QSpinBox*>(QStringLiteral("headerLinesBox"));
    ASSERT_TRUE(box != nullptr);
    box->setValue(lines);
  }
  QTemporaryDir dir;
};

// Two headers whose columns ended with one name: a name read as a number beside one that reads
// as the same number, and an unnamed column beside one named by its letter. The preview, the
// sheet and the variable show one name, and each change of a name is said once, in the dialog.
class ImportCollidingNames : public ImportThroughDialog {};

TEST_F(ImportCollidingNames, ANameReadAsANumberIsShownOneWayAndSaidOnce) {
  const Seen numbers = importText("a,1.0,1\n1,2,3\n");
  const QStringList names{"a", "_1.0_", "_1_"};
  EXPECT_EQ(numbers.preview, names);
  EXPECT_EQ(numbers.sheet, names);
  EXPECT_EQ(numbers.variables, (std::vector<std::string>{"<row>", "a", "_1.0_", "_1_"}));
  EXPECT_TRUE(numbers.summary.endsWith(QStringLiteral(
      "Names that read as numbers or as calls, or hold blanks or symbols, are written as a formula reads them: 1.0 "
      "is named _1.0_, 1 is named _1_.")))
      << numbers.summary.toStdString();
  EXPECT_EQ(numbers.summary.count(QStringLiteral("is named")), 2) << numbers.summary.toStdString();
  EXPECT_TRUE(numbers.boxes.isEmpty()) << "said in the dialog, not again: " << numbers.boxes.join('|').toStdString();
}

TEST_F(ImportCollidingNames, AnUnnamedColumnIsShownByTheNameItsVariableGets) {
  const Seen letters = importText("B,\n1,2\n", QStringLiteral("import_unnamed_letter_taken.png"));
  const QStringList names{"B", "B_2"};
  EXPECT_EQ(letters.preview, names);
  EXPECT_EQ(letters.sheet, names);
  EXPECT_EQ(letters.variables, (std::vector<std::string>{"<row>", "B", "B_2"}));
  EXPECT_TRUE(letters.summary.endsWith(QStringLiteral(
      "Each variable needs a name of its own, so repeated column names are changed: a column without a name, "
      "which would be named B, is named B_2.")))
      << letters.summary.toStdString();
  EXPECT_EQ(letters.summary.count(QStringLiteral("is named")), 1) << letters.summary.toStdString();
  EXPECT_TRUE(letters.boxes.isEmpty()) << "said in the dialog, not again: " << letters.boxes.join('|').toStdString();
}

// Headers of every kind of change: whatever the preview shows is what the sheet and the
// variables carry, and the line says each change that is not a column's own name or, for a
// column without one, its letters.
TEST_F(ImportCollidingNames, ThePreviewTheSheetAndTheVariablesCarryOneName) {
  const QString repeated = QStringLiteral("Each variable needs a name of its own, so repeated column names are changed: ");
  const QString formed =
      QStringLiteral("Names that read as numbers or as calls, or hold blanks or symbols, are written as a formula "
                     "reads them: ");
  const struct Case {
    const char* text;
    int headerLines;  // -1: as detected
    QStringList names;  // in the preview and the sheet
    std::vector<std::string> variables;
    QString said;  // after the line's first sentence
  } cases[] = {
      {"x,x,y\n1,2,3\n", -1, {"x", "x_2", "y"}, {"x", "x_2", "y"}, repeated + "the second x is named x_2."},
      {"flow rate,y\n1,2\n", -1, {"(flow rate)", "y"}, {"(flow rate)", "y"}, formed + "flow rate is named (flow rate)."},
      {"2010,007,7\n1,2,3\n", 1, {"_2010_", "_007_", "_7_"}, {"_2010_", "_007_", "_7_"},
       formed + "2010 is named _2010_, 007 is named _007_, 7 is named _7_."},
      {"B,,B\n1,2,3\n", -1, {"B", "B_3", "B_2"}, {"B", "B_3", "B_2"},
       repeated + "the second B is named B_2, a column without a name, which would be named B, is named B_3."},
      // An unnamed column is named by its letters in the sheet, a text label's column counted.
      {"name,,B\nx,1,2\ny,3,4\n", -1, {"name", "B_2", "B"}, {"B_2", "B"},
       repeated + "a column without a name, which would be named B, is named B_2."},
      {"1,2\n3,4\n", -1, {"A", "B"}, {"A", "B"}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Seen seen = importText(c.text, QString(), [&c](QDialog& dialog) {
      if (c.headerLines >= 0) chooseHeaderLines(dialog, c.headerLines);
    });
    EXPECT_EQ(seen.preview, c.names);
    EXPECT_EQ(seen.sheet, c.names);
    std::vector<std::string> variables{"<row>"};
    variables.insert(variables.end(), c.variables.begin(), c.variables.end());
    EXPECT_EQ(seen.variables, variables);
    const qsizetype made = seen.summary.indexOf(QStringLiteral(". "));
    EXPECT_EQ(made < 0 ? QString() : seen.summary.mid(made + 2), c.said) << seen.summary.toStdString();
    EXPECT_TRUE(seen.boxes.isEmpty()) << seen.boxes.join('|').toStdString();
  }
}

// Headers named like calls, as fuzzing the names found them and as exported tables write them:
// each is written as a formula reads it as its column, the repeat of one gets a name that
// parses, the change is said once, in the dialog, and the automatic relation reads every column.
TEST_F(ImportCollidingNames, ANameThatReadsAsACallIsWrittenAsItsColumn) {
  const QString formed =
      QStringLiteral("Names that read as numbers or as calls, or hold blanks or symbols, are written as a formula "
                     "reads them: ");
  const QString repeated = QStringLiteral("Each variable needs a name of its own, so repeated column names are changed: ");
  const struct Case {
    const char* text;
    QStringList names;  // in the preview, the sheet and the variables
    std::string relation;
    QString said;  // after the line's first sentence
  } cases[] = {
      {"x,sin(x)\n1,0.84\n2,0.91\n", {"x", "(sin(x))"}, "(sin(x)) = f(x)", formed + "sin(x) is named (sin(x))."},
      {"a,f(1),f(1)\n1,2,3\n4,5,6\n", {"a", "(f(1))", "(f(1)_2)"}, "(f(1)_2) = f(a, (f(1)))",
       formed + "f(1) is named (f(1)). " + repeated + "the second f(1) is named (f(1)_2)."},
      {"x,y,f(y)\n1,2,3\n4,5,6\n", {"x", "y", "(f(y))"}, "y = f(x, (f(y)))", formed + "f(y) is named (f(y))."},
      {"p,log(p)\n1,0\n10,2.3\n", {"p", "(log(p))"}, "(log(p)) = f(p)", formed + "log(p) is named (log(p))."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Seen seen = importText(c.text);
    EXPECT_EQ(seen.preview, c.names);
    EXPECT_EQ(seen.sheet, c.names);
    std::vector<std::string> variables{"<row>"};
    for (const QString& name : c.names) variables.push_back(name.toStdString());
    EXPECT_EQ(seen.variables, variables);
    const qsizetype made = seen.summary.indexOf(QStringLiteral(". "));
    EXPECT_EQ(made < 0 ? QString() : seen.summary.mid(made + 2), c.said) << seen.summary.toStdString();
    EXPECT_TRUE(seen.boxes.isEmpty()) << "said in the dialog, not again: " << seen.boxes.join('|').toStdString();

    const auto& settings = *window->projectModel->currentSettings();
    EXPECT_EQ(window->projectModel->searchRelationModel.text(), c.relation);
    ASSERT_EQ(settings.search_relation.op.id, math::op::EQUATION_EQUAL);
    for (std::size_t i = 1; i < variables.size(); ++i)
      EXPECT_TRUE(settings.search_relation.contains_variable(static_cast<std::int32_t>(i))) << variables[i];
  }
}

// Typed names are judged as the sheet stores them, and against the letters an unnamed column
// will be named by.
TEST_F(ImportCollidingNames, ATypedNameIsJudgedAsTheSheetKeepsIt) {
  (void)importText("x,,y\n1,2,3\n4,5,6\n");
  SpreadsheetModel& sheet = window->projectModel->spreadsheetModel;
  window->ui->mainTabWidget->setCurrentWidget(window->ui->enterDataTab);
  QCoreApplication::processEvents();
  const auto typed = [&](int column, const QString& name) {
    prompt.messages.clear();
    plx_test::typeIntoCell(*window->ui->spreadsheet, sheet.index(1, column), name);
    EXPECT_TRUE(plx_test::eventually([&] {
      QCoreApplication::processEvents();
      return !prompt.messages.empty();
    })) << name.toStdString();
    return prompt.messages.empty() ? QString() : prompt.messages.front().shown.text;
  };
  const QString prefix = QStringLiteral("Each variable needs a name of its own, so repeated column names are changed: ");
  EXPECT_EQ(typed(0, QStringLiteral("B")), prefix + "the second B is named B_2.");
  EXPECT_EQ(window->projectModel->currentSettings()->context.variable_names,
            (std::vector<std::string>{"<row>", "B_2", "B", "y"}));
  plx_test::typeIntoCell(*window->ui->spreadsheet, sheet.index(1, 0), QStringLiteral("1"));
  EXPECT_EQ(typed(2, QStringLiteral("1.0")), prefix + "the second 1.0 is named 1.0_2.");
  EXPECT_EQ(window->projectModel->currentSettings()->context.variable_names,
            (std::vector<std::string>{"<row>", "_1_", "B", "1.0_2"}));
}

// A category whose value is first met past the head the dialog reads: its column's name is
// another column's, which only the typing of the whole file finds, and the box after the import
// says what it becomes (the dialog could not).
TEST_F(ImportCollidingNames, ANameOnlyTheWholeFileMakesIsSaidAfterTheImport) {
  QByteArray text = "c,c_z\n";
  while (text.size() < ImportDialog::headBytes + 1024) text += "a,1\nb,2\n";
  text += "z,3\nz,4\n";
  const Seen late = importText(text, QString(), [](QDialog& dialog) {
    auto* kind = dialog.findChild<QComboBox*>(QStringLiteral("kindBox0"));
    ASSERT_TRUE(kind != nullptr);
    kind->setCurrentIndex(3);  // Category
  });
  EXPECT_FALSE(late.summary.contains(QStringLiteral("is named"))) << late.summary.toStdString();
  EXPECT_EQ(late.boxes, QStringList{QStringLiteral(
                            "Each variable needs a name of its own, so repeated column names are changed: the second "
                            "c_z is named D.")});
  EXPECT_EQ(late.variables, (std::vector<std::string>{"<row>", "c_a", "c_b", "c_z", "D"}));
}

// Missing values of number columns: a decaying oscillation sampled 300 times, with a text
// column, 8 amplitudes left empty and 6 times "NA". Both kinds become missing values, and the
// dialog says so once, counting both; nothing repeats it after the import.
class ImportMissingValues : public ImportThroughDialog {
 protected:
  static QByteArray oscillation() {
    const std::set<int> emptyAmplitude{6, 40, 77, 120, 151, 200, 233, 290};  // data rows, from 1
    const std::set<int> notATime{12, 60, 99, 140, 180, 260};
    QByteArray text = "time,sensor,amplitude\n";
    for (int row = 1; row <= 300; ++row) {
      const double time = 0.05 * (row - 1);
      // A small fixed wobble in place of measurement noise.
      const double noise = 0.02 * std::sin(12.9898 * row);
      const double amplitude = 2.5 * std::exp(-0.3 * time) * std::cos(4 * time + 0.4) + noise;
      text += notATime.count(row) ? QByteArray("NA") : QByteArray::number(time, 'g', 6);
      text += ",probe " + QByteArray::number(row % 3 + 1) + ",";
      if (!emptyAmplitude.count(row)) text += QByteArray::number(amplitude, 'g', 8);
      text += "\n";
    }
    return text;
  }
};

TEST_F(ImportMissingValues, EmptyCellsAndNoNumbersAreCountedTogetherAndSaidOnce) {
  const Seen seen = importText(oscillation());
  EXPECT_EQ(seen.summary,
            "Makes 300 rows and 2 variables; 1 text label column kept in the sheet, not as variables. 14 cells of "
            "number columns are empty or no numbers and become missing values (8 empty, 6 no numbers); the first is "
            "on line 7 in column \"amplitude\".");
  EXPECT_TRUE(seen.boxes.isEmpty()) << "said in the dialog, not again: " << seen.boxes.join('|').toStdString();
  EXPECT_EQ(seen.variables, (std::vector<std::string>{"<row>", "time", "amplitude"}));
  SpreadsheetModel& sheet = window->projectModel->spreadsheetModel;
  EXPECT_EQ(plx_test::display(sheet, 1 + 6, 2), "");
  EXPECT_EQ(plx_test::display(sheet, 1 + 12, 0), "nan");
}

// A file longer than the dialog reads: the dialog counts what its head holds and says so; the
// box after the import says only what the whole file held beyond that.
TEST_F(ImportMissingValues, TheBoxAfterTheImportSaysOnlyWhatTheDialogCouldNot) {
  QByteArray text = "x,y\n1,NA\n";
  while (text.size() < ImportDialog::headBytes + 1024) text += "2,3\n";
  text += "4,\n";
  const Seen seen = importText(text);
  EXPECT_TRUE(seen.summary.contains(QStringLiteral(
      "1 cell of a number column is no number and becomes a missing value: line 2 in column \"y\". (Cells and lines "
      "checked in the file's first 256 KiB.)")))
      << seen.summary.toStdString();
  EXPECT_EQ(seen.boxes, QStringList{QStringLiteral(
                            "2 cells of number columns are empty or no numbers and become missing values (1 empty, 1 "
                            "no number); the first is on line 2 in column \"y\".")});
}

}  // namespace main_window_import_test
