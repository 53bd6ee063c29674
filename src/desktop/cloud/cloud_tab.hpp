#pragma once
// The cloud tab's work on behalf of the main window: the view of the cloud types, rate, hour
// limit, account and server state; the listing refresh and the wait for new servers; turning
// the cloud on and off, the account reset, the key check and the cloud log. MainWindow owns one
// and forwards its cloud slots to it (the form connects some by name, so the window keeps the
// names); everything runs on the interface thread.
//
// The two worker threads are stopped and joined by shutDownThreads(), which the window's close
// runs before the window goes (and the destructor runs again): a QThread destroyed while it
// runs ends the program.

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_threads.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class SecretKeyField;
class QTimer;
class QToolButton;
class QWidget;
class Ui_MainWindow;

class CloudTab : public QObject {
  Q_OBJECT
 public:
  using ptree = boost::property_tree::ptree;

  // What the tab needs of the window around it.
  struct Hooks {
    // The window's shared cloud record (loading may replace it).
    std::function<std::shared_ptr<evo::Cloud_settings>()> record;
    std::function<void()> saveCloudSettings;
    // Whether any search of the project runs; every running search told to stop; all stopped.
    std::function<bool()> anySearchRunning;
    std::function<void()> signalStopRunningSearches;
    std::function<void()> stopAllSearches;
    // Whether the window is the active window (default: the window's own answer).
    std::function<bool()> isActiveWindow;
    // Monotonic milliseconds of the listing clock (default: a steady clock).
    std::function<long long()> listingClock;
    // The seams of the wait threads it starts (default: the program's).
    std::function<WaitForCloudSeams()> waitSeams;
    // The listing's refresh timer, when the window keeps it (else the tab's own).
    QTimer* listTimer = nullptr;
  };

  CloudTab(Ui_MainWindow& ui, QWidget* window, Hooks hooks);
  ~CloudTab() override;

  void setupCloudView();
  // Runs the account wizard for one product; true when the user completed it. (Not a slot:
  // the meta-object system cannot carry a property tree.)
  bool registerForCloudProduct(boost::property_tree::ptree product);

  // State the window and the tests read.
  DescribeInstancesThread* listingThread() const { return listingThread_; }
  WaitForCloudOnlineThread* waitThread() const { return waitThread_; }
  bool waitResult() const { return waitResult_; }
  const QString& waitMessage() const { return waitMessage_; }
  QTimer* cloudListTimer() const { return cloudListTimer_; }
  QButtonGroup* productButtons() const { return productButtons_; }
  // Replaces the seams of the wait threads it starts from now on (a test's own timings).
  void setWaitSeams(std::function<WaitForCloudSeams()> seams);

 public slots:
  void updateCloudView();
  void cloudView_saveCloudType();
  void on_cloudSearchHourLimit_currentIndexChanged(int index);
  void on_cloudManualControlButton_clicked();
  bool registerForCurrentCloudProduct();

  void startUpdateCloudServerList();
  void updateCloudServerListFinished();
  void startWaitForCloudOnline();
  void waitForCloudOnlineFinished();

  bool startCloudInstances(bool blocking, bool confirm, bool startingSearch);
  void shutdownCloudInstances();
  void on_cloudResetAccountButton_clicked();
  void cloudView_checkKeysAreValid();
  void on_cloudViewLogButton_clicked();

  // The exit step: asks the wait to stop, waits for both threads (each at most the EC2
  // exchange deadline plus 5 s), and lets one still running delete itself when it ends.
  void shutDownThreads();

 private:
  std::shared_ptr<evo::Cloud_settings> record() const { return hooks_.record(); }
  void selectCheckedProduct();
  void saveSettings();
  bool startInstances(bool blocking, bool confirm, bool startingSearch);
  void runShutdown();

  Ui_MainWindow& ui_;
  QWidget* window_;
  Hooks hooks_;
  QPointer<DescribeInstancesThread> listingThread_;
  QPointer<WaitForCloudOnlineThread> waitThread_;
  // Listings given up while they still ran; they delete themselves when they end.
  std::vector<QPointer<DescribeInstancesThread>> abandoned_;
  bool waitResult_ = true;
  QString waitMessage_;
  long long listingStarted_ = 0;
  QTimer* cloudListTimer_;
  QButtonGroup* productButtons_;
  // Holds the secret key typed into cloudSecretKeyEdit; the edit itself holds only a mask.
  SecretKeyField* secretKeyField_;
  // Above zero while updateCloudView runs: the view's own changes are no user input.
  int viewUpdating_ = 0;
};

// The cloud state line: "<p style=\"color: ...;\"><b>" + state + counts + "</b></p>".
QString cloudStatusText(const boost::property_tree::ptree& product,
                        const std::vector<boost::property_tree::ptree>& instances,
                        bool waitThreadExists);

// The ids of the listed instances a shutdown terminates: those of our security group with an id
// whose state code is missing, 0 (pending), 16 (running) or 272 (crashed), in list order.
std::vector<std::string> cloudInstancesToTerminate(
    const std::vector<boost::property_tree::ptree>& instances);

// The cloud log as the log dialog shows it: one row per event of `log`, in order.
QString cloudLogTable(const boost::property_tree::ptree& log);
QString cloudLogDescription(const boost::property_tree::ptree& event);
