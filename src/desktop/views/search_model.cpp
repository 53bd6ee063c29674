#include "desktop/views/search_model.hpp"

#include "evo/settings/results_data_match.hpp"

#include "desktop/cloud/cloud_shutdown_hook.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/local_clock.hpp"
#include "desktop/shell/main_window_pointer.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_carry.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/data/data_set_view.hpp"
#include "math/row/nan_last_less.hpp"
#include "net/client.hpp"
#include "net/host_list.hpp"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

namespace pt = boost::posix_time;

namespace {

std::shared_ptr<evo::Cloud_settings> cloudRecord;
CloudShutdownHook* cloudHook = nullptr;

std::int64_t viewRows(const math::Data_set_view* view) {
  if (view == nullptr) return 0;
  std::int64_t n = 0;
  for (const auto& rows : view->rows) n += static_cast<std::int64_t>(rows.size());
  return n;
}

void addToCounter(QSettings& store, const char* key, double amount) {
  store.setValue(QString::fromLatin1(key), store.value(QString::fromLatin1(key), 0.0).toDouble() + amount);
}

void countOne(QSettings& store, const char* key) {
  store.setValue(QString::fromLatin1(key), store.value(QString::fromLatin1(key), 0).toLongLong() + 1);
}

double hoursOf(const pt::time_duration& d) {
  if (d.is_special()) return 0.0;
  const double h = static_cast<double>(d.total_milliseconds()) / 3600000.0;
  return h < 0.0 ? 0.0 : h;
}

}  // namespace

void setSearchModelCloud(std::shared_ptr<evo::Cloud_settings> record, CloudShutdownHook* hook) {
  cloudRecord = std::move(record);
  cloudHook = hook;
}

SearchModel::SearchModel(std::shared_ptr<evo::Desktop_settings> settings_, std::shared_ptr<evo::Results> results_,
                         std::ostream* projectLog, QObject* parent)
    : QObject(parent), settings(std::move(settings_)), results(std::move(results_)), progress(0, 0, 0) {
  if (projectLog != nullptr) log.add_target(*projectLog);
  resultsLog.open(hv::String_sink(results->log_text, results->log_mutex()));
  log.add_target(resultsLog);
  updateFinalSettings();
  pollTimer.setInterval(500);
  pollTimer.setSingleShot(false);
  connect(&pollTimer, &QTimer::timeout, this, &SearchModel::pollResults);
}

SearchModel::~SearchModel() {
  stopSearch();
  // The client's loggers write into `log` from the I/O thread until the client is gone.
  client.reset();
  log.flush();
  log.clear_targets();
  resultsLog.close();
}

bool SearchModel::isRunning() const { return running || (client && client->is_running()); }

bool SearchModel::isPaused() const { return paused || (client && client->is_paused()); }

bool SearchModel::isWaitingForServers() const {
  return client && !paused && client->is_waiting_for_servers() && client->is_running();
}

QString SearchModel::serverNotice() const {
  if (!client || !isRunning()) return {};
  QStringList lines;
  for (const net::Server_status& status : client->server_statuses()) {
    const QString server = QStringLiteral("%1:%2").arg(QString::fromStdString(status.host)).arg(status.port);
    const QString reason = QString::fromStdString(status.reason);
    if (status.phase == net::Server_phase::lost)
      lines << tr("Lost connection to %1 (%2)").arg(server, reason);
    else if (status.phase == net::Server_phase::busy)
      lines << tr("All servers are busy: %1 (%2)").arg(server, reason);
  }
  return lines.join(QLatin1Char('\n'));
}

SearchModel::Where SearchModel::whereItRuns() const {
  if (cloudRecord) {
    if (CloudState::activeInstanceCount(*cloudRecord) > 0) return Where::cloud;
    if (CloudState::currentProduct(*cloudRecord).get<int>("instances", 0) != 0) return Where::cloud;
  }
  if (client && client->is_connected()) return Where::privateServers;
  return Where::local;
}

bool SearchModel::usesBuiltInExample() const {
  const auto& data = settings->data_original;
  if (!data || data->series.size() != 1) return false;
  const auto& columns = data->series.front().x;
  if (columns.size() != 4 || columns.front().size() != 98) return false;
  const auto& stats = data->column_stats(1);
  return stats.min >= -4.0 && stats.max <= 3.0;
}

void SearchModel::updateFinalSettings() {
  if (running || paused || (client && (client->is_running() || client->is_paused()))) return;
  searchSettings = evo::make_search_settings(*settings);
  // The rows the search leaves out where a part of its relation has no value, as it found them.
  reportSettings = evo::make_report_settings(*settings, settings->data_original, searchSettings->rows_without_values);
  finalSettingsOutOfDate_ = false;
  finalPreparation_ = settings->variable_options;
  // Results found on data with other variables keep the context they were found under: it is
  // what tells them apart from fits of these data, in this session and in the file it is
  // saved to.
  if (evo::variables_missing_from_data(*results, *settings).empty() && !evo::asks_otherwise(*results, *settings))
    results->set_search_context(*searchSettings, true);
}

