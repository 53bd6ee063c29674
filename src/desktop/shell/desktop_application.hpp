#pragma once
// The application object: owns the main window (made on first use), opens a file when the
// operating system asks the program to, keeps an exception that escapes an event handler
// from ending the program, and ends the session the normal way on a termination signal.

#include <QApplication>

class MainWindow;

// Routes SIGTERM, SIGHUP and SIGINT into a pipe that the application reads at a safe point of
// its event loop: a signal handler may not call Qt, save a project or run the close sequence.
// Called once, early in main; a signal that comes before the event loop runs waits in the
// pipe. False when the pipe cannot be made: the signals then keep their default action.
bool catchSessionEndSignals();

class PlexadyneApplication : public QApplication {
 public:
  PlexadyneApplication(int& argc, char** argv);
  // With catchSessionEndSignals in force, the first termination signal calls the main
  // window's endSession and ends the event loop with status 0.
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
  void endSessionOnSignal();

  MainWindow* mainWindow_ = nullptr;
  bool sessionEnding_ = false;
};
