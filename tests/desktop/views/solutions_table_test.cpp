// The solutions table of the results tab: its cells, fit colours, highlights and their fade,
// the selection kept by size, the sort keys and a display text that fails.

#include "desktop/views/solutions_table.hpp"

#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/data/item_roles.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/views/results_fixture.hpp"
#include "evo/settings/settings.hpp"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItem>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

using plx_test::ResultsFixture;

class SolutionsTableTest : public ::testing::Test {
 protected:
  SolutionsTableTest() : model(createSolutionsModel(nullptr)) {
    table.setModel(model.get());
    table.resize(600, 400);
    table.horizontalHeader()->setSortIndicator(SolutionColumn, Qt::AscendingOrder);
    table.setSortingEnabled(true);
    rememberedFront().clear();
  }
  ~SolutionsTableTest() override { rememberedFront().clear(); }

  SolutionsRefresh refresh(const QTime& now = QTime(9, 0)) {
    const SolutionsRefresh r = refreshSolutionsTable(table, *model, fixture.inputs, rememberedFront(), now);
    rememberedFront().replace(*fixture.inputs.results);
    return r;
  }
  QString text(int row, int column) const { return model->item(row, column)->text(); }
  void selectRow(int row) {
    table.selectionModel()->select(model->index(row, SolutionColumn),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  ResultsFixture fixture;
  std::unique_ptr<QStandardItemModel> model;
  EnhancedTableView table;
};

TEST_F(SolutionsTableTest, a_new_model_has_ten_rows_under_its_headers_and_an_empty_front_none) {
  EXPECT_EQ(model->rowCount(), 10);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->sortRole(), Qt::UserRole + 2);
  const QStringList headers{"Size", "Fit", "  Solution"};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));

  const SolutionsRefresh r = refresh();
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_TRUE(table.updatesEnabled());
  EXPECT_TRUE(table.isSortingEnabled());
}

TEST_F(SolutionsTableTest, fit_values_and_colours_follow_the_error_range) {
  fixture.setMetric(0);
  fixture.addFront({{1.0, 7}, {2.0, 5}, {4.0, 3}});
  table.horizontalHeader()->setSortIndicator(SizeColumn, Qt::DescendingOrder);
  refresh();
  ASSERT_EQ(model->rowCount(), 3);
  // Sorted by size, largest first: the front's order here.
  const char* fits[] = {"0.250", "0.500", "1.000"};
  const double hues[] = {1.0 / 3, 2.0 / 9, 0.0};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const QStandardItem* fit = model->item(r, FitColumn);
    EXPECT_EQ(fit->text(), fits[r]);
    const QColor c = fit->background().color();
    EXPECT_NEAR(c.hsvHueF() < 0 ? 0 : c.hsvHueF(), hues[r], 1e-3);
    EXPECT_NEAR(c.hsvSaturationF(), 1.0, 1e-3);
    EXPECT_NEAR(c.valueF(), 0.9, 1e-3);
    EXPECT_EQ(fit->background().style(), Qt::SolidPattern);
    EXPECT_EQ(fit->foreground().color(), QColor(Qt::white));
    EXPECT_TRUE(fit->font().bold());
    EXPECT_FALSE(fit->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(model->item(r, SizeColumn)->data(Qt::DisplayRole).toDouble(), 7 - 2 * r);
    EXPECT_EQ(model->item(r, SolutionColumn)->data(FrontIndexRole).toInt(), r);
    EXPECT_EQ(model->item(r, SolutionColumn)->textAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(model->item(r, SizeColumn)->textAlignment(), Qt::AlignCenter);
  }
  EXPECT_EQ(text(0, SolutionColumn), "y = 1 + x");
  EXPECT_EQ(text(2, SolutionColumn), "y = 1 + 3*x");
}

TEST_F(SolutionsTableTest, the_header_sorts_by_the_stored_numbers_and_the_default_by_akaike_weight) {
  fixture.setMetric(0);
  // Sizes whose texts sort otherwise than their numbers.
  fixture.addFront({{1.0, 10}, {2.0, 9}, {4.0, 100}});
  table.horizontalHeader()->setSortIndicator(SizeColumn, Qt::AscendingOrder);
  refresh();
  EXPECT_EQ(text(0, SizeColumn), "9");
  EXPECT_EQ(text(1, SizeColumn), "10");
  EXPECT_EQ(text(2, SizeColumn), "100");
  table.horizontalHeader()->setSortIndicator(FitColumn, Qt::DescendingOrder);
  refresh();
  EXPECT_EQ(text(0, FitColumn), "1.000");
  EXPECT_EQ(text(2, FitColumn), "0.250");
  // The initial order: the model choice's places, the suggested model first.
  table.horizontalHeader()->setSortIndicator(SolutionColumn, Qt::AscendingOrder);
  refresh();
  for (int r = 0; r < 3; ++r) EXPECT_EQ(model->item(r, SolutionColumn)->data(SortKeyRole).toInt(), r);
  // Every header says how the table is sorted; the Fit header says which way is better.
  for (int column : {SizeColumn, FitColumn, SolutionColumn}) {
    const QString tip = model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("Sorted by Akaike weight, most plausible model first")) << column;
    EXPECT_TRUE(tip.contains("corrected Akaike information criterion (AICc)")) << column;
    EXPECT_TRUE(tip.contains("the noise scale")) << column;
    EXPECT_TRUE(tip.contains("never suggested")) << column;
  }
  EXPECT_TRUE(model->headerData(FitColumn, Qt::Horizontal, Qt::ToolTipRole).toString().contains("Lower is better"));
}

