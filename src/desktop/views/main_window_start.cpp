// The Start tab of the main window and the search commands: run, pause and stop, the
// statistics table, the progress plot and the project log, and the road of a start (the
// relation check, the resume question, the servers, the implicit-relation offer, the
// hand-over to the search model, the data warnings and the survey invitation).

#include "desktop/shell/main_window.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/benchmark_report.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/text_document_stream.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "desktop/views/search_servers.hpp"
#include "desktop/views/start_view.hpp"
#include "evo/engine/search_session.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_carry.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "net/client.hpp"
#include "net/host_list.hpp"
#include "utility/system_info.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QVBoxLayout>

#include <mutex>
#include <optional>

namespace {

// The notice of lost or full servers, one on the start tab and one on the results tab.
const QString startNoticeName = QStringLiteral("serverNotice");
const QString resultsNoticeName = QStringLiteral("resultsServerNotice");

QLabel* makeServerNotice(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setStyleSheet(QStringLiteral("background-color: rgb(255, 225, 215);"));
  label->setFrameShape(QFrame::StyledPanel);
  label->setTextFormat(Qt::PlainText);  // host names and server messages are not markup
  label->setWordWrap(true);
  label->setMargin(6);
  label->hide();
  return label;
}

void showServerNotice(QLabel* label, const QString& text) {
  if (label == nullptr) return;
  if (label->text() != text) label->setText(text);
  label->setVisible(!text.isEmpty());
}

// What each answer to the resume question does with the `kept` results found so far, one line
// each; when they cannot seed the new run (`resumable` false), Yes drops them as No does. Found
// with the variables normalised otherwise, Yes goes on from them re-expressed for the
// normalisation of now (`carried`), and drops those that cannot be.
QString resumeChoices(std::size_t kept, bool resumable, const evo::Carried_records& carried) {
  const QString found = kept == 1 ? MainWindow::tr("the 1 result found so far")
                                  : MainWindow::tr("the %1 results found so far").arg(kept);
  const QString undo = MainWindow::tr(" (Edit, Undo brings them back)");
  const QString dropped = (kept == 1 ? MainWindow::tr("%1 is dropped") : MainWindow::tr("%1 are dropped")).arg(found) +
                          undo;
  QString yes;
  if (!resumable) {
    yes = MainWindow::tr("<b>Yes</b>: found on data with other variables, %1 cannot seed this search; %2.")
              .arg(found, dropped);
  } else if (carried.dropped == 0) {
    yes = carried.reexpressed
              ? MainWindow::tr("<b>Yes</b>: go on from %1, re-expressed for the variables' normalisation of now.")
                    .arg(found)
              : MainWindow::tr("<b>Yes</b>: go on from %1.").arg(found);
  } else if (carried.records.empty()) {
    yes = MainWindow::tr("<b>Yes</b>: found with the variables normalised otherwise, %1 cannot be carried over to "
                         "their normalisation of now; %2.")
              .arg(found, dropped);
  } else {
    const QString cannot = carried.dropped == 1
                               ? MainWindow::tr("1 cannot be carried over and is dropped")
                               : MainWindow::tr("%1 cannot be carried over and are dropped").arg(carried.dropped);
    yes = MainWindow::tr("<b>Yes</b>: go on from %1 of %2, re-expressed for the variables' normalisation of now; "
                         "found with them normalised otherwise, %3%4.")
              .arg(carried.records.size())
              .arg(found, cannot, undo);
  }
  const QString line = QStringLiteral("<p style=\"white-space:nowrap\">%1</p>");
  return line.arg(yes) + line.arg(MainWindow::tr("<b>No</b>: start again from an empty list; %1.").arg(dropped)) +
         line.arg(MainWindow::tr("<b>Cancel</b>: start nothing."));
}

const QString searchPlaceName = QStringLiteral("searchPlace");
const QString localSearchCheckName = QStringLiteral("localSearchCheck");
const QString enableLocalSearchKey = QStringLiteral("enableLocalSearch");

// The servers the next search would use: the cloud's, then the private ones.
net::Host_list listedServers(const evo::Cloud_settings* cloud) {
  std::string listed = cloud ? cloudServerList(*cloud) : std::string();
  listed += QSettings().value(QStringLiteral("privateServers"), QString()).toString().toStdString();
  return net::parse_host_list(listed, 443);
}

// Where the current search runs, from its client; before a search, where the next one would:
// the listed servers (the cloud's, then the private ones) and this computer's cores when the
// local search is on or no server is listed, as the search model decides at its start.
SearchPlace currentSearchPlace(const SearchModel* search, const evo::Cloud_settings* cloud) {
  SearchPlace place;
  if (search && search->client && search->isRunning()) {
    const net::Client& client = *search->client;
    place.local = client.local_search != nullptr;
    place.localCores = place.local ? client.local_search->thread_count() : 0;
    const std::vector<net::Server_status> statuses = client.server_statuses();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      SearchPlace::Server server;
      server.address = QStringLiteral("%1:%2").arg(QString::fromStdString(statuses[i].host)).arg(statuses[i].port);
      server.lost = statuses[i].phase == net::Server_phase::lost;
      if (statuses[i].phase == net::Server_phase::running && i < client.connection_count()) {
        const int cores = client.connection_progress(i).cpu_cores;
        if (cores > 0) server.cores = cores;
      }
      place.servers.push_back(server);
    }
    return place;
  }
  const QSettings store;
  for (const auto& [host, port] : listedServers(cloud))
    place.servers.push_back({QStringLiteral("%1:%2").arg(QString::fromStdString(host)).arg(port), -1, false});
  place.local = store.value(enableLocalSearchKey, false).toBool() || place.servers.empty();
  place.localCores = place.local ? hv::worker_thread_count() : 0;
  return place;
}

