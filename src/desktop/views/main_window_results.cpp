// The Results tab of the main window. Empty until the tab is built.

#include "desktop/shell/main_window.hpp"

void MainWindow::setupResultsView() {}

void MainWindow::updateResultsView() {}
