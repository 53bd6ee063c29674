// The first search as README.md and the Quick Start help page tell it, held against the real
// window: every tab, button, menu entry, dialog and building block the steps name in italics
// is one the window has, the tabs come in the order the user meets them, and the steps' own
// settings on examples/kepler.csv reach Kepler's law. The whole README and every help page are
// held to the window and the options dialog the same way, each option to its page.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/import_dialog.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/shell/help_pages.hpp"
#include "desktop/shell/options_dialog.hpp"
#include "desktop/shell/options_dialog_form.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/engine/coevolution_system.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "utility/random.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <iostream>

namespace {

const QString readmePath = QStringLiteral(PLX_TEST_DATA_DIR "/../../README.md");
const QString keplerPath = QStringLiteral(PLX_TEST_DATA_DIR "/../../examples/kepler.csv");

QString fileText(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

// The README's section "Your first search", up to the next heading of its level.
QString readmeFirstSearch() {
  const QString text = fileText(readmePath);
  const qsizetype start = text.indexOf(QStringLiteral("\n## Your first search\n"));
  EXPECT_GE(start, 0);
  const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
  return text.mid(start, end < 0 ? -1 : end - start);
}

// A name a text sets in italics, *Name* in Markdown (not **bold**), <i>Name</i> in HTML, with
// where it stands: its section (under a heading), its paragraph (or list item) and its place.
struct NamedItem {
  int section;
  int paragraph;
  qsizetype at;
  QString name;
};

std::vector<NamedItem> namedItems(const QString& text, bool html) {
  static const QRegularExpression markdownSections(QStringLiteral(R"(\n#+ )"));
  static const QRegularExpression markdownParagraphs(QStringLiteral(R"(\n\s*\n|\n(?=\s*(?:\d+\.|-) ))"));
  static const QRegularExpression htmlSections(QStringLiteral("<h[12]\\b"));
  static const QRegularExpression htmlParagraphs(QStringLiteral("<(?:p|li|h\\d|ol|ul)\\b"));
  const auto starts = [&text](const QRegularExpression& boundary) {
    std::vector<qsizetype> at;
    for (const auto& m : boundary.globalMatch(text)) at.push_back(m.capturedStart());
    return at;
  };
  const std::vector<qsizetype> sections = starts(html ? htmlSections : markdownSections);
  const std::vector<qsizetype> paragraphs = starts(html ? htmlParagraphs : markdownParagraphs);
  const auto indexOf = [](const std::vector<qsizetype>& bounds, qsizetype at) {
    return static_cast<int>(std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin());
  };
  static const QRegularExpression markdown(QStringLiteral(R"((?<![*\w])\*([^*\n]+)\*(?![*\w]))"));
  static const QRegularExpression tags(QStringLiteral("<i>([^<]+)</i>"));
  std::vector<NamedItem> items;
  for (const auto& match : (html ? tags : markdown).globalMatch(text)) {
    QString name = match.captured(1).simplified();
    if (html) {
      QTextDocument decoded;
      decoded.setHtml(name);
      name = decoded.toPlainText().simplified();
    }
    const qsizetype at = match.capturedStart();
    items.push_back({indexOf(sections, at), indexOf(paragraphs, at), at, name});
  }
  return items;
}

// The names a text sets in italics, in the order they stand.
QStringList italicNames(const QString& text, bool html) {
  QStringList names;
  for (const NamedItem& item : namedItems(text, html)) names << item.name;
  return names;
}

// A text as the window shows it to be read: no accelerator mark, no padding, no closing colon.
QString shownName(QString text) {
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  text = text.simplified();
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

// The texts a user reads on a widget and its children: buttons, labels, group titles, choices
// of the combo boxes, actions and table headers.
void addWidgetNames(QSet<QString>& names, QWidget& root) {
  for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) names << shownName(b->text());
  for (QLabel* l : root.findChildren<QLabel*>()) {
    QTextDocument plain;
    plain.setHtml(l->text());
    const QString text = l->textFormat() == Qt::PlainText ? l->text() : plain.toPlainText();
    names << shownName(text);
    // A label of several lines, such as a heading over a list, shows each line too.
    for (const QString& line : text.split(QLatin1Char('\n'))) names << shownName(line);
  }
  for (QGroupBox* g : root.findChildren<QGroupBox*>()) names << shownName(g->title());
  for (QComboBox* c : root.findChildren<QComboBox*>())
    for (int i = 0; i < c->count(); ++i) names << shownName(c->itemText(i));
  for (QAction* a : root.findChildren<QAction*>()) names << shownName(a->text());
  for (QTableView* t : root.findChildren<QTableView*>()) {
    if (t->model() == nullptr) continue;
    for (int c = 0; c < t->model()->columnCount(); ++c)
      names << shownName(t->model()->headerData(c, Qt::Horizontal).toString());
  }
  names.remove(QString());
}

// The options dialog as a user reads it: its pages' titles, the texts on each page, and the
// dialog's own (its title and buttons).
struct OptionsForm {
  QStringList pages;
  std::vector<QSet<QString>> pageNames;
  QSet<QString> dialogNames;

  OptionsForm() {
    OptionsDialog dialog;
    Ui_OptionsDialog& form = dialog.form();
    for (int i = 0; i < form.optionsViewList->count(); ++i) {
      pages << shownName(form.optionsViewList->item(i)->text());
      QSet<QString> names;
      addWidgetNames(names, *form.optionsViewStack->widget(i));
      pageNames.push_back(names);
    }
    dialogNames << shownName(dialog.windowTitle());
    addWidgetNames(dialogNames, *form.buttonBox);
  }

  // The pages whose texts hold `name`.
  QStringList pagesWith(const QString& name) const {
    QStringList found;
    for (qsizetype i = 0; i < pages.size(); ++i)
      if (pageNames[static_cast<std::size_t>(i)].contains(name)) found << pages[i];
    return found;
  }
};

// What a text names wrongly: a name in italics that neither the window nor the options dialog
// shows, and an option named on another page than the one that holds it. An option's page is
// the page named nearest to it in its paragraph, else the last one named before it in its
// section; an option named with no page at all is wrong unless the window shows the name too.
QStringList misnamed(const QString& text, bool html, const QSet<QString>& window, const OptionsForm& options) {
  const std::vector<NamedItem> items = namedItems(text, html);
  QStringList problems;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const NamedItem& item = items[i];
    if (options.pages.contains(item.name)) continue;
    const QStringList onPages = options.pagesWith(item.name);
    const bool elsewhere = window.contains(item.name) || options.dialogNames.contains(item.name);
    if (onPages.isEmpty()) {
      if (!elsewhere) problems << QStringLiteral("\"%1\" is shown nowhere in the window or the options").arg(item.name);
      continue;
    }
    const NamedItem* page = nullptr;
    for (const NamedItem& other : items)
      if (other.paragraph == item.paragraph && options.pages.contains(other.name) &&
          (page == nullptr || std::abs(other.at - item.at) < std::abs(page->at - item.at)))
        page = &other;
    for (std::size_t j = 0; page == nullptr && j < i; ++j) {
      const NamedItem& before = items[i - 1 - j];
      if (before.section != item.section) break;
      if (options.pages.contains(before.name)) page = &before;
    }
    if (page == nullptr) {
      if (!elsewhere)
        problems << QStringLiteral("\"%1\" is named without its page (%2)").arg(item.name, onPages.join(", "));
    } else if (!onPages.contains(page->name)) {
      problems << QStringLiteral("\"%1\" is put on the page \"%2\"; it is on %3")
                      .arg(item.name, page->name, onPages.join(", "));
    }
  }
  return problems;
}

class FirstSearchTest : public plx_test::MainWindowTest {
 protected:
  FirstSearchTest() {
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    makeWindow();
    window->resize(1280, 860);
  }
  ~FirstSearchTest() override {
    if (window) window->hide();
  }

