// The Prepare Data plot on enzyme.csv in the real window: a row filter typed into its editor
// leaves the filtered-out rows out of the variable's own series, and a missing cell breaks the
// line instead of being drawn at 0 and joined to its neighbours.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/plot/recording_device.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/settings.hpp"
#include "desktop/support/walk_data.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSettings>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace prepare_preview_rows_test {

std::string text(const QString& s) { return s.toStdString(); }

class PreparePreviewRows : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    QSettings store;
    store.setValue(QStringLiteral("showDataWarnings"), false);
    store.setValue(QStringLiteral("defaultPointSize"), 3);
    store.setValue(QStringLiteral("defaultLineSize"), 1);
    makeShownWindow(QSize(1200, 820));
    importTable("enzyme.csv", walk_data::enzyme_csv());
  }
  // One of the walk's tables imported as the dialog offers it, shown on the prepare tab.
  void importTable(const char* name, const std::string& text) {
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    ASSERT_TRUE(walk_data::write_file(path, text));
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(QString::fromStdString(path)));
    QCoreApplication::processEvents();
    ui().mainTabWidget->setCurrentWidget(ui().prepareDataTab);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (window) window->hide();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ProjectModel& project() { return *window->projectModel; }
  PlotModel& plot() { return *ui().previewPlot->model; }

  // Clicks the variable's row in the list, as a user picks it; its list text and its index.
  // Ticks Handle missing values of the selected variable and chooses the method `method`.
  void handleMissingValues(int method) {
    QCheckBox& box = *ui().missingValuesCheckbox;
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
    QCoreApplication::processEvents();
    QComboBox& methods = *ui().missingMethodCombo;
    methods.setCurrentIndex(methods.findData(method));
    QCoreApplication::processEvents();
  }

  QString selectVariable(const QString& name, int* index = nullptr) {
    for (int r = 0; r < project().variableNameModel.rowCount(); ++r) {
      QStandardItem* item = project().variableNameModel.item(r, 0);
      if (item->text().trimmed() != name) continue;
      const QRect cell = ui().variableList->visualRect(project().variableNameModel.index(r, 0));
      QTest::mouseClick(ui().variableList->viewport(), Qt::LeftButton, {}, cell.center());
      QCoreApplication::processEvents();
      if (index) *index = item->data(VariableIndexRole).toInt();
      return item->text();
    }
    ADD_FAILURE() << "no variable " << name.toStdString();
    return {};
  }

  // Ticks Filter data and types the filter into its editor, ended with Return.
  void typeFilter(const QString& text) {
    QCheckBox& box = *ui().filterRowsCheckbox;
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2));
    QCoreApplication::processEvents();
    ExpressionEditView& editor = *ui().filterExpression;
    QTest::mouseClick(editor.viewport(), Qt::LeftButton);
    ASSERT_TRUE(editor.isEditing());
    editor.selectAll();
    QTest::keyClicks(&editor, text);
    QTest::keyClick(&editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_FALSE(editor.isEditing());
  }

  QTemporaryDir dir;
};

// Where the line of `series` breaks: the finite points just before and after each break.
std::vector<std::pair<double, double>> breaks(const PointSeries& series) {
  std::vector<std::pair<double, double>> out;
  double last = std::nan("");
  bool broken = false;
  for (const QPointF& p : series.points) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
      broken = true;
      continue;
    }
    if (broken && std::isfinite(last)) out.emplace_back(last, p.x());
    broken = false;
    last = p.x();
  }
  return out;
}

// The reported steps: enzyme.csv, Prepare Data, T, Filter data `T > 305`. The plot's x is the
// row number (from 1): S has no value in rows 8, 118 and 228, T none in rows 52 and 162; the
// filter keeps 118 and 228.
TEST_F(PreparePreviewRows, TheFilteredOutRowsAndTheEmptyCellsAreNotDrawn) {
  int t = -1;
  const QString tName = selectVariable(QStringLiteral("T"), &t);
  ASSERT_GT(t, 0);
  using Breaks = std::vector<std::pair<double, double>>;
  EXPECT_EQ(breaks(plot().pointSeries[tName]), (Breaks{{51, 53}, {161, 163}})) << "T's empty cells";
  typeFilter(QStringLiteral("T > 305"));
  ASSERT_EQ(project().currentSettings()->variable_options.at(static_cast<std::size_t>(t)).filter_expression,
            "greater(T, 305)");
  ASSERT_TRUE(plot().pointSeries.contains(tName)) << plot().order.join(" | ").toStdString();
  const PointSeries& kept = plot().pointSeries[tName];
  int drawn = 0;
  for (const QPointF& p : kept.points) {
    if (!std::isfinite(p.y())) continue;
    ++drawn;
    EXPECT_GT(p.y(), 305) << "a filtered-out row at x " << p.x();
  }
  EXPECT_GT(drawn, 50);
  EXPECT_LT(drawn, 150);
  // The rows the filter leaves out are gaps: the line joins neighbouring rows of the sheet only.
  for (int i = 1; i < kept.points.size(); ++i) {
    const QPointF& a = kept.points[i - 1];
    const QPointF& b = kept.points[i];
    if (std::isfinite(a.y()) && std::isfinite(b.y())) {
      EXPECT_EQ(b.x(), a.x() + 1) << "joined across left-out rows";
    }
  }
  plx_test::writeTabImage(*ui().prepareDataTab, QStringLiteral("prepare_preview_filtered.png"));

  for (const double row : {118.0, 228.0})
    ASSERT_TRUE(std::any_of(kept.points.begin(), kept.points.end(), [&](const QPointF& p) { return p.x() == row; }))
        << "the filter keeps row " << row;

  // S on the rows the filter keeps: its empty cells of rows 118 and 228 break its line.
  const QString sName = selectVariable(QStringLiteral("S"));
  const PointSeries& s = plot().pointSeries[sName];
  for (const QPointF& p : s.points) EXPECT_NE(p.x(), 118) << "an empty cell drawn at " << p.y();
  for (const QPointF& p : s.points) EXPECT_NE(p.x(), 228) << "an empty cell drawn at " << p.y();
  const Breaks broken = breaks(s);
  for (const double empty : {118.0, 228.0})
    EXPECT_TRUE(std::any_of(broken.begin(), broken.end(), [&](const auto& b) { return b.first < empty && empty < b.second; }))
        << "no break around row " << empty;
  EXPECT_FALSE(plot().pointSeries.contains(sName + " (filled in)"));
  plx_test::writeTabImage(*ui().prepareDataTab, QStringLiteral("prepare_preview_empty_cells.png"));
}

