#pragma once
// The main window's widget tree, Ui_MainWindow, as uic compiles it from main_window.ui.in
// (the build first fills in the addresses of configuration_values.hpp). setupUi builds the
// tree into a window once and connects the window's on_<object>_<signal> slots by name.

#include "ui_main_window.h"
