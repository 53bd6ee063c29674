#pragma once
// MainWindow: the program's one top-level window. It holds the generated form with the seven
// work tabs, the project model, the project log stream, the cloud record and the commands
// (actions, menus, tool bars). Its members are spread over one source file per area; each
// tab's members stand in that tab's block below and are defined in the tab's own file:
//   frame, edit routing, show/hide   src/desktop/shell/main_window.cpp
//   actions, menus, tool bars, help  src/desktop/shell/main_window_actions.cpp
//   project files and imports        src/desktop/shell/main_window_files.cpp
//   options                          src/desktop/shell/main_window_options.cpp
//   cloud settings, update check, welcome and about
//                                    src/desktop/shell/main_window_updates.cpp
//
// The constructor builds, in this order: the form, the project log, the project model (with a
// new project), the cloud settings, the actions, the menus and the tool bars with the project
// tree; then each tab's setup in tab order (data, prepare, target, start, results, report,
// cloud) and a tab refresh (the updates in the same order); then the usage counters, the
// stored window layout, the title and the first tab, and finally it marks the project clean.
// Interface thread only.

#include "desktop/cloud/cloud_shutdown_hook.hpp"
#include "desktop/shell/project_file_guard.hpp"

#include <QLineEdit>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <boost/property_tree/ptree_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CheckUpdatesThread;
class CloudTab;
class ProjectModel;
struct PreviewCache;
class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QModelIndex;
class QShowEvent;
class QStandardItemModel;
class SecretStore;
class TextDocumentStream;
class Ui_MainWindow;

namespace evo {
class Cloud_settings;
class Desktop_settings;
struct Variable_options;
}

namespace math {
class Expression;
}

class MainWindow : public QMainWindow, public CloudShutdownHook {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Where the cloud record files its secret key: the session's keyring unless a test puts its
  // own store here before the window is built.
  static std::function<std::shared_ptr<SecretStore>()> secretStoreSource;

  // --- frame (src/desktop/shell/main_window.cpp) ---
  Ui_MainWindow* ui = nullptr;               // owned; deleted by the destructor
  ProjectModel* projectModel = nullptr;      // child; deleted first by the destructor
  TextDocumentStream* projectLogStream = nullptr;  // child; writes into ui->projectLog
  // On the main tool bar; shows and edits the project's name.
  QLineEdit projectNameEdit;
  // The cloud instance listing's timer; wired by the cloud tab, started by the start tab.
  QTimer cloudListTimer;
  // The cloud record, shared with the cloud tab, its threads and the update check.
  std::shared_ptr<evo::Cloud_settings> cloudSettings;
  // The last update reply (stored under "lastUpdate").
  std::unique_ptr<boost::property_tree::ptree> lastUpdateInfo;
  CheckUpdatesThread* updateThread = nullptr;  // the threaded update check not yet handled
  bool updateDeclined = false;

  // --- actions and menus (src/desktop/shell/main_window_actions.cpp) ---
  QAction* newAction = nullptr;
  QAction* openAction = nullptr;
  QAction* saveAction = nullptr;
  QAction* saveAsAction = nullptr;
  QAction* importDataAction = nullptr;
  QAction* exitAction = nullptr;
  static constexpr int maxRecentFiles = 10;
  std::array<QAction*, maxRecentFiles> recentFileActions{};
  QAction* undoAction = nullptr;
  QAction* redoAction = nullptr;
  QAction* cutAction = nullptr;
  QAction* copyAction = nullptr;
  QAction* pasteAction = nullptr;
  QAction* selectAllAction = nullptr;
  QAction* newDatasetAction = nullptr;
  QAction* newSearchAction = nullptr;
  QAction* duplicateAction = nullptr;
  QAction* deleteItemAction = nullptr;
  QAction* checkUpdatesAction = nullptr;
  QAction* optionsAction = nullptr;
  QAction* showProjectAction = nullptr;
  QAction* showStatusbarAction = nullptr;
  QAction* showToolbarsAction = nullptr;
  QAction* currentViewHelpAction = nullptr;
  QAction* helpContentsAction = nullptr;
  QAction* aboutAction = nullptr;
  QAction* startSearchAction = nullptr;
  QAction* pauseSearchAction = nullptr;
  QAction* stopSearchAction = nullptr;
  QMenu* fileMenu = nullptr;
  QMenu* editMenu = nullptr;
  QMenu* projectMenu = nullptr;
  QMenu* toolsMenu = nullptr;
  QMenu* viewMenu = nullptr;
  QMenu* helpMenu = nullptr;

