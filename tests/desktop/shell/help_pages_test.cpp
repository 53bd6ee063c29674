// The help that ships with the program: every help link of the window opens a page of its own,
// the generated lists follow the catalogues, and page names cannot reach outside the help.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/help_pages.hpp"
#include "desktop/shell/program_icon.hpp"
#include "desktop/target/building_blocks.hpp"
#include "desktop/test_output.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "math/expr/context.hpp"
#include "support/expression_builders.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using plx_test::MainWindowTest;

HelpBrowser& browser() { return *HelpWindow::instance().browser(); }

// What a click on the link does: the label hands the address to the desktop services.
void openLink(const QString& address) {
  // The main window routes the help scheme when it is made; a test without one routes it here.
  installHelpPages();
  browser().clear();
  ASSERT_TRUE(QDesktopServices::openUrl(QUrl(address))) << address.toStdString();
}

void expectPageShown(const QString& address) {
  SCOPED_TRACE(address.toStdString());
  EXPECT_TRUE(HelpWindow::instance().isVisible());
  EXPECT_EQ(helpPageName(browser().source()), helpPageName(QUrl(address)));
  EXPECT_FALSE(browser().documentTitle().isEmpty());
  EXPECT_NE(browser().documentTitle(), "Page Not Found");
  EXPECT_GT(browser().toPlainText().size(), 100);
}

TEST_F(MainWindowTest, EveryHelpLinkOfTheWindowOpensItsShippedPage) {
  MainWindow& w = makeWindow();
  QSet<QString> opened;
  static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  for (QLabel* label : w.findChildren<QLabel*>()) {
    for (const auto& match : href.globalMatch(label->text())) {
      const QString address = match.captured(1);
      if (!address.startsWith(QLatin1String(helpBaseUrl))) {
        // The only other links lead to the cloud provider's own pages.
        EXPECT_TRUE(address.startsWith("https://") && address.contains("amazon.com"))
            << label->objectName().toStdString() << ": " << address.toStdString();
        continue;
      }
      openLink(address);
      expectPageShown(address);
      opened << address;
    }
  }
  // The side panel's, the target tab's and the cloud tab's links are all among them.
  for (const char* page : {"", "quick-start", "target-expression", "building-blocks", "error-metrics",
                           "prior-solutions", "cloud-pricing", "cloud-shutdown", "use-the-cloud#keys"})
    EXPECT_TRUE(opened.contains(QLatin1String(helpBaseUrl) + QLatin1String(page))) << page;

  // Each tab's F1 page.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (int tab = 0; tab < w.ui->mainTabWidget->count(); ++tab) {
    w.ui->mainTabWidget->setCurrentIndex(tab);
    browser().clear();
    QTest::keyClick(&w, Qt::Key_F1);
    expectPageShown(w.currentViewHelpAction->data().toUrl().toString());
  }
  // The help menu's own entry.
  w.launchHelp();
  expectPageShown(QLatin1String(helpBaseUrl));
  EXPECT_TRUE(urls.opened.empty()) << "help went to the web browser";
}

TEST(HelpPages, LinksBetweenPagesStayInTheHelpAndEveryOneResolves) {
  QSet<QString> seen;
  QStringList queue{QString()};
  static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  while (!queue.isEmpty()) {
    const QString page = queue.takeFirst();
    if (seen.contains(page)) continue;
    seen << page;
    const QString html = helpPageHtml(page);
    ASSERT_FALSE(html.isEmpty()) << "no page " << page.toStdString();
    for (const auto& match : href.globalMatch(html)) {
      const QUrl link(match.captured(1));
      ASSERT_EQ(link.scheme(), "help") << page.toStdString() << " links " << match.captured(1).toStdString();
      queue << helpPageName(link);
    }
  }
  // The home reaches every page the program links to.
  for (const char* page : {"quick-start", "target-expression", "building-blocks", "error-metrics", "prepare-data",
                           "search-servers", "report-analysis"})
    EXPECT_TRUE(seen.contains(page)) << page;
}

