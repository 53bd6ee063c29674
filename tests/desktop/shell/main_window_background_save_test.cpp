// The menu's Save writes the project's file on a thread of its own: the window goes on turning
// its event loop meanwhile, the file holds the project as it was when Save was chosen, edits
// made during the write keep the project modified, saves in a row write one after the other,
// a failed write leaves the old file and says so, and closing the window waits for the write.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/shell/background_task.hpp"
#include "desktop/shell/file_commands.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/support/project_files.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/example_data.hpp"
#include "evo/settings/project.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoCommand>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <streambuf>
#include <thread>
#include <vector>

namespace {

using plx_test::MainWindowTest;
using plx_test::storedName;

// Holds every background write back at its start until released, so that a test looks at the
// window while a save is under way.
class WriteGate {
 public:
  WriteGate() {
    setBackgroundWorkHook([this] {
      std::unique_lock lock(mutex_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    });
  }
  ~WriteGate() {
    release();
    setBackgroundWorkHook(nullptr);
  }
  void release() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Whether a write has reached the gate, with the event loop turning meanwhile.
  bool waitForWrite() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
      {
        const std::lock_guard lock(mutex_);
        if (arrived_ > 0) return true;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// How many project files are being written at once, at most: each write wraps its file's
// buffer once, for as long as it writes.
std::atomic<int> writing{0};
std::atomic<int> mostAtOnce{0};

class CountingBuffer : public std::streambuf {
 public:
  explicit CountingBuffer(std::streambuf* file) : file_(file) {
    const int now = ++writing;
    int most = mostAtOnce.load();
    while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
    }
  }
  ~CountingBuffer() override { --writing; }

 protected:
  int_type overflow(int_type c) override { return file_->sputc(traits_type::to_char_type(c)); }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return file_->sputn(s, n); }
  int sync() override { return file_->pubsync(); }

 private:
  std::streambuf* file_;
};

std::streambuf* countWrites(std::streambuf* file) { return new CountingBuffer(file); }

// A file whose writes fail after a few bytes, as a full disk does.
class FullDisk : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

std::streambuf* fullDisk(std::streambuf*) { return new FullDisk; }

class MainWindowBackgroundSave : public MainWindowTest {
 protected:
  MainWindowBackgroundSave() {
    QSettings().setValue(QStringLiteral("checkForUpdates"), false);
    makeWindow();
  }
  ~MainWindowBackgroundSave() override { evo::set_save_stream_hook(nullptr); }

  QString path(const QString& name) const { return dir.filePath(name); }

  static void typeName(MainWindow& w, const QString& name) {
    w.projectNameEdit.selectAll();
    QTest::keyClicks(&w.projectNameEdit, name);
    ASSERT_EQ(w.projectNameEdit.text(), name);
  }

  // The project saved as `first`, renamed `asked` and saved again from the menu, that write held
  // at the gate it answers (null when the write never reached it).
  std::unique_ptr<WriteGate> holdASave(const QString& file, const QString& first, const QString& asked) {
    typeName(*window, first);
    if (!window->saveAsProject(file)) return nullptr;
    typeName(*window, asked);
    auto gate = std::make_unique<WriteGate>();
    window->saveAction->trigger();
    if (!gate->waitForWrite()) return nullptr;
    return gate;
  }

  // Turns the event loop until the window's saves have all ended.
  bool saved() { return window->waitForSaves(); }

  // Temporary files a write left behind.
  QStringList leftovers() const {
    return QDir(dir.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden);
  }