  void createActions();
  void createMenus();
  void createToolBars();

  // --- Data tab (src/desktop/data/main_window_data.cpp) ---
 public slots:
  void setupDataView();
  // Data files dropped onto the window are imported (src/desktop/data/main_window_import.cpp).
  void setupFileDrops();
  void updateDataView();
  // Column formulas: a single data cell typed as "=" and an expression fills its column.
  void spreadsheetDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

  // --- Prepare tab (src/desktop/data/main_window_prepare.cpp) ---
 public slots:
  void setupPrepareView();
  void updatePrepareView();
  // The option widgets' edits, each written into the selected variables' options of the
  // selected search; none writes while a refresh runs.
  void on_smoothCheckbox_clicked(bool on);
  void on_smoothAmountSlider_valueChanged(int value);
  void on_smoothAmountSpinner_valueChanged(double value);
  // Connected to editTextChanged: choices and keystrokes alike.
  void prepareView_saveSmoothAlong(const QString& text);
  void on_autoSmoothButton_clicked();
  void prepareView_saveSmoothWeight();
  void on_missingValuesCheckbox_clicked(bool on);
  void on_missingMethodCombo_currentIndexChanged(int index);
  void on_outlierCheckbox_clicked(bool on);
  void on_outlierThresholdSpin_valueChanged(double value);
  void on_normalizeCheckbox_clicked(bool on);
  void on_normalizeOffset_editTextChanged(const QString& text);
  void on_normalizeScale_editTextChanged(const QString& text);
  void on_filterRowsCheckbox_clicked(bool on);
  // Connected to the filter editor model's expressionChanged; stores the model's text, so the
  // expression the signal carries is not needed.
  void on_filterExpressionChanged();

 private:
  // What an option edit ends with: the prepared data rebuilt off the interface thread from the
  // options the edit wrote (the options as they were, `before`, stay until the rebuild lands),
  // the project modified, the tab shown again. Cancelled or refused while other work runs in
  // the background, the options go back to `before`.
  void commitPrepareOption(std::vector<evo::Variable_options> before);
  // Work for an option that ended after another search was selected: says it was not applied.
  void refuseSupersededOption();
  // What the tab derived from the current search's prepared data.
  std::shared_ptr<PreviewCache> previewCache;

  // --- Target tab (src/desktop/target/main_window_target.cpp) ---
 public slots:
  void setupTargetView();
  void updateTargetView();
  void on_fitnessMetricCombo_currentIndexChanged(int index);
  void targetView_updateBuildingBlocks();
  void targetView_buildingBlocksChanged();
  void targetView_updateSeedStrings();
  void on_seedSolutionsEdit_textChanged();
  void targetView_loadDataMode();
  void on_dataModeCombo_currentIndexChanged(int index);
  // The custom split asked for and applied; `ownStep`: kept as a step of the history of its
  // own (the mode combo keeps the step it is part of).
  bool showDataSettingsDialog(bool ownStep = true);
  void targetView_loadDataWeight();
  void targetView_saveDataWeightCombo();

 public:
  // Connected to the relation's edit model by the set-up (the editor view has no such signal),
  // so it is no slot for the form's connections by name.
  void on_searchRelationEdit_expressionChanged(const math::Expression& expression);
  // The weight combo's own style sheet, read at the first save; a typo is shown red over it.
  QString dataWeightStyleSheet;
  bool dataWeightStyleRead = false;

 private:
  // Fresh split masks from the stored mode and fractions, the data views rebuilt (the caller
  // keeps the step of the history, which makes the project modified).
  void targetView_applyDataSplit(evo::Desktop_settings& settings);
  // The building blocks table read into the current search's settings; true when they changed.
  bool targetView_readBuildingBlocks();

