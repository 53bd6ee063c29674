// The Cloud tab of the main window: its slots hand the work to the window's CloudTab, which
// keeps the tab's state and threads. The set-up also ties the search side to it: the searches
// of the project the tab asks about and stops, the cloud start of a search, and the record and
// shut-down that the search models consult at their hour limit.

#include "desktop/shell/main_window.hpp"

#include "desktop/cloud/cloud_tab.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"

namespace {

// The window whose record and shut-down the search models consult; the search models hold a
// bare pointer, so it is taken back when that window's cloud tab goes.
const MainWindow* cloudWindowOfSearches = nullptr;

}  // namespace

void MainWindow::setupCloudView() {
  CloudTab::Hooks hooks;
  hooks.record = [this] { return cloudSettings; };
  hooks.saveCloudSettings = [this] { saveCloudSettings(); };
  hooks.anySearchRunning = [this] {
    if (!projectModel) return false;
    for (const auto& entry : projectModel->searchModels)
      if (entry.second->isRunning()) return true;
    return false;
  };
  hooks.signalStopRunningSearches = [this] {
    if (!projectModel) return;
    for (const auto& entry : projectModel->searchModels)
      if (entry.second->isRunning()) entry.second->siganlStopSearch();
  };
  hooks.stopAllSearches = [this] {
    if (projectModel) projectModel->stopAll();
  };
  hooks.listTimer = &cloudListTimer;
  cloudTab = new CloudTab(*ui, this, hooks);
  cloudTab->setupCloudView();

  startCloudInstancesHook = [this](bool blocking, bool confirm, bool startingSearch) {
    return startCloudInstances(blocking, confirm, startingSearch);
  };
  setSearchModelCloud(cloudSettings, this);
  cloudWindowOfSearches = this;
  connect(cloudTab, &QObject::destroyed, [window = this] {
    if (cloudWindowOfSearches != window) return;
    setSearchModelCloud(nullptr, nullptr);
    cloudWindowOfSearches = nullptr;
  });
}

void MainWindow::updateCloudView() {
  if (cloudTab) cloudTab->updateCloudView();
}

void MainWindow::startUpdateCloudServerList() {
  if (cloudTab) cloudTab->startUpdateCloudServerList();
}

void MainWindow::shutdownCloudInstances() {
  if (cloudTab) cloudTab->shutdownCloudInstances();
}

bool MainWindow::startCloudInstances(bool blocking, bool confirm, bool startingSearch) {
  return cloudTab && cloudTab->startCloudInstances(blocking, confirm, startingSearch);
}

bool MainWindow::registerForCloudProduct(const boost::property_tree::ptree& product) {
  return cloudTab && cloudTab->registerForCloudProduct(product);
}

bool MainWindow::registerForCurrentCloudProduct() {
  return cloudTab && cloudTab->registerForCurrentCloudProduct();
}

void MainWindow::cloudView_saveCloudType() {
  if (cloudTab) cloudTab->cloudView_saveCloudType();
}

void MainWindow::cloudView_checkKeysAreValid() {
  if (cloudTab) cloudTab->cloudView_checkKeysAreValid();
}

void MainWindow::on_cloudSearchHourLimit_currentIndexChanged(int index) {
  if (cloudTab) cloudTab->on_cloudSearchHourLimit_currentIndexChanged(index);
}

void MainWindow::on_cloudManualControlButton_clicked() {
  if (cloudTab) cloudTab->on_cloudManualControlButton_clicked();
}

void MainWindow::on_cloudResetAccountButton_clicked() {
  if (cloudTab) cloudTab->on_cloudResetAccountButton_clicked();
}

void MainWindow::on_cloudViewLogButton_clicked() {
  if (cloudTab) cloudTab->on_cloudViewLogButton_clicked();
}

void MainWindow::shutDownCloudThreads() {
  if (cloudTab) cloudTab->shutDownThreads();
}
