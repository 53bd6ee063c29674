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
#include <QFont>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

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
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QTemporaryDir settingsRoot;
  if (!settingsRoot.isValid()) return 2;
  const QString xdgConfig = settingsRoot.filePath(QStringLiteral("xdg-config"));
  const QString system = settingsRoot.filePath(QStringLiteral("system"));
  QDir().mkpath(xdgConfig);
  QDir().mkpath(system);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdgConfig));
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system));
  testing::InitGoogleTest(&argc, argv);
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
  return RUN_ALL_TESTS();
}
