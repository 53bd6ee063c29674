// The main window's commands: the actions, the menu bar, the tool bars and the project dock's
// contents, the help of each tab and the tree's context menu.

#include "desktop/report/report_tab.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/update_check_thread.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QToolBar>
#include <QUrl>

#include <vector>

namespace {

// Set once the cloud tab has started its quiet update check in this process.
bool cloudTabCheckedForUpdates = false;

// Every help address starts from this one. Page names are appended to it with no separator added,
// so helpBaseUrl has to end in whatever divides it from the page.
QString helpHome() { return QString::fromLatin1(helpBaseUrl); }

// One row of the help table. A constexpr table cannot hold translated text, so it keeps pointers
// to string literals and on_mainTabWidget_currentChanged translates the title when it is needed.
struct TabHelp {
  // The untranslated text. QT_TRANSLATE_NOOP only marks it for the translation tools under the
  // context MainWindow, which is the context that tr() looks in later.
  const char* title;
  const char* page;  // under the help home
};

// By tab index.
constexpr TabHelp tabHelp[] = {
    {QT_TRANSLATE_NOOP("MainWindow", "How to Enter Data"), "enter-data"},
    {QT_TRANSLATE_NOOP("MainWindow", "How to Prepare Your Data"), "prepare-data"},
    {QT_TRANSLATE_NOOP("MainWindow", "How to Set Target Options"), "set-target"},
    {QT_TRANSLATE_NOOP("MainWindow", "How to Start the Search"), "start-search"},
    {QT_TRANSLATE_NOOP("MainWindow", "How to View Results"), "view-results"},
    {QT_TRANSLATE_NOOP("MainWindow", "How to Use Reports"), "report-analysis"},
    {QT_TRANSLATE_NOOP("MainWindow", "How to Use the Cloud"), "use-the-cloud"},
};

}  // namespace

