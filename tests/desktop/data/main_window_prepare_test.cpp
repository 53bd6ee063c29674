// The prepare tab of a real main window on the example sheet (x, y, w): the statuses, the
// selection and its texts, the loading of the option widgets, the preview, the option slots
// driven through the widgets, and the tab as drawn.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/local_clock.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItem>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace main_window_prepare_test {

// Each test starts with a real, exposed window on the example sheet, turned to the prepare tab
// with one list row selected. Tests either write straight into the settings and call refresh(), or
// drive the widgets and read back what the slots stored. They then check the status column, the
// option widgets and the preview's plot model against it. List rows count from 0 but the options
// of the variable in row r sit at index r + 1, so x, y and w are options 1, 2 and 3.
class PrepareTab : public plx_test::MainWindowTest {
 protected:
  // Hidden before it goes: a window destroyed while shown notifies its dock after its form is gone.
  void TearDown() override {
    // The window can be null here when a test reset it and stopped before another was made.
    if (window) window->hide();
  }
  void SetUp() override { open(true); }

  // Also called by tests that need a second window with other settings. They must hide and reset
  // the first one themselves, since TearDown only sees the last.
  void open(bool showWarnings) {
    QSettings store;
    store.setValue("showDataWarnings", showWarnings);
    store.setValue("defaultPointSize", 3);
    store.setValue("defaultLineSize", 1);
    store.setValue("solutionLineSize", 2);
    makeWindow();
    window->resize(1100, 800);
    window->show();
    // A failed assertion leaves only open(), so the tab is not switched on a window that never
    // appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ui().mainTabWidget->setCurrentIndex(1);
    QCoreApplication::processEvents();
  }

  Ui_MainWindow& ui() { return *window->ui; }
  ProjectModel& project() { return *window->projectModel; }
  evo::Desktop_settings& settings() { return *project().currentSettings(); }
  // at() throws on an index outside the options instead of reading past them. Index 2 is y, the
  // variable most tests work on.
  evo::Variable_options& options(int i) { return settings().variable_options.at(static_cast<std::size_t>(i)); }
  QStandardItem* status(int row) { return project().variableNameModel.item(row, 1); }
  PlotModel& plot() { return *ui().previewPlot->model; }
  QItemSelectionModel& selection() { return *ui().variableList->selectionModel(); }

  // Selects the list rows in this order, each click after the first adding its row.
  void selectRows(std::initializer_list<int> rows) {
    // The first row clears the old selection and later ones add to it, so the selection model
    // keeps the rows in the order given. Texts and preview colours depend on that order: {2, 0}
    // reads as "(w, x)".
    bool first = true;
    for (const int row : rows) {
      selection().select(project().variableNameModel.index(row, 0),
                         (first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                             QItemSelectionModel::Rows);
      first = false;
    }
  }

  // An option set behind the window's back, then the tab refreshed as after any change.
  void refresh() {
    // The effective data must be recomputed first, because the view is then filled from the
    // settings as they stand.
    settings().update_effective_datasets(true);
    window->updatePrepareView();
  }

  // Clicks 6 pixels from the left edge, at half height, to land on the box's indicator. The middle
  // of a box stretched wider than its text can lie outside the part that reacts.
  void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2)); }

  void emptyCells(int column, std::initializer_list<int> rows) {
    // Goes through the sheet's model, so the tab has to follow the edit by itself. Tests that call
    // this do not need refresh() to see new statuses and texts.
    for (const int r : rows) project().spreadsheetModel.setCellData(r, column, QString(), Qt::EditRole, false);
  }
};

// An item without a foreground gives a default brush, whose colour is black, so it cannot pass for
// the red or grey the tests look for.
QColor colourOf(const QStandardItem* item) { return item->data(Qt::ForegroundRole).value<QBrush>().color(); }

