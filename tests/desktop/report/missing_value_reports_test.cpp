// Missing values in the figures, on the real main window over a damped oscillation with empty
// and "NA" cells: the reports and plots rest on the rows the search's figures do, with the
// user's missing-value choice, and without a choice they leave the rows without a value out
// and say how many; no value made up is shown as data.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/plot/recording_device.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/results_support.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "desktop/support/shown_figures.hpp"
#include "report_fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace missing_value_reports_test {

using plx_test::Drawn;

std::string text(const QString& s) { return s.toStdString(); }

// The rows (from 0) whose cells are left empty or read "NA". Two of the fourteen are rows the
// default split of 300 rows keeps out of validation, so that 251 of the 286 rows left validate.
const std::set<int> emptyAmplitudes = {5, 40, 77, 118, 150, 190, 240, 285};
const std::set<int> naTimes = {11, 60, 99, 170, 210, 261};

// The law the data follow, as the results tab writes a model of it.
const std::string law = "2.5*exp(-0.3*time)*cos(4*time + 0.4)";

// osc.csv: 300 rows of time 0 to 14.95 in steps of 0.05, a text column and the damped
// oscillation with seeded noise of deviation 0.02; the empty and "NA" cells above.
void writeOsc(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream out(&file);
  out << "time,sensor,amplitude\n";
  std::uint64_t state = 12345;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  for (int i = 0; i < 300; ++i) {
    const double time = 0.05 * i;
    const double noise = 0.02 * std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
    const double amplitude = 2.5 * std::exp(-0.3 * time) * std::cos(4 * time + 0.4) + noise;
    out << (naTimes.count(i) ? QStringLiteral("NA") : QString::number(time, 'g', 10)) << ",s" << (i % 3) << ","
        << (emptyAmplitudes.count(i) ? QString() : QString::number(amplitude, 'g', 10)) << "\n";
  }
}

class OscReports : public plx_test::SessionWindowTest {
 protected:
  void SetUp() override {
    SessionWindowTest::SetUp();
    const QString path = dir.filePath(QStringLiteral("osc.csv"));
    writeOsc(path);
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
    ASSERT_EQ(project().searchRelationModel.text(), "amplitude = f(time)");
  }
  evo::Results& results() { return *project().project->results; }