// Creates the window's actions and ties them to their commands. It has to run before createMenus
// and createToolBars, which add these pointers as they are, and before the first tab change, which
// writes to currentViewHelpAction. The form and projectModel must exist already, since both are
// connected to here.
void MainWindow::createActions() {
  ViewUpdateGuard guard;
  // Takes the pointer by reference, so the member itself is filled in. The window becomes the
  // parent and owns the action. The texts are translated once, at this call.
  const auto make = [this](QAction*& action, const char* text, const QIcon& icon, const char* tip) {
    action = new QAction(icon, tr(text), this);
    // A null tip leaves the status tip empty.
    if (tip) action->setStatusTip(tr(tip));
  };
  // If the icon theme lacks the name, the icon is null and the action shows only its text.
  const auto theme = [](const char* name) { return QIcon::fromTheme(QLatin1String(name)); };
  const auto resource = [](const char* path) { return QIcon(QLatin1String(path)); };
  // The commands that read or write files and archives or run the sheet's import: what fails
  // is said in the window, and nothing unwinds through Qt.
  const auto guarded = [this](const char* failed, auto command) {
    // The returned lambda outlives createActions, so it holds the command by value. The failure
    // text is held as a bare pointer and translated only when the command runs, so callers must
    // pass a string literal. The lambda takes no parameter, and Qt therefore drops the bool that
    // triggered() sends.
    return [this, failed, command] { guardSlot(this, tr("Plexadyne"), tr(failed), command); };
  };

  make(newAction, "&New", theme("document-new"), "Start a new blank project");
  // Given a standard key, setShortcuts installs all the bindings the platform has for it, not just
  // one.
  newAction->setShortcuts(QKeySequence::New);
  connect(newAction, &QAction::triggered, this,
      guarded(QT_TR_NOOP("A new project could not be made."), [this] { newProject(); }));

  make(openAction, "&Open...", theme("document-open"), "Open an existing project");
  openAction->setShortcuts(QKeySequence::Open);
  // Calling openProject without a name makes it ask for the file. Its false, for instance after a
  // cancelled file dialog, is ignored here.
  connect(openAction, &QAction::triggered, this,
      guarded(QT_TR_NOOP("The project could not be opened."), [this] { openProject(); }));

  make(saveAction, "&Save", theme("document-save"), "Save the current project");
  saveAction->setShortcuts(QKeySequence::Save);
  // In the background the call returns once a copy of the project is queued, so the window stays
  // usable. A write that fails afterwards is reported by finishSave and not by the text given
  // here.
  connect(saveAction, &QAction::triggered, this,
      guarded(QT_TR_NOOP("The project could not be saved."), [this] { saveProject(SaveWait::inBackground); }));
  // Save follows the model's modified state from signal to signal. No starting state is set here,
  // so the action begins enabled, as a QAction does by default.
  connect(projectModel, &ProjectModel::modifiedChanged, saveAction, &QAction::setEnabled);

  make(saveAsAction, "Save &As...", theme("document-save-as"), "Save the current project to a new file");
  saveAsAction->setShortcuts(QKeySequence::SaveAs);
  connect(saveAsAction, &QAction::triggered, this,
          guarded(QT_TR_NOOP("The project could not be saved."), [this] { saveAsProject(SaveWait::inBackground); }));

  make(importDataAction, "&Import Data...", QIcon(), "Imports delimited text data into the current spreadsheet");
  connect(importDataAction, &QAction::triggered, this,
          guarded(QT_TR_NOOP("The file could not be imported."), [this] { importData(); }));

  make(exitAction, "E&xit", theme("application-exit"), "Exit the application");
  exitAction->setShortcuts(QKeySequence::Quit);
  // Closing the window instead of quitting the application sends a close event, which can still be
  // refused.
  connect(exitAction, &QAction::triggered, this, &QWidget::close);

  // A reference to each array element, so that the new action is stored in the array and not in a
  // copy of the pointer.
  for (QAction*& action : recentFileActions) {
    action = new QAction(this);
    action->setVisible(false);
    // The window must be the context object here: openRecentFile learns which entry was chosen
    // from sender(), which is set only for the receiver of the signal. Without it sender() would
    // be null and the command would do nothing.
    connect(action, &QAction::triggered, this,
        guarded(QT_TR_NOOP("The project could not be opened."), [this] { openRecentFile(); }));
  }
  // Has to come after the loop, because updateRecentFiles passes over null entries. With three
  // remembered files the first three actions get a name and become visible and the rest stay
  // hidden; an entry whose file no longer exists is shown disabled.
  updateRecentFiles();

  make(undoAction, "&Undo", theme("edit-undo"), "Undo previous edit");
  undoAction->setShortcuts(QKeySequence::Undo);
  connect(undoAction, &QAction::triggered, this, &MainWindow::undo);

  make(redoAction, "&Redo", theme("edit-redo"), "Redo next edit");
  redoAction->setShortcuts(QKeySequence::Redo);
  connect(redoAction, &QAction::triggered, this, &MainWindow::redo);

  make(cutAction, "C&ut", theme("edit-cut"), "Copy selection to the clipboard and clear contents");
  cutAction->setShortcuts(QKeySequence::Cut);
  connect(cutAction, &QAction::triggered, this, &MainWindow::cut);

  make(copyAction, "&Copy", theme("edit-copy"), "Copy selection to the clipboard");
  copyAction->setShortcuts(QKeySequence::Copy);
  connect(copyAction, &QAction::triggered, this, &MainWindow::copy);

  make(pasteAction, "&Paste", theme("edit-paste"), "Paste from the clipboard");
  pasteAction->setShortcuts(QKeySequence::Paste);
  // Guarded, unlike Cut and Copy, because pasting runs the sheet's import.
  connect(pasteAction, &QAction::triggered, this,
      guarded(QT_TR_NOOP("The clipboard could not be pasted."), [this] { paste(); }));

  make(selectAllAction, "Select &All", theme("edit-select-all"), "Select all contents");
  selectAllAction->setShortcuts(QKeySequence::SelectAll);
  connect(selectAllAction, &QAction::triggered, this, &MainWindow::selectAll);

  make(newDatasetAction, "Add &New Dataset to the Project", resource(":/icons/16x16/project-new-data.png"),
       "Adds a new blank dataset to the current project");
  // With projectModel as the context, the connection ends when the model is destroyed, so the
  // lambda cannot run on a model that is gone. The same holds for the three project commands that
  // follow.
  connect(newDatasetAction, &QAction::triggered, projectModel,
          guarded(QT_TR_NOOP("The dataset could not be added."), [this] { projectModel->newProjectSpreadsheet(); }));

  make(newSearchAction, "Add &New Search to the Current Dataset", resource(":/icons/16x16/project-new-search.png"),
       "Adds a new blank search to the selected dataset in the project");
  connect(newSearchAction, &QAction::triggered, projectModel,
          guarded(QT_TR_NOOP("The search could not be added."), [this] { projectModel->newProjectSearch(); }));

  make(duplicateAction, "Duplicate the &Selected Item in the Project", resource(":/icons/16x16/edit-copy.png"),
       "Adds a new copy of a selected item in the current project");
  connect(duplicateAction, &QAction::triggered, projectModel,
          guarded(QT_TR_NOOP("The item could not be duplicated."), [this] { projectModel->duplicateProjectItem(); }));

  make(deleteItemAction, "&Delete Item from Project", resource(":/icons/16x16/project-delete.png"),
       "Removes the selected item from the project");
  connect(deleteItemAction, &QAction::triggered, projectModel,
          guarded(QT_TR_NOOP("The item could not be removed."), [this] { projectModel->deleteProjectItem(); }));

  // The host is looked up once, here, and decides only the status tip; the action is created
  // enabled either way.
  make(checkUpdatesAction, "Check for &Updates...", resource(":/icons/16x16/check-updates.png"),
       updateServiceHost().empty() ? "No update service is set" : "Check online for available updates");
  // Not the bool of triggered(), which would make the check quiet.
  connect(checkUpdatesAction, &QAction::triggered, this,
          guarded(QT_TR_NOOP("The check for updates failed."), [this] { checkForUpdates(); }));

  make(optionsAction, "&Options...", QIcon(), nullptr);
  connect(optionsAction, &QAction::triggered, this,
      guarded(QT_TR_NOOP("The options could not be changed."), [this] { showOptions(); }));

  make(showProjectAction, "Show &Project Contents", QIcon(), nullptr);
  connect(showProjectAction, &QAction::triggered, this, &MainWindow::toggleShowProject);
  make(showStatusbarAction, "Show &Statusbar", QIcon(), nullptr);
  connect(showStatusbarAction, &QAction::triggered, this, &MainWindow::toggleShowStatusbar);
  make(showToolbarsAction, "Show &Toolbars", QIcon(), nullptr);
  connect(showToolbarsAction, &QAction::triggered, this, &MainWindow::toggleShowToolbars);

  // This text is a placeholder until the first tab change, when on_mainTabWidget_currentChanged
  // gives the action the tab's title and address. Until then it carries no address and
  // currentViewHelp opens the help home.
  make(currentViewHelpAction, "How to Use the Current &View", theme("help-contents"), nullptr);
  currentViewHelpAction->setShortcuts(QKeySequence::HelpContents);
  connect(currentViewHelpAction, &QAction::triggered, this, &MainWindow::currentViewHelp);

  // The help ships inside the program: this opens the help window on its list of pages.
  make(helpContentsAction, "All &Help Pages", theme("help-browser"), "Opens the list of the help pages");
  connect(helpContentsAction, &QAction::triggered, this, &MainWindow::launchHelp);

  make(aboutAction, "&About Plexadyne", theme("help-about"), nullptr);
  connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);

  make(startSearchAction, "Start Search...", resource(":/icons/16x16/play.png"), nullptr);
  connect(startSearchAction, &QAction::triggered, this,
      guarded(QT_TR_NOOP("The search could not be started."), [this] { startSearch(); }));
  make(pauseSearchAction, "Pause Search...", resource(":/icons/16x16/pause.png"), nullptr);
  connect(pauseSearchAction, &QAction::triggered, this, &MainWindow::pauseSearch);
  make(stopSearchAction, "Stop Search...", resource(":/icons/16x16/stop.png"), nullptr);
  connect(stopSearchAction, &QAction::triggered, this, &MainWindow::stopSearch);

  showProjectAction->setCheckable(true);
  // isHidden() rather than !isVisible(): before the window is first shown its children are not
  // visible, yet only those hidden explicitly count as hidden. setChecked does not emit
  // triggered(), so setting the mark does not run toggleShowProject.
  showProjectAction->setChecked(!ui->projectDock->isHidden());
  showStatusbarAction->setCheckable(true);
  showStatusbarAction->setChecked(!ui->statusBar->isHidden());
  showToolbarsAction->setCheckable(true);
  // The main tool bar alone decides the starting mark of an action that is named for all the tool
  // bars.
  showToolbarsAction->setChecked(!ui->mainToolBar->isHidden());
  // Closing the dock by its own button unchecks the action.
  connect(ui->projectDock, &QDockWidget::visibilityChanged, this, &MainWindow::updateShowProject);
}

