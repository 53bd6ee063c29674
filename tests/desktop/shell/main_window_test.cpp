// The main window as a user meets it: built offscreen on an empty or a prepared store, its
// usage counters, title, help, show/hide toggles, edit routing and close sequence.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/help_pages.hpp"
#include "desktop/shell/program_icon.hpp"
#include "desktop/support/cell_typing.hpp"
#include "desktop/test_output.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/engine/search_session.hpp"
#include "evo/settings/project.hpp"
#include "net/client.hpp"
#include "utility/system_info.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QCursor>
#include <QSet>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWindow>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using plx_test::MainWindowTest;

// Both starts run in one test against the same store, so the second one sees what the first one
// wrote. The values are checked through QSettings and not through the window.
TEST_F(MainWindowTest, FirstStartOnAnEmptyStoreCountsTheInstallation) {
  makeWindow();
  QSettings settings;
  settings.beginGroup(QStringLiteral("ClientInfo"));
  // Only the shape is checked: four digits, a month as one capital and two small letters, two
  // digits, then the time. The fraction may be absent, but when present it must have six digits.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d{6})?$"))
                  .match(settings.value(QStringLiteral("installDate")).toString())
                  .hasMatch())
      << settings.value(QStringLiteral("installDate")).toString().toStdString();
  const QString uuid = settings.value(QStringLiteral("uuid")).toString();
  // Small hexadecimal digits in groups of 8-4-4-4-12. Capitals, braces or an empty value fail
  // here.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                  .match(uuid)
                  .hasMatch())
      << uuid.toStdString();
  EXPECT_EQ(settings.value(QStringLiteral("startUps")).toInt(), 1);
  // The group has to be closed before the next read, which spells out the full key. With the group
  // still open it would look for ClientInfo/ClientInfo/installDate and find nothing.
  settings.endGroup();

  // A second start counts once more and keeps the date and the identifier.
  const QString date = settings.value(QStringLiteral("ClientInfo/installDate")).toString();
  // The first window is gone before the second is built, so the two constructions stand for two
  // separate runs of the program.
  window.reset();
  makeWindow();
  QSettings again;
  EXPECT_EQ(again.value(QStringLiteral("ClientInfo/startUps")).toInt(), 2);
  EXPECT_EQ(again.value(QStringLiteral("ClientInfo/uuid")).toString(), uuid);
  EXPECT_EQ(again.value(QStringLiteral("ClientInfo/installDate")).toString(), date);
}

// The two rows guard both directions: the one listed identifier must change, and a different
// well-formed one must come through a start untouched.
TEST_F(MainWindowTest, TheWidelySharedInstallationIdIsReplacedAndAnyOtherKept) {
  struct Case {
    const char* stored;
    bool replaced;
  };
  for (const Case& c : {Case{"08e2d62f-f99a-4268-8b33-617dfcc63e75", true},
                        Case{"11111111-2222-4333-8444-555555555555", false}}) {
    SCOPED_TRACE(c.stored);
    // The identifier has to be in the store before the window is built, because the start is what
    // decides whether to keep it.
    QSettings().setValue(QStringLiteral("ClientInfo/uuid"), QLatin1String(c.stored));
    makeWindow();
    const QString now = QSettings().value(QStringLiteral("ClientInfo/uuid")).toString();
    // One comparison serves both rows: "differs from what was stored" must be true for the first
    // and false for the second.
    EXPECT_EQ(now != QLatin1String(c.stored), c.replaced);
    // 32 hexadecimal digits and 4 hyphens make 36. Without this check an identifier that was
    // merely emptied would pass as replaced.
    EXPECT_EQ(now.size(), 36);
    window.reset();
  }
}

TEST_F(MainWindowTest, AfterConstructionNothingIsModifiedAndTheFirstTabsHelpIsShown) {
  MainWindow& w = makeWindow();
  EXPECT_FALSE(w.saveAction->isEnabled());
  // The window is not shown in this test, so isVisible() would be false for every child.
  // isHidden() tells whether the bar itself was hidden.
  EXPECT_TRUE(w.ui->statusBar->isHidden());
  EXPECT_FALSE(w.showStatusbarAction->isChecked());
  // windowTitle() returns the raw text, in which [*] is Qt's placeholder for the unsaved mark. It
  // has to be in the title for setWindowModified() to have a place to show the mark.
  EXPECT_EQ(w.windowTitle(), "Plexadyne[*]");
  EXPECT_EQ(w.ui->mainTabWidget->currentIndex(), 0);
  EXPECT_EQ(w.currentViewHelpAction->text(), "How to Enter Data");
  EXPECT_FALSE(w.projectModel->isModified());
}