// Fits the list shows alike are ties, and ties go smallest first, in the Fit column's order and
// in the first order alike; the suggested model still leads.
TEST_F(SolutionsTableTest, fits_shown_alike_sort_by_size) {
  fixture.setMetric(0);
  // 0.5, 0.50002 and 0.50004 of the largest all show 0.500; the larger models' errors are the
  // smaller.
  fixture.addFront({{4.0, 2}, {2.00016, 8}, {2.0, 12}, {2.00008, 10}});
  const auto sizes = [&] {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << text(r, SizeColumn);
    return out.join(' ').toStdString();
  };
  table.horizontalHeader()->setSortIndicator(FitColumn, Qt::AscendingOrder);
  refresh();
  EXPECT_EQ(text(0, FitColumn), "0.500");
  EXPECT_EQ(text(2, FitColumn), "0.500");
  EXPECT_EQ(sizes(), "8 10 12 2");
  table.horizontalHeader()->setSortIndicator(FitColumn, Qt::DescendingOrder);
  refresh();
  EXPECT_EQ(sizes(), "2 12 10 8");
  // The first order: the suggested model first, then by weight, the neighbours shown alike by
  // size.
  table.horizontalHeader()->setSortIndicator(SolutionColumn, Qt::AscendingOrder);
  refresh();
  EXPECT_EQ(model->item(0, SolutionColumn)->data(SortKeyRole).toInt(), 0);
  int ties = 0;
  for (int r = 2; r < model->rowCount(); ++r)
    if (text(r, FitColumn) == text(r - 1, FitColumn)) {
      ++ties;
      EXPECT_LT(text(r - 1, SizeColumn).toDouble(), text(r, SizeColumn).toDouble()) << sizes();
    }
  EXPECT_GE(ties, 1) << sizes();
}

TEST_F(SolutionsTableTest, an_undefined_or_non_finite_fit_gets_a_held_colour) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A one-item front under an information criterion: no largest difference to divide by.
  fixture.setMetric(14);
  fixture.addFront({{3.5, 4}});
  refresh();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(text(0, FitColumn), "0.000");
  EXPECT_EQ(model->item(0, FitColumn)->background().color(), fractionColor(0, 0.9, 1, 1));

  fixture.rebuild();
  fixture.setMetric(0);
  fixture.addFront({{1.0, 9}, {2.0, 7}, {inf, 5}, {nan, 3}});
  table.horizontalHeader()->setSortIndicator(SizeColumn, Qt::DescendingOrder);
  refresh();
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_EQ(model->item(2, FitColumn)->background().color(), fractionColor(1, 0.9, 1, 1));
  EXPECT_EQ(model->item(3, FitColumn)->background().color(), fractionColor(1, 0.9, 1, 1));
  EXPECT_EQ(model->item(0, FitColumn)->background().color(), fractionColor(0, 0.9, 1, 1));
}

TEST_F(SolutionsTableTest, fit_helpers_hold_the_undefined_cases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(normalizedFit(0, 0), 0);
  EXPECT_EQ(normalizedFit(3, inf), 0);
  EXPECT_EQ(normalizedFit(3, nan), 0);
  EXPECT_EQ(normalizedFit(3, 4), 0.75);
  EXPECT_EQ(clampedFitFraction(nan), 1);
  EXPECT_EQ(clampedFitFraction(-0.5), 0);
  EXPECT_EQ(clampedFitFraction(inf), 1);
  EXPECT_EQ(clampedFitFraction(0.25), 0.25);
}

