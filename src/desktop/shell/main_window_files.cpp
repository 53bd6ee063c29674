// The project file commands and the imports of the main window. Empty until they are built; with nothing to save, closing goes ahead.

#include "desktop/shell/main_window.hpp"

void MainWindow::newProject() {}

bool MainWindow::openProject(const QString&) { return false; }

bool MainWindow::openProject() { return false; }

bool MainWindow::saveProject() { return false; }

bool MainWindow::saveAsProject() { return false; }

bool MainWindow::saveAsProject(const QString&) { return false; }

bool MainWindow::maybeSave() { return true; }

void MainWindow::autoSaveProjecct() {}

void MainWindow::openRecentFile() {}

void MainWindow::updateRecentFiles() {}

bool MainWindow::importData() { return false; }
