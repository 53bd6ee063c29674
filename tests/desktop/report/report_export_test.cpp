// Saving a shown report: each format by its suffix, read back with the tools of its format
// (pdfinfo, pdftoppm, unzip, the rich-text reader); the images an HTML page takes along; and
// the failures, which leave an older file as it was and open nothing.

#include "desktop/report/report_export.hpp"
#include "desktop/support/child_process.hpp"

#include "desktop/test_output.hpp"
#include "report_fixture.hpp"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextFrame>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using plx_test::imageNames;
using plx_test::ReportFixture;

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  plx_test::dieWithTest(process);
  process.start(program, arguments);
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
  // Empty but not null: the program ran.
  return QString::fromUtf8(process.readAllStandardOutput()) + QLatin1String("");
}

int pdfPages(const QString& pdf) {
  const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(run("pdfinfo", {pdf}));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

class ReportExport : public testing::Test {
 protected:
  ReportExport() {
    f.addModel("2*x + 1", 0.3, 5);
    f.addModel("2.1*x", 0.9, 3);
    f.run();
  }

  QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

  // The critical boxes shown, as their texts.
  std::vector<QString> boxes() const {
    std::vector<QString> out;
    for (const auto& m : f.prompt.messages) {
      EXPECT_EQ(m.shown.title, "Save Report");
      EXPECT_EQ(m.shown.icon, QMessageBox::Critical);
      out.push_back(m.shown.text);
    }
    return out;
  }

  ReportFixture f;
  QTemporaryDir folder;
};

TEST_F(ReportExport, TheDialogStartsInTheLastFolderAndRemembersTheNewOne) {
  f.tab->saveReport();  // cancelled
  ASSERT_EQ(f.prompt.fileRequests.size(), 1u);
  const auto& asked = f.prompt.fileRequests[0];
  EXPECT_EQ(asked.parent, &f.window);
  EXPECT_EQ(asked.caption, "Save Report");
  EXPECT_EQ(asked.path, "/report.pdf");
  EXPECT_EQ(asked.filter,
            "Document (*.pdf *.ps *.html *.odt);;PDF Document (*.pdf);;Postscript Document (*.ps);;Html Document "
            "(*.html);;Open Document Text (*.odt)");
  EXPECT_FALSE(QSettings().contains("lastDirectory"));
  f.saveAs(path("r.txt"));
  EXPECT_EQ(QSettings().value("lastDirectory").toString(), folder.path());
  f.tab->saveReport();
  EXPECT_EQ(f.prompt.fileRequests.back().path, folder.path() + "/report.pdf");
}

TEST_F(ReportExport, PdfPagesAreLandscapeAndDrawn) {
  f.saveAs(path("r.pdf"));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(f.prompt.openedFiles, (std::vector<QString>{path("r.pdf")}));
  const QString info = run("pdfinfo", {path("r.pdf")});
  const auto size = QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(info);
  ASSERT_TRUE(size.hasMatch()) << info.toStdString();
  EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());
  const int pages = pdfPages(path("r.pdf"));
  ASSERT_GE(pages, 1);
  ASSERT_FALSE(run("pdftoppm", {"-r", "30", "-png", path("r.pdf"), path("page")}).isNull());
  const QStringList images = QDir(folder.path()).entryList({"page*.png"}, QDir::Files, QDir::Name);
  ASSERT_EQ(images.size(), pages);
  for (const QString& name : images) {
    const QImage page(path(name));
    // 30 dots per inch of the page's size in points.
    EXPECT_NEAR(page.width(), size.captured(1).toDouble() * 30 / 72, 1) << name.toStdString();
    EXPECT_NEAR(page.height(), size.captured(2).toDouble() * 30 / 72, 1) << name.toStdString();
    EXPECT_TRUE(plx_test::hasInk(page)) << name.toStdString();
  }
}

TEST_F(ReportExport, PostScriptHasThePdfsPages) {
  f.saveAs(path("r.pdf"));
  f.saveAs(path("r.ps"));
  EXPECT_TRUE(boxes().empty());
  const QByteArray ps = plx_test::fileBytes(path("r.ps"));
  EXPECT_TRUE(ps.startsWith("%!PS-Adobe-"));
  const auto pages = QRegularExpression("%%Pages: (\\d+)").match(QString::fromLatin1(ps));
  ASSERT_TRUE(pages.hasMatch());
  EXPECT_EQ(pages.captured(1).toInt(), pdfPages(path("r.pdf")));
  EXPECT_EQ(f.prompt.openedFiles.back(), path("r.ps"));
}