// A missing-value choice fills the cells in: the search reads them, so the line runs through
// them, and they are marked apart as filled in, as the results' fit plot marks them.
TEST_F(PreparePreviewRows, ValuesFilledInAreDrawnAndMarked) {
  const QString name = selectVariable(QStringLiteral("S"));
  handleMissingValues(5);  // "Set to zero"
  ASSERT_TRUE(plot().pointSeries.contains(name + " (filled in)")) << plot().order.join(" | ").toStdString();
  const PointSeries& marks = plot().pointSeries[name + " (filled in)"];
  ASSERT_EQ(marks.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(marks.points[i], QPointF(std::vector<double>{8, 118, 228}[i], 0.0));
  EXPECT_TRUE(breaks(plot().pointSeries[name]).empty());
  EXPECT_EQ(plot().pointSeries[name].size(), 240);
}

// The reported steps on osc.csv: time, Filter data `time > 5`. Time has no value in rows 18,
// 68, ... (the plot's x is the row number, from 1); the filter cannot tell whether such a row
// lies beyond 5, so it keeps none of them: they are not drawn, not searched, and their missing
// values are not counted. Amplitude has no value in rows 6, 43, 80, 117, ...: of these the filter
// keeps the five from 117 on, which Handle missing values says it found.
TEST_F(PreparePreviewRows, AFilterKeepsNoRowWithoutAValueOfItsVariableNorCountsItsMissingValues) {
  importTable("osc.csv", walk_data::osc_csv());
  int time = -1;
  const QString timeName = selectVariable(QStringLiteral("time"), &time);
  ASSERT_GT(time, 0);
  EXPECT_EQ(text(ui().missingValuesCheckbox->text()), "Handle missing values of (time) - found 6");
  typeFilter(QStringLiteral("time > 5"));
  ASSERT_EQ(project().currentSettings()->variable_options.at(static_cast<std::size_t>(time)).filter_expression,
            "greater(time, 5)");
  EXPECT_EQ(text(ui().missingValuesCheckbox->text()), "Handle missing values of (time) ")
      << "every row without a time is one the filter leaves out";

  const QString amplitude = selectVariable(QStringLiteral("amplitude"));
  EXPECT_EQ(text(ui().missingValuesCheckbox->text()), "Handle missing values of (amplitude) - found 5");
  ASSERT_TRUE(plot().pointSeries.contains(amplitude)) << plot().order.join(" | ").toStdString();
  int drawn = 0;
  for (const QPointF& p : plot().pointSeries[amplitude].points) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
    ++drawn;
    EXPECT_GE(p.x(), 102) << "a row the filter cannot keep drawn at " << p.y();
  }
  // Rows 102 to 300 have time > 5; four of them have no time and five no amplitude.
  EXPECT_EQ(drawn, 199 - 4 - 5);
  EXPECT_EQ(project().currentSettings()->data_holder->num_rows(), 199 - 4) << "the rows the search reads";
  plx_test::writeTabImage(*ui().prepareDataTab, QStringLiteral("prepare_preview_filter_without_values.png"));

  // Time's missing values interpolated: a value filled in is no measured time beyond 5 either.
  selectVariable(QStringLiteral("time"));
  handleMissingValues(1);  // "Interpolate between rows"
  ASSERT_TRUE(plot().pointSeries.contains(timeName));
  for (const QPointF& p : plot().pointSeries[timeName].points) {
    if (std::isfinite(p.y())) {
      EXPECT_GT(p.y(), 5) << "row " << p.x();
    }
  }
  EXPECT_FALSE(plot().pointSeries.contains(timeName + " (filled in)"));
  EXPECT_EQ(project().currentSettings()->data_holder->num_rows(), 199 - 4);
}

}  // namespace prepare_preview_rows_test