// Arranges the actions made by createActions, which must have run. The menus refer to the actions
// without owning them, so a change of text, enabled state or visibility made elsewhere shows here
// by itself.
void MainWindow::createMenus() {
  ViewUpdateGuard guard;
  fileMenu = menuBar()->addMenu(tr("&File"));
  fileMenu->addAction(newAction);
  fileMenu->addAction(openAction);
  fileMenu->addAction(saveAction);
  fileMenu->addAction(saveAsAction);
  fileMenu->addSeparator();
  fileMenu->addAction(importDataAction);
  fileMenu->addSeparator();
  // All the entries are added once, hidden ones included. updateRecentFiles later changes only the
  // actions, and the menu never needs rebuilding.
  for (QAction* action : recentFileActions) fileMenu->addAction(action);
  // When no recent file is shown, this separator meets the one above the list, and QMenu by
  // default draws neighbouring separators as one.
  fileMenu->addSeparator();
  fileMenu->addAction(exitAction);

  editMenu = menuBar()->addMenu(tr("&Edit"));
  editMenu->addAction(undoAction);
  editMenu->addAction(redoAction);
  editMenu->addSeparator();
  editMenu->addAction(cutAction);
  editMenu->addAction(copyAction);
  editMenu->addAction(pasteAction);
  editMenu->addSeparator();
  editMenu->addAction(selectAllAction);

  // This menu also serves as the project tree's context menu, so an entry added here appears there
  // too.
  projectMenu = menuBar()->addMenu(tr("&Project"));
  projectMenu->addAction(newDatasetAction);
  projectMenu->addAction(newSearchAction);
  projectMenu->addAction(duplicateAction);
  projectMenu->addAction(deleteItemAction);

  toolsMenu = menuBar()->addMenu(tr("&Tools"));
  toolsMenu->addAction(checkUpdatesAction);
  toolsMenu->addSeparator();
  toolsMenu->addAction(optionsAction);

  viewMenu = menuBar()->addMenu(tr("&View"));
  viewMenu->addAction(showProjectAction);
  viewMenu->addAction(showStatusbarAction);
  viewMenu->addAction(showToolbarsAction);

  helpMenu = menuBar()->addMenu(tr("&Help"));
  helpMenu->addAction(currentViewHelpAction);
  helpMenu->addAction(helpContentsAction);
  helpMenu->addSeparator();
  // The same action as in the Tools menu, so both entries share one state and one handler.
  helpMenu->addAction(checkUpdatesAction);
  helpMenu->addSeparator();
  helpMenu->addAction(aboutAction);
}