  // --- Start tab (src/desktop/views/main_window_start.cpp) ---
 public slots:
  void setupStartView();
  void updateStartView();
  void startSearch();
  void pauseSearch();
  void stopSearch();
  void updateProjectLog();

 public:
  // Turns on the cloud's servers before a start and answers whether they came online: the
  // cloud tab's start of its instances (startCloudInstances(ignored, confirm, offer the
  // "always ask" box)), set when the cloud tab is set up.
  std::function<bool(bool, bool, bool)> startCloudInstancesHook;
  // The benchmark's own search, on a copy of the current search's settings after the checks
  // and the server choice of a start; null when it cannot run (what stopped it is shown).
  std::unique_ptr<class BenchmarkSearch> benchmarkSearch();

 private:
  QStandardItemModel* statsModel = nullptr;  // child; the statistics table's model
  bool startingSearch = false;               // a start is under way (it serves events)

  // --- Results tab (src/desktop/views/main_window_results.cpp) ---
 public slots:
  void setupResultsView();
  void updateResultsView();
  void resultsView_updateSolutionStats();
  void resultsView_animate();
  void resultsView_updateSolutionPlot();
  void resultsView_updateParetoPlot();
  // After a step through the project's history: the models selected at the step returned to.
  void resultsView_selectAfterHistoryStep();
  // After the table is refreshed from `inputs`: the models selected before (`before`) kept while
  // the results are found on other data, and selected again when they are fits of the data once
  // more, nothing else selected (the preparation set back with its own widget, not only Undo).
  void resultsView_keepSelectionOverMark(const struct ResultsInputs& inputs, std::vector<double> before);

 public:
  class QStandardItemModel* solutionsModel = nullptr;      // child
  class QStandardItemModel* solutionStatsModel = nullptr;  // child
  QTimer* resultsAnimationTimer = nullptr;                 // child; fades the new rows' highlight
  class PlotPreparation* solutionPlotPreparation = nullptr;  // child of the solution plot
  bool resultsXAxisChosen = false;  // by the user, for this project: no longer follows the relation
  class StepSelections* stepSelections = nullptr;  // child; the selection at each step of the history
  // The models selected when the results were last shown as fits of the data, with the digest
  // of their front, while they are found on other data and show no rows to select.
  std::vector<double> selectionOverMark;
  std::uint64_t selectionOverMarkFront = 0;

  // --- Report tab (src/desktop/report/main_window_report.cpp) ---
 public:
  // The tab's widgets and reports; a child of the window, made by setupReportView.
  class ReportTab* reportTabView = nullptr;
 public slots:
  void setupReportView();
  void updateReportView();
  void on_runReportButton_clicked();
  void on_reportTypeCombo_currentIndexChanged(int index);

  // --- Cloud tab (src/desktop/cloud/main_window_cloud.cpp) ---
 public slots:
  void setupCloudView();
  void updateCloudView();
  void startUpdateCloudServerList();
  void shutdownCloudInstances() override;
  bool startCloudInstances(bool blocking, bool confirm, bool startingSearch);
  bool registerForCurrentCloudProduct();
  void cloudView_saveCloudType();
  void cloudView_checkKeysAreValid();
  void on_cloudSearchHourLimit_currentIndexChanged(int index);
  void on_cloudManualControlButton_clicked();
  void on_cloudResetAccountButton_clicked();
  void on_cloudViewLogButton_clicked();

 public:
  bool registerForCloudProduct(const boost::property_tree::ptree& product);
  // The close sequence's cloud step: stops and joins the cloud tab's threads.
  void shutDownCloudThreads();
  // The cloud tab's work and its two worker threads; a child made by setupCloudView. The
  // close sequence stops its threads before the window goes.
  CloudTab* cloudTab = nullptr;