// The program's own icon, drawn at each size a window manager asks for: the blue tile with
// red points and the white curve through them, not the toolkit's.
TEST_F(MainWindowTest, TheWindowCarriesTheProgramsOwnIcon) {
  MainWindow& w = makeWindow();
  const QIcon icon = w.windowIcon();
  // Copies of a QIcon share their cache key, so equality proves that the window holds the very
  // icon programIcon() hands out, not one that only looks similar. It also needs programIcon() to
  // return the same icon at each call.
  ASSERT_EQ(icon.cacheKey(), programIcon().cacheKey());
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  for (int size : {16, 64}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size));
    int tile = 0, red = 0, white = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Pixels that are partly see-through, as on a smoothed outer edge, carry blended colours
        // and are left out of all three counts.
        if (c.alpha() < 250) continue;
        // Each comparison adds 0 or 1. A pixel counts as tile when each channel is less than 20
        // away from (0, 163, 204): (10, 170, 200) counts, (25, 163, 204) does not.
        tile += qAbs(c.red() - 0) < 20 && qAbs(c.green() - 163) < 20 && qAbs(c.blue() - 204) < 20;
        // Red asks for green below 90 and white for green above 200, so no pixel can count as
        // both.
        red += c.red() > 150 && c.green() < 90 && c.blue() < 110;
        white += c.red() > 200 && c.green() > 200 && c.blue() > 200;
      }
    // The tile is measured against the area and the curve against the side, as a line grows with
    // the width only. At 16 pixels this asks for at least 86 tile and 9 white pixels, at 64 for at
    // least 1366 and 33.
    EXPECT_GT(tile, size * size / 3);
    EXPECT_GT(red, 0);
    EXPECT_GT(white, size / 2);
    // Its corners are round: see-through.
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);
  }
  ASSERT_TRUE(icon.pixmap(128).save(QDir(plx_test::testOutputDirectory()).filePath("program_icon.png")));
}

TEST_F(MainWindowTest, EachTabRetitlesTheHelpCommandAndF1OpensItsPage) {
  MainWindow& w = makeWindow();
  struct Tab {
    int index;
    const char* title;
    const char* page;
  };
  // Tab 0 comes last on purpose of the check: a new window already stands on it, and QTabWidget
  // sends no currentChanged when the index stays the same. As the first row it would prove nothing
  // about the switch.
  const Tab tabs[] = {{1, "How to Prepare Your Data", "prepare-data"},
                      {2, "How to Set Target Options", "set-target"},
                      {3, "How to Start the Search", "start-search"},
                      {4, "How to View Results", "view-results"},
                      {5, "How to Use Reports", "report-analysis"},
                      {6, "How to Use the Cloud", "use-the-cloud"},
                      {0, "How to Enter Data", "enter-data"}};
  // The key press below must reach the action as a window shortcut, which needs a window that is
  // really on the screen.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (const Tab& tab : tabs) {
    SCOPED_TRACE(tab.title);
    w.ui->mainTabWidget->setCurrentIndex(tab.index);
    EXPECT_EQ(w.currentViewHelpAction->text(), tab.title);
    // The help menu must show the retitled command as its first entry, so a new title is seen
    // there without rebuilding the menu in the test.
    EXPECT_EQ(w.helpMenu->actions().first()->text(), tab.title);
    const QUrl page(QLatin1String(helpBaseUrl) + QLatin1String(tab.page));
    EXPECT_EQ(w.currentViewHelpAction->data().toUrl(), page);
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(HelpWindow::instance().browser()->source(), page);
  }
  // An index outside the table points at the help home.
  w.on_mainTabWidget_currentChanged(7);
  // The table covers the indexes 0 to 6, so 7 is the first one past it. The slot is called
  // directly, without a tab of that index being selected.
  EXPECT_EQ(w.currentViewHelpAction->text(), "Help and Documentation");
  HelpWindow::instance().browser()->clear();
  w.currentViewHelp();
  EXPECT_EQ(HelpWindow::instance().browser()->source(), QUrl(QLatin1String(helpBaseUrl)));
  HelpWindow::instance().browser()->clear();
  w.launchHelp();
  EXPECT_EQ(HelpWindow::instance().browser()->source(), QUrl(QLatin1String(helpBaseUrl)));
  // All the pages above were shown in the HelpWindow, and nothing was added to urls.opened on the
  // way.
  EXPECT_TRUE(urls.opened.empty());
}

TEST_F(MainWindowTest, TheTitleIsTheFilesCompleteBaseNameWhenTheFileExists) {
  MainWindow& w = makeWindow();
  QTemporaryDir dir;
  // The two dots matter: only the part after the last one is dropped, which gives "model.old".
  // Cutting at the first dot would give "model".
  const QString existing = dir.filePath(QStringLiteral("model.old.qpj"));
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file stays empty, which is enough: the title depends on the file being there, not on a
  // readable project inside it.
  file.close();
  w.updateWindowTitle(existing);
  EXPECT_EQ(w.windowTitle(), "model.old[*] - Plexadyne");
  w.updateWindowTitle(dir.filePath(QStringLiteral("missing.qpj")));
  EXPECT_EQ(w.windowTitle(), "Plexadyne[*]");
  // The title is set to the file's name again first. Otherwise the check after the call without an
  // argument would pass on the plain title that the missing file left.
  w.updateWindowTitle(existing);
  w.updateWindowTitle();
  EXPECT_EQ(w.windowTitle(), "Plexadyne[*]");
}