// Beside the run buttons, where the search runs and, under it, the option that decides whether
// this computer takes part when servers are listed. In the buttons' row, so that the tab (and
// the window) needs no more height than before.
QWidget* makeSearchPlaceBox(QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("searchPlaceBox"));
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(12, 0, 6, 0);
  layout->setSpacing(2);
  auto* label = new QLabel(row);
  label->setObjectName(searchPlaceName);
  label->setTextFormat(Qt::PlainText);  // host names are not markup
  label->setWordWrap(true);
  auto* check = new QCheckBox(MainWindow::tr("Search on this computer too"), row);
  check->setObjectName(localSearchCheckName);
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addWidget(check);
  layout->addStretch(1);
  return row;
}

// The local-search box as things stand: with a server listed, the option, which the box edits;
// with none, ticked and greyed, since the search then runs here whatever the option says (the
// option keeps what the user chose for when a server is listed again).
void showLocalSearchOption(QCheckBox& check, bool serversListed, bool idle) {
  const QSignalBlocker quiet(check);
  check.setChecked(!serversListed || QSettings().value(enableLocalSearchKey, false).toBool());
  check.setEnabled(serversListed && idle);
  check.setToolTip(
      serversListed
          ? MainWindow::tr("Whether a search with servers listed also runs on this computer's cores (the option "
                           "\"Also use the local computer cores when searching with the cloud\" on the Cloud page of "
                           "Tools, Options...). Off, it runs on the servers only, and waits when they are lost.")
          : MainWindow::tr("No search server is listed (Tools, Options..., page Private Cloud), so the search runs on "
                           "this computer's cores. With a server listed, this box decides whether this computer takes "
                           "part too."));
}

// The options of how solutions are simplified, which the user sets for every search.
void takeSimplificationOptions(evo::Base_settings& settings) {
  const QSettings store;
  settings.set_final_form_simplified(store.value(QStringLiteral("solutionsFormSimplified"), true).toBool());
  settings.set_display_simplifications(store.value(QStringLiteral("solutionsDisplaySimplified"), true).toBool());
  settings.set_expanding_simplifications(
      store.value(QStringLiteral("solutionsExpandingSimplifications"), true).toBool());
}

