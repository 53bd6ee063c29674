// The plots of a typed expression on a data set and the quick evaluate report on typed rows:
// series, points and labels from the plot model, the output column of the sheet.

#include "desktop/report/expression_reports.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/test_output.hpp"
#include "report_fixture.hpp"

#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using plx_test::ReportFixture;

PlotView* shownPlot(ReportFixture& f) {
  if (f.tab->reportResultLayout->count() != 1) return nullptr;
  return qobject_cast<PlotView*>(f.tab->reportResultLayout->itemAt(0)->widget());
}

QString pointText(const QPointF& p) {
  return std::isnan(p.x()) ? QStringLiteral("nan") : QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

QStringList points(const AbstractSeries& series) {
  QStringList out;
  for (int i = 0; i < series.size(); ++i) out << pointText(series.point(i));
  return out;
}

const char* twoSeries = "\nx,y\n1,2.5\n2,4\n\n3,6\n";

TEST(ScatterPlot, OneSideAgainstTheOther) {
  ReportFixture f(plx_test::SheetText{twoSeries});
  f.selectType(ReportTab::ScatterPlot);
  f.tab->reportExpressionView->model->setText("y = 2*x");
  f.run();
  PlotView* view = shownPlot(f);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), f.tab->reportResultWidget);
  EXPECT_EQ(view->xLabel, "(2*x)");
  EXPECT_EQ(view->yLabel, "y");
  ASSERT_EQ(view->model->seriesCount(), 1);
  const AbstractSeries& series = *view->model->seriesAt(0);
  EXPECT_EQ(view->model->order[0], "y by (2*x)");
  EXPECT_EQ(points(series), (QStringList{"2,2.5", "4,4", "nan", "6,6", "nan"}));
  EXPECT_TRUE(series.style.showPoints);
  EXPECT_FALSE(series.style.showLine);
  QPixmap image(200, 150);
  view->copyImage(image);
  EXPECT_TRUE(plx_test::hasInk(image.toImage()));

  f.tab->reportExpressionView->model->setText("x*x");
  f.run();
  view = shownPlot(f);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->model->order[0].endsWith(" by <row>"));
  EXPECT_EQ(view->xLabel, "<row>");
}

// A model whose input is in no row order has no line between the rows, where it would sweep
// over the input's range: it shows at the rows, as dots in the line's colour. In row order the
// line runs between them.
TEST(ExpressionPlot, TheModelsLineRunsBetweenTheRowsOnlyWhereItsInputIsInRowOrder) {
  for (const bool ordered : {false, true}) {
    SCOPED_TRACE(ordered);
    std::string sheet = "\nx,y\n";
    for (int i = 0; i < 40; ++i) {
      const double x = ordered ? i / 4.0 : static_cast<double>((i * 17) % 40) / 4.0;
      sheet += std::to_string(x) + "," + std::to_string(std::sin(3 * x)) + "\n";
    }
    ReportFixture f(plx_test::SheetText{sheet});
    f.selectType(ReportTab::PlotDataset);
    f.tab->reportExpressionView->model->setText("y = sin(3*x)");
    f.run();
    PlotView* view = shownPlot(f);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model->seriesCount(), 2);
    const PointSeries& model = view->model->pointSeries[view->model->order[1]];
    int segments = 0;
    for (int i = 1; i < model.size(); ++i)
      segments += std::isfinite(model.point(i - 1).y()) && std::isfinite(model.point(i).y());
    if (ordered) {
      EXPECT_GT(segments, 40);
      EXPECT_FALSE(model.style.showPoints);
    } else {
      EXPECT_EQ(segments, 0);
      EXPECT_TRUE(model.style.showPoints);
      EXPECT_EQ(model.style.pointColor, model.style.lineColor);
      EXPECT_EQ(model.dots.size(), 40 + 1);  // the rows, and the series' separator
    }
    QPixmap image(400, 300);
    view->copyImage(image);
    image.save(plx_test::testOutputDirectory() + (ordered ? "/plot_report_ordered.png" : "/plot_report_shuffled.png"));
  }
}