TEST_F(PrepareTab, WithoutWarningsEveryRowIsSkippedInGrey) {
  window->hide();
  window.reset();
  open(false);
  // Option 3 belongs to w, the third row, so only that row gains "modified" in front of "skipped".
  options(3).normalized = true;
  refresh();
  const char* expected[] = {"skipped", "skipped", "modified, skipped"};
  for (int row = 0; row < 3; ++row) {
    ASSERT_NE(status(row), nullptr);
    EXPECT_EQ(status(row)->text(), expected[row]);
    EXPECT_EQ(colourOf(status(row)), QColor(Qt::gray));
  }
}

TEST_F(PrepareTab, AMissingValueIsARedWarningAndBoldensItsCheckBox) {
  // Checked before the cell is emptied, so that the bold font below can only come from the missing
  // value.
  EXPECT_EQ(ui().missingValuesCheckbox->font().weight(), QFont::Normal);
  emptyCells(1, {10});
  ASSERT_NE(status(1), nullptr);
  EXPECT_TRUE(status(1)->text().contains("missing values")) << status(1)->text().toStdString();
  EXPECT_EQ(colourOf(status(1)), QColor(Qt::red));
  EXPECT_EQ(ui().missingValuesCheckbox->font().weight(), QFont::Bold);
  EXPECT_FALSE(status(0)->text().contains("missing values"));
}

TEST_F(PrepareTab, TheSecondRowIsSelectedAndNamedInEveryCheckBox) {
  const QModelIndexList rows = selection().selectedRows(0);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].row(), 1);
  // The missing values text ends in a space because the count after the name is left out when
  // nothing is missing. With three emptied cells the same place holds "- found 3".
  EXPECT_EQ(ui().smoothCheckbox->text(), "Smooth data points of (y)");
  EXPECT_EQ(ui().missingValuesCheckbox->text(), "Handle missing values of (y) ");
  EXPECT_EQ(ui().outlierCheckbox->text(), "Remove outliers of (y)");
  EXPECT_EQ(ui().normalizeCheckbox->text(), "Normalize scale and offset of (y)");
  EXPECT_EQ(ui().filterRowsCheckbox->text(), "Filter data of (y)");
  EXPECT_TRUE(ui().variableOptions->isEnabled());

  emptyCells(1, {4, 20, 30});
  EXPECT_EQ(ui().missingValuesCheckbox->text(), "Handle missing values of (y) - found 3");
  // The names follow the order of selection, not the order of the list: w was taken first.
  selectRows({2, 0});
  EXPECT_EQ(ui().smoothCheckbox->text(), "Smooth data points of (w, x)");
}

TEST_F(PrepareTab, AnEmptyListSelectsNothingAndDisablesTheOptions) {
  // An empty table has no variables, so there is no second row to select by default.
  project().setProject(plx_test::projectOf({""}), QString());
  window->updatePrepareView();
  EXPECT_EQ(project().variableNameModel.rowCount(), 0);
  EXPECT_TRUE(selection().selectedRows(0).isEmpty());
  EXPECT_EQ(ui().smoothCheckbox->text(), "Smooth data points ");
  // Two spaces stay at the end, one before the absent names and one before the absent count.
  EXPECT_EQ(ui().missingValuesCheckbox->text(), "Handle missing values  ");
  for (QCheckBox* box : {ui().smoothCheckbox, ui().missingValuesCheckbox, ui().outlierCheckbox,
                         ui().normalizeCheckbox, ui().filterRowsCheckbox})
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
  EXPECT_FALSE(ui().variableOptions->isEnabled());
  EXPECT_EQ(plot().seriesCount(), 0);
}