// The unsaved mark of the title follows the project's modified state through every way it
// changes: an edit of the sheet and its undo, a change the history does not record, a save.
TEST_F(MainWindowTest, TheTitlesUnsavedMarkFollowsTheModifiedState) {
  MainWindow& w = makeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // This reads the title the native window was given, where [*] has already become an asterisk or
  // nothing. The native window exists only once the widget has been shown.
  const auto shownTitle = [&] { return w.windowHandle()->title(); };
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_EQ(shownTitle(), "Plexadyne");

  SpreadsheetModel& sheet = w.projectModel->spreadsheetModel;
  // The edit goes through the model's setData, so it lands on the undo stack and can be taken back
  // two steps below.
  ASSERT_TRUE(sheet.setData(sheet.index(3, 0), QStringLiteral("42")));
  EXPECT_TRUE(w.isWindowModified());
  EXPECT_EQ(shownTitle(), "Plexadyne*");
  sheet.undoStack.undo();
  EXPECT_FALSE(w.isWindowModified()) << "back at the saved state";

  // The sheet's history is back at its saved state here, so the mark now comes from the name
  // alone, and undoing in the sheet could not clear it. The save below does.
  w.projectNameEdit.setText(QStringLiteral("renamed"));
  EXPECT_TRUE(w.isWindowModified());
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("marked.qpj"));
  ASSERT_TRUE(w.saveAsProject(file));
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_EQ(shownTitle(), "marked - Plexadyne");
  // An edit after the save must set the mark again. The asterisk stands where [*] was, between the
  // file's name and the program's.
  ASSERT_TRUE(sheet.setData(sheet.index(3, 0), QStringLiteral("7")));
  EXPECT_EQ(shownTitle(), "marked* - Plexadyne");
  // The project is modified at this point, and closing such a window asks whether to save. hide()
  // sends no close event, so no question comes up.
  w.hide();
}

TEST_F(MainWindowTest, ActionsCarryTheirTextsShortcutsTipsAndIcons) {
  MainWindow& w = makeWindow();
  struct Row {
    QAction* action;
    const char* text;
    QKeySequence::StandardKey key;  // UnknownKey: none
    const char* tip;
  };
  // The command for the current tab's help is not in this table because its text changes with the
  // tab. Its shortcuts are checked further down.
  const Row rows[] = {
      {w.newAction, "&New", QKeySequence::New, "Start a new blank project"},
      {w.openAction, "&Open...", QKeySequence::Open, "Open an existing project"},
      {w.saveAction, "&Save", QKeySequence::Save, "Save the current project"},
      {w.saveAsAction, "Save &As...", QKeySequence::SaveAs, "Save the current project to a new file"},
      {w.importDataAction, "&Import Data...", QKeySequence::UnknownKey,
       "Imports delimited text data into the current spreadsheet"},
      {w.exitAction, "E&xit", QKeySequence::Quit, "Exit the application"},
      {w.undoAction, "&Undo", QKeySequence::Undo, "Undo previous edit"},
      {w.redoAction, "&Redo", QKeySequence::Redo, "Redo next edit"},
      {w.cutAction, "C&ut", QKeySequence::Cut, "Copy selection to the clipboard and clear contents"},
      {w.copyAction, "&Copy", QKeySequence::Copy, "Copy selection to the clipboard"},
      {w.pasteAction, "&Paste", QKeySequence::Paste, "Paste from the clipboard"},
      {w.selectAllAction, "Select &All", QKeySequence::SelectAll, "Select all contents"},
      {w.newDatasetAction, "Add &New Dataset to the Project", QKeySequence::UnknownKey,
       "Adds a new blank dataset to the current project"},
      {w.newSearchAction, "Add &New Search to the Current Dataset", QKeySequence::UnknownKey,
       "Adds a new blank search to the selected dataset in the project"},
      {w.duplicateAction, "Duplicate the &Selected Item in the Project", QKeySequence::UnknownKey,
       "Adds a new copy of a selected item in the current project"},
      {w.deleteItemAction, "&Delete Item from Project", QKeySequence::UnknownKey,
       "Removes the selected item from the project"},
      {w.checkUpdatesAction, "Check for &Updates...", QKeySequence::UnknownKey, "No update service is set"},
      {w.optionsAction, "&Options...", QKeySequence::UnknownKey, ""},
      {w.showProjectAction, "Show &Project Contents", QKeySequence::UnknownKey, ""},
      {w.showStatusbarAction, "Show &Statusbar", QKeySequence::UnknownKey, ""},
      {w.showToolbarsAction, "Show &Toolbars", QKeySequence::UnknownKey, ""},
      {w.helpContentsAction, "All &Help Pages", QKeySequence::UnknownKey, "Opens the list of the help pages"},
      {w.aboutAction, "&About Plexadyne", QKeySequence::UnknownKey, ""},
      {w.startSearchAction, "Start Search...", QKeySequence::UnknownKey, ""},
      {w.pauseSearchAction, "Pause Search...", QKeySequence::UnknownKey, ""},
      {w.stopSearchAction, "Stop Search...", QKeySequence::UnknownKey, ""},
  };
  for (const Row& row : rows) {
    // Checked before the first use of the pointer, as a null action would crash the whole test
    // program instead of failing one row.
    ASSERT_NE(row.action, nullptr);
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.action->text(), row.text);
    EXPECT_EQ(row.action->statusTip(), row.tip);
    // The full list is compared, not just the first entry: where the platform binds several key
    // combinations to a standard key, the action must carry them all. For UnknownKey the list must
    // be empty.
    EXPECT_EQ(row.action->shortcuts(), row.key == QKeySequence::UnknownKey ? QList<QKeySequence>{}
                                                                           : QKeySequence::keyBindings(row.key));
    // The window as parent owns the action and deletes it, so menus and tool bars can share it
    // without owning it.
    EXPECT_EQ(row.action->parent(), &w);
  }
  // Resource icons load from the program's own pictures.
  for (QAction* a : {w.newDatasetAction, w.newSearchAction, w.duplicateAction, w.deleteItemAction,
                     w.checkUpdatesAction, w.startSearchAction, w.pauseSearchAction,
                     w.stopSearchAction})
    EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
  // Theme icons come from the Adwaita theme where the desktop has none (offscreen here), so no
  // tool bar button is left blank.
  for (QAction* a : {w.newAction, w.openAction, w.saveAction, w.saveAsAction, w.exitAction, w.undoAction,
                     w.redoAction, w.cutAction, w.copyAction, w.pasteAction, w.selectAllAction,
                     w.currentViewHelpAction, w.helpContentsAction, w.aboutAction})
    EXPECT_FALSE(a->icon().pixmap(16).isNull()) << a->text().toStdString();
  EXPECT_EQ(w.currentViewHelpAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::HelpContents));
  // The entries for recent files exist from the start, as many as the menu can hold, and stay
  // invisible while there is no file to list.
  for (QAction* recent : w.recentFileActions) {
    ASSERT_NE(recent, nullptr);
    EXPECT_FALSE(recent->isVisible());
  }
}

