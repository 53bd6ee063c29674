// The Report tab of the main window. Empty until the tab is built.

#include "desktop/shell/main_window.hpp"

void MainWindow::setupReportView() {}

void MainWindow::updateReportView() {}

void MainWindow::on_runReportButton_clicked() {}