TEST_F(ReportExport, WriterFormatsFollowTheSuffix) {
  f.saveAs(path("r.txt"));
  const QString text = QString::fromUtf8(plx_test::fileBytes(path("r.txt")));
  EXPECT_TRUE(text.contains("Plexadyne Models"));
  EXPECT_FALSE(text.contains("<td"));

  f.saveAs(path("r.odt"));
  const QString content = run("unzip", {"-p", path("r.odt"), "content.xml"});
  ASSERT_FALSE(content.isEmpty()) << "no content.xml";
  QXmlStreamReader xml(content);
  QString words;
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::Characters) words += xml.text();
  EXPECT_FALSE(xml.hasError());
  EXPECT_TRUE(words.contains("Model List"));

  f.saveAs(path("r.md"));
  EXPECT_TRUE(QString::fromUtf8(plx_test::fileBytes(path("r.md"))).contains("Plexadyne Models"));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(f.prompt.openedFiles, (std::vector<QString>{path("r.txt"), path("r.odt"), path("r.md")}));

  f.saveAs(path("r.xyz"));
  QString expected = "Could not write the report file in this format. Supported formats are: ";
  for (const QByteArray& format : QTextDocumentWriter::supportedDocumentFormats()) expected += format + " ";
  EXPECT_EQ(boxes(), (std::vector<QString>{expected}));
  EXPECT_TRUE(expected.endsWith("HTML ODF markdown plaintext ")) << expected.toStdString();
  EXPECT_FALSE(QFile::exists(path("r.xyz")));
  EXPECT_EQ(f.prompt.openedFiles.size(), 3u);
  // Nothing of the attempts is left in the folder.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(ReportExport, HtmlTakesItsImagesAlongInAFolderNamedAfterTheReport) {
  f.saveAs(path("report.html"));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"report.html", "report_files"}));
  QStringList expected;
  for (int i = 0; i < 8; ++i) expected.append(QString("%1.png").arg(i));
  QStringList files = QDir(path("report_files")).entryList(QDir::Files | QDir::Hidden);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);

  const QString html = QString::fromUtf8(plx_test::fileBytes(path("report.html")));
  EXPECT_FALSE(html.contains(QDir::tempPath()));
  QTextDocument document;
  document.setHtml(html);
  QStringList referred;
  for (const int i : {7, 6, 0, 1, 2, 3, 4, 5}) referred.append(QString("report_files/%1.png").arg(i));
  EXPECT_EQ(imageNames(document), referred);
  const QStringList sources = filePaths(f.tab->summaryImageFiles);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(plx_test::fileBytes(path(QString("report_files/%1.png").arg(i))), plx_test::fileBytes(sources[i])) << i;

  // Capitals count as HTML too; a name with dots keeps all but its last suffix; a name with a
  // space, '#', '&' or a quote is referred to percent-encoded, so that the link leads to the
  // folder and the markup stays whole.
  f.saveAs(path("my.report.HTML"));
  EXPECT_TRUE(QFile::exists(path("my.report_files/0.png")));
  EXPECT_TRUE(document.toPlainText().contains("Plexadyne Models"));
  const QString odd = "a \"b\" & c#1";
  f.saveAs(path(odd + ".html"));
  EXPECT_TRUE(boxes().empty());
  QTextDocument oddDocument;
  oddDocument.setHtml(QString::fromUtf8(plx_test::fileBytes(path(odd + ".html"))));
  EXPECT_TRUE(oddDocument.toPlainText().contains("Plexadyne Models"));
  const QStringList links = imageNames(oddDocument);
  ASSERT_EQ(links.size(), 8);
  for (const QString& link : links) {
    const QUrl resolved = QUrl::fromLocalFile(path(odd + ".html")).resolved(QUrl(link));
    EXPECT_TRUE(QFile::exists(resolved.toLocalFile())) << link.toStdString();
    EXPECT_EQ(QFileInfo(resolved.toLocalFile()).dir().dirName(), odd + "_files") << link.toStdString();
  }
}