TEST_F(MainWindowTest, MenusHoldTheirEntriesInOrder) {
  MainWindow& w = makeWindow();
  // actions() also returns invisible actions, so hidden entries show up in the list and have to be
  // expected. Separators become "-" so that the grouping is compared too.
  const auto entries = [](QMenu* menu) {
    QStringList list;
    for (QAction* a : menu->actions()) list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
  };
  QStringList titles;
  for (QAction* a : w.menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Project", "&Tools", "&View", "&Help"}));
  QStringList file = {"&New", "&Open...", "&Save", "Save &As...", "-", "&Import Data...", "-"};
  // The texts are taken from the actions themselves, so this checks only their number and their
  // place between the two separators, not their wording.
  for (int i = 0; i < MainWindow::maxRecentFiles; ++i) file << w.recentFileActions[i]->text();
  file << "-" << "E&xit";
  EXPECT_EQ(entries(w.fileMenu), file);
  EXPECT_EQ(entries(w.editMenu), (QStringList{"&Undo", "&Redo", "-", "C&ut", "&Copy", "&Paste", "-", "Select &All"}));
  EXPECT_EQ(entries(w.projectMenu),
            (QStringList{"Add &New Dataset to the Project", "Add &New Search to the Current Dataset",
                         "Duplicate the &Selected Item in the Project", "&Delete Item from Project"}));
  EXPECT_EQ(entries(w.toolsMenu), (QStringList{"Check for &Updates...", "-", "&Options..."}));
  EXPECT_EQ(entries(w.viewMenu), (QStringList{"Show &Project Contents", "Show &Statusbar", "Show &Toolbars"}));
  // The first entry is the help of tab 0, where a new window stands. The update command is listed
  // both here and under Tools.
  EXPECT_EQ(entries(w.helpMenu), (QStringList{"How to Enter Data", "All &Help Pages", "-",
                                              "Check for &Updates...", "-", "&About Plexadyne"}));
}

TEST_F(MainWindowTest, ToolBarsAndTheDockHoldTheirCommands) {
  MainWindow& w = makeWindow();
  // A label or a field on a tool bar is wrapped in an action of its own that has no text, so it is
  // told by the widget the bar holds for it. Plain commands have a tool button there and fall
  // through to their text.
  const auto entries = [](QToolBar* bar) {
    QStringList list;
    for (QAction* a : bar->actions()) {
      if (a->isSeparator())
        list << QStringLiteral("-");
      else if (QWidget* widget = bar->widgetForAction(a); qobject_cast<QLabel*>(widget))
        list << qobject_cast<QLabel*>(widget)->text();
      else if (qobject_cast<QLineEdit*>(bar->widgetForAction(a)))
        list << QStringLiteral("[name]");
      else
        list << a->text();
    }
    return list;
  };
  EXPECT_EQ(entries(w.ui->mainToolBar), (QStringList{"&New", "&Open...", "&Save", "-", "C&ut", "&Copy", "&Paste",
                                                     "-", "  Project: ", "[name]"}));
  EXPECT_EQ(entries(w.ui->searchToolBar),
            (QStringList{"  Search: ", "Start Search...", "Pause Search...", "Stop Search..."}));
  EXPECT_EQ(entries(w.ui->helpToolBar), (QStringList{"How to Enter Data"}));
  EXPECT_EQ(w.projectNameEdit.placeholderText(), "name this project");
  EXPECT_EQ(w.projectNameEdit.minimumWidth(), 100);
  EXPECT_EQ(w.projectNameEdit.maximumWidth(), 200);

  // The dock's tool bar stands first, above the tree.
  QLayout* dock = w.ui->projectDockLayout->layout();
  auto* bar = qobject_cast<QToolBar*>(dock->itemAt(0)->widget());
  // The cast gives null when the first item in the dock is not a tool bar. The test has to stop
  // here, because the next line uses the pointer.
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(entries(bar), (QStringList{"Add &New Dataset to the Project", "Add &New Search to the Current Dataset",
                                       "Duplicate the &Selected Item in the Project", "&Delete Item from Project"}));
  EXPECT_FALSE(bar->isMovable());
  EXPECT_EQ(dock->itemAt(1)->widget(), w.ui->projectTree);
  EXPECT_EQ(w.ui->projectTree->model(), &w.projectModel->projectTreeModel);
  // The first item of the project must already be selected, at row 0 of the tree's top level.
  EXPECT_EQ(w.ui->projectTree->currentIndex(), w.projectModel->projectTreeModel.index(0, 0));

  // The dock's message names the product and leads into the help; there is no forum.
  const QString message = w.ui->dockMessageLabel->text();
  // The product's name is broken up by markup inside the label, so only the piece up to the first
  // tag can be searched for.
  EXPECT_TRUE(message.contains("Plexa<span")) << message.toStdString();
  EXPECT_FALSE(message.contains("Forum"));
  EXPECT_TRUE(message.contains(QStringLiteral("href=\"%1\"").arg(QLatin1String(helpBaseUrl))));
  HelpWindow::instance().browser()->clear();
  // The signal is sent by hand in place of a mouse click, so the test does not depend on where the
  // link is drawn in the label.
  emit w.ui->dockMessageLabel->linkActivated(QLatin1String(helpBaseUrl));
  EXPECT_EQ(HelpWindow::instance().browser()->source(), QUrl(QLatin1String(helpBaseUrl)));
}

TEST_F(MainWindowTest, TheProjectNameFollowsTheProjectAndItsEdits) {
  MainWindow& w = makeWindow();
  w.projectNameEdit.setText(QStringLiteral("Résumé"));
  // The name is stored as UTF-8: é becomes the two bytes C3 A9. An ASCII name would not notice a
  // conversion that loses accented letters.
  EXPECT_EQ(w.projectModel->project->name, "R\xc3\xa9sum\xc3\xa9");
  // Assigning the member tells no one. The field catches up only through projectChanged, so code
  // that changes the name behind the window has to send that signal.
  w.projectModel->project->name = "from the file";
  emit w.projectModel->projectChanged();
  EXPECT_EQ(w.projectNameEdit.text(), "from the file");
}

TEST_F(MainWindowTest, ShowAndHideTogglesFollowTheWidgets) {
  MainWindow& w = makeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  EXPECT_TRUE(w.showToolbarsAction->isChecked());
  // The bar is hidden behind the action's back and updateShowToolbars() then brings the check mark
  // in line. One hidden bar of the three is enough to clear it.
  w.ui->searchToolBar->hide();
  w.updateShowToolbars();
  EXPECT_FALSE(w.showToolbarsAction->isChecked());
  w.showToolbarsAction->trigger();  // one hidden: all three shown
  EXPECT_FALSE(w.ui->searchToolBar->isHidden());
  EXPECT_TRUE(w.showToolbarsAction->isChecked());
  w.showToolbarsAction->trigger();  // none hidden: all three hidden
  EXPECT_TRUE(w.ui->mainToolBar->isHidden() && w.ui->searchToolBar->isHidden() && w.ui->helpToolBar->isHidden());
  EXPECT_FALSE(w.showToolbarsAction->isChecked());

  EXPECT_FALSE(w.showStatusbarAction->isChecked());
  w.showStatusbarAction->trigger();
  EXPECT_FALSE(w.ui->statusBar->isHidden());
  EXPECT_TRUE(w.showStatusbarAction->isChecked());

  EXPECT_TRUE(w.showProjectAction->isChecked());
  w.ui->projectDock->close();  // its own title button
  // The events are run before the check, so a change that reaches the action through the event
  // loop has arrived.
  QApplication::processEvents();
  EXPECT_FALSE(w.showProjectAction->isChecked());
  w.showProjectAction->trigger();
  EXPECT_FALSE(w.ui->projectDock->isHidden());
  EXPECT_TRUE(w.showProjectAction->isChecked());
}

TEST_F(MainWindowTest, EditCommandsReachTheFocusedWidgetOnly) {
  MainWindow& w = makeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Focus belongs to the active window, and there is no user here to activate it. Without this,
  // focusWidget() could stay null.
  QApplication::setActiveWindow(&w);
  w.projectNameEdit.setText(QStringLiteral("abc"));
  w.projectNameEdit.setFocus();
  QApplication::processEvents();
  // The edit commands go to whatever has the focus, so everything below would be meaningless if
  // the field had not received it.
  ASSERT_EQ(QApplication::focusWidget(), &w.projectNameEdit);
  // The steps build on each other: the cut removes what was selected here, and the undo brings
  // back what the cut removed.
  w.selectAllAction->trigger();
  EXPECT_EQ(w.projectNameEdit.selectedText(), "abc");
  w.cutAction->trigger();
  EXPECT_EQ(w.projectNameEdit.text(), "");
  w.undoAction->trigger();
  EXPECT_EQ(w.projectNameEdit.text(), "abc");

  // A widget without the slot is left alone; the next command still routes.
  w.ui->mainTabWidget->setFocus();
  QApplication::processEvents();
  w.pasteAction->trigger();
  w.projectNameEdit.setFocus();
  QApplication::processEvents();
  // The text may still be selected from earlier steps. Clearing the selection first makes the
  // check below prove that selectAll() did the work.
  w.projectNameEdit.deselect();
  w.selectAll();
  EXPECT_EQ(w.projectNameEdit.selectedText(), "abc");
}

// Undo and Redo are offered only when the history they would step has a step: after the ten
// steps the sheet keeps are undone, before anything was done, in a field with no history of
// its own (though the sheet has one), and while the sheet is disabled. Where the focused
// widget keeps no history the sheet's decides.
TEST_F(MainWindowTest, UndoAndRedoAreGreyedWhenTheHistoryTheyWouldStepHasNothing) {
  MainWindow& w = makeWindow();
  w.resize(1000, 700);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QApplication::setActiveWindow(&w);
  SpreadsheetView& view = *w.ui->spreadsheet;
  SpreadsheetModel& sheet = w.projectModel->spreadsheetModel;
  QWidget* tabBar = w.ui->mainTabWidget->tabBar();
  // The ASSERT inside leaves only this lambda, not the test, so the test goes on after a failed
  // focus change. It is still reported as a failure.
  const auto focusOn = [](QWidget* widget) {
    widget->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), widget);
  };
  // The pair is undo first, redo second, so Offer(false, true) below means that only Redo is
  // offered.
  const auto offered = [&w] { return std::make_pair(w.undoAction->isEnabled(), w.redoAction->isEnabled()); };
  const auto cell = [&sheet](int row) { return sheet.data(sheet.index(row, 0)).toString(); };
  const auto typeIntoSheet = [&](int row, const QString& text) { plx_test::typeIntoCell(view, sheet.index(row, 0), text); };
  using Offer = std::pair<bool, bool>;

  // Nothing done yet.
  for (QWidget* widget : {static_cast<QWidget*>(&view), tabBar, static_cast<QWidget*>(&w.projectNameEdit)}) {
    focusOn(widget);
    EXPECT_EQ(offered(), Offer(false, false)) << widget->metaObject()->className();
  }

  // Eleven edits typed into the sheet, of which its history keeps the last ten.
  focusOn(&view);
  // Taken before any typing. The list begins at row 2, so the original of a row is found at index
  // row - 2: row 12 is the eleventh entry, index 10.
  QStringList originals;
  for (int row = 2; row <= 12; ++row) originals << cell(row);
  // Row 2 gets 100, row 3 gets 101 and so on up to 110 in row 12, so a cell's value tells which
  // edit it came from.
  for (int i = 0; i < 11; ++i) typeIntoSheet(2 + i, QString::number(100 + i));
  ASSERT_EQ(cell(12), "110");
  // Typing into cells may have moved the focus, and both the offer and the key presses below
  // depend on it being on the sheet.
  focusOn(&view);
  EXPECT_EQ(offered(), Offer(true, false));
  for (int i = 0; i < 10; ++i) {
    // Checked ahead of each step, so a history shorter than ten is reported at the step where it
    // ran out.
    ASSERT_TRUE(w.undoAction->isEnabled()) << "step " << i;
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  }
  // The ten steps take back rows 12 down to 3. Row 2 held the first of the eleven edits, which the
  // eleventh pushed out of the history, so it keeps its 100.
  for (int row = 3; row <= 12; ++row) EXPECT_EQ(cell(row), originals[row - 2]) << "row " << row;
  EXPECT_EQ(cell(2), "100") << "the oldest edit is beyond the history";
  EXPECT_EQ(offered(), Offer(false, true));
  w.undoAction->trigger();  // greyed: does nothing, as it says
  EXPECT_EQ(cell(2), "100");
  // Sent by hand, as opening the menu would do. Whatever is refreshed at that moment must not
  // offer the undo again.
  emit w.editMenu->aboutToShow();
  EXPECT_EQ(offered(), Offer(false, true));

  // A widget without a history of its own: the sheet's.
  focusOn(tabBar);
  EXPECT_EQ(offered(), Offer(false, true));
  // Redo starts with the edit that was undone last, the one in row 3. After it the sheet has one
  // step to undo and nine to redo, which the rest of the test counts on.
  w.redoAction->trigger();
  EXPECT_EQ(cell(3), "101");
  EXPECT_EQ(offered(), Offer(true, true));

  // The name field keeps its own, empty until typed into.
  focusOn(&w.projectNameEdit);
  // The sheet has steps both ways at this point, yet neither is offered: an empty history in the
  // focused field counts as its own and does not fall back to the sheet's.
  EXPECT_EQ(offered(), Offer(false, false));
  QTest::keyClicks(&w.projectNameEdit, QStringLiteral("kepler"));
  EXPECT_EQ(offered(), Offer(true, false));
  // QLineEdit joins letters typed in a row into one undo step, so a single undo removes the whole
  // word.
  w.undoAction->trigger();
  EXPECT_EQ(w.projectNameEdit.text(), "");
  EXPECT_EQ(offered(), Offer(false, true));
  EXPECT_EQ(cell(3), "101") << "the sheet was not touched";

  // A disabled sheet (a search runs) takes no step.
  focusOn(tabBar);
  // The focus is on the tab bar, so the sheet's history decides. Its one undo and nine redo steps
  // are kept while it is disabled, and they are offered again as soon as it is enabled.
  view.setEnabled(false);
  EXPECT_EQ(offered(), Offer(false, false));
  view.setEnabled(true);
  EXPECT_EQ(offered(), Offer(true, true));
  // Nine steps are left after the single redo above: rows 4 to 12. The last one puts 110 back and
  // leaves nothing to redo.
  for (int i = 0; i < 9; ++i) w.redoAction->trigger();
  EXPECT_EQ(cell(12), "110");
  EXPECT_EQ(offered(), Offer(true, false));
  w.hide();
}

