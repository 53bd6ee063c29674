// The main window's cloud settings storage, its update checks and their results, the welcome
// step and the About box.

#include "desktop/shell/main_window.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/shell/cloud_storage.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/update_check_thread.hpp"
#include "desktop/shell/update_results.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/views/project_model.hpp"
#include "utility/build_record.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/system_info.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

namespace {

using boost::property_tree::ptree;

// The open table's size, read here on the interface thread for the check's thread.
ClientTableSize tableSize(const ProjectModel* model) {
  // With no project model or no sheet there is no table to measure, and the value-initialized size
  // stands for that, so callers need no null check of their own.
  if (!model || !model->spreadsheetModel.sheet) return {};
  const auto& csv = model->spreadsheetModel.sheet->csv;
  return {csv.row_count(), csv.column_count()};
}

}  // namespace

// This and the three methods below dereference their member without a check, so cloudSettings and
// lastUpdateInfo must exist before the first call.
void MainWindow::loadCloudSettings() { loadCloudRecord(*cloudSettings); }

void MainWindow::saveCloudSettings() { saveCloudRecord(*cloudSettings); }

void MainWindow::loadLastUpdate() { loadUpdateReply(*lastUpdateInfo); }

// Replaces the reply in memory and the stored one together, so that a later loadLastUpdate finds
// what this run last received.
void MainWindow::saveLastUpdate(const ptree& reply) {
  *lastUpdateInfo = reply;
  saveUpdateReply(reply);
}

// Starts a check on its own thread and returns at once; the answer arrives in one of the two slots
// below, chosen by quiet. A non-null updateThread marks a check as running, and a second request
// is then dropped without a message.
void MainWindow::checkForUpdates(bool quiet) {
  if (updateThread) return;
  if (updateServiceHost().empty()) {
    if (!quiet)
      userPrompt().information(this, tr("Check for Updates"),
                               tr("No update service is set, so the program does not look for updates. "
                                  "The setting \"updateServiceHost\" names one."));
    return;
  }
  updateThread = new CheckUpdatesThread(cloudSettings, tableSize(projectModel), this);
  // Connected before start(), so that even a check that ends at once still reaches its slot.
  connect(updateThread, &QThread::finished, this,
          quiet ? &MainWindow::updateCheckFinishedQuiet : &MainWindow::updateCheckFinished);
  updateThread->start();
}

// Shows the result of a check with its dialogs. It is the slot of a check the user asked for, and
// updateCheckFinishedQuiet calls it too when a newer version is worth showing; the same reply is
// then stored and applied once more.
void MainWindow::updateCheckFinished() {
  if (!updateThread) return;
  CheckUpdatesThread* thread = updateThread;
  bool retry = false;
  if (thread->succeeded) {
    saveLastUpdate(thread->updateInformation);
    CloudState::applyCloudOffer(*cloudSettings, thread->updateInformation);
    updateCloudView();
    // A declined offer is remembered in updateDeclined, which only the quiet path reads: later
    // quiet checks stay silent, while one the user asks for shows the offer again.
    if (!newerVersionOffered(thread->updateInformation)) showLatestVersion(this);
    else if (!showUpdateOffer(this, thread->updateInformation)) updateDeclined = true;
  } else {
    retry = showUpdateFailure(this, QString::fromStdString(thread->log.text()));
  }
  // The thread object is still in use by the signal that led here, so its deletion waits for the
  // event loop.
  thread->deleteLater();
  updateThread = nullptr;
  // Must follow the reset of updateThread, since checkForUpdates returns at once while that
  // pointer is set.
  if (retry) checkForUpdates(false);
}

// Stores and applies a good reply without a dialog, and drops a failed check without telling the
// user. Only a newer version that has not been declined leads on to the visible path.
void MainWindow::updateCheckFinishedQuiet() {
  if (!updateThread) return;
  CheckUpdatesThread* thread = updateThread;
  if (thread->succeeded) {
    saveLastUpdate(thread->updateInformation);
    CloudState::applyCloudOffer(*cloudSettings, thread->updateInformation);
    updateCloudView();
    if (newerVersionOffered(thread->updateInformation) && !updateDeclined) updateCheckFinished();
  }
  // updateCheckFinished has already released the thread and cleared the pointer if it ran, so this
  // covers the remaining cases: a failure, no newer version, or a declined one.
  if (updateThread) {
    updateThread->deleteLater();
    updateThread = nullptr;
  }
}

// Calls run() directly instead of start(), so the check happens on the calling thread and the
// method returns when it is over. No finished signal is sent and the reply is not read.
void MainWindow::runExitUpdateCheck() {
  if (updateServiceHost().empty()) return;
  CheckUpdatesThread check(cloudSettings, tableSize(projectModel));
  check.run();
}

