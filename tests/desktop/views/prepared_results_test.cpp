// Results and a change of the data's preparation, on the real main window: a project of five
// inputs whose search found the law, then temp normalised (or no longer normalised) on the
// Prepare tab and the search started again. What the window shows of the old results always
// agrees with the data it shows them against, a resumed search goes on from every result it
// says it goes on from, and every start is a step of Edit, Undo.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/solution_support.hpp"
#include "math/data/data_set_view.hpp"
#include "math/kernels/vec.hpp"
#include "utility/random.hpp"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace prepared_results_test {

const QString resumeQuestion = QStringLiteral("Resume from the previous search?");
const std::string fitsOfTheseData = "Best Solutions of Different Sizes";

// The front of the search, smallest error first: the law, one that fits a little of the noise
// with speed, and what a search finds on its way there. `T` stands for the search's reading of
// temp: temp itself, or temp in the units of its normalisation.
const std::vector<std::string> frontFormulas = {
    "0.02*T*conc + 1.5*log(press) - 0.3*flow^2 + 0.00003*speed",
    "0.02*T*conc + 1.5*log(press) - 0.3*flow^2",
    "6*conc + 1.5*log(press) - 0.3*flow^2",
    "0.02*T*conc + 0.4*press - 0.3*flow^2",
    "6*conc + 0.4*press - 0.3*flow^2",
    "6*conc + 1.5*log(press) - 0.9*flow",
    "6*conc + 1.5*log(press) - flow",
    "6*conc + 0.4*press - 0.9*flow",
    "6*conc + 0.4*press - flow",
    "6*conc + 0.4*press",
    "6*conc + 2",
    "6*conc",
    "8",
};