TEST(HelpPages, TheGeneratedListsNameEveryBlockAndMetricTheProgramOffers) {
  const QString blocks = helpPageHtml("building-blocks");
  for (const BuildingBlockRow& row : buildingBlockRows()) {
    const QString name = QString::fromUtf8(row.id < 0 ? row.caption : math::op::long_name(row.id)).toHtmlEscaped();
    EXPECT_TRUE(blocks.contains(name)) << name.toStdString();
  }
  const QString metrics = helpPageHtml("error-metrics");
  int listed = 0;
  for (std::int32_t id = 0; id <= evo::max_fitness_metric; ++id) {
    const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
    const QString name = QString::fromUtf8(entry->name).toHtmlEscaped();
    if (entry->solution_error) {
      EXPECT_TRUE(metrics.contains(name)) << entry->name;
      ++listed;
    }
  }
  EXPECT_GT(listed, 10);
  EXPECT_FALSE(metrics.contains(">Unknown<"));
}

TEST(HelpPages, OnlyPlainPageNamesReachTheResourceTree) {
  const char* names[] = {"../icons/16x16/play", "help/../index", "index.html", "no-such-page", ":/help/index",
                         "quick start"};
  for (const char* name : names) EXPECT_TRUE(helpPageHtml(name).isEmpty()) << name;
  EXPECT_EQ(helpPageName(QUrl("help:/use-the-cloud#keys")), "use-the-cloud");
  EXPECT_EQ(helpPageName(QUrl("help:/")), "");

  // An unknown page is said to be unknown in the window, not shown blank.
  openLink("help:/no-such-page");
  EXPECT_EQ(browser().documentTitle(), "Page Not Found");
}

// The window as a reader moves through it: a title that names the page once, Back and
// Forward along the pages followed, and the way home.
TEST(HelpPages, TheWindowNamesThePageAndGoesBackAndHome) {
  HelpWindow& window = HelpWindow::instance();
  openLink(QStringLiteral("help:/"));
  EXPECT_EQ(window.windowTitle(), "Plexadyne Help");
  // A fresh history: the clear above leaves the last test's pages behind.
  browser().clearHistory();
  EXPECT_FALSE(window.backAction()->isEnabled());

  browser().setSource(QUrl(QStringLiteral("help:/view-results")), QTextDocument::HtmlResource);
  EXPECT_EQ(window.windowTitle(), "Viewing Results - Plexadyne Help");
  ASSERT_TRUE(window.backAction()->isEnabled());
  window.backAction()->trigger();
  EXPECT_EQ(helpPageName(browser().source()), "");
  EXPECT_EQ(window.windowTitle(), "Plexadyne Help");
  ASSERT_TRUE(window.forwardAction()->isEnabled());
  window.forwardAction()->trigger();
  EXPECT_EQ(helpPageName(browser().source()), "view-results");
  window.homeAction()->trigger();
  EXPECT_EQ(helpPageName(browser().source()), "");
  EXPECT_TRUE(window.backAction()->isEnabled());

  // The buttons are there to be seen and pressed, above the page.
  QList<QToolButton*> buttons;
  for (QAction* action : {window.backAction(), window.forwardAction(), window.homeAction()}) {
    const QList<QObject*> widgets = action->associatedObjects();
    const auto button = std::find_if(widgets.begin(), widgets.end(),
                                     [](QObject* o) { return qobject_cast<QToolButton*>(o) != nullptr; });
    ASSERT_NE(button, widgets.end()) << action->text().toStdString();
    EXPECT_TRUE(static_cast<QToolButton*>(*button)->isVisible()) << action->text().toStdString();
  }
  EXPECT_EQ(window.backAction()->text(), "Back");
  EXPECT_EQ(window.windowIcon().cacheKey(), programIcon().cacheKey());
}

// Every picture a page shows is in the help, and only plain names under images/ reach the
// resource tree.
TEST(HelpPages, EveryPictureOfAPageIsThere) {
  static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]*)\""));
  int pictures = 0;
  for (const char* page : {"", "quick-start", "enter-data", "prepare-data", "set-target", "start-search",
                           "view-results", "report-analysis", "use-the-cloud"}) {
    for (const auto& match : img.globalMatch(helpPageHtml(QLatin1String(page)))) {
      const QUrl source(match.captured(1));
      ASSERT_EQ(source.scheme(), "help") << page;
      QImage picture;
      EXPECT_TRUE(picture.loadFromData(helpImage(helpPageName(source)))) << match.captured(1).toStdString();
      EXPECT_GT(picture.width(), 200);
      ++pictures;
    }
  }
  EXPECT_GE(pictures, 1);
  for (const char* name : {"images/../index.html", "images/.png", "../images/results-tab.png", "images/a b.png",
                           "images/results-tab.svg", "index.png"})
    EXPECT_TRUE(helpImage(QLatin1String(name)).isEmpty()) << name;
}

