// The application object the tests share, as the program has it: an exception that escapes an
// event handler is reported and the program runs on, and a file-open request from the system
// opens the file whether or not it is there.

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/support/child_process.hpp"
#include "desktop/shell/desktop_application.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/views/project_model.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileOpenEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Throws from its handler for events of one type and counts the others.
class ThrowingReceiver : public QObject {
 public:
  ThrowingReceiver(QEvent::Type type, std::function<void()> thrower) : type_(type), thrower_(std::move(thrower)) {}
  bool event(QEvent* e) override {
    if (e->type() == type_) thrower_();
    if (e->type() == QEvent::User) ++others;
    return QObject::event(e);
  }
  int others = 0;

 private:
  QEvent::Type type_;
  std::function<void()> thrower_;
};

PlexadyneApplication* application() { return dynamic_cast<PlexadyneApplication*>(qApp); }

TEST(DesktopApplication, AnExceptionEscapingAHandlerIsReportedAndTheProgramRunsOn) {
  ASSERT_NE(application(), nullptr) << "the tests' application object is not the program's";
  const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  const std::string header = "Caught exception while processing event " + std::to_string(int(type)) + "\n";
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string second;
  };
  const Case cases[] = {
      {"standard", [] { throw std::runtime_error("boom"); }, "   boom\n"},
      {"standard, derived", [] { throw std::out_of_range("index 7"); }, "   index 7\n"},
      {"not standard", [] { throw 42; }, "   UNKNOWN\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThrowingReceiver receiver(type, c.thrower);

    // Sent directly: the event counts as not handled.
    testing::internal::CaptureStderr();
    QEvent sent(type);
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &sent));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), header + c.second);

    // Through the event loop, with events after it: they arrive and the loop ends normally.
    testing::internal::CaptureStderr();
    QCoreApplication::postEvent(&receiver, new QEvent(type));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), header + c.second);
    EXPECT_EQ(receiver.others, 1);
  }
}

// The file-open request makes the application's own main window, which then lives as long as
// the application: the request is tried in a process of its own, this test binary run again
// for the one test below.
constexpr char childVariable[] = "PLX_FILE_OPEN_CHILD";

TEST(DesktopApplication, AFileOpenRequestOpensTheFileAndAMissingOneShowsItsBox) {
  if (qEnvironmentVariableIsSet(childVariable)) GTEST_SKIP() << "the child runs the requests";
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(childVariable), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  plx_test::dieWithTest(child);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DesktopApplicationFileOpen.*")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(DesktopApplicationFileOpen, RequestsFromTheSystem) {
  if (!qEnvironmentVariableIsSet(childVariable)) GTEST_SKIP() << "run by the test above in a process of its own";
  ASSERT_NE(application(), nullptr);
  MainWindow::secretStoreSource = [] { return std::make_shared<plx_test::MemorySecretStore>(); };
  plx_test::ScriptedPrompt prompt;
  QTemporaryDir dir;
  const QString saved = dir.filePath(QStringLiteral("saved.qpj"));

  MainWindow* window = application()->mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(application()->mainWindow(), window);
  ASSERT_TRUE(window->saveAsProject(saved));
  window->newProject();
  ASSERT_TRUE(window->projectModel->projectFileName.isEmpty());

  QFileOpenEvent request(saved);
  EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &request));
  EXPECT_EQ(window->projectModel->projectFileName, saved);
  EXPECT_EQ(window->windowTitle(), "saved[*] - Plexadyne");
  EXPECT_TRUE(prompt.messages.empty());

  // A file that is not there: its box, the request still handled, and the program goes on.
  QFileOpenEvent missing(dir.filePath(QStringLiteral("missing.qpj")));
  EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &missing));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Error Opening File");
  EXPECT_EQ(prompt.messages[0].shown.text, "Could not open this file for reading.");
  EXPECT_EQ(window->projectModel->projectFileName, saved);
  EXPECT_EQ(application()->mainWindow(), window);
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
  EXPECT_EQ(QCoreApplication::exec(), 3);
}

}  // namespace