// Returns the first argument that names an existing file of a known kind, or an empty string.
// Counting starts at 1 because argument 0 is the program itself.
QString MainWindow::welcomeFileArgument(const QStringList& arguments) {
  for (int i = 1; i < arguments.size(); ++i) {
    QString name = arguments[i];
    // Quotes that came through with the argument would make the file lookup fail: "a.csv" with its
    // quotes has 7 characters, and mid(1, 5) leaves a.csv. The size test keeps a lone quote from
    // counting as a pair.
    if (name.size() > 1 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
      name = name.mid(1, name.size() - 2);
    const QFileInfo file(name);
    if (!file.exists()) continue;
    const QString fileName = file.fileName();
    // The ending is looked for anywhere in the file name and in either case, but not in the
    // folders: RUN.CSV and run.csv.bak both match.
    for (const char* ending : {".qpj", ".gp4", ".csv", ".txt"})
      if (fileName.contains(QLatin1String(ending), Qt::CaseInsensitive)) return name;
  }
  return {};
}

void MainWindow::showWelcomeMessage() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("MainWindow"));
  const QVariant state = settings.value(QStringLiteral("windowState"));
  if (state.isValid()) restoreState(state.toByteArray());
  showStatusbar(settings.value(QStringLiteral("showStatusBar"), false).toBool());
  // The group has to end here, or the checkForUpdates key below would be looked up under
  // MainWindow/.
  settings.endGroup();

  // The recovery offer comes before the file from the command line is opened.
  offerRecoveredProject();
  const QString file = welcomeFileArgument(QApplication::arguments());
  if (!file.isEmpty()) openProject(file);
  ui->projectTree->expandAll();
  // The fallback true has to agree with the default in optionKeys(): the options dialog removes a
  // value that equals its default, so a missing key means that default.
  if (settings.value(QStringLiteral("checkForUpdates"), true).toBool()) checkForUpdates(true);
}

void MainWindow::showAbout() {
  const ptree info = collectClientInformation(tableSize(projectModel));
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("About Plexadyne"));
  // The fallback stands in when the path is missing from the collected information.
  const auto text = [&](const char* path, const char* fallback) {
    return QString::fromStdString(info.get<std::string>(path, fallback));
  };
  QString table = QStringLiteral("<table cellspacing=0 cellpadding=0 border=0>");
  table += QStringLiteral("<tr><td>Version:          </td><td>1.24.0 (build 9367)</td></tr>\n");
  table += QStringLiteral("<tr><td>Revision:         </td><td>") + QString::fromLatin1(hv::revision_text()) +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>Architecture:     </td><td>") +
           QString::number(info.get<int>("plexadyne.architecture", 32)) + QStringLiteral(" bit</td></tr>\n");
  table += QStringLiteral("<tr><td>Operating System: </td><td>") + text("system.platform", "Unknown") +
           QStringLiteral(" ") + text("system.os_version", "") + QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>Language:         </td><td>") + text("user.language", "Default") +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>Country:          </td><td>") + text("user.country", "Unknown") +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>CPU Name:         </td><td>") + text("system.cpu_name", "") +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>CPU Cores:        </td><td>") +
           QString::number(info.get<int>("system.cpu_cores", hv::worker_thread_count())) +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>UUID:             </td><td>") + text("system.uuid", "") +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("<tr><td>Access ID:        </td><td>") + text("user.last_cloud_access_id", "") +
           QStringLiteral("</td></tr>\n");
  table += QStringLiteral("</table>");

  auto* tableLabel = new QLabel(table, &dialog);
  tableLabel->setObjectName(QStringLiteral("installationTable"));
  tableLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  // No support address or discussion group exists, so the box offers only the shipped help.
  const QString help = QString::fromLatin1(helpBaseUrl);
  // The link is escaped for its attribute, while the label goes in as markup. Passing both to one
  // arg() call fills the places in a single pass, so a percent sequence inside the link is not
  // taken for a place.
  const auto paragraph = [](const QString& link, const QString& label) {
    return QStringLiteral("<p><a href=\"%1\">%2</a></p>").arg(link.toHtmlEscaped(), label);
  };
  auto* contact = new QLabel(paragraph(help, QStringLiteral("Browse the Plexadyne help")), &dialog);
  contact->setObjectName(QStringLiteral("contactLinks"));
  contact->setWordWrap(true);
  contact->setOpenExternalLinks(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, &dialog);
  // Close carries the reject role, so it is the rejected signal that ends this box.
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(
      QStringLiteral("<h1>Plexa<span style=\"color: red;\">dyne</span> 1.24.0</h1>"), &dialog));
  layout->addSpacing(12);
  layout->addWidget(new QLabel(QStringLiteral("<b>Installation:</b>"), &dialog));
  layout->addWidget(tableLabel);
  layout->addSpacing(12);
  layout->addWidget(new QLabel(QStringLiteral("<b>Help:</b>"), &dialog));
  layout->addWidget(contact);
  layout->addWidget(buttons);
  dialog.setMinimumSize(500, 375);
  userPrompt().runDialog(dialog);
}
