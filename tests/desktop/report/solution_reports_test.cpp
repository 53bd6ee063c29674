// The details and variable sensitivity reports on hand-made solutions: their rows, the number
// forms of the sensitivity tables, the one-cell tables, the typeset formulas and the escaping
// of variable names.

#include "desktop/report/solution_reports.hpp"
#include "desktop/support/child_process.hpp"

#include "desktop/target/formula_image.hpp"
#include "evo/analysis/solution_info.hpp"
#include "report_fixture.hpp"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using plx_test::ReportFixture;

TEST(SensitivityNumbers, FiveDigitsAndWholePercentages) {
  const std::vector<std::pair<double, const char*>> percents = {
      {0.125, "13%"}, {0.124, "12%"}, {0.0, "0%"}, {1.0, "100%"}, {0.005, "1%"}, {0.7, "70%"}};
  for (const auto& [fraction, text] : percents) EXPECT_EQ(sensitivityPercent(fraction), text) << fraction;
  const std::vector<std::pair<double, const char*>> numbers = {
      {0.123456, "0.12346"}, {1234567, "1.2346e+06"}, {2, "2"}, {0, "0"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(sensitivityNumber(value), text) << value;
}

TEST(SensitivityReport, OneTablePerModel) {
  ReportFixture f(1, true, "a<b");
  f.addModel("2*x + 0.5*(a<b)", 0.2, 7);
  f.addModel("3", 1.5, 1);
  f.selectType(ReportTab::VariableSensitivity);
  const QString text = f.reportText();
  EXPECT_TRUE(text.contains("Variable Sensitivity"));
  EXPECT_TRUE(text.contains("Explanation of terms"));
  EXPECT_TRUE(text.contains("Negative Magnitude"));
  EXPECT_TRUE(text.contains("Plexadyne"));
  // The first model's rows: both variables, the escaped name shown as it reads.
  EXPECT_EQ(plx_test::cellAfter(*f.tab->reportTextView->document(), "(a<b)").isEmpty(), false);
  EXPECT_NE(plx_test::cellAfter(*f.tab->reportTextView->document(), "x"), "<no cell>");
  // The constant model has no variables to report.
  EXPECT_EQ(text.count("This model contains no variable references."), 1);
  EXPECT_FALSE(text.contains("cannot be computed"));
  // The button above the text.
  EXPECT_EQ(f.tab->reportResultLayout->itemAt(0)->widget(), f.tab->saveReportButton);
}

TEST(DetailsReport, SizeErrorFormulaAndText) {
  ReportFixture f;
  f.addModel("2*x + 1", 0.123456789, 5);
  f.addModel("2.1*x", 0.9, 3);
  f.selectType(ReportTab::SolutionDetails);
  const QTextDocument& document = *f.tab->reportTextView->document();
  EXPECT_EQ(plx_test::cellAfter(document, "Size:"), "5");
  EXPECT_EQ(plx_test::cellAfter(document, "Error:"), "0.123457");
  EXPECT_EQ(plx_test::cellAfter(document, "Text:"), "y = 1 + 2*x");
  EXPECT_FALSE(f.reportText().contains("Exploded:"));
  EXPECT_TRUE(f.reportText().contains("Plexadyne"));
  // The text above the button.
  EXPECT_EQ(f.tab->reportResultLayout->itemAt(0)->widget(), f.tab->reportTextView);

  // Each formula image is the typeset display expression.
  ASSERT_EQ(f.tab->detailsImageFiles.size(), 2u);
  EXPECT_EQ(plx_test::imageNames(document), filePaths(f.tab->detailsImageFiles));
  for (int i = 0; i < 2; ++i) {
    evo::Solution_info info;
    info.create(f.tab->currentSource().reportSettings(), *f.model.project->results, i);
    math::Expression display;
    ASSERT_TRUE(info.display_expression(display, false));
    QPixmap expected;
    paintExpressionImage(display, info.context(), expressionNumberFormat(), expected, 16);
    const QImage image(f.tab->detailsImageFiles[static_cast<std::size_t>(i)]->fileName(), "PNG");
    EXPECT_EQ(image.size(), expected.size()) << i;
    EXPECT_TRUE(plx_test::hasInk(image)) << i;
  }
  // A new run replaces the files.
  const QStringList old = filePaths(f.tab->detailsImageFiles);
  f.run();
  for (const QString& path : old) EXPECT_FALSE(QFile::exists(path));

  // Saved as PDF, every page has content.
  QTemporaryDir folder;
  f.saveAs(folder.filePath("details.pdf"));
  ASSERT_TRUE(f.prompt.messages.empty());
  QProcess render;
  plx_test::dieWithTest(render);
  render.start("pdftoppm", {"-r", "30", "-png", folder.filePath("details.pdf"), folder.filePath("page")});
  ASSERT_TRUE(render.waitForFinished(30000));
  const QStringList pages = QDir(folder.path()).entryList({"page*.png"});
  ASSERT_FALSE(pages.isEmpty());
  for (const QString& page : pages) EXPECT_TRUE(plx_test::hasInk(QImage(folder.filePath(page))));
}

TEST(DetailsReport, NoSolutionsLeaveTheNoteTheRuleAndTheFooter) {
  ReportFixture f;
  f.selectType(ReportTab::SolutionDetails);
  EXPECT_EQ(f.reportText().simplified().toStdString(),
            "This search has no models yet: start the search on the Start tab to find some. Plexadyne");
  EXPECT_TRUE(f.tab->detailsImageFiles.empty());
}

}  // namespace