  // Run pressed (the resume question answered when asked), and Stop once the search has a
  // model and has gone some generations.
  void runAndStop(bool resume) {
    ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
    if (resume) prompt.queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(ui().runButton, Qt::LeftButton);
    ASSERT_TRUE(search()->isRunning());
    const std::int64_t start = search()->results->statistics.generations;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return search()->results->statistics.generations > start + 2 && !search()->results->solutions.front.empty();
        },
        120000));
    QTest::mouseClick(ui().stopButton, Qt::LeftButton);
    ASSERT_FALSE(search()->isRunning());
  }

  // Prepare Data: time and amplitude selected in the list, Handle missing values ticked.
  void handleMissingValues() {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    list.clearSelection();
    for (int r = 0; r < list.model()->rowCount(); ++r) {
      const QString name = list.model()->index(r, 0).data().toString();
      if (name == QLatin1String("time") || name == QLatin1String("amplitude"))
        list.selectionModel()->select(list.model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCheckBox& missing = *ui().missingValuesCheckbox;
    QTest::mouseClick(&missing, Qt::LeftButton, {}, QPoint(6, missing.height() / 2));
    ASSERT_TRUE(missing.isChecked());
    ASSERT_EQ(text(ui().missingMethodCombo->currentText()), "Ignore entire row");
  }

  // Prepare Data: the variable selected, Handle missing values ticked and `method` chosen.
  void fillMissingValues(const QString& variable, const QString& method) {
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
    QTableView& list = *ui().variableList;
    for (int r = 0; r < list.model()->rowCount(); ++r)
      if (list.model()->index(r, 0).data().toString() == variable)
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(r, 0)).center());
    ASSERT_EQ(list.selectionModel()->selectedRows(0).size(), 1);
    QCheckBox& missing = *ui().missingValuesCheckbox;
    QTest::mouseClick(&missing, Qt::LeftButton, {}, QPoint(6, missing.height() / 2));
    ASSERT_TRUE(missing.isChecked());
    const int entry = ui().missingMethodCombo->findText(method);
    ASSERT_GE(entry, 0) << method.toStdString();
    ui().missingMethodCombo->setCurrentIndex(entry);
    QCoreApplication::processEvents();
  }

  QString detailsLabel() { return ui().label_3->text(); }
  // Row `row` of the first solution's details (1 the goodness of fit, 3 the maximum error).
  QString resultsStat(int row) { return ui().solutionStatsTable->model()->index(row, 1).data().toString(); }
  QString resultsRSquared() { return resultsStat(1); }

  // A report on the data set of the search, the selected model in the editor (never "(nan)"),
  // run with its button.
  void runReport(ReportTab::ReportType type) {
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    ui().reportTypeCombo->setCurrentIndex(type);
    QCoreApplication::processEvents();
    ASSERT_NE(reports().reportExpressionView->model->text(), "(nan)");
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  QString resultLabel() { return reports().reportResultLabel->text(); }

  // The evaluate sheet's cell of data row `row` (1 for the first) under the column named `name`.
  QString evaluated(int row, const QString& name) {
    const SpreadsheetModel& sheet = *reports().reportSheetModel;
    for (int c = 0; c < sheet.dataColumnCount(); ++c)
      if (c == 0 ? name.isEmpty() : sheet.data(sheet.index(1, c), Qt::EditRole).toString() == name)
        return sheet.data(sheet.index(1 + row, c), Qt::EditRole).toString();
    return QStringLiteral("<no column %1>").arg(name);
  }

  PlotView* reportPlot() {
    for (int i = 0; i < reports().reportResultLayout->count(); ++i)
      if (auto* plot = qobject_cast<PlotView*>(reports().reportResultLayout->itemAt(i)->widget())) return plot;
    return nullptr;
  }

  // The value of the column named `name` in row `row` (from 0) as the data set holds it.
  double stored(const char* name, int row) {
    const evo::Desktop_settings& settings = *project().currentSettings();
    const auto& names = settings.context.variable_names;
    const auto at = std::find(names.begin(), names.end(), name) - names.begin();
    return settings.data_original->series.at(0).x.at(static_cast<std::size_t>(at))[row];
  }

  // The stored value the program used to put in place of a missing one: the column's
  // interquartile mean.
  double typicalValue(const char* name) { return statsOf(name).iqm; }
  const math::Data_stats& statsOf(const char* name) {
    const evo::Desktop_settings& settings = *project().currentSettings();
    const auto& names = settings.context.variable_names;
    const auto at = std::find(names.begin(), names.end(), name) - names.begin();
    return settings.data_original->column_stats(static_cast<std::int32_t>(at));
  }

  QTemporaryDir dir;
};

// Plot model values from a dataset run on the fixture: its plot, or null; and the names of its
// series, in order.
PlotView* runPlotReport(plx_test::ReportFixture& f) {
  f.selectType(ReportTab::PlotDataset);
  f.run();
  if (f.tab->reportResultLayout->count() != 1) return nullptr;
  return qobject_cast<PlotView*>(f.tab->reportResultLayout->itemAt(0)->widget());
}
std::string seriesNames(const PlotView& plot) {
  return text(QStringList(plot.model->order.begin(), plot.model->order.end()).join(", "));
}

// The finite points of a series.
std::vector<QPointF> finitePoints(const AbstractSeries& series) {
  std::vector<QPointF> points;
  for (int i = 0; i < series.size(); ++i)
    if (std::isfinite(series.point(i).x()) && std::isfinite(series.point(i).y())) points.push_back(series.point(i));
  return points;
}

// The points the plot draws in `colour`, split into those centred on one of `points` and the
// others (a legend's sample). Points of one pixel cell are drawn as one.
struct DrawnPoints {
  std::size_t onPoints = 0;
  std::size_t elsewhere = 0;
};
DrawnPoints drawnPoints(PlotView& plot, const QColor& colour, const std::vector<QPointF>& points) {
  plx_test::RecordingDevice device(plot.size());
  plot.jumpToTarget = true;  // as it stands once its glide has ended
  {
    QPainter painter(&device);
    plot.paint(painter);
  }
  std::vector<QPointF> pixels;
  for (const QPointF& p : points) pixels.push_back(plot.toPixel(p));
  DrawnPoints drawn;
  for (const Drawn& d : device.engine.of(Drawn::Ellipse, [&](const Drawn& d) {
         return d.brush.color().rgb() == colour.rgb() || d.pen.color().rgb() == colour.rgb();
       })) {
    const QPointF c = d.rect.center();
    const bool on = std::any_of(pixels.begin(), pixels.end(), [&](const QPointF& p) {
      return std::abs(c.x() - p.x()) < 0.01 && std::abs(c.y() - p.y()) < 0.01;
    });
    ++(on ? drawn.onPoints : drawn.elsewhere);
  }
  return drawn;
}

