// The desktop tests share one application object, as the program does; widgets, fonts and
// the clipboard need it. They run on the offscreen platform unless told otherwise, so that no
// display is needed (also when the list of tests is read at build time), without high-DPI
// scaling and with one fixed interface font, so that text measures the same everywhere.
//
// The user's own settings play no part: XDG_CONFIG_HOME points into a fresh temporary folder
// for the process (ctest runs every test in a process of its own), and each test of a run of
// many starts on an empty store of its own as well.

#include "desktop/shell/desktop_application.hpp"
#include "desktop/shell/update_check_thread.hpp"
#include "utility/io_service.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

namespace {

// Warnings that mean a control is left unconnected or an edit goes astray: any of them fails
// the run, so that none comes back unseen. Tests that provoke a warning on purpose install a
// handler of their own for the time.
QtMessageHandler defaultMessageHandler = nullptr;
std::atomic<bool> wiringWarningOutsideTests{false};

bool isWiringWarning(const QString& text) {
  return text.contains(QLatin1String("No matching signal")) || text.contains(QLatin1String("QObject::connect")) ||
         text.contains(QLatin1String("commitData"));
}

void failOnWiringWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (defaultMessageHandler) defaultMessageHandler(type, context, text);
  if (type == QtDebugMsg || type == QtInfoMsg || !isWiringWarning(text)) return;
  if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
    ADD_FAILURE() << "Qt warning: " << text.toStdString();
  else
    wiringWarningOutsideTests = true;
}

class FreshSettingsPerTest : public testing::EmptyTestEventListener {
 public:
  explicit FreshSettingsPerTest(QString root) : root_(std::move(root)) {}

  void OnTestStart(const testing::TestInfo&) override {
    const QString user = QDir(root_).filePath(QStringLiteral("test-%1").arg(++count_));
    QDir().mkpath(user);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, user);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user);
  }

 private:
  QString root_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // glibc reads the time zone on its first local time, from whichever thread asks first: read
  // it now, before any thread, so that the clocks of the log and of the connections only read it.
  ::tzset();
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QTemporaryDir settingsRoot;
  if (!settingsRoot.isValid()) return 2;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen") {
    // A screen of a desktop's size (the platform's own is 800 × 600, smaller than the window).
    const QString screens = settingsRoot.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1600, "height": 1000,
                               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
  }
  const QString xdgConfig = settingsRoot.filePath(QStringLiteral("xdg-config"));
  const QString system = settingsRoot.filePath(QStringLiteral("system"));
  QDir().mkpath(xdgConfig);
  QDir().mkpath(system);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdgConfig));
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system));
  testing::InitGoogleTest(&argc, argv);
  defaultMessageHandler = qInstallMessageHandler(failOnWiringWarnings);
  testing::UnitTest::GetInstance()->listeners().Append(
      new FreshSettingsPerTest(settingsRoot.filePath(QStringLiteral("per-test"))));
  // The program's own application object, so that its event handling is the one tested.
  PlexadyneApplication application(argc, argv);
  // From fonts-dejavu-core (scripts/install-deps).
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  // Connections to search servers run on the global I/O service, as in the program.
  const hv::Global_io_service_guard io(true);
  // No test reaches the real update service: a window's welcome step and close sequence check
  // for updates, and unless a test points them at its own service they meet a closed port.
  updateCheckEnvironment().endpoint = net::Update_endpoint{"127.0.0.1", {1}, "", std::chrono::milliseconds(2000)};
  updateCheckEnvironment().crashDirectory = settingsRoot.filePath(QStringLiteral("crashes")).toStdString();
  const int result = RUN_ALL_TESTS();
  return result != 0 || wiringWarningOutsideTests ? 1 : 0;
}