  Ui_MainWindow& ui() { return *window->ui; }

  // Every name a user can read in the window and its dialogs: tab titles, menus ("File") and
  // their entries as paths ("File, Import Data..."), buttons, labels, group titles, choices of
  // the combo boxes, table headers, the building blocks and their groups, and the Import Data
  // dialog's.
  QSet<QString> windowNames() {
    QSet<QString> names;
    for (int i = 0; i < ui().mainTabWidget->count(); ++i) names << shownName(ui().mainTabWidget->tabText(i));
    for (QAction* menu : window->menuBar()->actions()) {
      const QString title = shownName(menu->text());
      names << title;
      if (menu->menu() == nullptr) continue;
      for (QAction* entry : menu->menu()->actions())
        if (!entry->isSeparator()) names << title + QStringLiteral(", ") + shownName(entry->text());
    }
    addWidgetNames(names, *window);
    const QAbstractItemModel& blocks = *ui().buildingBlocksTable->model();
    for (int r = 0; r < blocks.rowCount(); ++r) names << shownName(blocks.index(r, 0).data().toString());

    QFile file(keplerPath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.readAll();
    ImportDialog import(keplerPath, head, head.size(), nullptr, QLocale::c());
    names << shownName(import.windowTitle());
    addWidgetNames(names, import);
    names.remove(QString());
    return names;
  }
};

// Each name the first-search steps set in italics is one the window shows, and the tabs are
// named in the order of the window's tabs, the order a user goes through them.
TEST_F(FirstSearchTest, TheStepsNameWhatTheWindowShowsInItsOrder) {
  const QSet<QString> shown = windowNames();
  QStringList tabs;
  for (int i = 0; i < ui().mainTabWidget->count(); ++i) tabs << shownName(ui().mainTabWidget->tabText(i));

  const struct {
    const char* where;
    QStringList names;
  } texts[] = {
      {"README.md, Your first search", italicNames(readmeFirstSearch(), false)},
      {"the Quick Start help page", italicNames(helpPageHtml(QStringLiteral("quick-start")), true)},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.where);
    // The steps reach every tab of the search and say which building block to tick.
    for (const char* needed : {"File, Import Data...", "Import Data", "Import", "Enter Data", "Prepare Data",
                               "Define Search", "Power", "Start Search", "Run", "Results", "Stop"})
      EXPECT_TRUE(t.names.contains(QLatin1String(needed))) << needed << " is not named";
    // A tab named again later (back to Start Search to stop) is fine; each tab's first mention
    // comes after those of the tabs before it.
    int lastTab = -1;
    QSet<int> met;
    for (const QString& name : t.names) {
      EXPECT_TRUE(shown.contains(name)) << "the window has no \"" << name.toStdString() << "\"";
      const int tab = static_cast<int>(tabs.indexOf(name));
      if (tab < 0 || met.contains(tab)) continue;
      met << tab;
      EXPECT_GT(tab, lastTab) << name.toStdString() << " is first named after a later tab";
      lastTab = std::max(lastTab, tab);
    }
  }
}

// A name that is not in the window is found out: the check above is not one that passes on
// anything.
TEST_F(FirstSearchTest, ANameTheWindowDoesNotHaveIsFound) {
  const QSet<QString> shown = windowNames();
  for (const char* wrong : {"Target", "Start", "Prepare", "File, Import", "Square root", "Visit the Help Website..."})
    EXPECT_FALSE(shown.contains(QLatin1String(wrong))) << wrong;
  EXPECT_EQ(italicNames(QStringLiteral("a *Run* and **bold** *x*y and *File, Save*"), false),
            (QStringList{"Run", "File, Save"}));
  EXPECT_EQ(italicNames(QStringLiteral("<i>Import Data...</i> <b>Run</b> <i>A &amp; B</i>"), true),
            (QStringList{"Import Data...", "A & B"}));
}

// The README and every help page name each button, page and option as the window and the
// options dialog show it, and each option on the page of the options that holds it.
TEST_F(FirstSearchTest, TheReadmeAndTheHelpNameEveryOptionByItsPageAndText) {
  const QSet<QString> shown = windowNames();
  const OptionsForm options;
  ASSERT_TRUE(options.pages.contains(QStringLiteral("Cloud")));
  ASSERT_TRUE(options.pagesWith(QStringLiteral("Also use the local computer cores when searching with the cloud")) ==
              QStringList{"Cloud"});
  EXPECT_TRUE(shown.contains(QStringLiteral("Tools, Options...")));
  EXPECT_TRUE(misnamed(fileText(readmePath), false, shown, options).isEmpty())
      << "README.md:\n" << misnamed(fileText(readmePath), false, shown, options).join('\n').toStdString();
  const QDir help(QStringLiteral(PLX_TEST_DATA_DIR "/../../src/desktop/resources/help"));
  const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
  ASSERT_GE(pages.size(), 10);
  for (const QString& page : pages) {
    const QStringList problems = misnamed(fileText(help.filePath(page)), true, shown, options);
    EXPECT_TRUE(problems.isEmpty()) << page.toStdString() << ":\n" << problems.join('\n').toStdString();
  }
}

// The check above finds out a name the options do not show, an option put on another page, and
// one named with no page, in Markdown and in HTML.
TEST_F(FirstSearchTest, AnOptionOnTheWrongPageOrWithoutOneIsFound) {
  const QSet<QString> shown = windowNames();
  const OptionsForm options;
  const struct {
    const char* text;
    bool html;
    bool wrong;
  } cases[] = {
      // The README's sentence as it stood: the option's text cut short and put on the server page.
      {"the check box *Search on this computer too* beside the *Run* button, or *Also use the local computer "
       "cores...* on the *Private Cloud* page of *Tools, Options...*",
       false, true},
      {"or *Also use the local computer cores when searching with the cloud* on the *Private Cloud* page of "
       "*Tools, Options...*",
       false, true},
      {"or *Also use the local computer cores when searching with the cloud* on the *Cloud* page of *Tools, Options...*",
       false, false},
      {"tick *Also use the local computer cores when searching with the cloud*.", false, true},
      {"On the page *Private Cloud*:\n\n1. Press *Test Connectivity*.\n2. Then *Trust this server*.", false, false},
      {"On the page *General*:\n\n1. Press *Test Connectivity*.", false, true},
      {"<p><i>Tools, Options...</i>, page <i>Private Cloud</i>, under <i>Server Trust</i>, the <i>Copy</i> "
       "button</p>",
       true, false},
      {"<p><i>Tools, Options...</i>, page <i>Display</i>, under <i>Server Trust</i></p>", true, true},
      {"<p>Press <i>Run</i>, then <i>Apply</i> in the options.</p>", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(!misnamed(QString::fromUtf8(c.text), c.html, shown, options).isEmpty(), c.wrong);
  }
}

// The seeded search of the steps' settings: the settings the window's search would run after the
// file is imported and Power ticked, stepped here on two islands with fixed generators, so the
// path is the same on every run. Its front, shown on the Results tab, has the law first.
TEST_F(FirstSearchTest, TheStepsSettingsReachKeplersLawInASeededSearch) {
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  ASSERT_TRUE(window->importData(keplerPath));
  EXPECT_EQ(window->projectModel->searchRelationModel.text(), "period = f(axis)");
  auto& blocks = *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model());
  const QList<QStandardItem*> power = blocks.findItems(QStringLiteral("Power"));
  ASSERT_EQ(power.size(), 1);
  power.front()->setCheckState(Qt::Checked);
  EXPECT_EQ(ui().fitnessMetricCombo->currentIndex(), 0);  // the default error metric

  const std::shared_ptr<SearchModel> search = window->projectModel->currentSearchModel();
  search->updateFinalSettings();
  const evo::Search_settings& settings = *search->searchSettings;
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  std::vector<evo::Coevolution_system> islands(2, evo::island_template(&tracker, &queue));
  std::vector<hv::Random_state> generators;
  for (std::uint32_t i = 0; i < islands.size(); ++i) {
    islands[i].island = i;
    islands[i].trainers.seed_update = [](hv::Random_state& g) { g.seed(977u); };
    generators.emplace_back(i);
  }
  // f = a*axis^b, with a within 1 % of 1 and b of 1.5.
  static const QRegularExpression law(QStringLiteral(R"(^f = (?:([0-9.]+)\*)?axis\^([0-9.]+)$)"));
  const auto holdsTheLaw = [&] {
    for (const auto& item : tracker.training_front().front) {
      const QRegularExpressionMatch m =
          law.match(QString::fromStdString(item.object.encoding.to_string(settings.context, 1000)));
      if (!m.hasMatch()) continue;
      const double a = m.captured(1).isEmpty() ? 1.0 : m.captured(1).toDouble();
      if (std::abs(a - 1) < 0.01 && std::abs(m.captured(2).toDouble() - 1.5) < 0.01) return true;
    }
    return false;
  };
  int generations = 0;
  while (generations < 3000 && !holdsTheLaw()) {
    for (int g = 0; g < 20; ++g, ++generations)
      for (std::size_t i = 0; i < islands.size(); ++i) islands[i].step(generators[i], settings);
  }
  std::vector<std::string> front;
  for (const auto& item : tracker.training_front().front)
    front.push_back(item.object.encoding.to_string(settings.context, 1000));
  ASSERT_TRUE(holdsTheLaw()) << generations << " generations:\n" << testing::PrintToString(front);

  // The front on the Results tab: the law is the suggested formula, the first row.
  search->results->solutions = tracker.training_front();
  window->updateResultsView();
  const QAbstractItemModel& solutions = *ui().solutionsTable->model();
  ASSERT_GT(solutions.rowCount(), 0);
  static const QRegularExpression shown(QStringLiteral(R"(^period = (?:([0-9.]+)\*)?axis\^([0-9.]+)$)"));
  const QString first = solutions.index(0, SolutionColumn).data().toString();
  const QRegularExpressionMatch m = shown.match(first);
  ASSERT_TRUE(m.hasMatch()) << first.toStdString();
  EXPECT_NEAR(m.captured(2).toDouble(), 1.5, 0.01);
}

// The search the steps describe, run in the real window as they tell it: the file imported
// through the Import Data dialog, Power ticked on Define Search, Run pressed on Start Search.
// It ends when the Results tab's first row, the suggested formula, is Kepler's law
// period = a*axis^1.5 with a near 1 (an exponent within a hundredth of 1.5), or fails after
// several minutes. The window's search runs on threads, so its path is not repeatable; the
// seeded form of the same search is the test above.
using FirstSearchSlow = FirstSearchTest;

TEST_F(FirstSearchSlow, TheStepsSettingsReachKeplersLaw) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  prompt.queueDialog([](QDialog& dialog) {
    EXPECT_EQ(static_cast<ImportDialog&>(dialog).automaticTarget(), "period = f(axis)");
    plx_test::writeTabImage(dialog, QStringLiteral("first_search_import.png"));
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(window->importData(keplerPath));
  EXPECT_EQ(window->projectModel->searchRelationModel.text(), "period = f(axis)");

  ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
  auto& blocks = *qobject_cast<QStandardItemModel*>(ui().buildingBlocksTable->model());
  const QList<QStandardItem*> power = blocks.findItems(QStringLiteral("Power"));
  ASSERT_EQ(power.size(), 1);
  power.front()->setCheckState(Qt::Checked);  // as a click on its box does
  ASSERT_TRUE(ui().buildingBlocksSummary->text().contains(QStringLiteral("^")))
      << ui().buildingBlocksSummary->text().toStdString();
  QTest::qWait(100);
  plx_test::writeTabImage(*ui().setTargetTab, QStringLiteral("first_search_define.png"));

  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  ui().runButton->click();
  const std::shared_ptr<SearchModel> search = window->projectModel->currentSearchModel();
  ASSERT_TRUE(search->isRunning());

  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  const QAbstractItemModel& solutions = *ui().solutionsTable->model();
  static const QRegularExpression law(
      QStringLiteral(R"(^period = (?:([0-9.]+)\*)?axis\^([0-9.]+)$)"));
  QString suggested;
  const auto reached = [&] {
    if (solutions.rowCount() == 0) return false;
    suggested = solutions.index(0, SolutionColumn).data().toString();
    const QRegularExpressionMatch m = law.match(suggested);
    if (!m.hasMatch()) return false;
    const double a = m.captured(1).isEmpty() ? 1.0 : m.captured(1).toDouble();
    return std::abs(a - 1) < 0.01 && std::abs(m.captured(2).toDouble() - 1.5) < 0.01;
  };
  const bool found = QTest::qWaitFor(reached, 300000);
  // A few seconds more, for the help page's picture of the tab with its progress plot drawn.
  ui().mainTabWidget->setCurrentWidget(ui().startSearchTab);
  QTest::qWait(3000);
  plx_test::writeTabImage(*ui().startSearchTab, QStringLiteral("first_search_start.png"));
  ui().stopButton->click();
  EXPECT_FALSE(search->isRunning());
  QStringList rows;
  for (int r = 0; r < solutions.rowCount(); ++r)
    rows << solutions.index(r, SizeColumn).data().toString() + QStringLiteral("  ") +
                solutions.index(r, FitColumn).data().toString() + QStringLiteral("  ") +
                solutions.index(r, SolutionColumn).data().toString();
  EXPECT_TRUE(found) << "suggested: " << suggested.toStdString() << "\n" << rows.join('\n').toStdString();
  std::cout << rows.join('\n').toStdString() << std::endl;

  // The first row selected, as a user clicks it, and the tab drawn for README and help.
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  ui().solutionsTable->selectRow(0);
  QTest::qWait(300);
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("first_search_results.png"));
}

}  // namespace