  QTemporaryDir dir;
};

// The reproduction: a project of 200,000 rows × 9 columns saved from the menu. The write takes
// seconds; the window's event loop goes on turning throughout, judged against the save's own
// length rather than a fixed time.
TEST_F(MainWindowBackgroundSave, ALargeProjectIsSavedWhileTheWindowGoesOnTurning) {
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(200000, 9));
  auto project = std::make_shared<evo::Project>();
  project->tree.clear();
  project->tree.emplace_back(sheet, std::vector<evo::Project::Search>{});
  project->ensure_default_items();
  project->select(0, 0);
  const QString file = path(QStringLiteral("large.qpj"));
  window->projectModel->setProject(project, file);
  window->projectModel->flagModified();

  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longestGap = 0;
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestGap = std::max(longestGap, now - last);
    last = now;
    ++ticks;
  });
  ticker.start();
  window->saveAction->trigger();
  const qint64 returned = clock.elapsed();
  while (window->projectModel->isModified() && clock.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const qint64 whole = clock.elapsed();
  ticker.stop();
  longestGap = std::max(longestGap, whole - last);

  ASSERT_FALSE(window->projectModel->isModified()) << "the save did not end";
  EXPECT_EQ(storedName(file), "large");
  EXPECT_LT(returned * 4, whole) << "Save returned after " << returned << " ms of a " << whole << " ms save";
  EXPECT_LT(longestGap * 4, whole) << "the loop stood for " << longestGap << " ms of a " << whole << " ms save";
  EXPECT_GE(ticks, 10);
}