TEST_F(MainWindowTest, APressOutsideTheFocusedFieldTakesItsFocusAReleaseDoesNot) {
  MainWindow& w = makeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QApplication::setActiveWindow(&w);
  w.projectNameEdit.setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(w.projectNameEdit.hasFocus());
  // The cursor is put on the same spot as the events, in the middle and 5 pixels above the lower
  // edge, so code that asks for the cursor and code that reads the event see the same place.
  QCursor::setPos(w.mapToGlobal(QPoint(w.width() / 2, w.height() - 5)));
  const QPoint at(w.width() / 2, w.height() - 5);
  // The release has to be tried first. Once the press has taken the focus away, a release could no
  // longer show that it leaves the focus alone. No button is listed as held, as the left one has
  // just come up.
  QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&w, &release);
  EXPECT_TRUE(w.projectNameEdit.hasFocus());
  QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
  EXPECT_FALSE(w.projectNameEdit.hasFocus());
}

TEST_F(MainWindowTest, CloseSavesTheLayoutAndLogsTheExitOnlyDuringACloudSession) {
  for (const bool session : {false, true}) {
    SCOPED_TRACE(session ? "a cloud session" : "no cloud session");
    QSettings().setValue(QStringLiteral("checkForUpdates"), false);
    MainWindow& w = makeWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A start_time in the session is what makes this pass count as a running cloud session. The
    // other pass leaves it out.
    if (session) w.cloudSettings->session.put("start_time", "now");
    const auto queued = [&w] { return w.cloudSettings->log_queue.size(); };
    // Counted just before closing, so anything the start itself may have queued is not blamed on
    // the close.
    const std::size_t before = queued();
    EXPECT_TRUE(w.close());
    // close() hides the window without destroying it here, so its cloud settings can still be read
    // below, until the reset at the end of the pass.
    QSettings settings;
    EXPECT_TRUE(settings.contains(QStringLiteral("MainWindow/geometry")));
    EXPECT_TRUE(settings.contains(QStringLiteral("MainWindow/windowState")));
    EXPECT_EQ(settings.value(QStringLiteral("MainWindow/showStatusBar")), QVariant(false));
    bool exitQueued = false;
    // The type is read with an empty default, so an entry without one is passed over instead of
    // throwing.
    for (const auto& item : w.cloudSettings->log_queue)
      if (item.second.get<std::string>("type", "") == "exit") exitQueued = true;
    EXPECT_EQ(exitQueued, session);
    // Without a session nothing at all may be added, which is stricter than the missing exit
    // entry. With a session the number is left open, because only the exit entry matters.
    if (!session) {
      EXPECT_EQ(queued(), before);
    }
    window.reset();
  }
}