void SearchModel::updateFinalSettingsIfOutOfDate() {
  if (finalSettingsOutOfDate_ || finalPreparation_ != settings->variable_options) updateFinalSettings();
}

QString SearchModel::tooFewRows() const {
  const evo::Search_settings& s = *searchSettings;
  // The rows a fit rests on: on fewer than the fewest parameters a model can have, the simplest
  // model fits them as well as they can be fitted, and a perfect fit says nothing.
  const auto needed = static_cast<std::int64_t>(evo::fewest_parameters(s.context.num_functions));
  const auto rowsText = [](std::int64_t n) { return n == 1 ? tr("1 row") : tr("%1 rows").arg(n); };
  for (const auto& [view, name] : {std::pair{s.training_view.get(), tr("training")}, {s.validation_view.get(), tr("validation")}}) {
    const std::int64_t usable = s.context.num_usable_rows(*view);
    if (usable >= needed) continue;
    const std::int64_t all = viewRows(view);
    const QString has = usable == all ? rowsText(all)
                                      : tr("%1, %2 of them after the first rows that lagged values need")
                                            .arg(rowsText(all), QString::number(usable));
    return tr("The final %1 data set has %2, and a search needs at least %3: the simplest model of the target has %4 "
              "parameters to fit, and fewer rows than parameters leave nothing to judge a fit by. Add rows of data, "
              "then try again.")
        .arg(name, has, rowsText(needed), QString::number(needed));
  }
  return QString();
}

void SearchModel::startSearch(QString servers, bool resume) {
  ViewUpdateGuard guard;
  paused = false;
  if (isRunning() || (client && client->is_paused())) stopSearch();

  const bool metricChanged = searchSettings && searchSettings->fitness_metric != settings->fitness_metric;
  updateFinalSettings();

  const QString tail = tr(" This may happen if the data has a column that contain missing or non-numeric values. "
                          "Delete this column from the spreadsheet or select a missing-values policy in the "
                          "Prepare Data view, then try again.");
  if (viewRows(searchSettings->training_view.get()) == 0) {
    userPrompt().critical(theMainWindowWidget, tr("Data Too Small"),
                          tr("The final training data set is empty.") + tail);
    return;
  }
  if (viewRows(searchSettings->validation_view.get()) == 0) {
    userPrompt().critical(theMainWindowWidget, tr("Data Too Small"),
                          tr("The final validation data set is empty.") + tail);
    return;
  }
  if (const QString refusal = tooFewRows(); !refusal.isEmpty()) {
    userPrompt().critical(theMainWindowWidget, tr("Data Too Small"), refusal);
    return;
  }

  // Formulas found on data with other variables read other columns here: none seeds the new
  // run. Those found before an edit of the values read the same columns; the run scores them
  // afresh on these values. Those found with the variables normalised otherwise seed it
  // re-expressed for the normalisation of now, while the front still tells what they were
  // found on.
  // A formula re-expressed for other units is the model it was: it keeps the size it was found
  // with (NaN where the front does not tell it).
  std::vector<double> resumedSizes;
  if (!evo::variables_missing_from_data(*results, *settings).empty()) {
    results->clear_resume_strings();
  } else if (resume) {
    evo::Carried_records carried = evo::carry_resume_records(*results, *settings);
    std::map<std::vector<std::string>, double> sizes;
    for (const auto& item : results->solutions.front)
      sizes.emplace(item.object.encoding.equation_strings(results->search_context), item.metrics[1]);
    for (const std::size_t source : carried.sources) {
      const auto size = sizes.find(results->resume_strings[source].first);
      resumedSizes.push_back(size != sizes.end() ? size->second : std::nan(""));
    }
    results->resume_strings = std::move(carried.records);
  }
  results->prepare_for_search(metricChanged, resume);
  results->solutions.clear();
  results->set_search_context(*searchSettings, true);
  evo::mark_found_on_current_data(*results, *settings);
  if (resume) listResumedFront(resumedSizes);

  progress.init(0, 0, 0);
  progress.stamp_now(localClocks());
  startTime = localNow();
  cloudShutdownAsked_ = false;
  lastNotice_.clear();
  emit solutionsUpdated();
  running = true;

  QSettings store;
  try {
    client = std::make_shared<net::Client>(log, searchServerTrust());
    // One deadline for the handshake, each reply and each poll of every server.
    const int timeout = store.value(QStringLiteral("searchServerTimeout"), 15).toInt();
    if (timeout > 0) {
      const std::chrono::milliseconds limit(std::int64_t{timeout} * 1000);
      client->timings.handshake = client->timings.reply = client->timings.progress = limit;
    }
    // The client takes its settings over; it gets a copy of its own, so that a running search
    // never shares the object the user edits.
    std::shared_ptr<evo::Original_settings> own = settings->clone();
    client->set_original_settings(own);
  } catch (...) {
    running = false;
    throw;
  }

  const net::Host_list hosts = net::parse_host_list(servers.toStdString(), 443);
  const auto n = static_cast<std::int32_t>(hosts.size());
  const bool local = store.value(QStringLiteral("enableLocalSearch"), false).toBool() || n == 0;
  client->start(hosts, 1, local, 0, std::max(1, n / 2));

  const auto& s = *searchSettings;
  log << std::endl;
  log << "Search started: " << s.search_relation.to_string(s.context, "%.15g") << std::endl;

  const std::int32_t functions = s.search_relation.count_functions();
  if (resume) {
    for (const auto& [solution, tag] : results->resume_solutions(log))
      client->queue_seed(solution.to_string(s.context, functions), static_cast<std::uint64_t>(tag));
  }
  for (const std::vector<std::string>& texts : s.seed_strings) {
    evo::Solution solution;
    if (solution.init_from_expressions(texts, s, false)) {
      client->queue_seed(solution.to_string(s.context, functions), 0);
      log << "Seeding solution: " << solution.display_text(s, "%.4g") << std::endl;
      continue;
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i > 0 ? ", " : "") + texts[i];
    log << "Couldn't seed solution: " << joined << std::endl;
    // The texts come from project files: shown as text, never as markup.
    userPrompt().warning(
        theMainWindowWidget, tr("Prior Solution"),
        tr("<p>Unable to interpret the prior solution:</p><p>") + QString::fromStdString(joined).toHtmlEscaped() +
            tr("</p><p>based on the current variables and Target Expression. The solution will be ignored in "
               "this search.</p><p>View the prior solution help, <a href=\"%1\">click here</a>.</p>")
                .arg(QString::fromLatin1(helpBaseUrl) + QStringLiteral("prior-solutions")),
        Qt::RichText);
  }

  store.beginGroup(QStringLiteral("ClientInfo"));
  countOne(store, "searches");
  const Where where = whereItRuns();
  if (where == Where::cloud) countOne(store, "cloudSearches");
  if (where == Where::privateServers) countOne(store, "privateCloudSearches");
  if (!usesBuiltInExample()) {
    countOne(store, "realSearches");
    const pt::ptime now = localNow();
    const pt::ptime seconds(now.date(), pt::seconds(now.time_of_day().total_seconds()));
    store.setValue(QStringLiteral("lastRealSearch"), QString::fromStdString(pt::to_simple_string(seconds)));
  }
  store.endGroup();

  pollTimer.start();
  emit searchStarted(resume);
}