// Whether the relation can be searched; if not, the user is told why.
bool relationIsSearchable(QWidget* parent, const evo::Desktop_settings& settings) {
  const QString problem = relationProblem(settings.search_relation, settings.context.num_functions);
  if (problem.isEmpty()) return true;
  userPrompt().critical(parent, MainWindow::tr("Invalid Target Expression"), problem, Qt::RichText);
  return false;
}

}  // namespace

void MainWindow::setupStartView() {
  const ViewUpdateGuard guard;
  ui->pauseButton->setEnabled(false);
  ui->stopButton->setEnabled(false);
  ui->startMessage->hide();
  ui->verticalLayout_4->insertWidget(1, makeServerNotice(ui->startSearchTab, startNoticeName));
  // After the stop button, before the note (which stretches when shown).
  ui->horizontalLayout_2->insertWidget(ui->horizontalLayout_2->indexOf(ui->startMessage),
                                       makeSearchPlaceBox(ui->startSearchTab));
  auto* localCheck = ui->startSearchTab->findChild<QCheckBox*>(localSearchCheckName);
  showLocalSearchOption(*localCheck, !listedServers(cloudSettings.get()).empty(), true);
  connect(localCheck, &QCheckBox::toggled, this, [this](bool on) {
    QSettings().setValue(enableLocalSearchKey, on);
    updateStartView();
  });
  ui->gridLayout_13->addWidget(makeServerNotice(ui->viewResultsTab, resultsNoticeName), 4, 0, 1, 2);

  connect(ui->runButton, &QToolButton::clicked, this, [this] {
    guardSlot(this, tr("Plexadyne"), tr("The search could not be started."), [this] { startSearch(); });
  });
  connect(ui->pauseButton, &QToolButton::clicked, this, &MainWindow::pauseSearch);
  connect(ui->stopButton, &QToolButton::clicked, this, &MainWindow::stopSearch);
  connect(projectModel, &ProjectModel::progressChanged, this, &MainWindow::updateStartView);
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updateStartView);
  connect(projectModel, &ProjectModel::projectChanged, this, &MainWindow::updateProjectLog);
  connect(projectModel, &ProjectModel::projectChanged, ui->startMessage, &QWidget::hide);

  statsModel = new QStandardItemModel(this);
  ui->statsTable->setModel(statsModel);

  PlotView* plot = ui->progressPlot;
  plot->xLabel = tr("Time [seconds]");
  plot->yLabel = tr("Primary Objective");
  plot->logX = true;
  plot->logY = false;
  plot->toggleLegend();  // a new view shows it

  ui->projectLog->setReadOnly(true);
}

void MainWindow::updateStartView() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<SearchModel> search = projectModel->currentSearchModel();
  const bool running = search && search->isRunning();
  const bool paused = search && search->isPaused();

  startSearchAction->setEnabled(!running);
  ui->runButton->setEnabled(!running);
  for (QAction* action : {pauseSearchAction, stopSearchAction}) action->setEnabled(running || paused);
  ui->pauseButton->setEnabled(running || paused);
  ui->stopButton->setEnabled(running || paused);

  // The data, its preparation and the target stay as the running search took them.
  ui->spreadsheet->viewport()->setEnabled(projectModel->isDatasetIdle());
  ui->variableOptions->setEnabled(!running);
  ui->setTargetTab->setEnabled(!running);

  const QString notice = search ? search->serverNotice() : QString();
  showServerNotice(ui->startSearchTab->findChild<QLabel*>(startNoticeName), notice);
  if (auto* place = ui->startSearchTab->findChild<QLabel*>(searchPlaceName)) {
    const QString text = searchPlaceText(currentSearchPlace(search.get(), cloudSettings.get()));
    if (place->text() != text) place->setText(text);
  }
  if (auto* localCheck = ui->startSearchTab->findChild<QCheckBox*>(localSearchCheckName)) {
    // The options dialog writes the same setting and the server list; a search keeps what it
    // started with.
    showLocalSearchOption(*localCheck, !listedServers(cloudSettings.get()).empty(), !running && !paused);
  }
  showServerNotice(ui->viewResultsTab->findChild<QLabel*>(resultsNoticeName), notice);

  if (!search || !search->results) return;
  fillStatisticsTable(*statsModel, *search->results);
  fillProgressPlot(*ui->progressPlot->model, search->results->progress);
  // Whether the time axis is logarithmic depends on the data alone, not on how the view came
  // to them (a running search's growth or a reopened project's whole history).
  ui->progressPlot->applyLogScales();
}