TEST_F(SolutionsTableTest, new_rows_are_highlighted_and_fade_to_white_in_about_six_seconds) {
  fixture.addFront({{1.0, 7}, {2.0, 5}});
  const QTime t0(9, 0);
  SolutionsRefresh r = refresh(t0);
  EXPECT_EQ(r.newRows, 2);
  const QColor half = blendColors(table.palette().color(QPalette::Highlight), Qt::white, 0.5);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(model->item(row, SizeColumn)->background().color(), half);
    EXPECT_EQ(model->item(row, SolutionColumn)->background().color(), half);
    EXPECT_EQ(model->item(row, SizeColumn)->data(ShownTimeRole).toTime(), t0);
  }
  // The same front again: nothing new, the highlight stays.
  r = refresh(t0.addMSecs(500));
  EXPECT_EQ(r.newRows, 0);
  EXPECT_EQ(model->item(0, SizeColumn)->data(ShownTimeRole).toTime(), t0);

  // One tick at 2 s moves the colour 1 - exp(-1) of the way to white.
  animateSolutionsModel(*model, t0.addSecs(2));
  const double k = std::exp(-1.0);
  const QColor once = model->item(0, SizeColumn)->background().color();
  EXPECT_NEAR(once.redF(), (1 - k) + k * half.redF(), 1e-3);
  EXPECT_NE(once, QColor(Qt::white));

  // From the start, at 70 ms ticks: fading at the first tick, white well within six seconds.
  refreshSolutionsTable(table, *model, fixture.inputs, RememberedFront(), t0);
  const QRgb white = QColor(Qt::white).rgba();
  QTime t = t0.addMSecs(70);
  animateSolutionsModel(*model, t);
  EXPECT_NE(model->item(0, SizeColumn)->background().color().rgba(), white);
  while (model->item(0, SizeColumn)->background().color().rgba() != white && t0.msecsTo(t) < 10000) {
    t = t.addMSecs(70);
    animateSolutionsModel(*model, t);
  }
  EXPECT_LT(t0.msecsTo(t), 6100);
  EXPECT_EQ(model->item(0, SolutionColumn)->background().color().rgba(), white);
  EXPECT_EQ(model->item(0, SolutionColumn)->background().style(), Qt::SolidPattern);

  // One more solution: only it is new.
  fixture.add("7*x + 2", 0.5, 9);
  r = refresh(t);
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.newRows, 1);
}

TEST_F(SolutionsTableTest, faded_brush_keeps_style_and_reaches_white) {
  const QColor white(Qt::white);
  const QBrush red(QColor(200, 0, 0), Qt::Dense3Pattern);
  EXPECT_EQ(fadedBrush(red, white, 0, 0.5).color(), red.color());
  EXPECT_EQ(fadedBrush(red, white, 0, 0.5).style(), Qt::Dense3Pattern);
  EXPECT_EQ(fadedBrush(red, white, 6.0, 0.5).color(), white);  // k = exp(-3) < 0.05
  EXPECT_EQ(fadedBrush(red, white, -6.0, 0.5).color(), white);
  const QColor mid = fadedBrush(red, white, 2.0, 0.5).color();
  EXPECT_NEAR(mid.greenF(), 1 - std::exp(-1.0), 1e-3);
  // A cell without a brush fades at the first tick: its time counts from midnight.
  QStandardItemModel m(1, 3);
  m.setItem(0, 0, new QStandardItem("1"));
  m.setItem(0, 2, new QStandardItem("x"));
  animateSolutionsModel(m, QTime(9, 0));
  EXPECT_EQ(m.item(0, 0)->background().color(), white);
  EXPECT_EQ(m.item(0, 2)->background().style(), Qt::NoBrush);
}

TEST_F(SolutionsTableTest, the_selection_follows_the_size_across_refreshes) {
  fixture.addFront({{1.0, 7}, {2.0, 5}, {4.0, 3}});
  table.horizontalHeader()->setSortIndicator(SizeColumn, Qt::DescendingOrder);
  refresh();
  selectRow(1);  // size 5
  // A new front: size 5 holds another solution, and a new size 6 comes first.
  fixture.rebuild();
  fixture.addFront({{0.5, 9}, {1.5, 6}, {2.5, 5}, {3.5, 3}});
  refresh();
  ASSERT_EQ(model->rowCount(), 4);
  for (int r = 0; r < 4; ++r)
    EXPECT_EQ(table.selectionModel()->isSelected(model->index(r, SolutionColumn)), text(r, SizeColumn) == "5") << r;
  EXPECT_FALSE(table.selectionModel()->isSelected(model->index(2, FitColumn)));
  EXPECT_EQ(selectedSolutionRows(*model, *table.selectionModel()), 1);
  EXPECT_EQ(solutionColourCount(*model, *table.selectionModel()), 5);
}

