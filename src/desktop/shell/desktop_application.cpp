#include "desktop/shell/desktop_application.hpp"

#include "desktop/shell/main_window.hpp"
#include "desktop/shell/program_icon.hpp"

#include <QFileOpenEvent>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The self-pipe: the handler writes one byte per signal, the event loop reads them.
int sessionEndPipe[2] = {-1, -1};

void onSessionEndSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // A full pipe already holds a request; nothing more is needed.
  [[maybe_unused]] const ssize_t written = ::write(sessionEndPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool catchSessionEndSignals() {
  if (sessionEndPipe[0] >= 0) return true;
  if (::pipe2(sessionEndPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    sessionEndPipe[0] = sessionEndPipe[1] = -1;
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onSessionEndSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  return true;
}

PlexadyneApplication::PlexadyneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Every window and dialog of the program carries its own icon, not the toolkit's.
  setWindowIcon(programIcon());
  if (sessionEndPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(sessionEndPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char bytes[64];
    while (::read(sessionEndPipe[0], bytes, sizeof bytes) > 0) {
    }
    endSessionOnSignal();
  });
}

void PlexadyneApplication::endSessionOnSignal() {
  // A second signal while the first is handled (a dialog's loop can deliver it) changes nothing.
  if (sessionEnding_) return;
  sessionEnding_ = true;
  if (mainWindow_) mainWindow_->endSession();
  // Every running event loop ends, a dialog's too, and those still to come return at once.
  QCoreApplication::exit(0);
}

PlexadyneApplication::~PlexadyneApplication() {
  delete mainWindow_;
  mainWindow_ = nullptr;
}

MainWindow* PlexadyneApplication::mainWindow() {
  if (!mainWindow_) mainWindow_ = new MainWindow();
  return mainWindow_;
}

bool PlexadyneApplication::event(QEvent* event) {
  if (event->type() == QEvent::FileOpen) {
    const QString fileName = static_cast<QFileOpenEvent*>(event)->file();
    mainWindow()->openProject(fileName);
    return true;
  }
  return QApplication::event(event);
}

bool PlexadyneApplication::notify(QObject* receiver, QEvent* event) {
  const int type = static_cast<int>(event->type());
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    std::cerr << "Caught exception while processing event " << type << std::endl;
    std::cerr << "   " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "Caught exception while processing event " << type << std::endl;
    std::cerr << "   UNKNOWN" << std::endl;
  }
  return false;
}
