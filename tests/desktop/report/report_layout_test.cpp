// The report tab's pages as the user reads them in the window: the details table keeps its
// labels whole beside a long formula and wraps the formula instead of scrolling sideways, and
// the heading above a page says what its figures are calculated on, as the page itself does.

#include "report_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

#include <string>

namespace report_layout_test {

std::string text(const QString& s) { return s.toStdString(); }

// 60 rows written as a European spreadsheet saves them: ';' between cells, a decimal comma.
std::string euro_csv() {
  std::string table = "x;y\n";
  for (int i = 0; i < 60; ++i) {
    const double x = 0.1 * i;
    const double y = 1.5 + 0.75 * x - 0.04 * x * x + 0.3 * std::sin(2.1 * x);
    std::string cells = walk_data::cell(x) + ";" + walk_data::cell(y) + "\n";
    for (char& c : cells)
      if (c == '.') c = ',';
    table += cells;
  }
  return table;
}

// A long formula of many constants: its typeset picture is wider than the report's page.
const char* const longFormula =
    "1.50123456789 + 0.750987654321*x - 0.0401234567891*x^2 + 0.300456789123*sin(2.10987654321*x) + "
    "0.00123456789012*x^3 - 0.000234567890123*cos(1.23456789012*x + 0.345678901234) + "
    "0.0456789012345*exp(-0.567890123456*x) - 0.00678901234567*sqrt(x + 1.78901234567)";

class ReportLayout : public plx_test::ReportWindowTest {
 protected:
  // Every cell of the first column of every table of the report, with its text.
  struct LabelCell {
    QString text;
    QRectF box;  // in document coordinates
  };
  std::vector<LabelCell> labelCells() {
    std::vector<LabelCell> cells;
    QTextDocument& document = *reports().reportTextView->document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
      QTextCursor cursor(block);
      QTextTable* table = cursor.currentTable();
      if (table == nullptr) continue;
      const QTextTableCell cell = table->cellAt(cursor);
      if (cell.column() != 0) continue;
      cells.push_back({block.text(), document.documentLayout()->blockBoundingRect(block)});
    }
    return cells;
  }
};

// The reported steps: a European CSV of 60 rows, a model of size 39 on it, Print current result
// details. Each label stays on one line of its own width, the page needs no scroll bar to the
// side, and the formula's text wraps within the page.
TEST_F(ReportLayout, DetailsKeepTheirLabelsWholeBesideALongFormula) {
  importTable("euro.csv", euro_csv());
  ASSERT_GE(variable("x"), 0);
  ASSERT_GE(variable("y"), 0);
  typeTarget(QStringLiteral("y = f(x)"));
  scoreFront({longFormula, "1.5 + 0.75*x"});
  showResults();
  runReport(ReportTab::SolutionDetails);
  QTextEdit& page = *reports().reportTextView;
  QCoreApplication::processEvents();
  plx_test::writeTabImage(*ui().reportTab, QStringLiteral("details_long_formula.png"));

  EXPECT_FALSE(page.horizontalScrollBar()->isVisible()) << "the page scrolls sideways";
  const std::vector<LabelCell> cells = labelCells();
  ASSERT_FALSE(cells.empty());
  const QFontMetricsF metrics(page.document()->defaultFont());
  int labels = 0;
  for (const LabelCell& cell : cells) {
    if (!cell.text.endsWith(QLatin1Char(':'))) continue;
    ++labels;
    // One line: a label broken into letters is several lines tall.
    EXPECT_LT(cell.box.height(), 2.2 * metrics.lineSpacing()) << text(cell.text);
  }
  EXPECT_GE(labels, 4);
  // The formula's text is there whole, wrapped over lines rather than cut.
  const QString shown = reportCell(QStringLiteral("Text:"));
  EXPECT_TRUE(shown.contains(QStringLiteral("sin("))) << text(shown);
  EXPECT_TRUE(shown.contains(QStringLiteral("sqrt("))) << text(shown);

  // One heading for the figures: the rows the page says they rest on, not "entire dataset"
  // above "validation data".
  const QString heading = reports().reportResultLabel->text();
  EXPECT_FALSE(heading.contains(QStringLiteral("entire dataset"))) << text(heading);
  EXPECT_TRUE(heading.contains(QStringLiteral("calculated on validation data, 54 of 60 rows"))) << text(heading);
  EXPECT_TRUE(reportText().contains(QStringLiteral("calculated on validation data, 54 of 60 rows"))) << text(reportText());

  // A narrower window: the picture follows the page's width, and still nothing scrolls sideways.
  window->resize(900, 860);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.viewport()->width() < 700; }, 10000));
  QTest::qWait(0);
  QCoreApplication::processEvents();
  plx_test::writeTabImage(*ui().reportTab, QStringLiteral("details_long_formula_narrow.png"));
  EXPECT_FALSE(page.horizontalScrollBar()->isVisible()) << "the narrow page scrolls sideways";
  for (const LabelCell& cell : labelCells())
    if (cell.text.endsWith(QLatin1Char(':'))) {
      EXPECT_LT(cell.box.height(), 2.2 * metrics.lineSpacing()) << text(cell.text);
    }
  EXPECT_LE(page.document()->size().width(), page.viewport()->width() + 0.5);
}

}  // namespace report_layout_test
