// The main window's frame: construction, the usage counters, the title, the event filter, the
// first-show hook, the close sequence, the edit routing and the show/hide toggles.

#include "desktop/shell/main_window.hpp"
#include "desktop/shell/project_save_queue.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/secret_store.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/help_pages.hpp"
#include "desktop/shell/local_clock.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/program_icon.hpp"
#include "desktop/shell/text_document_stream.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/shell/worker_override.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/step_selections.hpp"
#include "evo/settings/project.hpp"
#include "utility/random.hpp"

#include <QIcon>
#include <QStandardPaths>
#include <QStringList>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSettings>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>

#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <mutex>

namespace {

// The tab bar's indent in the form's style sheet ("QTabWidget::tab-bar { left: 28px; }").
constexpr int tabBarIndent = 28;

// What a hidden window, laid out once at its present size, needs for every tab label to show:
// the bar's full width plus what the window holds besides the tabs (the project dock, frames).
int hiddenWidthForTabLabels(QMainWindow& window, QTabWidget& tabs) {
  window.ensurePolished();
  if (QLayout* layout = window.layout()) {
    layout->activate();
    layout->setGeometry(window.rect());
  }
  const QWidget* central = window.centralWidget();
  const int around = window.width() - (central != nullptr ? central->width() : tabs.width());
  const int frame = tabs.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &tabs);
  return tabs.tabBar()->sizeHint().width() + tabBarIndent + 2 * frame + around;
}

// At the form's own size the tab labels are cut ("Enter Dat..."): a first window grows until
// they fit, as far as its screen allows; a remembered geometry is the user's own and stays.
// Estimated before the window shows and corrected once it is laid out for real.
void widenForTabLabels(QMainWindow& window, QTabWidget& tabs) {
  const QTabBar& bar = *tabs.tabBar();
  const int needed = window.isVisible() ? window.width() + bar.sizeHint().width() - bar.width()
                                        : hiddenWidthForTabLabels(window, tabs);
  if (needed <= window.width()) return;
  int width = needed;
  if (const QScreen* screen = window.screen())
    width = std::min(width, std::max(window.width(), screen->availableGeometry().width()));
  window.resize(width, window.height());
}

// Marks a window whose first show still checks its tab labels.
constexpr char widenOnShowProperty[] = "widenForTabLabelsOnShow";

// An installation identifier that was handed out to many installations at once; a stored copy
// is replaced so that installations can be told apart.
constexpr char replacedInstallationId[] = "08e2d62f-f99a-4268-8b33-617dfcc63e75";

// The first show of the process starts the welcome step; later shows do not.
bool firstShowPending = true;

QString newUuid() { return QString::fromStdString(hv::new_uuid_string()); }

}  // namespace

std::function<std::shared_ptr<SecretStore>()> MainWindow::secretStoreSource = [] {
  return makePlatformSecretStore();
};