TEST_F(MainWindowTest, TheStoredLayoutAndStatusBarComeBackAtTheNextStart) {
  // Declared outside the block because it must outlive the first window. The reference to that
  // window is confined to the block, since it dangles after the reset.
  QSize shown;
  {
    MainWindow& w = makeWindow();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The size is moved away from the one a first start picks. Otherwise the second window would
    // match even if nothing had been restored.
    w.resize(w.width() - 40, w.height() - 30);
    QApplication::processEvents();
    shown = w.size();
    w.showStatusbar(true);
    QSettings().setValue(QStringLiteral("checkForUpdates"), false);
    // Closing is what writes the layout to the store, so it has to come before the window is
    // destroyed.
    w.close();
    window.reset();
  }
  MainWindow& again = makeWindow();
  EXPECT_FALSE(again.ui->statusBar->isHidden());
  EXPECT_TRUE(again.showStatusbarAction->isChecked());
  // The offscreen platform may settle the height by the status bar's few pixels.
  EXPECT_EQ(again.width(), shown.width());
  // The width must match exactly, while the height may be off by up to 12 pixels.
  EXPECT_NEAR(again.height(), shown.height(), 12);
}

TEST_F(MainWindowTest, AFirstWindowShowsEveryTabLabelWhole) {
  MainWindow& w = makeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QApplication::processEvents();
  const QTabBar& bar = *w.ui->mainTabWidget->tabBar();
  const int screenWidth = w.screen()->availableGeometry().width();
  // A precondition of the test, not of the window: on a screen narrower than the tab bar plus 300
  // pixels the window could not show every label, and a failure below would say nothing about the
  // program.
  ASSERT_GE(screenWidth, bar.sizeHint().width() + 300) << "a test screen of a desktop's size";
  EXPECT_LE(w.width(), screenWidth);
  // The bar holds every tab at its full size, so none is elided.
  EXPECT_LE(bar.sizeHint().width(), bar.width());
  // QTabBar keeps its scroll arrows as tool button children and shows them only when the tabs do
  // not fit. findChild gives null if there is no such child, hence the check before isVisible().
  EXPECT_FALSE(bar.findChild<QToolButton*>() && bar.findChild<QToolButton*>()->isVisible()) << "no scroll buttons";
  const QString path = QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("first_window.png"));
  ASSERT_TRUE(w.grab().toImage().save(path));
  w.hide();
}

