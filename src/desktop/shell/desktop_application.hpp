#pragma once
// The application object: owns the main window (made on first use), opens a file when the
// operating system asks the program to, and keeps an exception that escapes an event handler
// from ending the program.

#include <QApplication>

class MainWindow;

class PlexadyneApplication : public QApplication {
 public:
  PlexadyneApplication(int& argc, char** argv);
  // Deletes the main window, if one was made, before the Qt application.
  ~PlexadyneApplication() override;

  // The main window, made without a parent on the first call.
  MainWindow* mainWindow();

  // A file-open request opens the file as the Open command does and counts as handled,
  // whatever the opening gives.
  bool event(QEvent* event) override;
  // Delivers the event; an exception that escapes is reported on standard error and the
  // event counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  MainWindow* mainWindow_ = nullptr;
};
