// The desktop program, run as a real process on the offscreen platform with a store and a
// temporary folder of its own, and told to end by a signal as a logout, a shutdown or Ctrl+C
// does: it ends normally (status 0, no crash report) and keeps the unsaved project in the
// recovery file, which the next start offers. A real crash still leaves its report.

#include "desktop/shell/legacy_project.hpp"
#include "desktop/support/child_process.hpp"
#include "evo/settings/project.hpp"
#include "support/eventually.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class ProgramSignals : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QSettings stored(settingsFile(), QSettings::IniFormat);
    stored.setValue(QStringLiteral("checkForUpdates"), false);
    stored.setValue(QStringLiteral("showSplashScreen"), false);
    // A legacy project: its import runs to its end without a question (a data file would
    // wait in the import dialog).
    LegacyProject legacy;
    legacy.columns = {{1, 3}, {2, 4}};
    legacy.names = {"x", "y"};
    legacy.target = "y = f(x)";
    const std::string bytes = makeLegacyProjectFile(firstReadableLegacyVersion, legacy, {});
    QFile data(home.filePath(QStringLiteral("data.gp4")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
    }
  }

  QString settingsFile() const { return home.filePath(QStringLiteral("config/Halvoran/Plexadyne.conf")); }
  QString recoveryFile() const { return home.filePath(QStringLiteral("config/Halvoran/recovered-project.qpj")); }
  QString crashDirectory() const {
    return home.filePath(QStringLiteral("tmp/plexadyne-crash-%1").arg(::geteuid()));
  }
  QStringList crashFiles() const { return QDir(crashDirectory()).entryList(QDir::Files); }

  void start(const QStringList& arguments) {
    program.setProcessEnvironment(environment);
    plx_test::dieWithTest(program);
    program.start(QStringLiteral(PLX_DESKTOP_PROGRAM_PATH), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  // Started with a legacy project, whose import leaves the project modified; ready once the
  // import has put the file into the stored recent files.
  void startWithUnsavedWork() {
    const QString data = home.filePath(QStringLiteral("data.gp4"));
    QSettings(settingsFile(), QSettings::IniFormat).remove(QStringLiteral("recentFiles"));
    start({data});
    const bool imported = plx_test::eventually(
        [&] {
          return QSettings(settingsFile(), QSettings::IniFormat)
              .value(QStringLiteral("recentFiles"))
              .toStringList()
              .contains(data);
        },
        60s);
    ASSERT_TRUE(imported) << "the project was never imported: " << program.readAllStandardError().toStdString();
  }

  void signalAndWait(int signal) {
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running after signal " << signal;
    errors += program.readAllStandardError();
  }

  QTemporaryDir home;
  QProcessEnvironment environment;
  QProcess program;
  QByteArray errors;
};

TEST_F(ProgramSignals, ARequestToEndEndsNormallyAndKeepsTheWorkForTheNextStart) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    QFile::remove(recoveryFile());
    errors.clear();
    startWithUnsavedWork();
    signalAndWait(signal);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(crashFiles(), QStringList()) << "a request to end is no crash";
    EXPECT_FALSE(errors.contains("Handling fatal signal"));
    ASSERT_TRUE(QFileInfo::exists(recoveryFile())) << errors.toStdString();
    evo::Project kept("", true);
    std::string reason;
    EXPECT_TRUE(kept.load_from_path(QFile::encodeName(recoveryFile()).toStdString(), &reason)) << reason;
  }

  // The next start asks; ended while it asks, it asks again the time after.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    errors.clear();
    start({});
    ASSERT_TRUE(plx_test::eventually(
        [&] {
          program.waitForReadyRead(50);
          errors += program.readAllStandardError();
          return errors.contains("Offering to restore the project kept at the end of the last session: ");
        },
        60s))
        << errors.toStdString();
    signalAndWait(SIGTERM);
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(recoveryFile()));
    EXPECT_EQ(crashFiles(), QStringList());
  }
}

TEST_F(ProgramSignals, ACrashStillLeavesItsReport) {
  startWithUnsavedWork();
  signalAndWait(SIGSEGV);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 255);
  const QStringList files = crashFiles();
  const QStringList records = files.filter(QRegularExpression(QStringLiteral("^error_\\d+\\.txt$")));
  ASSERT_EQ(records.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
  QFile record(QDir(crashDirectory()).filePath(records[0]));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_TRUE(record.readAll().startsWith("{\"VERSION\" : "));
  EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^\\d+\\.dmp$"))).size(), 1);
  // A crash leaves no recovery file: the program never reached a safe point.
  EXPECT_FALSE(QFileInfo::exists(recoveryFile()));
}

}  // namespace