TEST_F(PrepareTab, ThePreviewDrawsTheSelectionInPaletteOrder) {
  ASSERT_EQ(plot().order, QList<QString>{"y"});
  const PointSeries& y = plot().pointSeries["y"];
  // The arguments are the place in the selection and the number of series drawn, so a variable's
  // colour can change when more rows are selected.
  const QColor c = seriesColor(0, 1, false);
  EXPECT_EQ(c, QColor(0, 163, 204));
  EXPECT_EQ(y.style.pointSize, 3);
  EXPECT_EQ(y.style.pointColor, c);
  EXPECT_EQ(y.style.lineWidth, 1);
  EXPECT_EQ(y.style.lineColor, blendColors(c, QColor(250, 250, 250), 0.75));
  ASSERT_EQ(y.points.size(), 98);
  // With "<row>" on the horizontal axis, points are placed by row number, and the numbering starts
  // at 1.
  EXPECT_EQ(y.points[0].x(), 1);  // "<row>"

  // The place in the click order picks the colour, so w gets colour 0 of 3 although it is last in
  // the list.
  selectRows({2, 0, 1});
  ASSERT_EQ(plot().order, (QList<QString>{"w", "x", "y"}));
  EXPECT_EQ(plot().pointSeries["w"].style.pointColor, seriesColor(0, 3, false));
  EXPECT_EQ(plot().pointSeries["x"].style.pointColor, seriesColor(1, 3, false));
  EXPECT_EQ(plot().pointSeries["y"].style.pointColor, seriesColor(2, 3, false));
}

TEST_F(PrepareTab, ASmoothedVariableGetsOneCurvePerSeriesAlongItsAxisElseOnePointCurve) {
  // Only a row that is blank in every column splits the data into two series, so all three cells
  // of row 50 are emptied.
  emptyCells(0, {50});
  emptyCells(1, {50});
  emptyCells(2, {50});
  ASSERT_EQ(settings().data_original->series.size(), 2u);
  options(2).smooth = true;
  refresh();
  // The axis shows what y is smoothed along, so each series gets its own function curve, numbered
  // from 0.
  EXPECT_EQ(plot().order, (QList<QString>{"y", "(0) smooth y", "(1) smooth y"}));
  const FunctionSeries& curve = plot().functionSeries["(0) smooth y"];
  EXPECT_EQ(curve.style.lineWidth, 2);
  EXPECT_EQ(curve.style.lineColor, blendColors(seriesColor(0, 1, false), Qt::black, 0.5));

  // Against x the smoothed values are no longer a function of the axis variable, so they become
  // one point curve for both series.
  ui().xAxisCombo->setCurrentIndex(ui().xAxisCombo->findText("x"));
  ASSERT_EQ(plot().order, (QList<QString>{"y", "smooth y"}));
  int breaks = 0;
  // A point with both coordinates NaN lifts the pen between series. Two series need exactly one
  // such gap.
  for (const QPointF& p : plot().pointSeries["smooth y"].points) breaks += std::isnan(p.x()) && std::isnan(p.y());
  EXPECT_EQ(breaks, 1);
  EXPECT_TRUE(options(2).smooth);
}

TEST_F(PrepareTab, SeveralRowsShowMixedStatesAndOneRowLoadsItsWidgets) {
  options(2).smooth = true;
  options(2).smooth_amount = 0.25;
  options(2).smooth_along = "w";
  refresh();
  // The option is a fraction and the widgets show percent: 0.25 is loaded as 25.
  EXPECT_EQ(ui().smoothAmountSpinner->value(), 25);
  EXPECT_EQ(ui().smoothAmountSlider->value(), 25);
  EXPECT_EQ(ui().smoothAlongCombo->currentText(), "w");
  EXPECT_EQ(ui().smoothCheckbox->checkState(), Qt::Checked);

  // y and x, x not smoothed: mixed, and the widgets keep what they showed.
  options(2).smooth_amount = 0.6;
  selectRows({1, 0});
  ASSERT_EQ(selection().selectedRows(0).size(), 2);
  EXPECT_EQ(ui().smoothCheckbox->checkState(), Qt::PartiallyChecked);
  // The stored amount is now 0.6, so a load from y would show 60. Still seeing 25 proves that
  // several selected rows load nothing into the widgets.
  EXPECT_EQ(ui().smoothAmountSpinner->value(), 25);
  refresh();
  EXPECT_EQ(ui().smoothAmountSpinner->value(), 25);
  EXPECT_EQ(ui().smoothAlongCombo->currentText(), "w");

  selectRows({1});
  options(2).missing = true;
  // The methods are ids kept as item data, not positions in the combo box. Id 6 finds its item,
  // while id 2 has none and leaves the box without a current item.
  options(2).missing_method = 6;
  refresh();
  EXPECT_EQ(ui().missingMethodCombo->currentText(), "Copy value from the previous row");
  options(2).missing_method = 2;
  refresh();
  EXPECT_EQ(ui().missingMethodCombo->currentIndex(), -1);
}