TEST_F(SolutionsTableTest, shown_solutions_are_the_selected_rows_or_the_top_one) {
  fixture.addFront({{1.0, 7}, {2.0, 5}, {4.0, 3}, {8.0, 2}});
  table.horizontalHeader()->setSortIndicator(SizeColumn, Qt::AscendingOrder);
  refresh();
  QItemSelectionModel& selection = *table.selectionModel();
  EXPECT_EQ(shownSolutions(*model, selection, 4), std::vector<int>{3});
  selectRow(3);
  selectRow(1);
  EXPECT_EQ(shownSolutions(*model, selection, 4), (std::vector<int>{2, 0}));
  // An index outside the front leaves its row out.
  model->item(1, SolutionColumn)->setData(17, FrontIndexRole);
  EXPECT_EQ(shownSolutions(*model, selection, 4), std::vector<int>{0});
  EXPECT_TRUE(shownSolutions(*model, selection, 0).empty());
}

TEST_F(SolutionsTableTest, a_display_text_that_throws_leaves_a_working_table) {
  fixture.addFront({{1.0, 7}, {2.0, 5}});
  refresh();
  ASSERT_EQ(model->rowCount(), 2);
  // Report settings whose variables the search's texts do not name.
  fixture.inputs.reportSettings->set_variables({"a", "b"});
  EXPECT_THROW(refresh(), std::runtime_error);
  EXPECT_TRUE(table.updatesEnabled());
  EXPECT_TRUE(table.isSortingEnabled());
  // The row that failed and those after it are left out, not shown with older cells.
  EXPECT_EQ(model->rowCount(), 0);

  fixture.inputs.reportSettings->set_variables({"x", "y"});
  table.horizontalHeader()->setSortIndicator(SizeColumn, Qt::AscendingOrder);
  refresh();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(text(0, SizeColumn), "5");
  EXPECT_EQ(text(0, SolutionColumn), "y = 1 + 2*x");
  EXPECT_EQ(text(1, SolutionColumn), "y = 1 + x");
}

TEST_F(SolutionsTableTest, unchanged_data_is_not_written_again) {
  fixture.addFront({{1.0, 7}, {2.0, 5}});
  refresh();
  QStandardItem* item = model->item(0, SizeColumn);
  EXPECT_FALSE(setStandardItemDataIfChanged(item, item->data(Qt::EditRole), Qt::EditRole));
  EXPECT_TRUE(setStandardItemDataIfChanged(item, 12.5, Qt::EditRole));
  EXPECT_FALSE(setStandardItemDataIfChanged(item, QStringLiteral("12.5"), Qt::EditRole));

  QSignalSpy changes(model.get(), &QStandardItemModel::dataChanged);
  refresh();
  // The refresh rewrites only the Size cell edited above (two roles): the brushes, fonts and
  // flags it sets again are equal to those stored.
  EXPECT_LE(changes.count(), 2);
}

TEST_F(SolutionsTableTest, the_solution_column_fills_the_table) {
  fixture.addFront({{1.0, 7}, {2.0, 5}});
  table.verticalHeader()->hide();  // as the form has it
  table.show();
  refresh();
  const int available = table.width() - 2 * table.frameWidth() -
                        (table.verticalScrollBar()->isVisible() ? table.verticalScrollBar()->width() : 0);
  EXPECT_EQ(table.columnWidth(0) + table.columnWidth(1) + table.columnWidth(2), available);
  EXPECT_EQ(table.viewport()->width(), available);
  EXPECT_GE(table.rowHeight(0), table.verticalHeader()->minimumSectionSize());
  // A text wider than the table: the column grows in steps of 32 pixels.
  fixture.add("1.23456789*x + 2.3456789*x*x + 3.456789*x*x*x + 4.56789*x*x*x*x + 5.6789*x*x*x*x*x", 0.5, 20);
  table.resize(200, 300);
  refresh();
  EXPECT_EQ(table.columnWidth(2) % 32, 0);
  EXPECT_GT(table.columnWidth(2), 200);
}

}  // namespace
