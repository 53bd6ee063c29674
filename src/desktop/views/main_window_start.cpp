// The Start tab of the main window and the search commands. Empty until the tab is built.

#include "desktop/shell/main_window.hpp"

void MainWindow::setupStartView() {}

void MainWindow::updateStartView() {}

void MainWindow::startSearch() {}

void MainWindow::pauseSearch() {}

void MainWindow::stopSearch() {}