void MainWindow::updateProjectLog() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<SearchModel> search = projectModel->currentSearchModel();
  const std::string text = search && search->results ? search->results->log_text_copy() : std::string();
  ui->projectLog->setPlainText(QString::fromStdString(text));
  QTextCursor cursor = ui->projectLog->textCursor();
  cursor.movePosition(QTextCursor::End);
  ui->projectLog->setTextCursor(cursor);
}

void MainWindow::pauseSearch() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<SearchModel> search = projectModel->currentSearchModel();
  if (!search) return;
  const bool paused = search->isPaused();
  // The search client's pause waits for a running search to confirm; on one that does not
  // run it would wait for ever.
  if (!paused && !search->isRunning()) return;
  ui->pauseButton->setText(paused ? tr("Pause") : tr("Continue"));
  search->pauseSearch();
  projectModel->updateProjectTree();
  updateStartView();
  updateCloudView();
}

void MainWindow::stopSearch() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<SearchModel> search = projectModel->currentSearchModel();
  bool cloudInUse = false;
  if (cloudSettings) {
    const auto instances = CloudState::currentProduct(*cloudSettings).get_optional<int>("instances");
    cloudInUse = CloudState::activeInstanceCount(*cloudSettings) != 0 || (instances && *instances != 0);
  }
  if (search && search->results) {
    const evo::Results_statistics& statistics = search->results->statistics;
    const StopNote note = stopNote(cloudInUse, statistics.duration, statistics.cpu_cores);
    if (note.action == StopNote::hide) {
      ui->startMessage->hide();
    } else if (note.action == StopNote::show) {
      ui->startMessage->setText(note.text);
      ui->startMessage->show();
    }
  }
  ui->pauseButton->setText(tr("Pause"));
  if (search) search->stopSearch();
  projectModel->updateProjectTree();
  updateStartView();
  updateCloudView();
}

