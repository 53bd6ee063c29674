#include "desktop/shell/desktop_application.hpp"

#include "desktop/shell/main_window.hpp"

#include <QFileOpenEvent>

#include <exception>
#include <iostream>

PlexadyneApplication::PlexadyneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