TEST_F(MainWindowBackgroundSave, TheFileHoldsTheProjectAsSaveFoundItAndLaterEditsStayUnsaved) {
  const QString file = path(QStringLiteral("held.qpj"));
  typeName(*window, QStringLiteral("old"));
  ASSERT_TRUE(window->saveAsProject(file));
  const QByteArray old = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();

  typeName(*window, QStringLiteral("asked"));
  {
    WriteGate gate;
    window->saveAction->trigger();
    ASSERT_TRUE(gate.waitForWrite());
    // While the write is held: the window takes edits, its file is the old one, and it says
    // that the project is not yet saved.
    typeName(*window, QStringLiteral("typed meanwhile"));
    window->projectModel->spreadsheetModel.undoStack.push(new QUndoCommand(QStringLiteral("an edit of the sheet")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_TRUE(window->isWindowModified());
    gate.release();
    ASSERT_TRUE(saved());
  }
  EXPECT_EQ(storedName(file), "asked");
  EXPECT_TRUE(window->projectModel->isModified()) << "the edits made during the write are not in the file";
  EXPECT_TRUE(window->isWindowModified());
  EXPECT_EQ(window->projectModel->projectFileName, file);

  window->saveAction->trigger();
  ASSERT_TRUE(saved());
  EXPECT_EQ(storedName(file), "typed meanwhile");
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_FALSE(window->isWindowModified());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(" ").toStdString();
}

// Save As, then Save and the automatic save while the first write is held: one file after
// the other, never two writes at once, the last one whole; the later saves go where the first
// one went, asking nothing.
TEST_F(MainWindowBackgroundSave, SavesInARowWriteOneAfterTheOtherAndLeaveOneWholeFile) {
  const QString file = path(QStringLiteral("row.qpj"));
  evo::set_save_stream_hook(countWrites);
  mostAtOnce = 0;
  {
    WriteGate gate;
    prompt.queueFile(file);
    typeName(*window, QStringLiteral("first"));
    window->saveAsAction->trigger();
    ASSERT_TRUE(gate.waitForWrite());
    typeName(*window, QStringLiteral("second"));
    window->saveAction->trigger();
    typeName(*window, QStringLiteral("third"));
    window->saveAction->trigger();
    EXPECT_TRUE(window->projectModel->isModified());
    gate.release();
    ASSERT_TRUE(saved());
  }
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages.front().shown.title.toStdString();
  EXPECT_EQ(mostAtOnce.load(), 1);
  EXPECT_EQ(storedName(file), "third");
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_EQ(window->projectModel->projectFileName, file);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(" ").toStdString();
}

TEST_F(MainWindowBackgroundSave, AFailedWriteLeavesTheOldFileAndSaysSo) {
  const QString file = path(QStringLiteral("kept.qpj"));
  typeName(*window, QStringLiteral("kept"));
  ASSERT_TRUE(window->saveAsProject(file));
  typeName(*window, QStringLiteral("lost"));
  evo::set_save_stream_hook(fullDisk);
  window->saveAction->trigger();
  ASSERT_TRUE(saved());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Error Writing File");
  EXPECT_TRUE(prompt.messages[0].shown.text.startsWith("Could not write to this file: " + file))
      << prompt.messages[0].shown.text.toStdString();
  EXPECT_EQ(storedName(file), "kept");
  EXPECT_TRUE(window->projectModel->isModified());
  EXPECT_TRUE(window->isWindowModified());
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(" ").toStdString();
}

// The automatic save, as a running search's polls bring it: written in the background from the
// project as the poll that started it left it; the polls during the write start no other
// write, and what they merge keeps the project modified.
TEST_F(MainWindowBackgroundSave, TheAutomaticSaveWritesInTheBackgroundWhileThePollsGoOn) {
  forgetLastAutomaticSave();
  plx_test::ManualClock clock;
  QSettings().setValue(QStringLiteral("autoSaveProjects"), true);
  const QString file = path(QStringLiteral("auto.qpj"));
  typeName(*window, QStringLiteral("before"));
  ASSERT_TRUE(window->saveAsProject(file));
  typeName(*window, QStringLiteral("searched"));
  evo::set_save_stream_hook(countWrites);
  mostAtOnce = 0;
  {
    WriteGate gate;
    emit window->projectModel->progressChanged();  // the first check that passes: the clock starts
    clock.advance(std::chrono::seconds(601));
    emit window->projectModel->solutionsUpdated();
    ASSERT_TRUE(gate.waitForWrite());
    for (int poll = 0; poll < 3; ++poll) {
      clock.advance(std::chrono::seconds(601));
      emit window->projectModel->progressChanged();
    }
    EXPECT_EQ(storedName(file), "before");
    gate.release();
    ASSERT_TRUE(saved());
  }
  EXPECT_EQ(mostAtOnce.load(), 1);
  EXPECT_EQ(storedName(file), "searched");
  EXPECT_TRUE(window->projectModel->isModified()) << "the polls after the copy merged what the file lacks";
  EXPECT_TRUE(prompt.messages.empty());
  // The next automatic save comes its interval after the end of this one.
  clock.advance(std::chrono::seconds(601));
  typeName(*window, QStringLiteral("later"));
  emit window->projectModel->progressChanged();
  ASSERT_TRUE(saved());
  EXPECT_EQ(storedName(file), "later");
}

// Closing the window while its save is held waits for the write, which ends whole; the
// project it wrote is saved, so nothing more is asked.
TEST_F(MainWindowBackgroundSave, ClosingTheWindowDuringASaveWaitsForTheWholeFile) {
  const QString file = path(QStringLiteral("closing.qpj"));
  const std::unique_ptr<WriteGate> gate = holdASave(file, QStringLiteral("before"), QStringLiteral("at the close"));
  ASSERT_TRUE(gate);
  bool closeReturned = false;
  bool releasedDuringTheClose = false;
  QTimer::singleShot(50, [&] {
    releasedDuringTheClose = !closeReturned;
    gate->release();
  });
  EXPECT_TRUE(window->close());
  closeReturned = true;
  EXPECT_TRUE(releasedDuringTheClose) << "the close did not wait for the write";
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(storedName(file), "at the close");
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(" ").toStdString();
}

// The session ending (a termination signal) during a background save: the write ends whole
// before the window goes, and what it did not hold, an edit made meanwhile, goes to the
// recovery file; no box is shown, as nobody is there to answer it.
TEST_F(MainWindowBackgroundSave, TheEndOfASessionDuringASaveWaitsAndKeepsTheLaterEdits) {
  const QString recovery = MainWindow::recoveryFilePath();
  QFile::remove(recovery);
  const QString file = path(QStringLiteral("ending.qpj"));
  const std::unique_ptr<WriteGate> gate = holdASave(file, QStringLiteral("before"), QStringLiteral("asked"));
  ASSERT_TRUE(gate);
  typeName(*window, QStringLiteral("typed meanwhile"));
  // The window's thread blocks in the end of the session: the write is let go from here.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate->release();
  });
  window->endSession();
  opener.join();
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(storedName(file), "asked");
  EXPECT_EQ(storedName(recovery), "typed meanwhile");
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(" ").toStdString();
  QFile::remove(recovery);
}

}  // namespace