// The reported steps: osc.csv, a model of amplitude by time, Evaluate model values: a row with
// its time and no amplitude is evaluated, with the missing-value choice "Ignore entire row" or
// none; only rows without a time are left out, and the error figures still leave out both.
TEST_F(OscReports, EvaluateModelValuesPredictsARowWithoutATarget) {
  for (const bool handled : {false, true}) {
    SCOPED_TRACE(handled);
    if (handled) handleMissingValues();
    evo::Results& found = results();
    found.solutions.front.clear();
    found.set_search_context(*project().currentSettings(), true);
    plx_test::add_front_member(found, law, 0.01, 12);
    // Found on the data as prepared now, as a search marks its front.
    evo::mark_found_on_current_data(found, *project().currentSettings());
    emit project().solutionsUpdated();
    showResults();
    const QString rSquared = resultsRSquared();

    runReport(ReportTab::EvaluateDataset);
    // Row 6: time 0.25, amplitude empty.
    EXPECT_EQ(text(evaluated(6, QStringLiteral("time"))), "0.25");
    EXPECT_EQ(text(evaluated(6, QStringLiteral("amplitude"))), "");
    EXPECT_EQ(text(evaluated(6, QString())),
              text(QString::number(2.5 * std::exp(-0.3 * 0.25) * std::cos(4 * 0.25 + 0.4), 'g', 6)));
    for (const int row : emptyAmplitudes) {
      bool number = false;
      evaluated(row + 1, QString()).toDouble(&number);
      EXPECT_TRUE(number) << "row " << row + 1 << ": " << text(evaluated(row + 1, QString()));
    }
    for (const int row : naTimes) EXPECT_EQ(text(evaluated(row + 1, QString())), "left out: no value of time");
    EXPECT_EQ(text(resultLabel()), "Result (calculated on entire dataset; 6 rows with a missing value left out):");

    // The statistics need the amplitude: they stay on the results tab's rows.
    runReport(ReportTab::ModelStatistics);
    EXPECT_TRUE(plx_test::sameToSixDigits(
        plx_test::cellAfter(*reports().reportTextView->document(), "R2 Goodness of Fit"), rSquared));
    EXPECT_EQ(text(resultLabel()),
              "Result (calculated on validation data, 251 of 286 rows, 244 of them also used in training; 14 rows "
              "with a missing value left out):");
  }
}

// The reported steps: osc.csv, its models, the summary report saved as osc.html: beside the
// page one folder, osc_files, holds every image, and the page's images are those.
TEST_F(OscReports, TheHtmlReportKeepsItsImagesInOneFolder) {
  evo::Results& found = results();
  found.set_search_context(*project().currentSettings(), true);
  plx_test::add_front_member(found, law, 0.01, 12);
  plx_test::add_front_member(found, "2.5*exp(-0.3*time)", 0.5, 5);
  emit project().solutionsUpdated();
  showResults();
  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  ui().reportTypeCombo->setCurrentIndex(ReportTab::SummaryReport);
  QCoreApplication::processEvents();
  QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
  QCoreApplication::processEvents();

  QTemporaryDir saved;
  const QString page = QDir(saved.path()).filePath(QStringLiteral("osc.html"));
  prompt.queuedFileNames.push_back(page);
  reports().saveReport();
  ASSERT_TRUE(QFile::exists(page));
  EXPECT_EQ(QDir(saved.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("osc.html"), QStringLiteral("osc_files")}));
  QTextDocument document;
  document.setHtml(QString::fromUtf8(plx_test::fileBytes(page)));
  const QStringList images = plx_test::imageNames(document);
  ASSERT_GT(images.size(), 2);
  QStringList copies;
  for (const QString& image : images) {
    EXPECT_TRUE(image.startsWith(QLatin1String("osc_files/"))) << text(image);
    EXPECT_TRUE(QFile::exists(QDir(saved.path()).filePath(image))) << text(image);
    copies.append(image.mid(10));
  }
  copies.sort();
  QStringList held = QDir(QDir(saved.path()).filePath(QStringLiteral("osc_files"))).entryList(QDir::Files);
  held.sort();
  EXPECT_EQ(held, copies);
}