namespace {

// The desktop's theme first; where it lacks an icon the Adwaita theme (scripts/install-deps
// installs it) stands in, and it becomes the theme where there is none, as on a bare X server
// or the offscreen platform.
void useFallbackIcons() {
  // Platforms without a desktop theme (offscreen, a bare X server) search the resources only.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                         QStandardPaths::LocateDirectory))
    if (!paths.contains(folder)) paths << folder;
  QIcon::setThemeSearchPaths(paths);
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  if (!QIcon::hasThemeIcon(QStringLiteral("document-open"))) QIcon::setThemeName(QStringLiteral("Adwaita"));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()),
      ui(new Ui_MainWindow),
      projectNameEdit(nullptr),
      cloudListTimer(nullptr),
      cloudSettings(std::make_shared<evo::Cloud_settings>(secretStoreSource ? secretStoreSource()
                                                                            : nullptr)),
      lastUpdateInfo(std::make_unique<boost::property_tree::ptree>()) {
  installEventFilter(this);
  // Before the form: its labels' help links open through the help window.
  installHelpPages();
  useFallbackIcons();
  ui->setupUi(this);
  setWindowIcon(programIcon());
  projectLogStream = new TextDocumentStream(ui->projectLog, this);
  projectModel = new ProjectModel(projectLogStream, this);
  saveQueue = new ProjectSaveQueue(this);

  loadCloudSettings();
  loadLastUpdate();

  createActions();
  createMenus();
  createToolBars();

  setupDataView();
  setupPrepareView();
  setupTargetView();
  setupStartView();
  setupResultsView();
  setupReportView();
  setupCloudView();

  refreshTabs();

  QSettings settings;
  settings.beginGroup(QStringLiteral("ClientInfo"));
  if (!settings.contains(QStringLiteral("installDate")))
    settings.setValue(QStringLiteral("installDate"),
                      QString::fromStdString(boost::posix_time::to_simple_string(localNow())));
  if (!settings.contains(QStringLiteral("uuid"))) settings.setValue(QStringLiteral("uuid"), newUuid());
  settings.setValue(QStringLiteral("startUps"), settings.value(QStringLiteral("startUps"), 0).toInt() + 1);
  if (settings.value(QStringLiteral("uuid"), QString()).toString() == QLatin1String(replacedInstallationId))
    settings.setValue(QStringLiteral("uuid"), newUuid());
  settings.endGroup();

  settings.beginGroup(QStringLiteral("MainWindow"));
  const QVariant geometry = settings.value(QStringLiteral("geometry"));
  if (geometry.isValid())
    restoreGeometry(geometry.toByteArray());
  else {
    widenForTabLabels(*this, *ui->mainTabWidget);
    setProperty(widenOnShowProperty, true);
  }
  updateShowProject();
  ui->projectTree->expandAll();
  updateShowToolbars();
  showStatusbar(settings.value(QStringLiteral("showStatusBar"), false).toBool());
  settings.endGroup();

  updateWindowTitle(QString());

  ui->mainTabWidget->setCurrentIndex(0);
  on_mainTabWidget_currentChanged(0);

  connect(projectModel, &ProjectModel::solutionsUpdated, this, &MainWindow::autoSaveProjecct);
  // The title's unsaved mark follows the project's modified state, whatever changed it.
  connect(projectModel, &ProjectModel::modifiedChanged, this,
          [this] { setWindowModified(projectModel->isModified()); });
  connect(projectModel, &ProjectModel::progressChanged, this, &MainWindow::autoSaveProjecct);

  applyWorkerThreadOverride();

  // The lock and the stamp belong to the file the project has; a project put in its place
  // (New, a legacy import) lets them go.
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::followProjectFileName);

  // Undo and Redo follow the history they would step: the sheet's, and whatever widget takes
  // the focus; the menu checks once more as it opens.
  QUndoStack& sheetHistory = projectModel->spreadsheetModel.undoStack;
  connect(&sheetHistory, &QUndoStack::canUndoChanged, this, &MainWindow::updateUndoRedoActions);
  connect(&sheetHistory, &QUndoStack::canRedoChanged, this, &MainWindow::updateUndoRedoActions);
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
    connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) {
      watchEditHistory(editCommandTarget());
    });
  connect(editMenu, &QMenu::aboutToShow, this, &MainWindow::updateUndoRedoActions);
  // A sheet disabled while a search runs takes no undo.
  ui->spreadsheet->installEventFilter(this);

  projectModel->clearModified();
  watchEditHistory(editCommandTarget());
}

MainWindow::~MainWindow() {
  // Before anything its outcomes would reach goes: it writes what was asked for to its end.
  delete saveQueue;
  saveQueue = nullptr;
  // The widgets outlive this body (the base deletes them), and hiding or deleting them still
  // signals: none of it may reach a slot of a window that is half gone. Nor may the focus
  // moving as they go, or the sheet's history emptied with the project model.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  disconnect(QCoreApplication::instance(), nullptr, this, nullptr);
  disconnect(&projectModel->spreadsheetModel.undoStack, nullptr, this, nullptr);
  for (const QMetaObject::Connection& c : editHistoryWatch) disconnect(c);
  editHistoryWatch.clear();
  // It follows the history the project model owns.
  delete stepSelections;
  stepSelections = nullptr;
  // The project model first: it stops the searches, whose logs still write into the log
  // stream, which as the older child would otherwise go first.
  delete projectModel;
  projectModel = nullptr;
  delete projectLogStream;
  projectLogStream = nullptr;
  delete ui;
  ui = nullptr;
}

// ---- title and name ------------------------------------------------------------------------

void MainWindow::updateWindowTitle(const QString& fileName) {
  // "[*]" is where Qt shows the unsaved mark while the window is modified.
  QString title;
  if (!fileName.isEmpty() && QFileInfo::exists(fileName))
    title = QFileInfo(fileName).completeBaseName() + QStringLiteral("[*] - Plexadyne");
  else
    title = QStringLiteral("Plexadyne[*]");
  setWindowTitle(title);
  setWindowModified(projectModel != nullptr && projectModel->isModified());
}

void MainWindow::updateWindowTitle() { updateWindowTitle(QString()); }

void MainWindow::updateProjectName() {
  ViewUpdateGuard guard;
  projectNameEdit.setText(QString::fromStdString(projectModel->project->name));
}