// Besides the tool bars this connects the project tree to the model. It needs the actions from
// createActions and a projectModel that already has its tree model and selection model.
void MainWindow::createToolBars() {
  ViewUpdateGuard guard;

  // The project tree.
  ui->projectTree->setModel(&projectModel->projectTreeModel);
  // Must follow setModel, which gives the view a fresh selection model of its own; this replaces
  // it with the one projectModel holds, so view and model share one selection.
  ui->projectTree->setSelectionModel(projectModel->projectTreeSelection);
  const QModelIndex first = projectModel->projectTreeModel.index(0, 0);
  // Done before the connection below, so this first selection does not reach
  // changeProjectSelection through it.
  projectModel->projectTreeSelection->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
  connect(projectModel->projectTreeSelection, &QItemSelectionModel::currentRowChanged, projectModel,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            guardSlot(this, tr("Plexadyne"), tr("The selected item could not be shown."),
                      [&] { projectModel->changeProjectSelection(current, previous); });
          });
  // itemChanged comes for changes made by code as well as for names the user edits in the tree.
  connect(&projectModel->projectTreeModel, &QStandardItemModel::itemChanged, projectModel,
          &ProjectModel::saveProjectTreeNames);

  // The dock's own tool bar, above the tree.
  auto* dockToolBar = new QToolBar(ui->projectDock);
  dockToolBar->setIconSize(QSize(16, 16));
  dockToolBar->setMovable(false);
  dockToolBar->setFloatable(false);
  dockToolBar->addAction(newDatasetAction);
  dockToolBar->addAction(newSearchAction);
  dockToolBar->addAction(duplicateAction);
  dockToolBar->addAction(deleteItemAction);
  dockToolBar->setStyleSheet(
      QStringLiteral("QToolBar { border-bottom: 1px solid rgb(150,150,150); padding: 3px; }"));
  // QLayout can only append, so to put the tool bar first the existing items are taken out and
  // added again behind it: A, B becomes tool bar, A, B. takeAt hands over ownership, so each item
  // in the vector has to go back or it would leak.
  QLayout* dockLayout = ui->projectDockLayout->layout();
  std::vector<QLayoutItem*> items;
  while (QLayoutItem* item = dockLayout->takeAt(0)) items.push_back(item);
  dockLayout->addWidget(dockToolBar);
  for (QLayoutItem* item : items) dockLayout->addItem(item);

  // The dock's message: the product's name and the way into the help (there is no forum).
  ui->dockMessageLabel->setText(
      QStringLiteral("<div style=\"color: rgb(100,100,100);\">"
                     "<div style=\"font-size: 20pt;\">Plexa<span style=\"color: rgb(210,25,58);\">dyne</span></div>"
                     "<hr style=\"color: rgb(150,150,150);\">"
                     "<center><a href=\"%1\">%2</a></center></div>")
          .arg(helpHome().toHtmlEscaped(), tr("Help and Documentation")));

  // The main tool bar.
  ui->mainToolBar->addAction(newAction);
  ui->mainToolBar->addAction(openAction);
  ui->mainToolBar->addAction(saveAction);
  ui->mainToolBar->addSeparator();
  ui->mainToolBar->addAction(cutAction);
  ui->mainToolBar->addAction(copyAction);
  ui->mainToolBar->addAction(pasteAction);
  ui->mainToolBar->addSeparator();
  ui->mainToolBar->addWidget(new QLabel(tr("  Project: "), this));
  projectNameEdit.setMinimumWidth(100);
  projectNameEdit.setMaximumWidth(200);
  projectNameEdit.setPlaceholderText(tr("name this project"));
  // The field is a member of the window and not a heap object, so its address is passed; the tool
  // bar becomes its parent for display.
  ui->mainToolBar->addWidget(&projectNameEdit);
  // textChanged also fires when code sets the text. That is why finishSave gives the project its
  // name before it fills the field.
  connect(&projectNameEdit, &QLineEdit::textChanged, projectModel, &ProjectModel::on_mainWindow_projectNameChanged);
  // The opposite direction: when the model's project changes, the field is brought up to date from
  // it.
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updateProjectName);

  // The search tool bar.
  ui->searchToolBar->addWidget(new QLabel(tr("  Search: "), this));
  // createMenus puts none of these three in a menu, so this tool bar is where it offers them.
  ui->searchToolBar->addAction(startSearchAction);
  ui->searchToolBar->addAction(pauseSearchAction);
  ui->searchToolBar->addAction(stopSearchAction);

  // The help tool bar.
  ui->helpToolBar->addAction(currentViewHelpAction);
}