// The reported steps: import, a search with Exponential, Handle missing values for time and
// amplitude (Ignore entire row), resumed; the results tab's figures; save, reopen, reports.
TEST_F(OscReports, ReportsAndPlotsRestOnTheRowsTheSearchUsed) {
  ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
  auto& blocks = *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model());
  for (QStandardItem* item : blocks.findItems(QStringLiteral("Exponential")))
    if (item->isCheckable()) item->setCheckState(Qt::Checked);  // as a click on its box does
  runAndStop(false);
  handleMissingValues();
  runAndStop(true);

  showResults();
  const QString rowsText = QStringLiteral(
      "calculated on validation data, 251 of 286 rows, 244 of them also used in training; 14 rows with a missing "
      "value left out");
  EXPECT_EQ(text(detailsLabel()), text(QStringLiteral("Solution Details (%1)").arg(rowsText)));
  const QString rSquared = resultsRSquared();
  ASSERT_FALSE(rSquared.isEmpty());
  bool ok = false;

  const QString saved = dir.filePath(QStringLiteral("osc.qpj"));
  ASSERT_TRUE(window->saveAsProject(saved));
  window->newProject();
  ASSERT_TRUE(window->openProject(saved));
  QCoreApplication::processEvents();
  showResults();
  EXPECT_EQ(text(detailsLabel()), text(QStringLiteral("Solution Details (%1)").arg(rowsText)));
  ASSERT_EQ(text(resultsRSquared()), text(rSquared));
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("missing_values_results.png"));

  // Evaluate model values: the rows without a time are said to be left out, their empty
  // cells stay empty; a row with a time and no amplitude is evaluated; the other rows keep
  // their own values.
  runReport(ReportTab::EvaluateDataset);
  evaluated(6, QString()).toDouble(&ok);
  EXPECT_TRUE(ok) << evaluated(6, QString()).toStdString();
  EXPECT_EQ(text(evaluated(6, QStringLiteral("amplitude"))), "");
  EXPECT_EQ(text(evaluated(6, QStringLiteral("time"))), "0.25");
  EXPECT_EQ(text(evaluated(12, QString())), "left out: no value of time");
  EXPECT_EQ(text(evaluated(12, QStringLiteral("time"))), "");
  EXPECT_EQ(text(evaluated(13, QStringLiteral("time"))), "0.6");
  evaluated(13, QString()).toDouble(&ok);
  EXPECT_TRUE(ok) << evaluated(13, QString()).toStdString();
  EXPECT_EQ(text(resultLabel()), "Result (calculated on entire dataset; 6 rows with a missing value left out):");

  // Calculate model statistics: the results tab's figures, on its rows, and said so.
  runReport(ReportTab::ModelStatistics);
  const QTextDocument& page = *reports().reportTextView->document();
  // The statistics show six digits of the figures the results tab shows.
  EXPECT_TRUE(plx_test::sameToSixDigits(plx_test::cellAfter(page, "R2 Goodness of Fit"), rSquared));
  EXPECT_TRUE(plx_test::sameToSixDigits(plx_test::cellAfter(page, "Maximum Error"), resultsStat(3)));
  EXPECT_EQ(text(resultLabel()), text(QStringLiteral("Result (%1):").arg(rowsText)));
  plx_test::writeTabImage(*ui().reportTab, QStringLiteral("missing_values_statistics.png"));

  // Plot model values and the scatter plot draw the 286 rows kept, none where a value was made up.
  runReport(ReportTab::PlotDataset);
  PlotView* plot = reportPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_GE(plot->model->seriesCount(), 1);
  const std::vector<QPointF> amplitudes = finitePoints(*plot->model->seriesAt(0));
  EXPECT_EQ(amplitudes.size(), 286u);
  for (const QPointF& p : amplitudes) {
    EXPECT_FALSE(emptyAmplitudes.count(static_cast<int>(p.x()) - 1) || naTimes.count(static_cast<int>(p.x()) - 1))
        << "row " << p.x();
  }
  const DrawnPoints rowPoints = drawnPoints(*plot, QColor(0, 0, 200), amplitudes);
  EXPECT_EQ(rowPoints.onPoints, 286u);
  EXPECT_LE(rowPoints.elsewhere, 1u) << "only the legend's sample";

  runReport(ReportTab::ScatterPlot);
  plot = reportPlot();
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(plot->model->seriesCount(), 1) << "no points of values filled in";
  const std::vector<QPointF> scattered = finitePoints(*plot->model->seriesAt(0));
  EXPECT_EQ(scattered.size(), 286u);
  const double typicalAmplitude = typicalValue("amplitude");
  for (const QPointF& p : scattered) EXPECT_NE(p.y(), typicalAmplitude);
  const DrawnPoints scatterPoints = drawnPoints(*plot, QColor(0, 0, 200), scattered);
  // A dot per cell the points fill (cells 3 / sqrt(2) pixels wide for dots of size 3): a model
  // found in a short search may put many rows in one cell.
  std::set<std::pair<double, double>> cells;
  for (const QPointF& p : scattered) {
    const QPointF pixel = plot->toPixel(p);
    cells.emplace(std::floor(pixel.x() * std::sqrt(2.0) / 3.0 + 0.5), std::floor(pixel.y() * std::sqrt(2.0) / 3.0 + 0.5));
  }
  EXPECT_EQ(scatterPoints.onPoints, cells.size());
  EXPECT_LE(scatterPoints.elsewhere, 1u) << "only the legend's sample";
}