// ---- events ----------------------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (ui != nullptr && watched == ui->spreadsheet && event->type() == QEvent::EnabledChange) updateUndoRedoActions();
  if (watched == this && event->type() == QEvent::MouseButtonPress) {
    // A press outside the focused field takes the focus away from it, so that an edit in
    // progress is finished.
    if (QWidget* focus = focusWidget()) {
      const QPoint at = focus->mapFromGlobal(QCursor::pos());
      if (!QRect(0, 0, focus->width(), focus->height()).contains(at)) focus->clearFocus();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (property(widenOnShowProperty).toBool()) {
    setProperty(widenOnShowProperty, false);
    widenForTabLabels(*this, *ui->mainTabWidget);
  }
  if (firstShowPending) {
    firstShowPending = false;
    QTimer::singleShot(100, this, &MainWindow::showWelcomeMessage);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!maybeSave()) {
    event->ignore();
    return;
  }
  finishClosing(true);
  QMainWindow::closeEvent(event);
}

void MainWindow::finishClosing(bool interactive) {
  QSettings settings;
  projectModel->stopAll();
  // The project is safe or given up: the file is no longer held here, nor waited for.
  projectLock.release();
  unlockedFileName.clear();

  settings.beginGroup(QStringLiteral("MainWindow"));
  settings.setValue(QStringLiteral("geometry"), saveGeometry());
  settings.setValue(QStringLiteral("windowState"), saveState(0));
  settings.setValue(QStringLiteral("showStatusBar"), statusBarChosen);
  settings.endGroup();

  bool offerShutdown = false;
  if (CloudState::activeInstanceCount(*cloudSettings) > 0) {
    std::lock_guard<std::recursive_mutex> guard(cloudSettings->lock);
    offerShutdown = !cloudSettings->access_key.empty() && !cloudSettings->secret_key.empty();
  }
  if (interactive && offerShutdown && settings.value(QStringLiteral("askToShutdownCloud"), true).toBool())
    shutdownCloudInstances();
  // No cloud thread may outlive the window or the I/O service it waits on.
  shutDownCloudThreads();

  {
    std::lock_guard<std::recursive_mutex> guard(cloudSettings->lock);
    if (!cloudSettings->session.empty()) {
      CloudState::logEvent(*cloudSettings, "exit", "", "Program exiting");
      CloudState::logShutdown(*cloudSettings);
    }
  }
  saveCloudSettings();

  // At the end of a session the system allows seconds, not a network exchange; what it would
  // have sent waits for the next start's check.
  if (interactive && settings.value(QStringLiteral("checkForUpdates"), true).toBool()) {
    // The usage counters, the queued cloud events and the crash reports leave before the
    // program ends; the window is out of the way meanwhile.
    hide();
    runExitUpdateCheck();
  }
}

// ---- edit routing ----------------------------------------------------------------------------

QWidget* MainWindow::editCommandTarget() const {
  QWidget* focus = QApplication::focusWidget();
  return focus == this ? nullptr : focus;
}

namespace {

// Whether the widget has the slot of this signature ("undo()").
bool hasSlot(const QWidget* widget, const char* signature) {
  return widget->metaObject()->indexOfSlot(signature) >= 0;
}

// Whether the widget's own history has a step to undo (forward false) or redo. A widget this
// window knows nothing of may have one: its command stays offered.
bool widgetHistoryHasStep(QWidget* widget, bool forward) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget))
    return forward ? line->isRedoAvailable() : line->isUndoAvailable();
  const auto documentHasStep = [forward](const QTextDocument* document, bool readOnly) {
    if (readOnly || document == nullptr || !document->isUndoRedoEnabled()) return false;
    return forward ? document->isRedoAvailable() : document->isUndoAvailable();
  };
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return documentHasStep(text->document(), text->isReadOnly());
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
    return documentHasStep(plain->document(), plain->isReadOnly());
  if (const auto* sheet = qobject_cast<const SpreadsheetView*>(widget)) {
    const auto* model = qobject_cast<const SpreadsheetModel*>(sheet->model());
    if (model == nullptr || !sheet->editingEnabled()) return false;
    return forward ? model->undoStack.canRedo() : model->undoStack.canUndo();
  }
  return true;
}

}  // namespace