// Points the help command at the new tab and then does the work that tab needs when shown. The
// case numbers are tab indexes in the order of tabHelp, so moving a tab means changing the table
// and the switch together.
void MainWindow::on_mainTabWidget_currentChanged(int index) {
  // The index is -1 when no tab is current, and a tab beyond the table has no page. Both get the
  // general title and the help home. Index 5, for example, gives "How to Use Reports" and the page
  // report-analysis.
  const bool known = index >= 0 && index < static_cast<int>(std::size(tabHelp));
  const QString title = known ? tr(tabHelp[index].title) : tr("Help and Documentation");
  const QString address = known ? helpHome() + QLatin1String(tabHelp[index].page) : helpHome();
  // Tool buttons show the icon text and menus show the text, so the title has to be set in both;
  // the menu's text follows at the end.
  currentViewHelpAction->setIconText(title);
  // currentViewHelp reads this address back, so the action itself remembers which page belongs to
  // the tab.
  currentViewHelpAction->setData(QUrl(address));

  switch (index) {
    case 3:
      // A running timer means the list is already being refreshed. Otherwise the update is asked
      // for directly, since the timer first fires only after a full interval.
      if (!cloudListTimer.isActive()) {
        startUpdateCloudServerList();
        cloudListTimer.start();
      }
      updateCloudView();
      break;
    case 5: {
      // The model chosen on the results tab since the report tab was last shown.
      if (reportTabView != nullptr) reportTabView->followSelectedModel();
      const auto& results = projectModel->project->results;
      // The report runs again each time the tab is shown, but only for the first report type and
      // only when there are solutions. The null check comes first because a project may have no
      // results.
      if (ui->reportTypeCombo->currentIndex() == 0 && results && !results->solutions.empty())
        on_runReportButton_clicked();
      break;
    }
    case 6:
      updateCloudView();
      // Asked for on each visit, whether or not the timer runs, and without starting it.
      startUpdateCloudServerList();
      if (!cloudTabCheckedForUpdates &&
          !QSettings().value(QStringLiteral("checkForUpdates"), true).toBool()) {
        cloudTabCheckedForUpdates = true;
        checkForUpdates(true);
      }
      break;
    default:
      break;
  }
  // This replaces the menu's first text, including its "&View" shortcut letter.
  currentViewHelpAction->setText(currentViewHelpAction->iconText());
}

// openUrl passes the address to a handler registered for its scheme with QDesktopServices, if
// there is one, and otherwise to the desktop. Its result is not looked at.
void MainWindow::launchHelp() { QDesktopServices::openUrl(QUrl(helpHome())); }

void MainWindow::currentViewHelp() {
  QUrl address = currentViewHelpAction->data().toUrl();
  // Before any tab change the action's data is empty and converts to an empty QUrl, which is not
  // valid.
  if (!address.isValid()) address = QUrl(helpHome());
  QDesktopServices::openUrl(address);
}

// The position only places the menu; the commands do not receive the item under the pointer.
// popup() returns at once, and projectMenu must already have been made by createMenus.
void MainWindow::on_projectTree_customContextMenuRequested(const QPoint& position) {
  // A scroll area reports the position in its viewport's coordinates.
  projectMenu->popup(ui->projectTree->viewport()->mapToGlobal(position));
}

// The link is the address createToolBars wrote into the label's text, which is the help home.
void MainWindow::on_dockMessageLabel_linkActivated(const QString& link) {
  QDesktopServices::openUrl(QUrl(link));
}