std::string replaced(std::string text, const std::string& temp) {
  for (std::size_t at = text.find('T'); at != std::string::npos; at = text.find('T', at + temp.size()))
    text.replace(at, 1, temp);
  return text;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The values of a member's formula on every row of the settings' full view, in the units the
// search sees them in.
std::vector<double> valuesOf(const std::vector<std::string>& record, evo::Search_settings& settings) {
  evo::Solution solution;
  EXPECT_TRUE(solution.assign_from_expressions(record, settings.context)) << record.at(0);
  const math::Expression shown = solution.build_display_expression(settings.context, settings.search_relation,
                                                                   false, false, true);
  std::vector<double> values;
  if (shown.args.size() != 2) return values;
  shown.args[1].evaluate_all_double(*settings.full_view, settings.context, [&](int, math::Vec<double>& v) {
    for (std::size_t r = 0; r < v.row_count(); ++r) values.push_back(v.count != 0 ? v.value : v.data[r]);
  });
  return values;
}

// Whether a formula reads temp.
bool readsTemp(const std::string& formula) { return formula.find("temp") != std::string::npos; }

class FiveInputs : public plx_test::MainWindowTest, public testing::WithParamInterface<bool> {
 protected:
  // Whether the project's search ran on temp normalised.
  bool foundNormalized() const { return GetParam(); }

  void SetUp() override {
    rememberedFront().clear();
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    makeShownWindow(QSize(1280, 860));
    importFive();
    if (foundNormalized()) toggleTempNormalization();
    findTheFront();
    saved = dir.filePath(QStringLiteral("five.qpj"));
    ASSERT_TRUE(window->saveAsProject(saved));
    window->newProject();
    ASSERT_TRUE(window->openProject(saved));
    QCoreApplication::processEvents();
    ASSERT_EQ(front().solutions.size(), frontFormulas.size());
    ASSERT_EQ(tempOptions().normalized, foundNormalized());
  }
  void TearDown() override {
    if (window) window->hide();
    rememberedFront().clear();
  }

  // 200 rows: temp 290 to 310, press, flow, conc, speed, and yield by the law with noise 0.02.
  void importFive() {
    const QString path = dir.filePath(QStringLiteral("five.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out << "temp,press,flow,conc,speed,yield\n";
    hv::Random_state g(20240611);
    for (int i = 0; i < 200; ++i) {
      const double temp = 290 + 20 * hv::random_uniform01(g);
      const double press = 1 + 9 * hv::random_uniform01(g);
      const double flow = 3 * hv::random_uniform01(g);
      const double conc = 0.5 + 1.5 * hv::random_uniform01(g);
      const double speed = 100 * hv::random_uniform01(g);
      const double yield = 0.02 * temp * conc + 1.5 * std::log(press) - 0.3 * flow * flow + 0.02 * hv::random_normal(g);
      for (const double v : {temp, press, flow, conc, speed}) out << QString::number(v, 'g', 10) << ',';
      out << QString::number(yield, 'g', 10) << '\n';
    }
    file.close();
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
    ASSERT_EQ(project().searchRelationModel.text(), "yield = f(temp, press, flow, conc, speed)");
  }

  // The front as a finished search leaves it: every member scored on the validation rows, as the
  // search scores them, and the records to resume from beside it.
  void findTheFront() {
    evo::Results& results = front();
    const std::shared_ptr<SearchModel> model = search();
    model->updateFinalSettings();
    evo::Search_settings& final = *model->searchSettings;
    results.set_search_context(final, true);
    // As the search's start marks them.
    evo::mark_found_on_current_data(results, settings());
    const evo::Variable_options& temp = tempOptions();
    const std::string read = foundNormalized() ? "((temp*" + number(temp.normalized_scale_effective) + " + " +
                                                     number(temp.normalized_offset_effective) + "))"
                                               : "temp";
    const math::Context& nested = results.search_context.function_context.at(0);
    for (const std::string& formula : frontFormulas) {
      evo::Individual<evo::Solution> member;
      member.encoding.equations.push_back(plx_test::program_of(replaced(formula, read), nested));
      const double error = member.encoding.validation_error(final, 0).first;
      // The size of the model as written in temp's own units, as a search would find it.
      evo::Solution plain;
      plain.equations.push_back(plx_test::program_of(replaced(formula, "temp"), nested));
      const double size = plain.validation_error(final, 0).second;
      ASSERT_TRUE(std::isfinite(error)) << formula;
      member.fitness = error;
      ASSERT_TRUE(results.solutions.insert(evo::Training_front::Item(member, {error, size}))) << formula;
    }
    ASSERT_EQ(results.solutions.size(), frontFormulas.size()) << "each member beats the others at its size";
    std::stable_sort(results.solutions.front.begin(), results.solutions.front.end(),
                     [](const auto& a, const auto& b) { return a.metrics[0] < b.metrics[0]; });
    results.save_resume_strings();
    emit project().solutionsUpdated();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ProjectModel& project() { return *window->projectModel; }
  evo::Results& front() { return *project().project->results; }
  std::shared_ptr<SearchModel> search() { return project().currentSearchModel(); }
  evo::Desktop_settings& settings() { return *project().currentSettings(); }
  evo::Variable_options& tempOptions() {
    const std::vector<std::string>& names = settings().context.variable_names;
    const auto temp = std::find(names.begin(), names.end(), "temp");
    EXPECT_NE(temp, names.end());
    return settings().variable_options.at(static_cast<std::size_t>(temp - names.begin()));
  }

  // Prepare Data: temp clicked in the list of variables, then Normalize clicked.
  void toggleTempNormalization() {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    int row = -1;
    for (int r = 0; r < list.model()->rowCount(); ++r)
      if (list.model()->index(r, 0).data().toString() == QLatin1String("temp")) row = r;
    ASSERT_GE(row, 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, 0)).center());
    const bool was = tempOptions().normalized;
    QCheckBox& normalize = *ui().normalizeCheckbox;
    QTest::mouseClick(&normalize, Qt::LeftButton, {}, QPoint(6, normalize.height() / 2));
    ASSERT_NE(tempOptions().normalized, was);
  }

  // The formulas of the front, as the results keep them to resume from.
  std::vector<std::string> formulas() {
    std::vector<std::string> texts;
    for (const auto& record : front().resume_strings) texts.push_back(record.first.at(0));
    return texts;
  }

  // Run pressed and the question answered.
  void run(QMessageBox::StandardButton answer) {
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    prompt.queueAnswer(answer);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
  }
  // Stop, once the search has gone some generations.
  void stopLater() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return search()->results->statistics.generations > 0; }, 60000));
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
  }

  void undo() {
    emit window->editMenu->aboutToShow();  // the Edit menu opened
    ASSERT_TRUE(window->undoAction->isEnabled());
    window->undoAction->trigger();
    QCoreApplication::processEvents();
  }

  // What the results tab shows: its heading, and the text of every cell of the solutions
  // table and of the details of the selected solution.
  struct Shown {
    std::string heading;
    std::vector<std::string> table;
    std::vector<std::string> details;
  };
  Shown shown() {
    ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
    QCoreApplication::processEvents();
    Shown s;
    s.heading = ui().label->text().toStdString();
    const QAbstractItemModel& table = *ui().solutionsTable->model();
    for (int r = 0; r < table.rowCount(); ++r)
      for (int c = 0; c < table.columnCount(); ++c) s.table.push_back(table.index(r, c).data().toString().toStdString());
    const QAbstractItemModel& details = *ui().solutionStatsTable->model();
    for (int r = 0; r < details.rowCount(); ++r)
      for (int c = 0; c < details.columnCount(); ++c) s.details.push_back(details.index(r, c).data().toString().toStdString());
    return s;
  }

  QTemporaryDir dir;
  QString saved;
};