void MainWindow::watchEditHistory(QWidget* target) {
  for (const QMetaObject::Connection& c : editHistoryWatch) disconnect(c);
  editHistoryWatch.clear();
  const auto watch = [this](auto* sender, auto signal) {
    editHistoryWatch.push_back(connect(sender, signal, this, &MainWindow::updateUndoRedoActions));
  };
  if (target != nullptr && (hasSlot(target, "undo()") || hasSlot(target, "redo()"))) {
    // Typing, an undo, a cut or a new text all change what a line edit can undo.
    if (auto* line = qobject_cast<QLineEdit*>(target)) watch(line, &QLineEdit::textChanged);
    QTextDocument* document = nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(target)) document = text->document();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) document = plain->document();
    if (document != nullptr) {
      watch(document, &QTextDocument::undoAvailable);
      watch(document, &QTextDocument::redoAvailable);
    }
    if (auto* sheet = qobject_cast<SpreadsheetView*>(target))
      if (auto* model = qobject_cast<SpreadsheetModel*>(sheet->model())) {
        watch(&model->undoStack, &QUndoStack::canUndoChanged);
        watch(&model->undoStack, &QUndoStack::canRedoChanged);
      }
  }
  updateUndoRedoActions();
}

void MainWindow::updateUndoRedoActions() {
  if (ui == nullptr || undoAction == nullptr || redoAction == nullptr) return;
  QWidget* target = editCommandTarget();
  // As undo() and redo() route: to the target when it has the slot, else to the sheet.
  const auto hasStep = [&](const char* slot, bool forward) {
    if (target != nullptr && hasSlot(target, slot)) return widgetHistoryHasStep(target, forward);
    return widgetHistoryHasStep(ui->spreadsheet, forward);
  };
  undoAction->setEnabled(hasStep("undo()", false));
  redoAction->setEnabled(hasStep("redo()", true));
}

bool MainWindow::routeEditCommand(const char* slot) {
  disconnect(this, SIGNAL(tempSignal()), nullptr, nullptr);
  QWidget* focus = editCommandTarget();
  if (!focus) return false;
  // The string form, which looks the slot up at run time: a widget without it is left alone,
  // asked first so that Qt has no failed connection to warn about. SLOT() prefixes a code digit.
  if (!hasSlot(focus, QMetaObject::normalizedSignature(slot + 1).constData())) return false;
  if (!connect(this, SIGNAL(tempSignal()), focus, slot)) return false;
  emit tempSignal();
  return true;
}

// Undo and redo reach the project's history (the sheet's) when the focused widget keeps none
// of its own: after an import the focus is on a tab or a button, not on the sheet.
void MainWindow::undo() {
  if (!routeEditCommand(SLOT(undo()))) ui->spreadsheet->undo();
}
void MainWindow::redo() {
  if (!routeEditCommand(SLOT(redo()))) ui->spreadsheet->redo();
}
void MainWindow::cut() { routeEditCommand(SLOT(cut())); }
void MainWindow::copy() { routeEditCommand(SLOT(copy())); }
void MainWindow::paste() { routeEditCommand(SLOT(paste())); }
void MainWindow::selectAll() { routeEditCommand(SLOT(selectAll())); }

// ---- show and hide -------------------------------------------------------------------------

void MainWindow::updateShowProject() {
  ViewUpdateGuard guard;
  if (showProjectAction) showProjectAction->setChecked(!ui->projectDock->isHidden());
}

void MainWindow::showProject(bool show) {
  ViewUpdateGuard guard;
  ui->projectDock->setVisible(show);
  updateShowProject();
}

void MainWindow::showProject() { showProject(true); }

void MainWindow::toggleShowProject() { showProject(ui->projectDock->isHidden()); }

void MainWindow::updateShowStatusbar() {
  ViewUpdateGuard guard;
  if (showStatusbarAction) showStatusbarAction->setChecked(!ui->statusBar->isHidden());
}

void MainWindow::showStatusbar(bool show) {
  ViewUpdateGuard guard;
  statusBarChosen = show;
  ui->statusBar->setVisible(show);
  updateShowStatusbar();
}

void MainWindow::showStatusbar() { showStatusbar(true); }

void MainWindow::toggleShowStatusbar() { showStatusbar(ui->statusBar->isHidden()); }

void MainWindow::updateShowToolbars() {
  ViewUpdateGuard guard;
  const bool allShown =
      !ui->mainToolBar->isHidden() && !ui->searchToolBar->isHidden() && !ui->helpToolBar->isHidden();
  if (showToolbarsAction) showToolbarsAction->setChecked(allShown);
}

void MainWindow::showToolbars(bool show) {
  ViewUpdateGuard guard;
  ui->mainToolBar->setVisible(show);
  ui->searchToolBar->setVisible(show);
  ui->helpToolBar->setVisible(show);
  updateShowToolbars();
}

void MainWindow::showToolbars() { showToolbars(true); }

void MainWindow::toggleShowToolbars() {
  const bool anyHidden =
      ui->mainToolBar->isHidden() || ui->searchToolBar->isHidden() || ui->helpToolBar->isHidden();
  showToolbars(anyHidden);
}
