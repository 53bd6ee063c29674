/*
 * Both window pointers start null until setTheMainWindow sets them.
 */
#include "desktop/shell/main_window_pointer.hpp"

MainWindow* theMainWindow = nullptr;
QWidget* theMainWindowWidget = nullptr;