void SearchModel::listResumedFront(const std::vector<double>& sizes) {
  // What the run goes on from is in the list from its start, scored on these data as the run
  // scores its front, rather than only once the run has passed it on: so a resumed search
  // keeps what it resumed from, whatever the run finds or has yet to find again. It is there
  // before the start tells the views, which otherwise learn of the list only from a poll that
  // brings something new: a run stopped before it has found anything (a nested target's is
  // slow to) would leave them showing the list emptied for the start.
  for (std::size_t k = 0; k < results->resume_strings.size(); ++k) {
    const evo::Resume_record& record = results->resume_strings[k];
    evo::Individual<evo::Solution> member;
    if (!member.encoding.assign_from_expressions(record.first, results->search_context)) continue;
    member.age = record.second;
    auto [error, size] = member.encoding.validation_error(*searchSettings, 0);
    if (k < sizes.size() && std::isfinite(sizes[k])) size = sizes[k];
    // An error without a value has no place on the front; an infinite one has, as the run's
    // own front keeps it (the constant of an implicit target), and the list showed it.
    if (std::isnan(error) || !std::isfinite(size)) continue;
    member.fitness = error;
    results->solutions.insert(evo::Training_front::Item(member, {error, size}));
  }
  std::stable_sort(results->solutions.front.begin(), results->solutions.front.end(),
                   [](const auto& a, const auto& b) { return math::nan_last_less(a.metrics[0], b.metrics[0]); });
}

std::string SearchModel::digest() const {
  std::string out;
  if (!searchSettings) return out;
  const bool criterion = searchSettings->fitness_metric == 14 || searchSettings->fitness_metric == 15;
  for (const auto& item : results->solutions.front) {
    if (criterion || item.metrics[1] < 30.0) out += item.object.encoding.display_text(*searchSettings, "") + "; ";
  }
  return out;
}