TEST_F(MainWindowTest, ATypedCoreCountIsHeldAtThePlausibleBoundAtStart) {
  // Stored as text, the way a hand-edited settings file would hold it, and before the window is
  // built, since the value is applied at the start.
  QSettings().setValue(QStringLiteral("maxLocalCpuCores"), QStringLiteral("100000"));
  makeWindow();
  EXPECT_EQ(hv::worker_thread_count(), 300);
  // The thread count lives outside the window and would outlast it, so it is set back for the
  // tests that run later in this process.
  hv::set_worker_thread_override(0);
}

TEST_F(MainWindowTest, ALocalSearchStillWritingToTheProjectLogEndsWithTheWindow) {
  QSettings().setValue(QStringLiteral("maxLocalCpuCores"), 1);
  MainWindow& w = makeWindow();
  // In all eight rows x is twice y, so y = x / 2 fits exactly and the search should have a
  // solution to report soon.
  w.projectModel->setProject(plx_test::projectOf({",\ny,x\n1,2\n2,4\n3,6\n4,8\n5,10\n6,12\n7,14\n8,16\n"}), QString());
  w.projectModel->updateExpressionModels();
  std::shared_ptr<SearchModel> search = w.projectModel->currentSearchModel();
  search->startSearch(QString(), false);
  ASSERT_TRUE(search->isRunning());
  // A weak pointer watches the session without keeping it alive. A shared one would itself prevent
  // the end that is checked below.
  const std::weak_ptr<evo::Search_session> session = search->client->local_search;
  ASSERT_FALSE(session.expired());
  // The test's own hold on the search has to go, or the model and its session would outlive the
  // window because of the test.
  search.reset();
  // QPointer turns null when the widget is deleted, so it can be asked about the log after the
  // window is gone.
  const QPointer<QPlainTextEdit> log = w.ui->projectLog;
  // The polls bring the search's solutions into the log while it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each round handles events for up to 20 ms and then rests 5 ms. The loop ends at the first
  // solution or after 60 seconds, and the checks after it turn a timeout into a failure instead of
  // a hang.
  while (!log->toPlainText().contains(QLatin1String("New solution: ")) && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(log->toPlainText().contains(QLatin1String("Search started: "))) << log->toPlainText().toStdString();
  ASSERT_TRUE(log->toPlainText().contains(QLatin1String("New solution: "))) << log->toPlainText().toStdString();
  // The search must still be going when the window is destroyed. Had it finished by itself, the
  // steps below would not test the shutdown.
  ASSERT_TRUE(w.projectModel->currentSearchModel()->isRunning());

  // Destroyed directly, without close() and without stopping the search first, so the destruction
  // alone has to end it.
  window.reset();
  EXPECT_TRUE(log.isNull());
  // Expired means that nobody holds the session any more, including whatever was running the
  // search.
  EXPECT_TRUE(session.expired());
  // Whatever the stream had still queued for the view finds it gone.
  QApplication::processEvents();
  EXPECT_TRUE(prompt.messages.empty());
  hv::set_worker_thread_override(0);
}

TEST_F(MainWindowTest, EveryTabDrawsTheWholeWindow) {
  MainWindow& w = makeWindow();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (int tab = 0; tab < w.ui->mainTabWidget->count(); ++tab) {
    w.ui->mainTabWidget->setCurrentIndex(tab);
    QApplication::processEvents();
    const QImage image = w.grab().toImage();
    EXPECT_EQ(image.size(), w.size());
    EXPECT_TRUE(image.save(QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("main_window_frame_%1.png").arg(tab))));
    // A sample of the pixels, one in seven both ways, is enough to tell a drawn tab from a blank
    // one. An empty area would give only a few colours, and more than 10 are required.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10) << tab;
  }
}

}  // namespace