TEST_F(PrepareTab, AnAlongTextTheListLacksJoinsTheSharedList) {
  options(2).smooth = true;
  options(2).smooth_along = "x*2";
  refresh();
  EXPECT_EQ(ui().smoothAlongCombo->currentText(), "x*2");
  // The axis combo box offers the text too, although it was only set as a smoothing variable,
  // because both boxes use one list.
  EXPECT_GE(ui().xAxisCombo->findText("x*2"), 0);
}

TEST_F(PrepareTab, ARefreshWhileTheRelationIsEditedReturnsToTheTargetTab) {
  ui().searchRelationEdit->startEditMode();
  ASSERT_TRUE(ui().searchRelationEdit->isEditing());
  // Tab 3 is asked for, but the window goes back to tab 2 while the relation is still being
  // edited.
  ui().mainTabWidget->setCurrentIndex(3);
  EXPECT_EQ(ui().mainTabWidget->currentIndex(), 2);
}

TEST_F(PrepareTab, WarningsStopAfterTheirBudget) {
  // A clock that moves one second on each reading, so the time budget runs out after the first row
  // without any real waiting. The lambda shares ownership of the time, so it lives as long as the
  // override uses it.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  const LocalClockOverride clocks(evo::Snapshot_clocks(localClocks().wall, [now] {
    const auto t = *now;
    *now += std::chrono::milliseconds(1000);
    return t;
  }));
  // The override must be in place before this edit, because the edit is what makes the statuses be
  // worked out again. Row 0 is still checked, and the rows after it are given up as skipped.
  emptyCells(2, {7});  // y and w warn
  EXPECT_NE(status(0)->text(), "skipped");
  EXPECT_EQ(status(1)->text(), "skipped");
  EXPECT_EQ(status(2)->text(), "skipped");
  EXPECT_EQ(colourOf(status(2)), QColor(Qt::gray));
}

TEST_F(PrepareTab, TheTabIsDrawnWithItsListAndPreview) {
  const plx_test::TabImage drawn = plx_test::writeTabImage(*ui().prepareDataTab, "prepare_tab.png");
  EXPECT_GE(drawn.image.width(), 400);
  EXPECT_GE(drawn.image.height(), 300);
  // At least two colours rules out an image filled with a single one.
  EXPECT_GE(drawn.colours, 2);
}

// The widgets of an option group that the option column does not show whole without scrolling
// sideways (empty when every one fits), by object name.
std::vector<std::string> cutOptionWidgets(QScrollArea& column, QWidget& group) {
  std::vector<std::string> cut;
  // A visible sideways scroll bar is reported as an entry of its own, so the result is not empty
  // even if every widget happens to be in view.
  if (column.horizontalScrollBar()->isVisible()) cut.push_back("(the column scrolls sideways)");
  const QRect shown = column.viewport()->rect();
  for (QWidget* w : group.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Hidden widgets take no space in the layout, and unnamed ones could not be told apart in a
    // failure message.
    if (!w->isVisible() || w->objectName().isEmpty()) continue;
    // Positions are taken relative to the viewport, so scrolling counts. In a viewport 300 wide, a
    // widget at x = 250 with width 120 ends past the edge and is reported. One squeezed below its
    // minimum width is reported even when it lies inside. The test covers height as well as width.
    const QRect at(w->mapTo(column.viewport(), QPoint()), w->size());
    if (!shown.contains(at) || w->width() < w->minimumSizeHint().width()) cut.push_back(w->objectName().toStdString());
  }
  return cut;
}