void MainWindow::startSearch() {
  // The dialogs below and the server test serve events: a second Run meanwhile would start the
  // search twice.
  if (startingSearch) return;
  startingSearch = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{startingSearch};
  const ViewUpdateGuard guard;

  ui->startMessage->hide();
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  const std::shared_ptr<SearchModel> search = projectModel->currentSearchModel();
  if (!settings || !search || !search->results) return;
  evo::Results& results = *search->results;

  if (!relationIsSearchable(this, *settings)) return;

  // Formulas found on data with other variables seed no run, those found with the variables
  // normalised otherwise seed it re-expressed where they can be (SearchModel::startSearch).
  const bool resumable = evo::variables_missing_from_data(results, *settings).empty();
  const evo::Carried_records carried = evo::carry_resume_records(results, *settings);
  bool resume = false;
  if (!results.resume_strings.empty()) {
    PromptMessage question;
    question.icon = QMessageBox::Question;
    question.text = tr("Resume from the previous search?");
    question.informativeText = resumeChoices(results.resume_strings.size(), resumable, carried);
    question.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    question.defaultButton = QMessageBox::Yes;
    const QMessageBox::StandardButton answer = userPrompt().showMessage(this, question);
    if (answer == QMessageBox::Yes)
      resume = true;
    else if (answer != QMessageBox::No)
      return;
  }

  // The server test's own lines wait until the log has been reset for this run.
  QStringList serverLines;
  SearchServerSources sources;
  sources.parent = this;
  sources.cloud = cloudSettings;
  sources.startCloudInstances = startCloudInstancesHook;
  sources.log = [&serverLines](const QString& line) { serverLines << line; };
  const std::optional<QString> servers = gatherSearchServers(sources);
  if (!servers) return;

  // The results as they are before the start (and before the log goes): every start that
  // replaces them, resumed or not, is one step of Edit, Undo.
  std::optional<evo::Results> before;
  if (!results.solutions.empty() || !results.resume_strings.empty()) before.emplace(results);
  if (!resume) {
    {
      const std::lock_guard<std::mutex> lock(results.log_mutex());
      results.log_text.clear();
    }
    ui->projectLog->clear();
  }
  for (const QString& line : serverLines) *projectLogStream << line.toStdString() << std::endl;

  if (settings->fitness_metric != implicitDerivativeMetric &&
      !settings->search_relation.uses_input_variables()) {
    const QMessageBox::StandardButton answer = userPrompt().question(
        this, tr("Implicit Relation"),
        tr("You entered an implicit relation (such as f(x,y)=0), would you like to switch the error "
           "metric to implicit derivative error."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes) {
      settings->fitness_metric = implicitDerivativeMetric;
      updateTargetView();
    }
  }

  const QSettings store;
  takeSimplificationOptions(*settings);

  // Before the search starts: what it will leave out, or what it would do better with, is known
  // before its first results come.
  if (store.value(QStringLiteral("showDataWarnings"), true).toBool()) {
    const std::vector<DataWarning> found = dataWarnings(*settings);
    if (!found.empty() && dataWarningsDue(*settings, found, resume))
      userPrompt().showErrorMessage(this, dataWarningsText(found), QString::fromLatin1(dataWarningsType));
  }

  ui->pauseButton->setText(tr("Pause"));
  search->startSearch(servers->trimmed(), resume);
  // A start refused for its data has replaced nothing.
  if (before && search->isRunning()) projectModel->keepDroppedResults(search->results, std::move(*before), resume);

  projectModel->updateExpressionModels();
  projectModel->updateProjectTree();
  updateStartView();

  const int realSearches = QSettings().value(QStringLiteral("ClientInfo/realSearches"), 0).toInt();
  const QString invitation =
      lastUpdateInfo ? surveyInvitation(*lastUpdateInfo, realSearches) : QString();
  if (invitation.isEmpty()) {
    ui->startMessage->hide();
  } else {
    ui->startMessage->setText(invitation);
    ui->startMessage->show();
  }
}

std::unique_ptr<BenchmarkSearch> MainWindow::benchmarkSearch() {
  const ViewUpdateGuard guard;
  const std::shared_ptr<evo::Desktop_settings> settings = projectModel->currentSettings();
  if (!settings) return nullptr;
  if (!relationIsSearchable(this, *settings)) return nullptr;
  // Where a start would search; the lines of the server test are the benchmark's own, which
  // the project log does not keep.
  SearchServerSources sources;
  sources.parent = this;
  sources.cloud = cloudSettings;
  sources.startCloudInstances = startCloudInstancesHook;
  sources.log = [](const QString&) {};
  const std::optional<QString> servers = gatherSearchServers(sources);
  if (!servers) return nullptr;
  // The search's settings as they are, never resumed and never asked about (the implicit-
  // relation offer would change the user's settings): a copy nobody else holds.
  const std::shared_ptr<evo::Desktop_settings> copy = settings->clone();
  takeSimplificationOptions(*copy);
  return makeBenchmarkSearch(copy, servers->trimmed());
}