// No missing-value choice: the rows without a value are left out of the figures, as they are
// of the search, and the labels say how many; nothing stands in their place.
TEST_F(OscReports, WithoutAChoiceTheRowsWithoutAValueAreLeftOutAndCounted) {
  evo::Results& found = results();
  found.set_search_context(*project().currentSettings(), true);
  plx_test::add_front_member(found, law, 0.01, 12);
  emit project().solutionsUpdated();
  ASSERT_EQ(search()->searchSettings->full_view->rows.at(0).size(), 286u) << "the search leaves them out";
  showResults();
  const QString rowsText = QStringLiteral(
      "calculated on validation data, 251 of 286 rows, 244 of them also used in training; 14 rows with a missing "
      "value left out");
  EXPECT_EQ(text(detailsLabel()), text(QStringLiteral("Solution Details (%1)").arg(rowsText)));

  // The fit plot against time: the data's points are the kept rows', none at a typical value.
  ASSERT_EQ(text(ui().xAxisCombo_2->currentText()), "time");
  PlotModel& fit = *ui().solutionPlot->model;
  const QString training = QStringLiteral("amplitude(train)");
  const QString validation = QStringLiteral("amplitude(validation, 251 rows, 244 also in training)");
  ASSERT_TRUE(fit.expressionSeries.contains(training)) << text(fit.order.join(", "));
  ASSERT_TRUE(fit.expressionSeries.contains(validation)) << text(fit.order.join(", "));
  const double typicalTime = typicalValue("time"), typicalAmplitude = typicalValue("amplitude");
  std::size_t drawn = 0;
  for (const QString& name : {training, validation}) {
    for (const QPointF& p : fit.expressionSeries[name].allPoints()) {
      if (!std::isfinite(p.x())) continue;
      ++drawn;
      EXPECT_NE(p.x(), typicalTime);
      EXPECT_NE(p.y(), typicalAmplitude);
    }
  }
  EXPECT_EQ(drawn, 279u + 251u);

  runReport(ReportTab::EvaluateDataset);
  EXPECT_EQ(text(evaluated(12, QString())), "left out: no value of time");
  EXPECT_EQ(text(evaluated(12, QStringLiteral("amplitude"))), text(QString::number(stored("amplitude", 11), 'g', 6)))
      << "a row left out shows what it holds";
  EXPECT_EQ(text(resultLabel()), "Result (calculated on entire dataset; 6 rows with a missing value left out):");

  runReport(ReportTab::ModelStatistics);
  EXPECT_TRUE(plx_test::sameToSixDigits(
      plx_test::cellAfter(*reports().reportTextView->document(), "R2 Goodness of Fit"), resultsRSquared()));
  EXPECT_EQ(text(resultLabel()), text(QStringLiteral("Result (%1):").arg(rowsText)));
}