// The Results page as a reader sees it: the picture of the tab and what each part shows.
TEST(HelpPages, TheResultsPageExplainsTheTab) {
  openLink(QLatin1String(helpBaseUrl) + QLatin1String("view-results"));
  HelpWindow& window = HelpWindow::instance();
  window.resize(820, 900);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Viewing Results - Plexadyne Help");
  const QString text = browser().toPlainText();
  for (const char* part : {"Size", "Fit", "suggested model", "ranked", "Solution Fit Plot", "Observed vs. Predicted",
                           "Residual Error Plot", "Solution Details", "Frontier", "X Axis"})
    EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
  QCoreApplication::processEvents();
  ASSERT_TRUE(window.grab().save(QDir(plx_test::testOutputDirectory()).filePath("help_view_results.png")));
}

// The target expression's page lists every function of earlier rows that the catalogue has, and
// the derivative, each in a form a target takes; its examples are targets the parser reads.
TEST(HelpPages, TheTargetPageListsTheHistoryFunctions) {
  const QString page = helpPageHtml(QStringLiteral("target-expression"));
  QSet<QString> names{QStringLiteral("D")};
  for (std::int32_t id = 0; id < math::op::num_ops; ++id)
    if (math::op::is_history(id)) names << QString::fromLatin1(math::op::identifier(id));
  EXPECT_EQ(names.size(), 6);
  math::Context context = plx_test::context_of({"<row>", "x", "y", "z", "w", "u", "t"});
  context.num_raw_variables = context.num_inputs;
  context.max_history_offset = 10;
  // The parser gives a childless node for a text it cannot read.
  ASSERT_TRUE(math::Expression::from_string("y = f(nosuch(x, 1))", context).args.empty());
  const QRegularExpression code(QStringLiteral("<tt>([^<]*)</tt>"));
  QSet<QString> listed;
  for (auto match = code.globalMatch(page); match.hasNext();) {
    // The table's generic lengths k and n as numbers; the page's markup as the text it shows.
    QString form = match.next().captured(1);
    form.replace(QStringLiteral("&minus;"), QStringLiteral("-")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    form.replace(QStringLiteral(", k)"), QStringLiteral(", 2)")).replace(QStringLiteral(", n)"), QStringLiteral(", 3)"));
    const qsizetype open = form.indexOf(QLatin1Char('('));
    if (open > 0 && names.contains(form.left(open))) {
      listed << form.left(open);
      // The form as a target's input, parsed as the target editor parses it.
      const std::string target = "y = f(" + form.toStdString() + ")";
      EXPECT_FALSE(math::Expression::from_string(target, context).args.empty()) << target;
    }
    if (form.contains(QLatin1Char('='))) {
      EXPECT_FALSE(math::Expression::from_string(form.toStdString(), context).args.empty()) << form.toStdString();
    }
  }
  for (const QString& name : names) EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " is not listed";

  openLink(QLatin1String(helpBaseUrl) + QLatin1String("target-expression"));
  HelpWindow& window = HelpWindow::instance();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.resize(800, 900);
  QCoreApplication::processEvents();
  EXPECT_TRUE(browser().toPlainText().contains(QStringLiteral("simple moving median")));
  window.grab().save(QDir(plx_test::testOutputDirectory()).filePath("help_target_expression.png"));
}

TEST(HelpPages, APageAsTheUserSeesIt) {
  openLink(QLatin1String(helpBaseUrl) + QLatin1String("error-metrics"));
  HelpWindow& window = HelpWindow::instance();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Error Metrics - Plexadyne Help");
  const QImage picture = window.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  picture.save(QDir(plx_test::testOutputDirectory()).filePath("help_error_metrics.png"));
}

}  // namespace
