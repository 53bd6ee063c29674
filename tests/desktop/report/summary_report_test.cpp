// The summary report on hand-made solutions: its sections, the unused-variable list, the
// progress it shows, its images and the escaping of model texts.

#include "desktop/report/summary_report.hpp"

#include "evo/analysis/solution_info.hpp"

#include "desktop/test_output.hpp"
#include "report_fixture.hpp"

#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <gtest/gtest.h>

namespace {

using plx_test::imageNames;
using plx_test::ReportFixture;

TEST(SummaryReport, ListsEveryModelWithItsSectionsAndPlots) {
  ReportFixture f;
  f.addModel("2*x + 1", 0.3, 5);
  f.addModel("2.1*x", 0.9, 3);
  f.run();
  const QString text = f.reportText();
  for (const char* heading : {"Plexadyne Models", "Variable Occurrences", "Number of Models each variable appears in",
                              "Number of Occurrences of each variable (across all models)", "Model List",
                              "Observed vs. Predicted", "Output vs. Row", "Error/Complexity Pareto"})
    EXPECT_TRUE(text.contains(heading)) << heading;
  EXPECT_EQ(text.count("Model:"), 2);
  EXPECT_EQ(text.count("Text:"), 2);
  EXPECT_TRUE(text.contains("y = 1 + 2*x")) << text.toStdString();
  EXPECT_TRUE(text.contains("Plexadyne"));
  // Every variable of the sheet is used.
  EXPECT_FALSE(text.contains("Unused Variables:"));

  // 3n + 2 images: three per model, then the two charts, the models chart shown first.
  ASSERT_EQ(f.tab->summaryImageFiles.size(), 8u);
  const QStringList paths = filePaths(f.tab->summaryImageFiles);
  EXPECT_EQ(imageNames(*f.tab->reportTextView->document()),
            (QStringList{paths[7], paths[6], paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]}));
  for (int i = 0; i < 8; ++i) {
    const QImage image(paths[i]);
    EXPECT_EQ(image.size(), i < 6 ? QSize(200, 150) : QSize(500, 250)) << i;
    EXPECT_TRUE(plx_test::hasInk(image)) << i;
    image.save(plx_test::testOutputDirectory() + QString("/summary_%1.png").arg(i));
  }
  // A second run replaces every file.
  f.run();
  for (const QString& old : paths) EXPECT_FALSE(QFile::exists(old)) << old.toStdString();
  EXPECT_EQ(f.tab->summaryImageFiles.size(), 8u);
}

TEST(SummaryReport, UnusedVariablesOnlyUpToTwenty) {
  for (int extra : {1, 20, 21}) {
    ReportFixture f(extra);
    f.addModel("2*x + 1", 0.3, 5);
    f.run();
    const QString text = f.reportText();
    EXPECT_EQ(text.contains("Unused Variables:"), extra <= 20) << extra;
    if (extra <= 20) {
      EXPECT_TRUE(text.contains(QString("c%1").arg(extra))) << extra;
      EXPECT_FALSE(text.contains("<row>"));
    }
  }
}

TEST(SummaryReport, ProgressRunsOverTheModels) {
  ReportFixture f;
  for (int i = 0; i < 3; ++i) f.addModel("2*x + " + std::to_string(i), 0.5 - 0.1 * i, 5 + i);
  f.prompt.progresses.clear();
  f.run();
  ASSERT_EQ(f.prompt.progresses.size(), 1u);
  const auto& progress = *f.prompt.progresses[0];
  EXPECT_EQ(progress.setup.title, "Report");
  EXPECT_EQ(progress.setup.label, "Generating report...");
  EXPECT_EQ(progress.parent, &f.window);
  EXPECT_EQ(progress.values, (std::vector<int>{0, 33, 66}));
  for (auto flags : progress.eventFlags) EXPECT_TRUE(flags.testFlag(QEventLoop::ExcludeUserInputEvents));
  EXPECT_FALSE(progress.open);
}

TEST(SummaryReport, ACancelledRunLeavesTheLaterModelsWithoutImages) {
  ReportFixture f;
  for (int i = 0; i < 3; ++i) f.addModel("2*x + " + std::to_string(i), 0.5 - 0.1 * i, 5 + i);
  f.prompt.cancelAtCheck = 2;
  f.run();
  const QStringList paths = filePaths(f.tab->summaryImageFiles);
  ASSERT_EQ(paths.size(), 11);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(paths[i].isEmpty(), i >= 3) << i;
  // Every model keeps its row.
  EXPECT_EQ(f.reportText().count("Model:"), 3);
}

TEST(SummaryReport, NoSearchResultsGiveTheEmptyPage) {
  ReportFixture f;
  f.run();
  EXPECT_TRUE(f.reportText().contains("Model List"));
  EXPECT_EQ(f.reportText().count("Model:"), 0);
  EXPECT_TRUE(f.reportText().contains("Unused Variables:"));
  ASSERT_EQ(f.tab->summaryImageFiles.size(), 2u);

  // Without settings at all.
  TemporaryFileList images;
  const QString html = summaryReportHtml(nullptr, ReportSource{}, images);
  QTextDocument document;
  document.setHtml(html);
  EXPECT_TRUE(document.toPlainText().contains("Model List"));
  EXPECT_EQ(images.size(), 2u);
}

TEST(SummaryReport, ModelTextsAreEscaped) {
  ReportFixture f(1, true, "a<b&c");
  f.addModel("2*x + (a<b&c)", 0.5, 7);
  f.run();
  evo::Solution_info info;
  const auto report = f.tab->currentSource().reportSettings();
  info.create(report, *f.model.project->results, 0);
  math::Expression display;
  ASSERT_TRUE(info.display_expression(display, false));
  const QString plain = QString::fromStdString(display.print_plain(info.context(), "%.15g"));
  ASSERT_TRUE(plain.contains('<') && plain.contains('&')) << plain.toStdString();
  EXPECT_EQ(plx_test::cellAfter(*f.tab->reportTextView->document(), "Text:").toStdString(), plain.toStdString());
}

}  // namespace