// The reported steps: a formula of amplitude's history typed into the Reports box, Evaluate
// model values. The first rows have no earlier row to read: each says so as the rows without a
// value do, and none shows nan.
TEST_F(OscReports, EvaluateSaysWhichRowsHaveNotEnoughHistory) {
  for (const int lag : {1, 2}) {
    SCOPED_TRACE(lag);
    ui().mainTabWidget->setCurrentWidget(ui().reportTab);
    ui().reportTypeCombo->setCurrentIndex(ReportTab::EvaluateDataset);
    QCoreApplication::processEvents();
    ExpressionEditView& box = *reports().reportExpressionView;
    QTest::mouseClick(box.viewport(), Qt::LeftButton);
    ASSERT_TRUE(box.isEditing());
    box.selectAll();
    QTest::keyClicks(&box, QStringLiteral("delay(amplitude, %1)").arg(lag));
    QTest::keyClick(&box, Qt::Key_Return);
    QCoreApplication::processEvents();
    QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(prompt.messages.empty()) << text(prompt.messages.front().shown.text);

    for (int row = 1; row <= lag; ++row) EXPECT_EQ(text(evaluated(row, QString())), "left out: not enough history");
    EXPECT_EQ(text(evaluated(lag + 1, QString())), text(QString::number(stored("amplitude", 0), 'g', 6)));
    EXPECT_EQ(text(evaluated(6, QString())), "left out: no value of amplitude");
    EXPECT_EQ(text(evaluated(1, QStringLiteral("amplitude"))), text(QString::number(stored("amplitude", 0), 'g', 6)))
        << "the row shows what it holds";
    for (int row = 1; row <= 300; ++row) EXPECT_NE(text(evaluated(row, QString())), "nan") << "row " << row;
    // Each such cell reads whole in the column's own width, as the sheet draws it.
    const QTableView& sheet = *reports().reportSheetView;
    const QFontMetrics metrics(sheet.font());
    for (const QString& cell : {QStringLiteral("left out: not enough history"), QStringLiteral("left out: no value of amplitude")})
      EXPECT_LE(metrics.horizontalAdvance(cell) + 6, sheet.columnWidth(0)) << text(cell);
    plx_test::writeTabImage(*ui().reportTab, QStringLiteral("evaluate_not_enough_history_%1.png").arg(lag));
  }
}