void SearchModel::pollResults() {
  ViewUpdateGuard guard;
  if (!client) return;
  const evo::Search_progress previous = progress;
  progress.stamp_now(localClocks());
  {
    const evo::Search_progress current = client->get_progress();
    progress.evaluations = current.evaluations;
    progress.generations = current.generations;
    progress.cpu_cores = current.cpu_cores;
    progress.tracker.merge(current.tracker);
  }
  const double h = hoursOf(progress.elapsed_since(previous));

  const Where where = whereItRuns();
  const bool active = isRunning() || isPaused();
  if (where == Where::cloud) {
    const double hours = hoursOf(localNow() - startTime);
    const int limit = QSettings().value(QStringLiteral("cloudSearchHourLimit"), 24).toInt();
    if (limit <= hours) {
      if (active) QTimer::singleShot(0, this, &SearchModel::stopSearch);
      bool keys = false;
      if (cloudRecord) keys = CloudState::hasKeys(*cloudRecord);
      // Asked once per search: a question box per poll would stack up while the user decides.
      if (keys && cloudHook != nullptr && !cloudShutdownAsked_) {
        cloudShutdownAsked_ = true;
        cloudHook->shutdownCloudInstances();
      }
      log << "Shutting down cloud instances (current setting: " << limit << " hours)" << std::endl;
    }
  }

  if (active) {
    const double c = std::max(0.0, results->statistics.cpu_cores * h);
    QSettings store;
    store.beginGroup(QStringLiteral("ClientInfo"));
    addToCounter(store, "searchHours", h);
    addToCounter(store, "coreHours", c);
    if (where == Where::cloud) {
      addToCounter(store, "cloudSearchHours", h);
      addToCounter(store, "cloudCoreHours", c);
    } else if (where == Where::privateServers) {
      addToCounter(store, "privateCloudSearchHours", h);
      addToCounter(store, "privateCloudCoreHours", c);
    }
    store.endGroup();
  }

  if (results->update(log, active, previous, progress) && !paused) emit solutionsUpdated();

  std::string next = digest();
  if (next != solutionDigest && !next.empty() && !solutionDigest.empty())
    results->statistics.last_improved_evals = results->statistics.evaluations;
  solutionDigest = std::move(next);

  const QString notice = serverNotice();
  if (notice != lastNotice_) {
    // The connections have logged the details; this says what it means for the search.
    for (const QString& line : notice.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (!lastNotice_.contains(line)) log << line.toStdString() << std::endl;
    if (notice.isEmpty() && !lastNotice_.isEmpty() && isRunning()) log << "Connection to the servers restored" << std::endl;
    lastNotice_ = notice;
    emit serversChanged();
  }

  if (!paused) emit progressChanged();
}

void SearchModel::pauseSearch() {
  ViewUpdateGuard guard;
  // A stopped search never reports itself paused: waiting for it would never end.
  if (!client || !isRunning()) return;
  if (paused) {
    paused = false;
    client->resume_and_wait();
    log << "Search unpaused" << std::endl;
    emit searchUnpaused();
    emit solutionsUpdated();
  } else {
    paused = true;
    client->pause_and_wait();
    log << "Search paused" << std::endl;
    emit searchPaused();
  }
}

void SearchModel::stopSearch() {
  ViewUpdateGuard guard;
  pollTimer.stop();
  paused = false;
  if (!running && !(client && (client->is_running() || client->is_paused()))) return;
  if (client) client->stop();
  running = false;

  ProgressSetup setup;
  setup.title = tr("Stop Search");
  setup.label = tr("Stopping Search");
  setup.cancelText = tr("Cancel");
  setup.minimum = 0;
  setup.maximum = 10000;
  setup.modality = Qt::WindowModal;
  std::unique_ptr<ProgressPrompt> dialog = userPrompt().openProgress(theMainWindowWidget, setup);
  int i = 0;
  while (client && (isRunning() || isPaused())) {
    if (dialog->wasCanceled()) break;
    client->stop();
    if (i > 1000) dialog->setValue(i);
    i = (i + 1) % std::max(1, dialog->maximum());
    dialog->processEvents(QEventLoop::AllEvents, 100);
    QThread::msleep(1);
  }
  if (client && (running || client->is_running() || client->is_paused())) client->stop_now();
  pollResults();
  log << "Search stopped" << std::endl;
  emit searchStopped();
  dialog.reset();
}

void SearchModel::stopNow() {
  pollTimer.stop();
  paused = false;
  running = false;
  if (!client) return;
  // The connections write their last lines from the I/O thread; by now the project log
  // stream they would reach may be gone.
  client->logger->close();
  client->stop_now();
  // Its release joins the local search's threads, so that nothing of the search outlives
  // this model's owner.
  client.reset();
}

void SearchModel::siganlStopSearch() {
  ViewUpdateGuard guard;
  if (client) client->stop();
  running = false;
}
