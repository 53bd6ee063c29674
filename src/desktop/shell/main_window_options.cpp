// The options dialog of the main window. Empty until the dialog is built.

#include "desktop/shell/main_window.hpp"

void MainWindow::showOptions() {}