// The missing-value choice of the project's own sheet, on a small sheet whose second row has no
// y: left out without a choice and by "Ignore entire row", filled in by the other methods and
// then marked as filled in, in the sheet and in the plot.
TEST(MissingValueChoice, ARowIsLeftOutOrItsValueMarkedAsFilledIn) {
  const struct {
    bool handled;
    int method;
    QStringList secondRow;
    const char* label;
    QStringList plotted;  // the series of Plot model values
  } cases[] = {
      // The row without a y is evaluated all the same: the model reads only x. The formula is
      // the test's own, not a model of results, and the label says so.
      {false, 0, {"4", "2", ""}, "Result (typed formula; calculated on entire dataset):", {"y", "(2*x)"}},
      {true, 0, {"4", "2", ""}, "Result (typed formula; calculated on entire dataset):", {"y", "(2*x)"}},
      {true, 3, {"4", "2", "5.33333 (filled in)"}, "Result (typed formula; calculated on entire dataset):",
       {"y", "(2*x)", "y (filled in)"}},
      {true, 5, {"4", "2", "0 (filled in)"}, "Result (typed formula; calculated on entire dataset):",
       {"y", "(2*x)", "y (filled in)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.handled) + " " + std::to_string(c.method));
    plx_test::ReportFixture f(plx_test::SheetText{"\nx,y\n1,2\n2,\n3,6\n4,8\n"});
    evo::Desktop_settings& settings = *f.model.currentSettings();
    settings.variable_options.at(2).missing = c.handled;
    settings.variable_options.at(2).missing_method = c.method;
    settings.update_effective_datasets(true);
    f.tab->reportExpressionView->model->setText("y = 2*x");

    f.selectType(ReportTab::EvaluateDataset);
    f.run();
    const std::vector<QStringList> rows = plx_test::sheetRows(*f.tab->reportSheetModel);
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(text(rows[3].join(" | ")), text(c.secondRow.join(" | ")));
    EXPECT_EQ(text(rows[4].join(" | ")), "6 | 3 | 6");
    EXPECT_EQ(text(f.tab->reportResultLabel->text()), c.label);

    PlotView* plot = runPlotReport(f);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(seriesNames(*plot), text(c.plotted.join(", ")));
    std::vector<QPointF> ys = finitePoints(*plot->model->seriesAt(0));
    EXPECT_EQ(ys.size(), 3u) << "the data's own values";
    if (c.plotted.size() == 3) {
      const std::vector<QPointF> filled = finitePoints(*plot->model->seriesAt(2));
      ASSERT_EQ(filled.size(), 1u);
      EXPECT_EQ(filled[0].x(), 2.0);
      EXPECT_NE(plot->model->seriesAt(2)->style.pointColor, plot->model->seriesAt(0)->style.pointColor);
      EXPECT_FALSE(plot->model->seriesAt(2)->style.showLine);
    }
  }
}

// The model of one input whose value a row lacks and the choice fills in (the mean, 8/3): its
// line runs between the rows whose value was read as stored, through x = 2 at row 2, and the
// row filled in is a dot apart.
TEST(MissingValueChoice, AModelsLineRunsBetweenTheRowsOfStoredValues) {
  plx_test::ReportFixture f(plx_test::SheetText{"\nx,y\n1,2\n,4\n3,6\n4,8\n"});
  evo::Desktop_settings& settings = *f.model.currentSettings();
  settings.variable_options.at(1).missing = true;
  settings.variable_options.at(1).missing_method = 3;
  settings.update_effective_datasets(true);
  f.tab->reportExpressionView->model->setText("y = 2*x");
  PlotView* plot = runPlotReport(f);
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(seriesNames(*plot), "y, (2*x), (2*x) (filled in)");
  const std::vector<QPointF> line = finitePoints(*plot->model->seriesAt(1));
  EXPECT_NE(std::find(line.begin(), line.end(), QPointF(2, 4)), line.end());
  // Here x is the row number on every row read as stored: 2x on the row number throughout.
  for (const QPointF& p : line) EXPECT_NEAR(p.y(), 2 * p.x(), 1e-12) << p.x();
  const std::vector<QPointF> filled = finitePoints(*plot->model->seriesAt(2));
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_DOUBLE_EQ(filled[0].y(), 16.0 / 3);
}

// Missing values filled in by the user's choice: every row stays, and each value filled in is
// marked as such, in the fit plot and in the evaluate sheet.
TEST_F(OscReports, AValueFilledInIsMarkedAsFilledIn) {
  // Found on the data so prepared: a change of the preparation after it would mark it.
  fillMissingValues(QStringLiteral("amplitude"), QStringLiteral("Set to the mean value"));
  fillMissingValues(QStringLiteral("time"), QStringLiteral("Interpolate between rows"));
  evo::Results& found = results();
  found.set_search_context(*project().currentSettings(), true);
  plx_test::add_front_member(found, law, 0.01, 12);
  emit project().solutionsUpdated();
  showResults();
  EXPECT_EQ(text(detailsLabel()),
            "Solution Details (calculated on validation data, 263 of 300 rows, 255 of them also used in training)");

  PlotModel& fit = *ui().solutionPlot->model;
  const QString marked = QStringLiteral("amplitude (filled in)");
  ASSERT_TRUE(fit.pointSeries.contains(marked)) << text(fit.order.join(", "));
  EXPECT_EQ(finitePoints(fit.pointSeries[marked]).size(), 14u);
  EXPECT_EQ(fit.pointSeries[marked].style.pointColor, filledInColor());
  const QPointF interpolated = finitePoints(fit.pointSeries[marked]).at(1);  // row 12, its time between 0.5 and 0.6
  EXPECT_DOUBLE_EQ(interpolated.x(), 0.55);
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("missing_values_filled_in.png"));

  runReport(ReportTab::EvaluateDataset);
  bool ok = false;
  evaluated(6, QString()).toDouble(&ok);
  EXPECT_TRUE(ok) << "a row of its own: " << text(evaluated(6, QString()));
  EXPECT_EQ(text(evaluated(6, QStringLiteral("amplitude"))),
            text(QString::number(statsOf("amplitude").mean, 'g', 6) + QStringLiteral(" (filled in)")));
  EXPECT_EQ(text(evaluated(12, QStringLiteral("time"))), "0.55 (filled in)");
  EXPECT_EQ(text(evaluated(13, QStringLiteral("time"))), "0.6");
  EXPECT_EQ(text(resultLabel()), "Result (calculated on entire dataset):");
}

}  // namespace missing_value_reports_test