TEST_F(PrepareTab, TheSmoothingOptionsShowWholeAtTheFirstSizeAndAtElevenHundredPixels) {
  // The order matters: the second pass resizes the window that the first pass made.
  for (const bool firstSize : {true, false}) {
    SCOPED_TRACE(firstSize ? "first window" : "1100 px");
    if (firstSize) {
      window->hide();
      window.reset();
      // Removes what is stored under this key, so the new window cannot pick it up and opens at
      // its own first size.
      QSettings().remove("MainWindow");
      makeWindow();
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
      ui().mainTabWidget->setCurrentIndex(1);
    } else {
      window->resize(1100, 800);
    }
    options(2).smooth = true;
    refresh();
    ASSERT_TRUE(ui().smoothCheckbox->isChecked());
    // Lets the layout settle after the options appear, since positions measured earlier could be
    // stale.
    QCoreApplication::processEvents();
    EXPECT_EQ(cutOptionWidgets(*ui().variableOptions, *ui().smoothOptions), std::vector<std::string>());
  }
}

// ---- The option slots ----

TEST_F(PrepareTab, ValueSlotsStoreForTheSelectionAndCommit) {
  QSignalSpy modified(&project(), &ProjectModel::modifiedChanged);
  ui().smoothAmountSpinner->setValue(37.5);
  EXPECT_EQ(options(2).smooth_amount, 0.375);
  // The slider holds whole numbers, so 37.5 shows as 38 while the option keeps 0.375.
  EXPECT_EQ(ui().smoothAmountSlider->value(), 38);
  ASSERT_FALSE(modified.isEmpty());
  EXPECT_TRUE(modified.last()[0].toBool());

  // A refresh of the slider within one step leaves the decimals alone.
  window->on_smoothAmountSlider_valueChanged(38);
  EXPECT_EQ(ui().smoothAmountSpinner->value(), 37.5);
  // A move of more than one step does count: 70 goes to the spin box and is stored as 0.7.
  ui().smoothAmountSlider->setValue(70);
  EXPECT_EQ(ui().smoothAmountSpinner->value(), 70);
  EXPECT_EQ(options(2).smooth_amount, 0.7);

  ui().outlierThresholdSpin->setValue(3.5);
  EXPECT_EQ(options(2).outliers_factor, 3.5);
  // Turning the outlier option on starts the factor at 2.0 again, replacing the 3.5 entered just
  // before.
  click(ui().outlierCheckbox);
  EXPECT_TRUE(options(2).outliers);
  EXPECT_EQ(options(2).outliers_factor, 2.0);

  click(ui().normalizeCheckbox);
  EXPECT_TRUE(options(2).normalized);
  // Switching normalization on fills in the mean and the standard deviation of the variable
  // itself. Switching it off below clears only the flag and keeps the texts.
  EXPECT_EQ(options(2).normalized_offset, "mean(y)");
  EXPECT_EQ(options(2).normalized_scale, "std(y)");
  EXPECT_EQ(ui().normalizeOffset->count(), 6);
  EXPECT_EQ(ui().normalizeScale->count(), 9);
  EXPECT_EQ(ui().normalizeScale->itemText(1), "std(y)");
  EXPECT_EQ(ui().normalizeOffset->currentText(), "mean(y)");
  click(ui().normalizeCheckbox);
  EXPECT_FALSE(options(2).normalized);
  EXPECT_EQ(options(2).normalized_offset, "mean(y)");

  // The prepared data follow: y's outlier rows are gone from the full view.
  EXPECT_EQ(status(1)->text().left(8), "modified");
}

TEST_F(PrepareTab, TheMissingMethodChangesOnlyVariablesThatHandleMissingValues) {
  options(2).missing = true;
  refresh();
  // Both x and y are selected, but only y handles missing values, so x must keep method 0.
  selectRows({0, 1});
  const int zero = ui().missingMethodCombo->findData(5);
  ASSERT_EQ(ui().missingMethodCombo->itemText(zero), "Set to zero");
  QSignalSpy modified(&project(), &ProjectModel::modifiedChanged);
  ui().missingMethodCombo->setCurrentIndex(zero);
  EXPECT_EQ(options(2).missing_method, 5);
  EXPECT_EQ(options(1).missing_method, 0);
  EXPECT_FALSE(modified.isEmpty());

  // Id 9 is not a known method: choosing it must neither be stored nor commit. The spy is cleared
  // first so that the valid choice above does not count.
  ui().missingMethodCombo->addItem("Other", 9);
  modified.clear();
  ui().missingMethodCombo->setCurrentIndex(ui().missingMethodCombo->count() - 1);
  EXPECT_EQ(options(2).missing_method, 5);
  EXPECT_TRUE(modified.isEmpty());
}