  // --- Project files and imports (src/desktop/shell/main_window_files.cpp) ---
 public:
  // Whether a save waits for its file to be written (and answers whether it was), or returns
  // once the write is queued for its own thread, the window answering meanwhile (the menu's
  // commands and the automatic save). Either way the project is marked saved, under its new
  // name, only once the file is in place, and only when nothing changed since the save began.
  enum class SaveWait { untilWritten, inBackground };
 public slots:
  void newProject();
  bool openProject(const QString& fileName);
  bool openProject();
  bool saveProject();
  bool saveAsProject();
  bool saveAsProject(const QString& fileName);
  bool maybeSave();
 public:
  bool saveProject(SaveWait wait);
  bool saveAsProject(SaveWait wait);
  bool saveAsProject(const QString& fileName, SaveWait wait);
  // Waits, the window drawing and a dialog showing after a moment, until every save asked for
  // has been written and its outcome told; false when the user stopped waiting (the writes go
  // on). What replaces the project or ends the window waits first.
  bool waitForSaves();
 public slots:
  void autoSaveProjecct();
  void openRecentFile();
  void addRecentFile(const QString& path);
  void updateRecentFiles();
  // In src/desktop/data/main_window_import.cpp.
  bool importData(const QString& fileName);
  bool importData();
  bool importGP4(const QString& fileName);
  bool importGP4();

 public:
  // Where an import goes: asks first when the current dataset holds results.
  enum class ImportTarget { nowhere, newDataset, currentDataset };
  ImportTarget askWhereToImport();
  // The end of the session asked by a termination signal (logout, shutdown, kill): no dialog
  // can be answered, so a modified project goes to the recovery file instead of the save
  // question, and the close sequence runs without its questions and its update check.
  void endSession();
  // At the start: when the last session left a recovery file, asks whether to restore it; a
  // restored project comes back modified under the file name it had. No sets the file aside
  // (setAsideRecoveryFilePath) until the next successful save; Escape keeps it for the next
  // start.
  void offerRecoveredProject();
  // The recovery file, beside the settings file, and where a No puts it.
  static QString recoveryFilePath();
  static QString setAsideRecoveryFilePath();
  void dropSetAsideRecoveryFile();

  // --- Options (src/desktop/shell/main_window_options.cpp) ---
 public slots:
  void showOptions();

  // --- Cloud settings, update check, welcome and about (src/desktop/shell/main_window_updates.cpp) ---
 public slots:
  void loadCloudSettings();
  void saveCloudSettings();
  void loadLastUpdate();
  void checkForUpdates(bool quiet = false);
  void showWelcomeMessage();
  void showAbout();
  // Runs the exit update check to its end on the interface thread (the close sequence).
  void runExitUpdateCheck();
  // The ends of a threaded check: the menu's, which always tells the outcome, and the quiet
  // one, which speaks only of an offer the user has not declined.
  void updateCheckFinished();
  void updateCheckFinishedQuiet();
 public:
  // Not a slot: a property tree is no type for the meta-object system.
  // Replaces the last update reply and stores it.
  void saveLastUpdate(const boost::property_tree::ptree& reply);
  // The file the welcome step opens: the first of the program's arguments (without the
  // program itself) that names an existing file whose name holds ".qpj", ".gp4", ".csv" or
  // ".txt" in any case, one pair of surrounding double quotes removed; empty when none does.
  static QString welcomeFileArgument(const QStringList& arguments);

  // --- frame slots (src/desktop/shell/main_window.cpp) ---
 public slots:
  void updateWindowTitle(const QString& fileName);
  void updateWindowTitle();
  void updateProjectName();
  void undo();
  void redo();
  void cut();
  void copy();
  void paste();
  void selectAll();
  void updateShowProject();
  void showProject(bool show);
  void showProject();
  void toggleShowProject();
  void updateShowStatusbar();
  void showStatusbar(bool show);
  void showStatusbar();
  void toggleShowStatusbar();
  void updateShowToolbars();
  void showToolbars(bool show);
  void showToolbars();
  void toggleShowToolbars();

  // --- actions slots (src/desktop/shell/main_window_actions.cpp) ---
 public slots:
  void on_mainTabWidget_currentChanged(int index);
  void launchHelp();
  void currentViewHelp();
  void on_projectTree_customContextMenuRequested(const QPoint& position);
  void on_dockMessageLabel_linkActivated(const QString& link);