TEST(ExpressionPlot, BothSidesAgainstTheRowNumber) {
  ReportFixture f(plx_test::SheetText{twoSeries});
  f.selectType(ReportTab::PlotDataset);
  f.tab->reportExpressionView->model->setText("y = 2*x");
  f.run();
  PlotView* view = shownPlot(f);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model->seriesCount(), 2);
  const AbstractSeries& a = *view->model->seriesAt(0);
  const AbstractSeries& b = *view->model->seriesAt(1);
  EXPECT_EQ(view->model->order, (QList<QString>{"y", "(2*x)"}));
  EXPECT_EQ(view->xLabel, "<row>");
  EXPECT_EQ(view->yLabel, "y");
  // The data side joins the rows.
  EXPECT_EQ(points(a), (QStringList{"1,2.5", "2,4", "nan", "4,6", "nan"}));
  EXPECT_TRUE(a.style.showPoints && a.style.showLine);
  EXPECT_EQ(a.style.lineColor, QColor(200, 200, 200));
  EXPECT_FALSE(b.style.showPoints);
  EXPECT_EQ(b.style.lineColor, QColor(200, 0, 0));
  // The model, of x alone, is drawn as a function between the rows (x runs straight from one
  // row's value to the next one's), a separator after each series.
  const QStringList model = points(b);
  ASSERT_GT(model.size(), 6);
  EXPECT_EQ(model.front(), "1,2");
  EXPECT_EQ(model.mid(model.size() - 4), (QStringList{"2,4", "nan", "4,6", "nan"}));
  for (int i = 0; i < b.size(); ++i) {
    // The first series' x is its row number.
    const QPointF p = b.point(i);
    if (p.x() <= 2) {
      EXPECT_DOUBLE_EQ(p.y(), 2 * p.x()) << i;
    }
  }

  // An expression alone is the model: its line between the rows, its dots at them.
  f.tab->reportExpressionView->model->setText("x*x - 1");
  f.run();
  view = shownPlot(f);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model->seriesCount(), 1);
  ASSERT_TRUE(view->model->pointSeries.contains(view->model->order[0]));
  const PointSeries& alone = view->model->pointSeries[view->model->order[0]];
  QStringList dots;
  for (const QPointF& p : alone.dots) dots << pointText(p);
  EXPECT_EQ(dots, (QStringList{"1,0", "2,3", "nan", "4,8", "nan"}));
  int between = 0;
  for (const QPointF& p : alone.points)
    if (p.x() > 1 && p.x() < 2) {
      ++between;
      EXPECT_DOUBLE_EQ(p.y(), p.x() * p.x() - 1);
    }
  EXPECT_GE(between, 7);
  EXPECT_TRUE(alone.style.showPoints && alone.style.showLine);

  f.tab->reportExpressionView->model->setText("x + q");
  f.run();
  EXPECT_EQ(shownPlot(f), nullptr);
  EXPECT_EQ(f.prompt.messages.size(), 1u);
}

std::vector<QString> columnZero(const SpreadsheetModel& sheet) {
  std::vector<QString> out;
  for (int r = 0; r < sheet.dataRowCount(); ++r) out.push_back(sheet.data(sheet.index(r, 0), Qt::EditRole).toString());
  return out;
}

TEST(QuickEvaluate, ResultsGoBesideTheirRows) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, QString>> rows;  // typed x values by sheet row
    std::vector<QString> expected;              // column 0 afterwards
  };
  const std::vector<Case> cases = {
      {"one block", {{2, "1"}, {3, "2"}, {4, "3"}}, {"x*2", "<output>", "2", "4", "6"}},
      {"two blocks", {{2, "1"}, {3, "2"}, {5, "4"}}, {"x*2", "<output>", "2", "4", "", "8"}},
  };
  for (const Case& c : cases) {
    ReportFixture f;
    f.selectType(ReportTab::QuickEvaluate);
    SpreadsheetModel& sheet = *f.tab->reportSheetModel;
    for (const auto& [row, x] : c.rows) sheet.setCellData(row, 0, x, Qt::EditRole, false);
    f.tab->reportExpressionView->model->setText("x*2");
    f.run();
    EXPECT_TRUE(f.prompt.messages.empty()) << c.what;
    EXPECT_EQ(columnZero(sheet), c.expected) << c.what;
    EXPECT_EQ(sheet.data(sheet.index(1, 1), Qt::EditRole).toString(), "x") << c.what;
    EXPECT_EQ(sheet.undoStack.undoText(), "Evaluate Model");
    // A second run writes the same column again.
    f.run();
    EXPECT_EQ(columnZero(sheet), c.expected) << c.what;
    EXPECT_EQ(sheet.data(sheet.index(1, 1), Qt::EditRole).toString(), "x") << c.what;
    PlotView* view = shownPlot(f);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->yLabel, "x*2");
    EXPECT_EQ(view->xLabel, "<row>");
    // The model of x alone is drawn between the typed rows too, its dots at them.
    ASSERT_EQ(view->model->pointSeries.size(), 1);
    const PointSeries& drawn = view->model->pointSeries.first();
    const auto rowsDotted =
        std::count_if(drawn.dots.begin(), drawn.dots.end(), [](const QPointF& p) { return !std::isnan(p.y()); });
    EXPECT_EQ(rowsDotted, static_cast<qsizetype>(c.rows.size())) << c.what;
    EXPECT_GT(drawn.points.size(), 4 * drawn.dots.size()) << c.what;
  }
}

TEST(QuickEvaluate, TheMessages) {
  ReportFixture f;
  f.selectType(ReportTab::QuickEvaluate);
  SpreadsheetModel& sheet = *f.tab->reportSheetModel;
  f.tab->reportExpressionView->model->setText("x*2");
  f.run();
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  EXPECT_EQ(f.prompt.messages[0].shown.text, "Enter one or more data rows first.");
  EXPECT_EQ(sheet.dataRowCount(), 2);

  sheet.setCellData(2, 0, "1", Qt::EditRole, false);
  f.tab->reportExpressionView->model->setText("f(x)*2");
  f.run();
  ASSERT_EQ(f.prompt.messages.size(), 2u);
  EXPECT_EQ(f.prompt.messages[1].shown.text,
            "The expression must be complete, it cannot contain undefined functions like f().");
  f.tab->reportExpressionView->model->setText("q");
  f.run();
  ASSERT_EQ(f.prompt.messages.size(), 3u);
  EXPECT_TRUE(f.prompt.messages[2].shown.text.contains("could not be applied to the entered dataset"));
  EXPECT_TRUE(f.prompt.messages[2].shown.text.contains("&lt;row&gt;, x, y"));
}

}  // namespace
