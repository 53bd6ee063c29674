// The cloud settings' storage, the update check, the welcome step and the About box of the main window. Empty until they are built.

#include "desktop/shell/main_window.hpp"

void MainWindow::loadCloudSettings() {}

void MainWindow::saveCloudSettings() {}

void MainWindow::loadLastUpdate() {}

void MainWindow::checkForUpdates(bool) {}

void MainWindow::showWelcomeMessage() {}

void MainWindow::showAbout() {}

void MainWindow::runExitUpdateCheck() {}
