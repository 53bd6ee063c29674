// The Cloud tab of the main window: its slots hand the work to the window's CloudTab, which
// keeps the tab's state and threads.

#include "desktop/shell/main_window.hpp"

#include "desktop/cloud/cloud_tab.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/views/project_model.hpp"

void MainWindow::setupCloudView() {
  CloudTab::Hooks hooks;
  hooks.record = [this] { return cloudSettings; };
  hooks.saveCloudSettings = [this] { saveCloudSettings(); };
  hooks.stopAllSearches = [this] {
    if (projectModel) projectModel->stopAll();
  };
  hooks.listTimer = &cloudListTimer;
  cloudTab = new CloudTab(*ui, this, hooks);
  cloudTab->setupCloudView();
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

void MainWindow::on_startEnableCloudButton_clicked() {
  if (cloudTab) cloudTab->on_startEnableCloudButton_clicked();
}

void MainWindow::shutDownCloudThreads() {
  if (cloudTab) cloudTab->shutDownThreads();
}