// The reported steps: temp's normalisation changed, Run, No, Stop, Edit, Undo. The old results
// come back as they were found, never read through the preparation they were not found on:
// said to be found on other data until the preparation is set back, then shown as before the
// start, the save in between keeping their formulas.
TEST_P(FiveInputs, UndoOfANoStartGivesBackTheResultsAsTheyWereFound) {
  const std::vector<std::string> found = formulas();
  ASSERT_TRUE(readsTemp(found.at(0))) << found.at(0);
  const Shown before = shown();
  ASSERT_EQ(before.heading, fitsOfTheseData);
  ASSERT_EQ(before.table.size(), 3 * frontFormulas.size());

  toggleTempNormalization();
  run(QMessageBox::No);
  stopLater();
  undo();
  EXPECT_EQ(formulas(), found);
  const Shown undone = shown();
  EXPECT_EQ(undone.heading,
            "Found on other data (normalised otherwise since): not shown as fits of these data");
  EXPECT_TRUE(undone.table.empty()) << "not ranked as fits of these data";

  // Saved and opened again as they are: the same formulas, still found on other data.
  ASSERT_TRUE(window->saveProject());
  window->newProject();
  ASSERT_TRUE(window->openProject(saved));
  QCoreApplication::processEvents();
  EXPECT_EQ(formulas(), found);
  EXPECT_EQ(shown().heading, undone.heading);

  // The preparation set back: everything as before the start.
  toggleTempNormalization();
  const Shown back = shown();
  EXPECT_EQ(back.heading, fitsOfTheseData);
  EXPECT_EQ(back.table, before.table);
  EXPECT_EQ(back.details, before.details);
  EXPECT_EQ(formulas(), found);
}

// The reported steps: temp's normalisation changed, Run, Yes, Stop. Yes goes on from every
// result, each re-expressed so that it computes on temp as the search now sees it what it
// computed on temp as it was seen when found; the law that reads temp is still the best of the
// front, and Edit, Undo gives back the results of before the start.
TEST_P(FiveInputs, YesGoesOnFromEveryResultCarriedOverToTheNewNormalisation) {
  const std::vector<std::string> found = formulas();
  const std::vector<double> foundErrors = [&] {
    std::vector<double> e;
    for (const auto& item : front().solutions.front) e.push_back(item.metrics[0]);
    return e;
  }();
  const std::shared_ptr<evo::Search_settings> then = search()->searchSettings;
  toggleTempNormalization();

  // What the run is seeded with, as the start hands it over.
  std::vector<evo::Resume_record> seeded;
  std::vector<double> listed;
  QObject::connect(search().get(), &SearchModel::searchStarted, window.get(), [&] {
    seeded = search()->results->resume_strings;
    for (const auto& item : search()->results->solutions.front) listed.push_back(item.metrics[0]);
  });
  run(QMessageBox::Yes);
  std::vector<PromptMessage> asked;
  for (const auto& m : prompt.messages)
    if (m.shown.text == resumeQuestion) asked.push_back(m.shown);
  ASSERT_EQ(asked.size(), 1u);
  QTextDocument told;
  told.setHtml(asked[0].informativeText);
  EXPECT_EQ(told.toPlainText().toStdString(),
            "Yes: go on from the 13 results found so far, re-expressed for the variables' normalisation of now.\n"
            "No: start again from an empty list; the 13 results found so far are dropped (Edit, Undo brings them "
            "back).\n"
            "Cancel: start nothing.");

  ASSERT_EQ(seeded.size(), found.size());
  const std::shared_ptr<evo::Search_settings> now = search()->searchSettings;
  for (std::size_t k = 0; k < found.size(); ++k) {
    SCOPED_TRACE(found[k] + " seeded as " + seeded[k].first.at(0));
    EXPECT_EQ(seeded[k].first.at(0) != found[k], readsTemp(found[k])) << "temp is read in other units now";
    const std::vector<double> before = valuesOf({found[k]}, *then);
    const std::vector<double> after = valuesOf(seeded[k].first, *now);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(after.size(), 200u);
    for (std::size_t r = 0; r < after.size(); ++r)
      ASSERT_NEAR(after[r], before[r], 1e-12 * std::max(1.0, std::abs(before[r]))) << "row " << r;
  }

  // From its start the list holds them, scored afresh on the data as prepared now: the same
  // fits, as the same values give.
  ASSERT_EQ(listed.size(), foundErrors.size());
  for (std::size_t k = 0; k < listed.size(); ++k) EXPECT_NEAR(listed[k], foundErrors[k], 1e-12) << k;

  // Whatever the run finds, the law, reading temp, stays the best with its fit.
  stopLater();
  const evo::Results& r = *search()->results;
  ASSERT_FALSE(r.solutions.front.empty());
  EXPECT_LE(r.solutions.front.front().metrics[0], foundErrors.front() * (1 + 1e-9));
  EXPECT_TRUE(readsTemp(r.solutions.front.front().object.encoding.equation_strings(r.search_context).at(0)));
  EXPECT_EQ(shown().heading, fitsOfTheseData);

  // The resumed start is a step of its own: Undo gives back the results of before it.
  undo();
  EXPECT_EQ(formulas(), found);
  EXPECT_EQ(shown().heading,
            "Found on other data (normalised otherwise since): not shown as fits of these data");
  emit window->editMenu->aboutToShow();
  ASSERT_TRUE(window->redoAction->isEnabled());
  window->redoAction->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown().heading, fitsOfTheseData);
}

