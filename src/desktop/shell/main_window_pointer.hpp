#pragma once
// The process-wide pointer to the main window, for the objects that are not its children (the
// search and project models, the usage counters): they parent their dialogs on it and call its
// slots. Only a forward declaration, so that this header stays small.

class MainWindow;
class QWidget;

// Not owned. Set once by main before the event loop starts and never cleared; null until then.
extern MainWindow* theMainWindow;
// The same window as a widget, for the parent of a dialog; null while theMainWindow is.
extern QWidget* theMainWindowWidget;

// Sets both pointers. A template so that only the caller, which knows the window's type,
// needs the conversion to QWidget.
template <class Window>
void setTheMainWindow(Window* window) {
  theMainWindow = window;
  theMainWindowWidget = window;
}