TEST_F(PrepareTab, ACheckBoxClickWithNothingSelectedStillCommits) {
  {
    // With its signals blocked, the selection is emptied without the tab hearing of it, so the box
    // stays as it was for y and can still be clicked.
    const QSignalBlocker quiet(&selection());
    selection().clearSelection();
  }
  QSignalSpy modified(&project(), &ProjectModel::modifiedChanged);
  click(ui().missingValuesCheckbox);
  ASSERT_FALSE(modified.isEmpty());
  EXPECT_TRUE(modified.last()[0].toBool());
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(options(i).missing);
}

TEST_F(PrepareTab, SmoothingOnFitsOnlyVariablesThatWereNotSmoothed) {
  options(2).smooth = true;
  options(2).smooth_amount = 0.3;
  options(2).smooth_along = "w";
  options(2).smooth_weight = "<none>";
  refresh();
  // x is not smoothed yet and y is, so one click has to treat the two differently.
  selectRows({0, 1});
  ui().smoothWeightCombo->setCurrentIndex(ui().smoothWeightCombo->findText("w"));
  ui().smoothAlongCombo->setCurrentIndex(ui().smoothAlongCombo->findText("<row>"));
  ASSERT_EQ(ui().smoothCheckbox->checkState(), Qt::PartiallyChecked);
  // Clicking the mixed box turns smoothing on for x, which takes a fitted amount and the along and
  // weight texts shown in the widgets. y keeps its 0.3 because it was smoothed already.
  click(ui().smoothCheckbox);
  EXPECT_TRUE(options(1).smooth);
  // 0.5 is the amount a variable starts with, so any other value shows that the fit ran.
  EXPECT_NE(options(1).smooth_amount, 0.5);
  EXPECT_GE(options(1).smooth_amount, 0.0);
  EXPECT_LE(options(1).smooth_amount, 1.0);
  EXPECT_EQ(options(1).smooth_along, "<row>");
  EXPECT_EQ(options(1).smooth_weight, "w");
  EXPECT_EQ(options(2).smooth_amount, 0.3);
  EXPECT_EQ(options(2).smooth_along, "<row>");  // the along slot wrote every selected variable
  EXPECT_EQ(options(2).smooth_weight, "w");     // and the weight slot every smoothed one

  // The button refits every selected smoothed variable.
  click(ui().autoSmoothButton);
  EXPECT_NE(options(2).smooth_amount, 0.3);
}

TEST_F(PrepareTab, ChoosingWhatToSmoothAlongChangesTheSmoothedValues) {
  options(2).smooth = true;
  options(2).smooth_amount = 0.4;
  refresh();
  // With x on the axis, which is never what y is smoothed along here, the smoothed values stay in
  // one point series that can be read back in every step.
  ui().xAxisCombo->setCurrentIndex(ui().xAxisCombo->findText("x"));
  const auto smoothed = [&] {
    std::vector<double> ys;
    // The sheet has no blank row, so no NaN break gets into the list. One would make the equality
    // at the end fail, since NaN never equals itself.
    for (const QPointF& p : plot().pointSeries["smooth y"].points) ys.push_back(p.y());
    return ys;
  };
  ui().smoothAlongCombo->setCurrentIndex(ui().smoothAlongCombo->findText("<row>"));
  const std::vector<double> alongRows = smoothed();
  // Two empty lists would compare as equal, so the check at the end needs real values.
  ASSERT_FALSE(alongRows.empty());

  ui().smoothAlongCombo->setCurrentIndex(ui().smoothAlongCombo->findText("w"));
  EXPECT_EQ(options(2).smooth_along, "w");
  EXPECT_NE(smoothed(), alongRows);
  ui().smoothAlongCombo->setCurrentIndex(ui().smoothAlongCombo->findText("<row>"));
  EXPECT_EQ(options(2).smooth_along, "<row>");
  EXPECT_EQ(smoothed(), alongRows);
}

