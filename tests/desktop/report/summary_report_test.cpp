// The summary report on hand-made solutions: its sections, the unused-variable list, the
// progress it shows, its images and the escaping of model texts.

#include "desktop/report/summary_report.hpp"
#include "desktop/support/child_process.hpp"

#include "desktop/report/report_export.hpp"
#include "evo/analysis/solution_info.hpp"

#include "desktop/test_output.hpp"
#include "report_fixture.hpp"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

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
    EXPECT_EQ(image.size(), i < 6 ? QSize(200, 150) : QSize(500, 200)) << i;
    EXPECT_TRUE(plx_test::hasInk(image)) << i;
    image.save(plx_test::testOutputDirectory() + QString("/summary_%1.png").arg(i));
  }
  // A second run replaces every file.
  f.run();
  for (const QString& old : paths) EXPECT_FALSE(QFile::exists(old)) << old.toStdString();
  EXPECT_EQ(f.tab->summaryImageFiles.size(), 8u);
}

// The pixels of an image within a small distance of a colour.
int pixelsNear(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) + std::abs(p.blue() - colour.blue()) <
          60)
        ++count;
    }
  return count;
}

// Output vs. Row of a model of one input: with the input in no row order there is no line
// between the rows (it would sweep the model over the input's range between every two rows, a
// solid band); the model shows at its rows. With the input in row order the line runs between
// them.
TEST(SummaryReport, TheModelAlongTheRowsIsALineOnlyWhereItsInputRunsInRowOrder) {
  const QColor model("#D62");
  int shuffledInk = 0, orderedInk = 0;
  for (const bool ordered : {false, true}) {
    std::string sheet = "\nx,y\n";
    for (int i = 0; i < 120; ++i) {
      // A fixed scramble of 0 .. 10 when not in order.
      const double x = ordered ? i / 12.0 : static_cast<double>((i * 37) % 120) / 12.0;
      sheet += std::to_string(x) + "," + std::to_string(std::sin(3 * x)) + "\n";
    }
    ReportFixture f(plx_test::SheetText{sheet});
    f.addModel("sin(3*x)", 0.01, 4);
    f.run();
    ASSERT_EQ(f.tab->summaryImageFiles.size(), 5u);
    const QImage image(f.tab->summaryImageFiles[1]->fileName());
    ASSERT_FALSE(image.isNull());
    image.save(plx_test::testOutputDirectory() + (ordered ? "/summary_row_ordered.png" : "/summary_row_shuffled.png"));
    (ordered ? orderedInk : shuffledInk) = pixelsNear(image, model);
  }
  // Dots of the model at the 120 rows, not a band over the plot.
  EXPECT_GT(shuffledInk, 100);
  EXPECT_LT(shuffledInk, 200 * 150 / 10) << "a band";
  EXPECT_GT(orderedInk, 100);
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

// The target is what the models explain: never an unused variable, whichever side of the
// relation it stands on and whether or not there are models.
TEST(SummaryReport, TheTargetIsNeverUnused) {
  struct Case {
    const char* relation;
    bool withModel;
    QStringList unused;
  };
  const Case cases[] = {
      {"y = f(x, c1)", true, {"c1"}},
      {"y = f(x, c1)", false, {"x", "c1"}},
      {"f(x, c1) = y", true, {"c1"}},
      {"f(x, c1) = y", false, {"x", "c1"}},
      {"y - f(x, c1)", true, {"c1"}},
      {"0 = y - f(x, c1)", false, {"x", "c1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relation) + (c.withModel ? " with a model" : ""));
    ReportFixture f(1);
    evo::Desktop_settings& settings = *f.model.currentSettings();
    f.model.applySearchRelation(math::Expression::from_string(c.relation, settings.context));
    evo::Results& results = *f.model.project->results;
    results.set_search_context(settings, true);
    if (c.withModel) f.addModel("2*x + 1", 0.3, 5);
    f.run();
    const QString text = f.reportText();
    const qsizetype start = text.indexOf("Unused Variables:");
    ASSERT_GE(start, 0) << text.toStdString();
    const QStringList listed =
        text.mid(start, text.indexOf("Model List") - start).split('\n', Qt::SkipEmptyParts).mid(1);
    EXPECT_EQ(listed, c.unused) << settings.search_relation_text("%g") << "\n" << text.toStdString();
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
  // A dialog without modality would never see the Cancel click: every wait holds user input back.
  EXPECT_EQ(progress.setup.modality, Qt::WindowModal);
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
  EXPECT_TRUE(f.reportText().contains("This search has no models yet"));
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


// "x,y" and `rows` rows of y close to 2x + 1.
plx_test::SheetText largeSheet(int rows) {
  std::string text = "\nx,y\n";
  for (int r = 1; r <= rows; ++r) text += std::to_string(r * 0.01) + "," + std::to_string(2 * r * 0.01 + 1 + 0.1 * (r % 7)) + "\n";
  return {text};
}

QString pdfText(QWidget* parent, const QString& html, const TemporaryFileList& images, const QString& pdf) {
  QTextDocument document;
  document.setHtml(html);
  if (!exportReport(parent, document, filePaths(images), pdf)) return {};
  QProcess process;
  plx_test::dieWithTest(process);
  process.start("pdftotext", {"-layout", pdf, "-"});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The models' data evaluated on a worker while the window goes on serving events: the same page,
// the same images pixel for pixel and the same PDF text as with everything on this thread.
TEST(SummaryReport, BuiltOnAWorkerItIsTheReportBuiltOnTheCallingThread) {
  ReportFixture f(largeSheet(20000));
  f.addModel("2*x + 1", 0.3, 5);
  f.addModel("2.1*x + 0.9 + 0.01*x*x", 0.2, 9);
  f.addModel("2*x", 0.9, 3);
  const ReportSource source = f.tab->currentSource();

  TemporaryFileList here, worker;
  const QString hereHtml = summaryReportHtml(&f.window, source, here, SummaryThreads::Caller);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(0);
  const QString workerHtml = summaryReportHtml(&f.window, source, worker, SummaryThreads::Worker);
  ticker.stop();
  EXPECT_GT(ticks, 0);

  ASSERT_EQ(here.size(), 11u);
  ASSERT_EQ(worker.size(), here.size());
  QString a = hereHtml, b = workerHtml;
  for (std::size_t i = 0; i < here.size(); ++i) {
    SCOPED_TRACE(i);
    const QImage mine(here[i]->fileName()), theirs(worker[i]->fileName());
    ASSERT_FALSE(mine.isNull());
    EXPECT_TRUE(plx_test::hasInk(mine));
    EXPECT_EQ(mine, theirs);
    a.replace(here[i]->fileName(), QString("image%1").arg(i));
    b.replace(worker[i]->fileName(), QString("image%1").arg(i));
  }
  EXPECT_EQ(a, b);

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString hereText = pdfText(&f.window, hereHtml, here, folder.filePath("here.pdf"));
  EXPECT_TRUE(hereText.contains("Model List")) << hereText.toStdString();
  EXPECT_EQ(pdfText(&f.window, workerHtml, worker, folder.filePath("worker.pdf")).toStdString(), hereText.toStdString());
  QImage(worker[0]->fileName()).save(plx_test::testOutputDirectory() + "/summary_large_observed.png");
  QImage(worker[1]->fileName()).save(plx_test::testOutputDirectory() + "/summary_large_rows.png");
}

}  // namespace

// The report and the results table agree on the order: the suggested model first, even where a
// longer model fits a little closer, then the others by weight.
TEST(SummaryReport, ModelsComeInTheResultsTablesOrder) {
  ReportFixture f;
  // The sheet's y is 2x + 1.25 on ten rows: the longer model fits closer, by less than its
  // extra constant and the rows' spread make worth it.
  f.addModel("2*x + 1 + 0.01*x", 0.197, 9);
  f.addModel("2*x + 1", 0.25, 5);
  f.addModel("2*x", 1.25, 3);
  const evo::Results& results = *f.model.project->results;
  const auto settings = f.model.currentSettings();
  const evo::Model_choice choice = evo::choose_model_for_settings(results, *settings);
  ASSERT_EQ(modelsByPlausibility(results, *settings), choice.order);
  ASSERT_EQ(choice.order.front(), choice.suggested);
  ASSERT_EQ(choice.suggested, results.suggested_solution_index(*settings));

  f.run();
  const QString text = f.reportText();
  const char* texts[] = {"y = 1 + 2*x + 0.01*x", "y = 1 + 2*x", "y = 2*x"};
  const qsizetype first = text.indexOf("Text:");
  ASSERT_GE(first, 0);
  // The model's text stands on the line after its label.
  const QString firstText = text.mid(first).section('\n', 1, 1);
  EXPECT_TRUE(firstText.startsWith(texts[choice.suggested])) << text.mid(first, 200).toStdString();
}