TEST_F(ReportExport, ASecondHtmlExportReplacesTheImages) {
  f.saveAs(path("report.html"));
  // One model now: five images, each written anew over the old one of its name.
  f.model.project->results->solutions.front.pop_back();
  f.model.project->results->solutions.front[0].metrics = {0.25, 4};
  f.run();
  f.saveAs(path("report.html"));
  EXPECT_TRUE(boxes().empty());
  const QStringList sources = filePaths(f.tab->summaryImageFiles);
  ASSERT_EQ(sources.size(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(plx_test::fileBytes(path(QString("report_files/%1.png").arg(i))), plx_test::fileBytes(sources[i])) << i;
  QTextDocument document;
  document.setHtml(QString::fromUtf8(plx_test::fileBytes(path("report.html"))));
  EXPECT_EQ(imageNames(document).size(), 5);
}

// A file where the images' folder would go: the report is not written, and the box names the
// image that could not be written and why.
TEST_F(ReportExport, AFileInTheImagesPlaceStopsTheHtmlReport) {
  {
    QFile plain(path("r_files"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  f.saveAs(path("r.html"));
  EXPECT_EQ(boxes(), (std::vector<QString>{"Could not write to this file: " + path("r_files/0.png") + ": Not a directory"}));
  EXPECT_FALSE(QFile::exists(path("r.html")));
  EXPECT_TRUE(f.prompt.openedFiles.empty());
}

TEST_F(ReportExport, AFolderThatCannotHoldTheFileIsNamedWithTheReasonAndNothingOpens) {
  {
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"missing/r.pdf", "No such file or directory"}, {"missing/r.ps", "No such file or directory"},
      {"missing/r.html", "No such file or directory"}, {"missing/r.odt", "No such file or directory"},
      {"plain/r.pdf", "Not a directory"},             {"plain/r.html", "Not a directory"},
  };
  for (const Case& c : cases) {
    f.prompt.messages.clear();
    f.saveAs(path(c.name));
    EXPECT_EQ(boxes(), (std::vector<QString>{"Could not write to this file: " + path(c.name) + ": " + c.reason}))
        << c.name;
  }
  EXPECT_TRUE(f.prompt.openedFiles.empty());
}

class FailingConverter : public PostScriptConverter {
 public:
  FailingConverter() : previous_(setPostScriptConverter(this)) {}
  ~FailingConverter() override { setPostScriptConverter(previous_); }
  bool convert(const QString&, const QString&) override { return false; }

 private:
  PostScriptConverter* previous_;
};

TEST_F(ReportExport, AFailedConversionKeepsTheOldPostScriptFile) {
  {
    QFile old(path("r.ps"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("%!PS-Adobe-3.0 the old report\n");
  }
  FailingConverter converter;
  f.saveAs(path("r.ps"));
  EXPECT_EQ(boxes(), (std::vector<QString>{"Could not write to this file: " + path("r.ps") +
                                            ": the PDF could not be turned into PostScript"}));
  EXPECT_EQ(plx_test::fileBytes(path("r.ps")), "%!PS-Adobe-3.0 the old report\n");
  EXPECT_TRUE(f.prompt.openedFiles.empty());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.ps"});
}

}  // namespace

namespace {

// The lines pdftotext reads from one page.
QString pageText(const QString& pdf, int page) {
  const QString n = QString::number(page);
  return run("pdftotext", {"-f", n, "-l", n, "-layout", pdf, "-"});
}

// Images per page, from pdfimages' list (its first two lines are the header).
std::vector<int> imagesPerPage(const QString& pdf, int pages) {
  std::vector<int> counts(static_cast<std::size_t>(pages), 0);
  const QStringList lines = run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
  for (qsizetype i = 2; i < lines.size(); ++i) {
    // Soft masks of images with alpha are listed as entries of their own.
    const QString line = lines[i].simplified();
    if (line.section(' ', 2, 2) != QLatin1String("image")) continue;
    const int page = line.section(' ', 0, 0).toInt();
    if (page >= 1 && page <= pages) ++counts[static_cast<std::size_t>(page - 1)];
  }
  return counts;
}

// A summary of nine models saved as PDF: the most plausible model comes first, and no page
// break runs through a model's row: every page holds the three plots of each model whose
// label it holds (and the first page the two charts).
TEST(SummaryReportPdf, BestModelFirstAndEveryModelRowOnOnePage) {
  ReportFixture f;
  // In front order by error; the sheet's y is 2x + 1.25, which "2*x + 1.25" meets exactly.
  const char* equations[] = {"2*x + 1.25 + 0.001*x*x*x - 0.002*x*x", "2*x + 1.25", "2*x + 1", "2.1*x",
                             "2*x",  "x + 5", "3*x", "x", "5"};
  double error = 0.001;
  double size = 17;
  for (const char* equation : equations) {
    f.addModel(equation, std::string(equation) == "2*x + 1.25" ? 1e-12 : error, size);
    error *= 3;
    size -= 1.5;
  }
  f.run();
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath("summary.pdf");
  f.saveAs(pdf);
  ASSERT_TRUE(QFileInfo::exists(pdf));
  const int pages = pdfPages(pdf);
  ASSERT_GE(pages, 2);

  QString all;
  std::vector<int> labels;
  for (int p = 1; p <= pages; ++p) {
    const QString text = pageText(pdf, p);
    all += text;
    labels.push_back(static_cast<int>(text.count("Model:")));
  }
  const qsizetype first = all.indexOf("Text:");
  ASSERT_GE(first, 0);
  EXPECT_TRUE(all.mid(first, all.indexOf('\n', first) - first).contains("y = 1.25 + 2*x"))
      << all.mid(first, 80).toStdString();
  EXPECT_EQ(std::accumulate(labels.begin(), labels.end(), 0), 9);

  const std::vector<int> images = imagesPerPage(pdf, pages);
  for (int p = 0; p < pages; ++p)
    EXPECT_EQ(images[static_cast<std::size_t>(p)], 3 * labels[static_cast<std::size_t>(p)] + (p == 0 ? 2 : 0))
        << "page " << p + 1;

  // The pages as images, to be looked at.
  const QString prefix = plx_test::testOutputDirectory() + "/summary_pdf_page";
  ASSERT_FALSE(run("pdftoppm", {"-r", "50", "-png", pdf, prefix}).isNull());
}

// How far down a page its content reaches, as a fraction of the page's height: the lowest row
// with a pixel that is not white.
double inkDepth(const QImage& page) {
  for (int y = page.height() - 1; y >= 0; --y)
    for (int x = 0; x < page.width(); ++x)
      if ((page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return static_cast<double>(y + 1) / page.height();
  return 0;
}

// Where the printing puts each top-level table of a report (the charts, then one per model):
// its own height, as it is laid out without pages, where the content before it ends and where
// it ends itself on the pages.
struct PrintedTable {
  double height;  // on no page at all
  double start;
  double bottom;
};

struct PrintedReport {
  double pageHeight = 0;
  double topMargin = 0;
  double usable = 0;  // the page less its margins
  std::vector<PrintedTable> tables;

  int pageOf(double y) const { return static_cast<int>(std::floor(y / pageHeight)); }
  double pageEnd(int page) const { return page * pageHeight + topMargin + usable; }
  double top(const PrintedTable& t) const { return t.bottom - t.height; }
  // Moved to a later page: it begins on a page below where the content before it ends.
  bool movedDown(const PrintedTable& t) const { return pageOf(top(t) + 1) > pageOf(t.start); }
};

// The top-level tables of a laid-out document, each with the end of the text before it.
std::vector<std::pair<double, QRectF>> topLevelTables(QTextDocument& document) {
  std::vector<std::pair<double, QRectF>> tables;
  QAbstractTextDocumentLayout& layout = *document.documentLayout();
  double end = 0;
  for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
    if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
      const QRectF box = layout.frameBoundingRect(table);
      tables.emplace_back(end, box);
      end = box.bottom();
    } else if (it.currentBlock().isValid() && it.currentBlock().length() > 1) {
      end = std::max(end, layout.blockBoundingRect(it.currentBlock()).bottom());
    }
  }
  return tables;
}

PrintedReport printedReport(const QTextDocument& document, const QString& pdf) {
  QPrinter printer(QPrinter::ScreenResolution);
  setUpReportPrinter(printer, pdf);
  const std::unique_ptr<QTextDocument> pages = reportPages(document, printer);
  PrintedReport r;
  r.pageHeight = pages->pageSize().height();
  const QTextFrameFormat margins = pages->rootFrame()->frameFormat();
  r.topMargin = margins.topMargin();
  r.usable = r.pageHeight - margins.topMargin() - margins.bottomMargin();
  // The same copy on one endless sheet: every table at its own height.
  const std::unique_ptr<QTextDocument> sheet(document.clone());
  sheet->documentLayout()->setPaintDevice(&printer);
  sheet->rootFrame()->setFrameFormat(margins);
  sheet->setPageSize(QSizeF(pages->pageSize().width(), 1e7));
  const auto paged = topLevelTables(*pages), flat = topLevelTables(*sheet);
  EXPECT_EQ(paged.size(), flat.size());
  for (std::size_t i = 0; i < std::min(paged.size(), flat.size()); ++i)
    r.tables.push_back({flat[i].second.height(), paged[i].first, paged[i].second.bottom()});
  return r;
}

// The rule of the pages: a table that fits on a page is printed whole on one, and it goes to
// the next page only when it does not fit in what is left of the page it would begin on.
void expectPacked(const PrintedReport& r) {
  for (std::size_t i = 0; i < r.tables.size(); ++i) {
    SCOPED_TRACE("table " + std::to_string(i));
    const PrintedTable& t = r.tables[i];
    if (!(t.height < r.usable)) continue;
    const int page = r.pageOf(r.top(t));
    EXPECT_LE(t.bottom, r.pageEnd(page) + 0.5) << "runs over the end of page " << page + 1;
    if (r.movedDown(t)) {
      const int before = r.pageOf(t.start);
      EXPECT_GT(t.start + t.height, r.pageEnd(before))
          << "moved to page " << page + 1 << " though " << r.pageEnd(before) - t.start
          << " pixels were left on page " << before + 1 << " for its " << t.height;
    }
  }
}

// How much of each page's height between its margins the tables fill.
std::vector<double> pageFill(const PrintedReport& r) {
  std::vector<double> fill;
  for (const PrintedTable& t : r.tables) {
    const int page = r.pageOf(r.top(t));
    if (static_cast<int>(fill.size()) <= page) fill.resize(static_cast<std::size_t>(page) + 1, 0);
    fill[static_cast<std::size_t>(page)] = (t.bottom - page * r.pageHeight - r.topMargin) / r.usable;
  }
  return fill;
}

// Models of very different sizes, from a constant to one whose text runs to many lines: each
// page takes models until the next does not fit, and no model's row is cut by a page's end.
TEST(SummaryReportPdf, APageEndsOnlyWhereTheNextModelDoesNotFit) {
  ReportFixture f;
  std::string longModel = "2*x";
  for (int k = 1; k <= 30; ++k)
    longModel += " + 0.00" + std::to_string(k) + "31415926535*sin(" + std::to_string(k) + ".271828182845*x)";
  const std::string models[] = {"2*x + 1", longModel, "x", longModel + " - 3*x", "5", "2.1*x", longModel,
                                "3*x + 0.25", "x + 5", longModel, "2*x + 1.25", "x*x", "7", longModel};
  double error = 0.001;
  for (std::size_t i = 0; i < std::size(models); ++i) {
    f.addModel(models[i], error, 30.0 - static_cast<double>(i));
    error *= 1.5;
  }
  f.run();
  QTemporaryDir folder;
  const PrintedReport r = printedReport(*f.tab->reportTextView->document(), folder.filePath("mixed.pdf"));
  ASSERT_EQ(r.tables.size(), std::size(models) + 1);
  double shortest = r.usable, tallest = 0;
  for (std::size_t i = 2; i < r.tables.size(); ++i) {
    shortest = std::min(shortest, r.tables[i].height);
    tallest = std::max(tallest, r.tables[i].height);
  }
  // The long models' rows are taller than the others', and some model had to go to the next page.
  EXPECT_GT(tallest, 1.3 * shortest);
  int moved = 0;
  for (const PrintedTable& t : r.tables) moved += r.movedDown(t) ? 1 : 0;
  EXPECT_GT(moved, 0);
  expectPacked(r);
}

// The report of the README's first search, on examples/kepler.csv as the import reads it (the
// planets' names a text label), with twelve models from a plain constant to long polynomials,
// their constants in full as a search fits them. Its PDF holds every model whole, and each page
// but the last is filled with models until the next does not fit: the charts and two models on
// the first, four a page after it. (Three a page, each a quarter empty, before.)
TEST(SummaryReportPdf, TheKeplerReportPacksItsModelsOnFullPages) {
  QFile csv(QStringLiteral(PLX_TEST_DATA_DIR "/../../examples/kepler.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  ReportFixture f(plx_test::SheetText{"\"text label, not a variable\",,\n" + csv.readAll().toStdString()});
  {
    const auto settings = f.model.currentSettings();
    ASSERT_EQ(settings->context.variable_names, (std::vector<std::string>{"<row>", "axis", "period"}));
    settings->set_search_relation(math::Expression::from_string("period = f(axis)", settings->context), true);
    evo::Results& results = *f.model.project->results;
    results.search_context = settings->context;
    results.search_relation = settings->search_relation;
  }
  const char* models[] = {
      "0.729171865291435*axis + 0.399771865291435*axis*axis + 0.000859571865291435*axis*axis*axis*axis - 0.103771865291435 - 0.0229571865291435*axis*axis*axis - 0.0000120971865291435*axis*axis*axis*axis*axis",
      "axis + 0.310171865291435*axis*axis + 0.000363171865291435*axis*axis*axis*axis - 0.266471865291435 - 0.0123718652914358*axis*axis*axis - 0.00000438571865291435*axis*axis*axis*axis*axis",
      "1.09571865291435*axis + 0.277186529143580*axis*axis + 0.0000911471865291435*axis*axis*axis*axis - 0.310871865291435 - 0.00685771865291435*axis*axis*axis",
      "0.666471865291435 + 12.2671865291435*axis + (-51.6271865291435 - 535.171865291435*axis - 6.04871865291435*sin(axis))/(48.7671865291435 + axis)",
      "12.5171865291435*axis + (-25.5718652914358 - sin(12.5171865291435*axis) - 569.171865291435*axis)/(51.0371865291435 + axis)",
      "12.5171865291435*axis + (-25.5671865291435 - sin(axis) - 569.171865291435*axis)/(51.0371865291435 + axis)",
      "12.5671865291435*axis + (-18.9671865291435 - 576.371865291435*axis)/(51.5171865291435 + axis) - 0.152371865291435",
      "1.51971865291435*axis + 0.183671865291435*axis*axis - 0.738771865291435 - 0.00169671865291435*axis*axis*axis",
      "2.17718652914358*axis + 0.111671865291435*axis*axis - 1.33171865291435",
      "1.97371865291435*axis + 0.116671865291435*axis*axis",
      "0.181871865291435*axis*axis",
      "31.4",
  };
  double error = 0.0048;
  double size = 41;
  for (const char* model : models) {
    f.addModel(model, error, size);
    error *= 1.9;
    size = std::max(1.0, size - 3);
  }
  f.run();
  EXPECT_FALSE(f.reportText().contains("Unused Variables:"));
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath("kepler.pdf");

  const PrintedReport r = printedReport(*f.tab->reportTextView->document(), pdf);
  ASSERT_EQ(r.tables.size(), 13u);
  expectPacked(r);
  const std::vector<double> fill = pageFill(r);
  std::vector<int> modelsPerPage(fill.size(), 0);
  for (std::size_t i = 1; i < r.tables.size(); ++i) ++modelsPerPage[static_cast<std::size_t>(r.pageOf(r.top(r.tables[i])))];
  EXPECT_EQ(modelsPerPage, (std::vector<int>{2, 4, 4, 2}));
  for (std::size_t p = 0; p + 1 < fill.size(); ++p) EXPECT_GT(fill[p], 0.9) << "page " << p + 1;

  // The PDF itself: its pages, each model's label and three plots on one of them.
  f.saveAs(pdf);
  const int pages = pdfPages(pdf);
  ASSERT_EQ(pages, static_cast<int>(fill.size()));
  const std::vector<int> images = imagesPerPage(pdf, pages);
  for (int p = 1; p <= pages; ++p) {
    const QString text = pageText(pdf, p);
    const int labels = static_cast<int>(text.count("Model:"));
    EXPECT_EQ(labels, modelsPerPage[static_cast<std::size_t>(p - 1)]) << "page " << p;
    EXPECT_EQ(images[static_cast<std::size_t>(p - 1)], 3 * labels + (p == 1 ? 2 : 0)) << "page " << p;
  }
  // The pages as images, to be looked at; how far down their ink reaches, as a fraction of the
  // page's height, goes into the test's record.
  const QString prefix = plx_test::testOutputDirectory() + "/summary_kepler_page";
  for (const QString& old : QDir(plx_test::testOutputDirectory()).entryList({"summary_kepler_page*.png"}))
    QFile::remove(plx_test::testOutputDirectory() + "/" + old);
  ASSERT_FALSE(run("pdftoppm", {"-r", "50", "-png", pdf, prefix}).isNull());
  QFile::remove(plx_test::testOutputDirectory() + "/summary_kepler.pdf");
  QFile::copy(pdf, plx_test::testOutputDirectory() + "/summary_kepler.pdf");
  for (int p = 1; p <= pages; ++p) {
    const QImage page(prefix + "-" + QString::number(p) + ".png");
    ASSERT_FALSE(page.isNull()) << p;
    RecordProperty("page_" + std::to_string(p) + "_ink_depth_percent", static_cast<int>(std::lround(100 * inkDepth(page))));
    RecordProperty("page_" + std::to_string(p) + "_fill_percent",
                   static_cast<int>(std::lround(100 * fill[static_cast<std::size_t>(p - 1)])));
  }
}

}  // namespace