 signals:
  // Used only by the edit routing, which ties it to the focus widget's slot of one name.
  void tempSignal();
  // For the tabs to connect to; the window never emits it.
  void projectSaved();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The seven tabs' refreshes, in tab order.
  void refreshTabs();
  // Opens a project file (not a legacy project or a data file) under its routed name.
  bool readProjectFile(const QString& fileName);
  // The legacy import's work once the question whether to save has been answered.
  bool importLegacyProject(const QString& fileName);
  // What a save under a name may do when that file changed on disk since this window opened
  // or last saved it: go on (also when it did not change), go to Save As, or stop.
  enum class ChangedFileAnswer { overwrite, saveAs, cancel };
  ChangedFileAnswer askBeforeReplacingChangedFile(const QString& fileName);
  // After an open or a restore of `fileName`: takes its lock file, and says so when another
  // window or program holds it (the project opens all the same).
  void holdProjectFile(const QString& fileName);
  // Takes the lock of `fileName`, the project's file: a lock that cannot be taken is said once
  // in the status bar, and one that another window holds is tried again until it is free.
  LockAttempt takeProjectLock(const QString& fileName);
  void retryProjectLock();
  // Asks before a save under a new name replaces a file another window holds open: go on, go
  // to Save As, or stop.
  ChangedFileAnswer askBeforeReplacingFileOpenElsewhere(const QString& fileName);
  // The question of both: `text` says what is at stake and what Replace does (its button
  // `replaceButton`); Save As and Cancel are said alike in both.
  ChangedFileAnswer askReplaceSaveAsOrCancel(const QString& title, const QString& text, const QString& replaceButton);
  // The project's file while this window has it open without its lock; empty otherwise.
  QString unlockedFileName;
  QTimer* lockRetryTimer = nullptr;
  QLabel* lockNote = nullptr;
  // Shows or hides the lock's note; the bar is shown for it while it stands, without changing
  // whether the user chose to see the bar (that choice alone is stored).
  void showLockNote(bool show);
  bool statusBarChosen = false;
  // Lets go of the lock and the stamp when the project no longer has their file's name.
  void followProjectFileName();
  // The file this window last opened or saved, and its stamp then; a save over it that finds
  // another stamp asks first.
  QString stampedFileName;
  DiskStamp stampedFile;
  // The lock file of the open project, while this window holds it.
  ProjectFileLock projectLock;
  // The project files being written, one after the other (a child).
  class ProjectSaveQueue* saveQueue = nullptr;
  // What a save remembers of the project as it copied it, for when its file has been written.
  struct SaveRequest;
  // The end of a save: the file name, title, lock, recent files and the saved state follow a
  // file written for this project; a failure is told.
  bool finishSave(const SaveRequest& request, const struct ProjectSaveOutcome& outcome);
  // The failures of saves, said one box after another once no wait of the window runs (a box
  // inside a wait whose dialog holds the input back could not be answered).
  QStringList saveFailures;
  bool showingSaveFailures = false;
  bool saveFailuresScheduled = false;
  bool endingSession = false;
  void showSaveFailures();
  // The automatic save has ended: the next one comes no sooner than its interval after now.
  void endAutomaticSave();
  // The close sequence after the project is safe; `interactive` false leaves out what asks
  // the user or waits on the network.
  void finishClosing(bool interactive);
  // Shows the project dock and its whole tree when the project has more than one item.
  void showLargeProject();
  // Whether the sheet can take an import now; tells the user when it cannot.
  bool sheetTakesImports();
  // Empties the sheet and pastes `text` with its first line at `row`, column 0.
  void pasteIntoSheet(int row, const QString& text);
  // The edit routing's common steps: the focus widget performs its slot `slot` (a SLOT()
  // text), when it has one.
  // True when the focused widget took the command.
  bool routeEditCommand(const char* slot);
  // The widget an Edit command goes to first: the application's focus widget, unless that is
  // the window itself; null when there is none.
  QWidget* editCommandTarget() const;
  // Greys Undo and Redo when the history the command would step (the target's own, else the
  // sheet's) has nothing to give, following the target's history as it changes.
  void watchEditHistory(QWidget* target);
  void updateUndoRedoActions();
  std::vector<QMetaObject::Connection> editHistoryWatch;
};