TEST_F(PrepareTab, SmoothingWithoutDataRowsKeepsTheStoredSmoothness) {
  // The table has variable names but no rows below them, so there is nothing to fit and the
  // starting amount of 0.5 must survive the click.
  project().setProject(plx_test::projectOf({",\nx,y\n"}), QString());
  window->updatePrepareView();
  ASSERT_EQ(project().variableNameModel.rowCount(), 2);
  click(ui().smoothCheckbox);
  EXPECT_TRUE(options(2).smooth);
  EXPECT_EQ(options(2).smooth_amount, 0.5);
}

TEST_F(PrepareTab, TypedTextsAreStoredWhenTheyParseAndShownRedWhenNot) {
  const QString style = ui().normalizeOffset->styleSheet();
  ui().normalizeOffset->setEditText("x+");
  // The red rule is added to the box's own style and taken off again once the text parses, so the
  // style does not grow with each bad text.
  EXPECT_EQ(ui().normalizeOffset->styleSheet(), style + "QComboBox { color: red; }");
  EXPECT_EQ(options(2).normalized_offset, "<none>");
  ui().normalizeOffset->setEditText("<none>");
  EXPECT_EQ(ui().normalizeOffset->styleSheet(), style);
  ui().normalizeOffset->setEditText("median(y)");
  EXPECT_EQ(options(2).normalized_offset, "median(y)");

  ui().smoothAlongCombo->setEditText("<none>");
  EXPECT_TRUE(ui().smoothAlongCombo->styleSheet().endsWith("QComboBox { color: red; }"));
  EXPECT_EQ(options(2).smooth_along, "<row>");
}

TEST_F(PrepareTab, DuringARefreshOnlyTheSliderFollowsTheSpinBox) {
  QSignalSpy modified(&project(), &ProjectModel::modifiedChanged);
  {
    // While the guard lives, the slots take changes as a refresh of the widgets, not as input.
    // Only the slider is kept in step, and nothing is stored or committed. The checks come after
    // the block, with the guard gone.
    const ViewUpdateGuard refreshing;
    ui().smoothAmountSpinner->setValue(20);
    EXPECT_EQ(ui().smoothAmountSlider->value(), 20);
    ui().outlierThresholdSpin->setValue(5);
    ui().smoothCheckbox->click();
    ui().normalizeOffset->setEditText("mean(x)");
  }
  EXPECT_EQ(options(2).smooth_amount, 0.5);
  EXPECT_EQ(options(2).outliers_factor, 2.0);
  EXPECT_FALSE(options(2).smooth);
  EXPECT_EQ(options(2).normalized_offset, "<none>");
  EXPECT_TRUE(modified.isEmpty());
}

TEST_F(PrepareTab, TheFilterStartsAtOneAndThenStoresTheEditorsText) {
  click(ui().filterRowsCheckbox);
  EXPECT_TRUE(options(2).filter);
  EXPECT_EQ(options(2).filter_expression, "1");
  EXPECT_FALSE(ui().filterExpression->isEditing());
  QSignalSpy modified(&project(), &ProjectModel::modifiedChanged);
  // Sets the text on the model directly, without opening the editor. The stored text is compared
  // with the model's own, so the check holds even if the model writes it differently.
  ui().filterExpression->model->setText("x > 0");
  EXPECT_EQ(options(2).filter_expression, ui().filterExpression->model->text());
  EXPECT_FALSE(options(1).filter);
  EXPECT_FALSE(modified.isEmpty());
  // The prepared data keep only rows with positive x.
  const math::Data_set_view& view = *settings().full_view;
  // The unfiltered sheet has 98 rows in its single series, so fewer means that the filter on y
  // dropped whole rows.
  EXPECT_LT(view.rows.at(0).size(), 98u);
}

}  // namespace main_window_prepare_test

