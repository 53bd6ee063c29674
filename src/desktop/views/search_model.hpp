#pragma once
// SearchModel: one search of the project as the interface sees it. It keeps the search's
// settings as the user edits them, builds the final search and report settings from them, and
// while the search runs owns the net::Client that runs it here, on the user's search servers or
// both. A 500 ms timer polls the client: each poll merges the progress into the search's
// results, adds the time to the usage counters, stops a cloud search past the user's hour
// limit and tells the views through progressChanged() and solutionsUpdated().
//
// Interface thread only. The client's connections write their log lines from the I/O thread
// into `log`, which passes them to the project log stream and to the results' log text.

#include "evo/settings/search_progress.hpp"
#include "math/data/variable_options.hpp"
#include "utility/append_stream.hpp"
#include "utility/logger.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <boost/date_time/posix_time/ptime.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CloudShutdownHook;

namespace evo {
class Cloud_settings;
class Desktop_settings;
class Report_settings;
class Results;
class Search_settings;
}  // namespace evo

namespace net {
class Client;
}

// The cloud state the search models consult: the main window installs its record and itself
// as the shut-down hook; tests install their own. Null record: no cloud.
void setSearchModelCloud(std::shared_ptr<evo::Cloud_settings> record, CloudShutdownHook* hook);

class SearchModel : public QObject {
  Q_OBJECT

 public:
  SearchModel(std::shared_ptr<evo::Desktop_settings> settings, std::shared_ptr<evo::Results> results,
              std::ostream* projectLog, QObject* parent = nullptr);
  ~SearchModel() override;

  // The search runs while `running` is set or the client runs; it is paused likewise.
  bool isRunning() const;
  bool isPaused() const;
  // Running on servers only, and none of them can be reached now: the search waits for one
  // (it is shown as paused by the connection, not as running).
  bool isWaitingForServers() const;
  // One line per server the search has lost or that is full: "Lost connection to HOST:PORT
  // (reason)", "All servers are busy: HOST:PORT (message)"; empty while all is well.
  QString serverNotice() const;

  hv::Logger log;
  hv::Append_stream resultsLog;
  std::shared_ptr<evo::Desktop_settings> settings;
  std::shared_ptr<evo::Search_settings> searchSettings;
  std::shared_ptr<evo::Report_settings> reportSettings;
  std::shared_ptr<evo::Results> results;
  std::shared_ptr<net::Client> client;
  evo::Search_progress progress;
  boost::posix_time::ptime startTime;
  std::string solutionDigest;
  bool running = false;
  bool paused = false;
  QTimer pollTimer;

 signals:
  void solutionsUpdated();
  void progressChanged();
  void searchStarted(bool resume);
  void searchPaused();
  void searchUnpaused();
  void searchStopped();
  // The server notice changed.
  void serversChanged();

 public slots:
  void startSearch(QString servers, bool resume);
  void pauseSearch();
  void stopSearch();
  void siganlStopSearch();
  void updateFinalSettings();
  void pollResults();

 public:
  // The search's data changed: the final settings, built from the data as they were, are
  // built again before they are next read through updateFinalSettingsIfOutOfDate.
  void noteDataChanged() { finalSettingsOutOfDate_ = true; }
  // Also when the variables are prepared otherwise than when the final settings were built.
  void updateFinalSettingsIfOutOfDate();

  // Ends a running search at once, without the stop dialog and without serving events: for
  // the teardown at exit, when the window a dialog would belong to is going and the event
  // loop has ended. The client's lines are cut off first, since the project log stream may
  // already be gone; the client is released; nothing is polled, logged or signalled.
  void stopNow();

 private:
  enum class Where { local, cloud, privateServers };
  Where whereItRuns() const;
  std::string digest() const;
  bool usesBuiltInExample() const;
  // Puts the results resumed from into the list, scored on the final settings' data; `sizes`
  // holds, per resume record, the size it was found with (NaN where unknown).
  void listResumedFront(const std::vector<double>& sizes);
  // Why the final settings' training or validation rows are too few to search, with how many
  // there are and how many a search needs; empty when they are enough.
  QString tooFewRows() const;
  // The cloud shut-down is asked for at most once per started search.
  bool cloudShutdownAsked_ = false;
  bool finalSettingsOutOfDate_ = false;
  // The preparation the final settings were built with.
  std::vector<evo::Variable_options> finalPreparation_;
  QString lastNotice_;
};