// The reported steps: temp's normalisation changed, Run, Yes. The formulas carried into the
// other units read in the list, in the details and in what Copy takes without the rounding the
// cancelled scale and offset leave (4.55e-15*conc, log(press - 3.55e-15), - 9.48e-16), and
// each still computes on the sheet's values what the formula it was found as computes.
TEST_P(FiveInputs, CarriedFormulasReadWithoutRoundingTerms) {
  toggleTempNormalization();
  run(QMessageBox::Yes);

  std::vector<std::string> texts = shown().table;
  const QAbstractItemModel& details = *ui().solutionStatsTable->model();
  for (int r = 0; r < details.rowCount(); ++r)
    for (int c = 0; c < details.columnCount(); ++c)
      texts.push_back(details.index(r, c).data(CopyTextRole).toString().toStdString());
  stopLater();

  // The found formulas in the sheet's units, on the sheet's rows.
  const evo::Desktop_settings& user = settings();
  const math::Data_set_view sheet(*user.data_original);
  const auto valuesOnSheet = [&](const std::string& formula) {
    std::vector<double> values;
    math::Expression e = math::Expression::from_string(formula, user.context);
    e.evaluate_all_double(sheet, user.context, [&](int, math::Vec<double>& v) {
      for (std::size_t r = 0; r < v.row_count(); ++r) values.push_back(v.count != 0 ? v.value : v.data[r]);
    });
    return values;
  };
  std::vector<std::vector<double>> found;
  for (const std::string& formula : frontFormulas) found.push_back(valuesOnSheet(replaced(formula, "temp")));

  int formulasShown = 0;
  for (const std::string& text : texts) {
    if (text.rfind("yield = ", 0) != 0) continue;
    ++formulasShown;
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("e-1"), std::string::npos) << "no term of rounding";
    const std::vector<double> values = valuesOnSheet(text.substr(8));
    ASSERT_EQ(values.size(), 200u);
    const bool matches = std::any_of(found.begin(), found.end(), [&](const std::vector<double>& f) {
      for (std::size_t r = 0; r < f.size(); ++r)
        if (!(std::abs(values[r] - f[r]) <= 1e-12 * std::max(1.0, std::abs(f[r])))) return false;
      return true;
    });
    EXPECT_TRUE(matches) << "computes what a found formula computes";
  }
  EXPECT_GE(formulasShown, static_cast<int>(frontFormulas.size()));
}

INSTANTIATE_TEST_SUITE_P(Temp, FiveInputs, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FoundNormalized") : std::string("FoundAsStored");
                         });

}  // namespace prepared_results_test