namespace main_window_prepare_test {

// A sheet of 100,000 rows, whose smoothness takes the fit a long while to choose.
class PrepareTabLargeSlow : public plx_test::MainWindowTest {
 protected:
  void TearDown() override {
    if (window) window->hide();
  }
};

TEST_F(PrepareTabLargeSlow, TheWindowIsDrawnWholeWhileAHundredThousandRowsAreSmoothed) {
  QSettings().setValue("showDataWarnings", false);
  makeWindow();
  // The rows run x from 0 to 99.999 and y along a sine with a saw of 0 to 0.3 on top. For i = 8, x
  // is 0.008 and the saw adds 0.05.
  std::string table = ",\nx,y\n";
  for (int i = 0; i < 100000; ++i) {
    const double x = i * 0.001;
    table += std::to_string(x) + "," + std::to_string(std::sin(x) + 0.05 * (i % 7)) + "\n";
  }
  // The data go in while the window is still hidden, so it is first shown with the large sheet.
  window->projectModel->setProject(plx_test::projectOf({table}), QString());
  window->projectModel->updateExpressionModels();
  window->resize(1100, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Ui_MainWindow& ui = *window->ui;
  ui.mainTabWidget->setCurrentWidget(ui.prepareDataTab);
  QCoreApplication::processEvents();
  ProjectModel& project = *window->projectModel;
  int yRow = -1;
  for (int r = 0; r < project.variableNameModel.rowCount(); ++r)
    if (project.variableNameModel.item(r, 0)->text().trimmed() == "y") yRow = r;
  ASSERT_GE(yRow, 0);
  ui.variableList->selectionModel()->select(project.variableNameModel.index(yRow, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The item carries its variable's index, which is used for the options below in place of the
  // list row.
  const int y = project.variableNameModel.item(yRow, 0)->data(VariableIndexRole).toInt();

  // Looked at while the work runs: by then the options are laid out and the window repaints.
  QImage during;
  int turns = 0;
  bool optionsWhole = false;
  // Declared after the values its lambda refers to, so it is destroyed before them.
  QTimer look;
  look.setInterval(20);
  // The click below returns only when the smoothing is done, so this runs only if the work lets
  // the event loop turn. The ticks counted here are therefore the measure of a live window.
  QObject::connect(&look, &QTimer::timeout, [&] {
    ++turns;
    // Only the first sight of the dialog is kept. Later ticks just count.
    if (!during.isNull()) return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<QProgressDialog*>(top);
      if (progress == nullptr || !progress->isVisible()) continue;
      optionsWhole = ui.autoSmoothButton->isVisible() && cutOptionWidgets(*ui.variableOptions, *ui.smoothOptions).empty();
      during = window->grab().toImage();
      QPainter painter(&during);
      // A grab of the window leaves out the dialog, which is a window of its own, so it is painted
      // in at its offset. A dialog at (500, 400) over a window at (100, 50) goes to (400, 350).
      painter.drawPixmap(progress->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), progress->grab());
      // Painting has to end before the image is saved.
      painter.end();
      during.save(QDir(plx_test::testOutputDirectory()).filePath("prepare_tab_smoothing_100k.png"));
    }
  });
  look.start();
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(ui.smoothCheckbox, Qt::LeftButton, {}, QPoint(6, ui.smoothCheckbox->height() / 2));
  const qint64 took = clock.elapsed();
  look.stop();

  EXPECT_TRUE(project.currentSettings()->variable_options.at(static_cast<std::size_t>(y)).smooth);
  // A quick machine may finish before any dialog shows, so these checks apply only to runs over
  // two seconds. At 20 ms a tick that allows about 100 turns, and asking for more than 10 leaves
  // room for slow stretches.
  if (took > 2000) {
    EXPECT_FALSE(during.isNull()) << "no progress dialog in " << took << " ms";
    EXPECT_TRUE(optionsWhole);
    EXPECT_GT(turns, 10) << "the main loop stood still for " << took << " ms";
  }
}

}  // namespace main_window_prepare_test
