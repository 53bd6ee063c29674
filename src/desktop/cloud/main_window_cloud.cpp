// The Cloud tab of the main window. Empty until the tab is built.

#include "desktop/shell/main_window.hpp"

void MainWindow::setupCloudView() {}

void MainWindow::updateCloudView() {}

void MainWindow::startUpdateCloudServerList() {}

void MainWindow::shutdownCloudInstances() {}
