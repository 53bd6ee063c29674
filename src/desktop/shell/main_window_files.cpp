// The main window's project file commands: New, Open (which hands data files and legacy
// projects to the importers), Save, Save As, the question whether to save, the automatic
// save and the recent files; the recovery file a session's end leaves. The import of
// delimited text is in desktop/data.

#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop/shell/file_commands.hpp"
#include "desktop/shell/local_clock.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/project_file_guard.hpp"
#include "desktop/shell/project_save_queue.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>

namespace {

constexpr int maxRecentFileEntries = 100;
// Whole seconds that must pass between two automatic saves (more than this).
constexpr long automaticSaveSeconds = 600;

// The time of the last automatic save, shared by every project of the process; unset until
// the first check that finds something to save.
std::optional<boost::posix_time::ptime> lastAutomaticSave;
// Set while an automatic save runs, so that the polls which a failure box lets through do
// not start another save and another box.
bool automaticSaveRunning = false;

boost::posix_time::ptime wholeSecondsNow() {
  const boost::posix_time::ptime now = localNow();
  return boost::posix_time::ptime(now.date(), boost::posix_time::seconds(now.time_of_day().total_seconds()));
}

// The text up to the last separator as it was given ("." for a bare file name).
QString directoryPart(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QStringLiteral(".");
  if (slash == 0) return QStringLiteral("/");
  return fileName.left(slash);
}

QString fileNamePart(const QString& fileName) { return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

QString lastDirectory() { return QSettings().value(QStringLiteral("lastDirectory"), QString()).toString(); }

QString chooseFile(QWidget* parent, FileChoice::Kind kind, const QString& caption, const QString& filter) {
  FileChoice choice;
  choice.kind = kind;
  choice.caption = caption;
  choice.directory = lastDirectory();
  choice.filter = filter;
  return userPrompt().chooseFile(parent, choice);
}

QString saveFailureText(const QString& fileName, const QString& reason, const QString& folder,
                        const QString& document) {
  if (folder.isEmpty()) return fileName + QStringLiteral(": ") + reason;
  return fileName + QLatin1Char('\n') +
         QCoreApplication::translate(
             "MainWindow", "The folder %1 cannot be written: Plexadyne saves through a temporary file beside the %2 (%3).")
             .arg(folder, document, reason);
}

void rememberLastDirectory(const QString& fileName) {
  QSettings().setValue(QStringLiteral("lastDirectory"), directoryPart(fileName));
}

bool MainWindow::sheetTakesImports() {
  // A drop reaches the window while work over the data waits (its dialog serves events): that
  // work's result, made from the data as they were, would land on top of the import.
  if (isWaitingForBackgroundWork()) {
    userPrompt().information(this, tr("Import Data"),
                             tr("Cannot import data while other work on the data runs. Import the file again "
                                "once it has ended."));
    return false;
  }
  if (ui->spreadsheet->isEnabled()) return true;
  userPrompt().information(this, tr("Import Data"),
                           tr("Cannot import data right now. Try stopping the current search, or adding a new "
                              "dataset to the project."));
  return false;
}

void forgetLastAutomaticSave() {
  lastAutomaticSave.reset();
  automaticSaveRunning = false;
}

void MainWindow::refreshTabs() {
  updateDataView();
  updatePrepareView();
  updateTargetView();
  updateStartView();
  updateResultsView();
  updateReportView();
  updateCloudView();
}

// ---- New, Open -------------------------------------------------------------------------------

void MainWindow::newProject() {
  ViewUpdateGuard guard;
  if (!maybeSave()) return;
  updateWindowTitle(QString());
  auto project = std::make_shared<evo::Project>(std::string(), true);
  if (project->settings) project->settings->set_automatically_set_target(true);
  projectModel->setProject(project, QString());
  projectModel->clearModified();
  refreshTabs();
}

bool MainWindow::openProject() { return openProject(QString()); }

bool MainWindow::openProject(const QString& requested) {
  if (!maybeSave()) return false;
  QString fileName = requested;
  if (fileName.isEmpty()) {
    fileName = chooseFile(this, FileChoice::Open, tr("Open Project"),
                          tr("Projects Files (*.qpj *.gp4);;Plexadyne Projects (*.qpj);;Legacy Plexadyne Projects (*.gp4)"));
    if (fileName.isEmpty()) return false;
  }
  rememberLastDirectory(fileName);

  const QString suffix = QFileInfo(fileName).suffix();
  const bool project = suffix.compare(QLatin1String("qpj"), Qt::CaseInsensitive) == 0 ||
                       fileNamePart(fileName).endsWith(QLatin1String(".qpj.gz"), Qt::CaseInsensitive);
  if (project) return readProjectFile(fileName);

  if (suffix.compare(QLatin1String("gp4"), Qt::CaseInsensitive) == 0)
    importLegacyProject(fileName);
  else
    importData(fileName);
  {
    ViewUpdateGuard guard;
    refreshTabs();
  }
  addRecentFile(fileName);
  showLargeProject();
  return true;
}

bool MainWindow::readProjectFile(const QString& fileName) {
  ViewUpdateGuard guard;
  // Taken before the read: a save from elsewhere during it makes the stamp older than what
  // was read, and the next save asks once too often rather than once too few.
  const DiskStamp opened = diskStampOf(fileName);
  std::ifstream in(systemPath(fileName), std::ios::binary);
  if (!in) {
    userPrompt().critical(this, tr("Error Opening File"), tr("Could not open this file for reading."));
    return false;
  }
  ProgressSetup setup;
  setup.title = tr("Loading project...");
  setup.label = tr("Loading project...");
  setup.cancelText = tr("Cancel");
  setup.minimum = 0;
  setup.maximum = 100;
  setup.modality = Qt::WindowModal;
  std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(this, setup);
  QString failure;
  try {
    progress->setValue(5);
    progress->show();
    auto project = std::make_shared<evo::Project>(std::string(), true);
    std::string message;
    const bool read = project->load_from_stream(in, &message);
    if (progress->wasCanceled()) {
      failure = tr("Cancelled by user.");
    } else if (!read) {
      failure = QString::fromStdString(message);
    } else {
      progress->setValue(10);
      updateWindowTitle(fileName);
      progress->processEvents(QEventLoop::AllEvents, 100);
      projectModel->setProject(project, fileName);
      projectModel->clearModified();
      stampedFileName = fileName;
      stampedFile = opened;
      progress.reset();
      in.close();
      refreshTabs();
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isNull()) {
    progress.reset();
    userPrompt().critical(this, tr("Error Reading File"), tr("Could not interpret this file: ") + failure,
                          Qt::PlainText);
    return false;
  }
  addRecentFile(fileName);
  holdProjectFile(fileName);
  showLargeProject();
  return true;
}

void MainWindow::showLargeProject() {
  const auto& tree = projectModel->project->tree;
  const bool large = tree.size() > 1 || (tree.size() == 1 && tree.front().second.size() > 1);
  if (!large) return;
  QTimer::singleShot(100, this, qOverload<>(&MainWindow::showProject));
  QTimer::singleShot(100, ui->projectTree, &QTreeView::expandAll);
}

// ---- Save ------------------------------------------------------------------------------------

struct MainWindow::SaveRequest {
  QString fileName;
  // The project copied and what had changed by then: a change after the copy is not in the
  // file, and the project stays modified for it.
  std::weak_ptr<evo::Project> project;
  std::uint64_t changes = 0;
  // The name the save gave the project, when its field was empty.
  bool namedByFile = false;
  QString fileBaseName;
};

bool MainWindow::saveProject() { return saveProject(SaveWait::untilWritten); }

bool MainWindow::saveProject(SaveWait wait) {
  // A save asked for while another is written goes where that one goes: its name is the
  // project's as soon as it is written.
  const QString fileName = saveQueue->idle() ? projectModel->projectFileName : saveQueue->lastFileName();
  if (fileName.isEmpty()) return saveAsProject(wait);
  return saveAsProject(fileName, wait);
}

bool MainWindow::saveAsProject() { return saveAsProject(SaveWait::untilWritten); }

bool MainWindow::saveAsProject(SaveWait wait) {
  QString fileName = chooseFile(this, FileChoice::Save, tr("Save Project File"), tr("Plexadyne Project (*.qpj)"));
  if (fileName.isEmpty()) return false;
  if (!fileName.endsWith(QLatin1String(".qpj"), Qt::CaseInsensitive)) fileName += QStringLiteral(".qpj");
  rememberLastDirectory(fileName);
  return saveAsProject(fileName, wait);
}

bool MainWindow::saveAsProject(const QString& fileName) { return saveAsProject(fileName, SaveWait::untilWritten); }

bool MainWindow::saveAsProject(const QString& fileName, SaveWait wait) {
  // What the file holds now may be another window's work: changed since this window had it,
  // or open in another window under a name new to this one. A file this window is writing was
  // asked about when that write was asked for, and changes on disk by this window's own hand.
  if (!saveQueue->writes(fileName)) {
    ChangedFileAnswer answer = askBeforeReplacingChangedFile(fileName);
    if (answer == ChangedFileAnswer::overwrite) answer = askBeforeReplacingFileOpenElsewhere(fileName);
    if (answer == ChangedFileAnswer::saveAs) return saveAsProject(wait);
    if (answer == ChangedFileAnswer::cancel) return false;
  }
  SaveRequest request;
  request.fileName = fileName;
  request.project = projectModel->project;
  request.changes = projectModel->changeCount();
  // A name the save gives the project goes into the file it writes, not only into the field.
  request.namedByFile = projectNameEdit.text().isEmpty();
  request.fileBaseName = QFileInfo(fileName).completeBaseName();
  // The copy is the project as it is at this moment, a search's merged progress and all: the
  // window goes on changing the project while the copy is written.
  std::shared_ptr<evo::Project> copy = projectModel->project->copy_for_saving();
  if (request.namedByFile) copy->name = request.fileBaseName.toUtf8().toStdString();
  auto saved = std::make_shared<std::optional<bool>>();
  // The end comes from the event loop, through which nothing may unwind.
  // Handed over, not shared: the writer frees the large copy off this thread, also while this
  // one waits for it.
  saveQueue->enqueue(std::move(copy), systemPath(fileName), fileName, [this, request, saved](const ProjectSaveOutcome& outcome) {
    guardSlot(this, tr("Plexadyne"), tr("The end of the project's save could not be shown."),
              [&] { *saved = finishSave(request, outcome); });
  });
  if (wait == SaveWait::inBackground) return true;
  return waitForSaves() && saved->value_or(false);
}

bool MainWindow::waitForSaves() {
  if (saveQueue->idle()) return true;
  const bool waited = background_detail::waitWithProgress(this, tr("Saving the project..."),
                                                          [this] { return saveQueue->idle(); }, 400);
  showSaveFailures();
  return waited;
}

bool MainWindow::finishSave(const SaveRequest& request, const ProjectSaveOutcome& outcome) {
  const QString& fileName = request.fileName;
  // The automatic save is the last write asked for when it starts; the next one may come once
  // the writes have ended, some time after.
  if (automaticSaveRunning && saveQueue->idle()) endAutomaticSave();
  if (!outcome.written) {
    QString failure;
    if (!outcome.error.empty())
      failure = fileName + QLatin1Char('\n') + QString::fromUtf8(outcome.error.c_str());
    else
      failure = saveFailureText(fileName, QString::fromLocal8Bit(outcome.cause.reason.c_str()),
                                QFile::decodeName(outcome.cause.folder.c_str()), tr("project"));
    saveFailures.append(tr("Could not write to this file: ") + failure);
    showSaveFailures();
    return false;
  }
  // The file holds a project this window no longer has: nothing here follows it.
  if (request.project.lock() != projectModel->project) return true;
  if (fileName != projectModel->projectFileName) {
    QSettings settings;
    settings.beginGroup(QStringLiteral("ClientInfo"));
    settings.setValue(QStringLiteral("projects"), settings.value(QStringLiteral("projects"), 0).toInt() + 1);
    settings.endGroup();
  }
  updateWindowTitle(fileName);
  projectModel->projectFileName = fileName;
  stampedFileName = fileName;
  stampedFile = diskStampOf(fileName);
  // The old file's lock goes with the old name, and only when it was this window's own.
  if (projectLock.lockedFile() != fileName) takeProjectLock(fileName);
  // The project takes the name first, so that the field's change is no change of the project.
  if (request.namedByFile && projectNameEdit.text().isEmpty()) {
    projectModel->project->name = request.fileBaseName.toUtf8().toStdString();
    projectNameEdit.setText(request.fileBaseName);
  }
  if (projectModel->changeCount() == request.changes) projectModel->clearModified();
  addRecentFile(fileName);
  // The work set aside at a start is kept until a save has succeeded.
  dropSetAsideRecoveryFile();
  return true;
}

void MainWindow::showSaveFailures() {
  // At the end of a session no box can be answered: what the failed write left unsaved goes to
  // the recovery file.
  if (endingSession) saveFailures.clear();
  if (showingSaveFailures || saveFailures.isEmpty()) return;
  if (isWaitingForBackgroundWork()) {
    if (!saveFailuresScheduled) {
      saveFailuresScheduled = true;
      QTimer::singleShot(200, this, [this] {
        saveFailuresScheduled = false;
        showSaveFailures();
      });
    }
    return;
  }
  showingSaveFailures = true;
  while (!saveFailures.isEmpty())
    userPrompt().critical(this, tr("Error Writing File"), saveFailures.takeFirst(), Qt::PlainText);
  showingSaveFailures = false;
}

MainWindow::ChangedFileAnswer MainWindow::askBeforeReplacingChangedFile(const QString& fileName) {
  if (fileName.isEmpty() || fileName != stampedFileName) return ChangedFileAnswer::overwrite;
  const DiskStamp now = diskStampOf(fileName);
  if (now == stampedFile) return ChangedFileAnswer::overwrite;
  // A file renamed, moved or deleted from outside: writing it again at its old name would put a
  // second copy beside the one the user moved, or bring back one they meant to be gone.
  if (!now.exists)
    return askReplaceSaveAsOrCancel(
        tr("File Moved or Removed"),
        tr("%1 has been moved, renamed or removed since this window opened or last saved it.\n\n"
           "Save Here Anyway: writes this project under that name again.")
            .arg(fileName),
        tr("Save Here Anyway"));
  return askReplaceSaveAsOrCancel(
      tr("File Changed on Disk"),
      tr("%1 has changed on disk since this window opened or last saved it, perhaps saved from another "
         "Plexadyne window.\n\n"
         "Overwrite: replaces the file with this project; the changes saved there are lost.")
          .arg(fileName),
      tr("Overwrite"));
}

MainWindow::ChangedFileAnswer MainWindow::askReplaceSaveAsOrCancel(const QString& title, const QString& text,
                                                                    const QString& replaceButton) {
  PromptMessage message;
  message.icon = QMessageBox::Warning;
  message.title = title;
  message.text = text + tr("\n"
                           "Save As: saves this project under another name and leaves the file as it is.\n"
                           "Cancel: saves nothing; the project here stays unsaved.");
  message.format = Qt::PlainText;
  // Escape answers Cancel; the default keeps the file as it is and the project too.
  message.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  message.defaultButton = QMessageBox::No;
  message.buttonTexts = {{QMessageBox::Yes, replaceButton}, {QMessageBox::No, tr("Save As...")},
                         {QMessageBox::Cancel, tr("Cancel")}};
  const QMessageBox::StandardButton answer = userPrompt().showMessage(this, message);
  if (answer == QMessageBox::Yes) return ChangedFileAnswer::overwrite;
  if (answer == QMessageBox::No) return ChangedFileAnswer::saveAs;
  return ChangedFileAnswer::cancel;
}

namespace {

// Who holds a project file open, in the words both questions about it use.
QString openElsewhereText(const QString& fileName, const LockHolder& holder) {
  return MainWindow::tr("%1 is also open in another Plexadyne window (%2 on %3, process %4, since %5).")
      .arg(fileName, holder.user, holder.host, QString::number(holder.pid), holder.since);
}

// How often a window that has its project open without the lock, because another window
// holds it, looks whether that window has let go.
constexpr int lockRetryMilliseconds = 2000;

}  // namespace

MainWindow::ChangedFileAnswer MainWindow::askBeforeReplacingFileOpenElsewhere(const QString& fileName) {
  // The file this window has open was said at its open already.
  if (fileName.isEmpty() || fileName == projectModel->projectFileName) return ChangedFileAnswer::overwrite;
  const std::optional<LockHolder> holder = projectLock.otherHolder(fileName);
  if (!holder) return ChangedFileAnswer::overwrite;
  return askReplaceSaveAsOrCancel(
      tr("Project Open Elsewhere"),
      openElsewhereText(fileName, *holder) +
          tr("\n\n"
             "Replace: replaces the file with this project; the other window keeps its project open and is asked "
             "before its next save replaces this one."),
      tr("Replace"));
}

void MainWindow::holdProjectFile(const QString& fileName) {
  const LockAttempt attempt = takeProjectLock(fileName);
  if (!attempt.heldBy) return;
  userPrompt().information(this, tr("Project Open Elsewhere"),
                           openElsewhereText(fileName, *attempt.heldBy) +
                               tr("\n\nIt opens here as well. A save in either window replaces what the other "
                                  "saved; Plexadyne asks before a save replaces changes made elsewhere."),
                           Qt::PlainText);
}

LockAttempt MainWindow::takeProjectLock(const QString& fileName) {
  const LockAttempt attempt = projectLock.acquire(fileName);
  unlockedFileName = attempt.taken() ? QString() : fileName;
  // Once the holder lets go this window holds the file, so that a third window is told.
  if (attempt.heldBy) {
    if (!lockRetryTimer) {
      lockRetryTimer = new QTimer(this);
      lockRetryTimer->setInterval(lockRetryMilliseconds);
      connect(lockRetryTimer, &QTimer::timeout, this, &MainWindow::retryProjectLock);
    }
    lockRetryTimer->start();
  } else if (lockRetryTimer) {
    lockRetryTimer->stop();
  }
  if (attempt.notLocked.isEmpty()) {
    showLockNote(false);
    return attempt;
  }
  // Quietly, as a line that stays while it holds: nothing is lost yet, but a second window
  // will open the project unwarned.
  if (!lockNote) {
    lockNote = new QLabel(ui->statusBar);
    lockNote->setObjectName(QStringLiteral("projectLockNote"));
    lockNote->setTextFormat(Qt::PlainText);
    ui->statusBar->addWidget(lockNote, 1);
  }
  lockNote->setText(tr("Not locked: %1, a second window will not be told").arg(attempt.notLocked));
  lockNote->setToolTip(fileName);
  showLockNote(true);
  return attempt;
}

void MainWindow::showLockNote(bool show) {
  if (!lockNote) return;
  lockNote->setVisible(show);
  ViewUpdateGuard guard;
  ui->statusBar->setVisible(show || statusBarChosen);
  updateShowStatusbar();
}

void MainWindow::retryProjectLock() {
  const QString& fileName = projectModel->projectFileName;
  if (fileName.isEmpty() || fileName != unlockedFileName || projectLock.lockedFile() == fileName) {
    lockRetryTimer->stop();
    return;
  }
  takeProjectLock(fileName);
}

void MainWindow::followProjectFileName() {
  const QString& fileName = projectModel->projectFileName;
  if (!projectLock.lockedFile().isEmpty() && projectLock.lockedFile() != fileName) projectLock.release();
  if (!unlockedFileName.isEmpty() && unlockedFileName != fileName) {
    unlockedFileName.clear();
    if (lockRetryTimer) lockRetryTimer->stop();
    showLockNote(false);
  }
  if (stampedFileName != fileName) {
    stampedFileName.clear();
    stampedFile = DiskStamp();
  }
}

bool MainWindow::maybeSave() {
  // A save under way writes the project as it was asked for: the question is of what it leaves
  // unsaved, and what replaces the project or ends the window must not come before its end.
  if (!waitForSaves()) return false;
  if (!projectModel->isModified()) return true;
  PromptMessage message;
  message.icon = QMessageBox::Warning;
  message.title = tr("Save changes?");
  message.text = tr("Save changes in the current project?");
  message.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
  message.defaultButton = QMessageBox::Save;
  const QMessageBox::StandardButton answer = userPrompt().showMessage(this, message);
  // A save that failed, or whose file dialog was cancelled, leaves the changes only here: the
  // caller must keep the project and the window.
  if (answer == QMessageBox::Save) return saveProject();
  return answer == QMessageBox::Discard;
}

void MainWindow::autoSaveProjecct() {
  if (automaticSaveRunning) return;
  if (!projectModel->isModified()) return;
  if (projectModel->projectFileName.isEmpty()) return;
  if (!QSettings().value(QStringLiteral("autoSaveProjects"), false).toBool()) return;
  const boost::posix_time::ptime now = wholeSecondsNow();
  if (!lastAutomaticSave) lastAutomaticSave = now;
  if ((now - *lastAutomaticSave).total_seconds() <= automaticSaveSeconds) return;
  // A save of the user's own is under way: the next check finds the project as it left it.
  if (!saveQueue->idle()) return;
  // Before the save: its questions serve events, and the polls they serve must find nothing
  // to do; so must those while the file is written.
  lastAutomaticSave = now;
  automaticSaveRunning = true;
  if (!saveAsProject(projectModel->projectFileName, SaveWait::inBackground)) endAutomaticSave();
}

void MainWindow::endAutomaticSave() {
  automaticSaveRunning = false;
  lastAutomaticSave = wholeSecondsNow();
}

// ---- recent files --------------------------------------------------------------------------

void MainWindow::openRecentFile() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QString path = action->data().toString();
  if (openProject(path)) addRecentFile(path);
}

void MainWindow::addRecentFile(const QString& path) {
  QSettings settings;
  QStringList files = settings.value(QStringLiteral("recentFiles")).toStringList();
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > maxRecentFileEntries) files.removeLast();
  settings.setValue(QStringLiteral("recentFiles"), files);
  updateRecentFiles();
}

void MainWindow::updateRecentFiles() {
  const QStringList files = QSettings().value(QStringLiteral("recentFiles")).toStringList();
  for (int i = 0; i < maxRecentFiles; ++i) {
    QAction* action = recentFileActions[static_cast<std::size_t>(i)];
    if (!action) continue;
    if (i < files.size()) {
      const QString& path = files[i];
      action->setText(fileNamePart(path));
      action->setToolTip(path);
      action->setData(path);
      action->setVisible(true);
      action->setEnabled(QFileInfo::exists(path));
    } else {
      action->setVisible(false);
    }
  }
}

// ---- imports -------------------------------------------------------------------------------

void MainWindow::pasteIntoSheet(int row, const QString& text) {
  ui->spreadsheet->selectAll();
  ui->spreadsheet->clear();
  ui->spreadsheet->setCurrentIndex(ui->spreadsheet->model() ? ui->spreadsheet->model()->index(0, 0) : QModelIndex());
  ui->spreadsheet->pasteString(row, 0, text);
}

// ---- the end of a session and the recovery file ----------------------------------------------

namespace {

// The name the recovered project had, so that its next Save goes where the user meant.
const QString recoveredFileNameKey = QStringLiteral("recoveredProjectFileName");
// That file's stamp as the session knew it, so that the restored work's first save still
// asks when the file changed in between.
const QString recoveredFileStampKey = QStringLiteral("recoveredProjectFileStamp");

}  // namespace

QString MainWindow::recoveryFilePath() {
  return QFileInfo(QSettings().fileName()).dir().filePath(QStringLiteral("recovered-project.qpj"));
}

QString MainWindow::setAsideRecoveryFilePath() {
  return QFileInfo(QSettings().fileName()).dir().filePath(QStringLiteral("recovered-project-set-aside.qpj"));
}

void MainWindow::endSession() {
  // The saves asked for end first, each with its outcome; what they leave unsaved goes to the
  // recovery file.
  endingSession = true;
  saveQueue->finishAll();
  if (projectModel->isModified()) {
    const QString recovery = recoveryFilePath();
    QDir().mkpath(QFileInfo(recovery).path());
    evo::Save_failure cause;
    bool saved = false;
    try {
      saved = projectModel->project->save_to_path(systemPath(recovery), &cause);
    } catch (const std::exception& e) {
      cause.reason = e.what();
    }
    if (saved) {
      QSettings settings;
      settings.setValue(recoveredFileNameKey, projectModel->projectFileName);
      if (!projectModel->projectFileName.isEmpty() && stampedFileName == projectModel->projectFileName &&
          stampedFile.exists)
        settings.setValue(recoveredFileStampKey, QString::fromStdString(stampedFile.toText()));
      else
        settings.remove(recoveredFileStampKey);
    } else {
      std::fprintf(stderr, "Could not keep the unsaved project in %s: %s\n", systemPath(recovery).c_str(),
                   cause.reason.c_str());
    }
  }
  finishClosing(false);
}

void MainWindow::offerRecoveredProject() {
  const QString recovery = recoveryFilePath();
  if (!QFileInfo::exists(recovery)) return;
  QSettings settings;
  const QString fileName = settings.value(recoveredFileNameKey).toString();
  const QString aside = setAsideRecoveryFilePath();
  PromptMessage message;
  message.icon = QMessageBox::Question;
  message.title = tr("Restore Project");
  message.text =
      tr("The last session ended before the project%1 was saved.\n\n"
         "Restore: opens the unsaved work; it stays unsaved until you save it.\n"
         "Set Aside: starts without it and keeps it as %2 until the next successful save of a project.\n"
         "Ask Next Time (Escape): keeps it and asks again at the next start.")
          .arg(fileName.isEmpty() ? QString() : QStringLiteral(" (") + fileName + QLatin1Char(')'), aside);
  // Escape answers Cancel, the one answer that changes nothing.
  message.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  message.defaultButton = QMessageBox::Yes;
  message.buttonTexts = {{QMessageBox::Yes, tr("Restore")},
                         {QMessageBox::No, tr("Set Aside")},
                         {QMessageBox::Cancel, tr("Ask Next Time")}};
  message.format = Qt::PlainText;
  std::fprintf(stderr, "Offering to restore the project kept at the end of the last session: %s\n",
               systemPath(recovery).c_str());
  const QMessageBox::StandardButton answer = userPrompt().showMessage(this, message);
  // Any answer but these two (Escape, a question the session's end broke off) asks again.
  if (answer != QMessageBox::Yes && answer != QMessageBox::No) return;
  if (answer == QMessageBox::Yes) {
    auto project = std::make_shared<evo::Project>(std::string(), true);
    std::string reason;
    if (!project->load_from_path(systemPath(recovery), &reason)) {
      // Kept: it is the only copy of that work.
      userPrompt().critical(this, tr("Error Reading File"),
                            tr("Could not interpret this file: ") + QString::fromStdString(reason), Qt::PlainText);
      return;
    }
    ViewUpdateGuard guard;
    updateWindowTitle(fileName);
    projectModel->setProject(project, fileName);
    refreshTabs();
    // The restored work is still unsaved.
    projectModel->flagModified();
    QFile::remove(recovery);
    if (!fileName.isEmpty()) {
      if (const auto stamp = DiskStamp::fromText(settings.value(recoveredFileStampKey).toString().toStdString())) {
        stampedFileName = fileName;
        stampedFile = *stamp;
      }
      if (QFileInfo::exists(fileName)) holdProjectFile(fileName);
    }
  } else {
    // Set aside, not deleted: a No meant for another question must not lose the work.
    QFile::remove(aside);
    if (!QFile::rename(recovery, aside)) {
      userPrompt().critical(this, tr("Restore Project"),
                            tr("The unsaved work could not be set aside as %1; it stays at %2 and is offered again "
                               "at the next start.")
                                .arg(aside, recovery),
                            Qt::PlainText);
      return;
    }
  }
  settings.remove(recoveredFileNameKey);
  settings.remove(recoveredFileStampKey);
}

void MainWindow::dropSetAsideRecoveryFile() {
  const QString aside = setAsideRecoveryFilePath();
  if (QFileInfo::exists(aside)) QFile::remove(aside);
}
