// The desktop program: prepares the process, shows the splash picture, creates the main
// window while it is up and runs the event loop; everything ends in reverse order.

#include "desktop/shell/desktop_application.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_pointer.hpp"
#include "utility/crash/crash_dumper.hpp"
#include "utility/future.hpp"
#include "utility/io_service.hpp"

#include <QIcon>
#include <QPixmap>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// The identity's domain; it takes no part in the settings path on Linux.
constexpr char organisationDomain[] = "plexadyne";

int runProgram(int argc, char** argv) {
  hv::Global_io_service_guard ioService(true);

  QCoreApplication::setOrganizationName(QStringLiteral("Halvoran"));
  QCoreApplication::setOrganizationDomain(QLatin1String(organisationDomain));
  QCoreApplication::setApplicationName(QStringLiteral("Plexadyne"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.24.0"));

  PlexadyneApplication application(argc, argv);
  QSettings settings;

  QSplashScreen* splash = nullptr;
  if (settings.value(QStringLiteral("showSplashScreen"), true).toBool()) {
    splash = new QSplashScreen(QPixmap(QStringLiteral(":/images/splash.png")), Qt::WindowStaysOnTopHint);
    splash->show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    splash->activateWindow();
    splash->raise();
  }


  MainWindow* window = application.mainWindow();
  setTheMainWindow(window);

  QTimer::singleShot(0, window, &QWidget::show);
  if (splash) QTimer::singleShot(2000, splash, &QObject::deleteLater);

  const int code = application.exec();
  settings.sync();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // glibc reads the time zone on its first local time, from whichever thread asks first: read
  // it now, before any thread, so that the log's and the connections' clocks only read it.
  ::tzset();
  ::setenv("LIBOVERLAY_SCROLLBAR", "0", 1);
  std::unique_ptr<hv::Crash_dumper> crashDumper;
  hv::make_crash_dumper(crashDumper);
  if (!catchSessionEndSignals()) std::fprintf(stderr, "WARNING: a termination signal will end the program at once\n");
  const int code = runProgram(argc, argv);
  // The pool's workers end before the process does.
  hv::reset_future_pool();
  return code;
}
