// The benchmark in the real window, offscreen, over the README's Kepler project saved with
// results: the Reports tab's "Run benchmark on current project" run by its Run... button, its
// question and its progress dialog answered and cancelled by clicks on the real dialogs. The
// project's results stay bit for bit as they were, the project stays unmodified, and a save
// writes the file it was opened from again, but for the ids every save makes afresh.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/support/framed_window.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "support/gunzip.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace benchmark_window_test {
namespace {

const QString keplerPath = QStringLiteral(PLX_TEST_DATA_DIR "/../../examples/kepler.csv");

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// A project file as it is on disk, but for the ids each save writes afresh.
std::string fileTextWithoutIds(const QString& path) {
  const QByteArray bytes = fileBytes(path);
  static const std::regex ids("<(uuid|parent_uuid)>[^<]*</");
  return std::regex_replace(plx_test::gunzip(bytes.toStdString()), ids, "<$1>?</");
}

// The front as stored: both objectives bit for bit and each formula's text.
struct FrontItem {
  std::uint64_t error = 0, complexity = 0;
  std::string text;
  bool operator==(const FrontItem&) const = default;
};
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
std::vector<FrontItem> frontOf(const evo::Results& results) {
  std::vector<FrontItem> items;
  for (const auto& item : results.solutions.front)
    items.push_back({bits(item.metrics[0]), bits(item.metrics[1]),
                     item.object.encoding.to_string(results.search_context, 1000)});
  return items;
}

// The README's first search: examples/kepler.csv imported, Power ticked, searched here until
// the Results tab has several formulas, then saved. Made once for all the tests.
QString keplerProjectFile() {
  static QTemporaryDir folder;
  static QString path;
  if (!path.isEmpty()) return path;
  plx_test::ScriptedPrompt prompt;
  prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
  MainWindow window;
  EXPECT_TRUE(window.importData(keplerPath));
  auto& blocks = *qobject_cast<QStandardItemModel*>(window.ui->buildingBlocksTable->model());
  const QList<QStandardItem*> power = blocks.findItems(QStringLiteral("Power"));
  EXPECT_EQ(power.size(), 1);
  if (power.size() == 1) power.front()->setCheckState(Qt::Checked);
  window.startSearch();
  const std::shared_ptr<SearchModel> search = window.projectModel->currentSearchModel();
  EXPECT_TRUE(search->isRunning());
  EXPECT_TRUE(QTest::qWaitFor([&] { return search->results->solutions.size() >= 6; }, 120000));
  window.stopSearch();
  EXPECT_GE(search->results->solutions.size(), 2u);
  const QString file = QDir(folder.path()).filePath(QStringLiteral("kepler.qpj"));
  EXPECT_TRUE(window.saveAsProject(file));
  path = file;
  return path;
}

// The dialogs of the benchmark, real ones, answered by clicks from a timer while they run:
// the question with the button named `answer`; the progress dialog's Cancel once its time
// elapsed reaches `cancelAfterSeconds` (never when negative). Each is drawn with a frame once.
class RealDialogs {
 public:
  RealDialogs(QString answer, int cancelAfterSeconds, QString shotName)
      : answer_(std::move(answer)), cancelAfter_(cancelAfterSeconds), shotName_(std::move(shotName)),
        scripted_(setUserPrompt(nullptr)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(20);
    clock_.start();
  }
  ~RealDialogs() { setUserPrompt(scripted_); }

  struct Box {
    QString title, text;
    QStringList buttons;
    QString shownTitle;
  };
  std::vector<Box> boxes;
  QString progressShownTitle;
  QString lastLabel;
  int progressWidth = 0;
  bool cancelled = false;

 private:
  void poll() {
    // However the benchmark goes, a test that hangs in a dialog is no answer.
    if (clock_.elapsed() > 240000) {
      if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Escape);
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
      Box seen{box->windowTitle(), box->text(), {}, {}};
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        seen.buttons << b->text();
        if (b->text() == answer_) chosen = b;
      }
      if (boxes.empty())
        seen.shownTitle = plx_test::writeFramedWindow(*box, shotName_ + QStringLiteral("_question.png")).shownTitle;
      boxes.push_back(seen);
      if (chosen != nullptr)
        QTest::mouseClick(chosen, Qt::LeftButton);
      else
        QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<QProgressDialog*>(top);
      if (progress == nullptr || !progress->isVisible() || progress->windowTitle() != "Run Benchmark") continue;
      const auto* label = progress->findChild<QLabel*>();
      if (label == nullptr) continue;
      lastLabel = label->text();
      static const QRegularExpression elapsed(QStringLiteral("Time elapsed: (\\d+):(\\d\\d):(\\d\\d)"));
      const QRegularExpressionMatch m = elapsed.match(lastLabel);
      if (!m.hasMatch()) continue;
      const int seconds = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
      if (progressShownTitle.isEmpty() && (seconds >= 2 || cancelAfter_ < 0)) {
        progressWidth = progress->width();
        progressShownTitle =
            plx_test::writeFramedWindow(*progress, shotName_ + QStringLiteral("_progress.png")).shownTitle;
      }
      if (cancelAfter_ >= 0 && seconds >= cancelAfter_ && !cancelled) {
        if (auto* cancel = progress->findChild<QPushButton*>()) {
          cancelled = true;
          QTest::mouseClick(cancel, Qt::LeftButton);
        }
      }
    }
  }

  QString answer_;
  int cancelAfter_;
  QString shotName_;
  UserPrompt* scripted_;
  QTimer timer_;
  QElapsedTimer clock_;
};

class BenchmarkWindow : public plx_test::MainWindowTest {
 protected:
  BenchmarkWindow() {
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    projectFile = keplerProjectFile();
    makeWindow();
    window->resize(1280, 860);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->openProject(projectFile));
    // What a save of the project as opened writes (the load gives it what the file lacked:
    // a search id, a data hash), the file the user has after a habitual Ctrl+S.
    EXPECT_TRUE(window->saveProject());
    savedText = fileTextWithoutIds(projectFile);
    front = frontOf(results());
    undoIndex = window->projectModel->spreadsheetModel.undoStack.index();
    undoCount = window->projectModel->spreadsheetModel.undoStack.count();
    prompt.messages.clear();
  }
  ~BenchmarkWindow() override {
    if (window) window->hide();
  }

  evo::Results& results() { return *window->projectModel->project->results; }
  ReportTab& tab() { return *window->reportTabView; }

  // Reports, "Run benchmark on current project", the options typed, Run... clicked; it
  // returns when the benchmark has ended.
  void runBenchmark(const QString& repeats, const QString& minutes) {
    window->ui->mainTabWidget->setCurrentWidget(window->ui->reportTab);
    window->ui->reportTypeCombo->setCurrentIndex(ReportTab::Benchmark);
    tab().benchmarkRepeatsEdit->setText(repeats);
    tab().benchmarkMinutesEdit->setText(minutes);
    QTest::mouseClick(window->ui->runReportButton, Qt::LeftButton);
  }

  // The project as it was opened: the same results bit for bit, unmodified, nothing to undo
  // that was not there, and Ctrl+S writes the same file but for the ids.
  void expectTheProjectAsItWas() {
    EXPECT_TRUE(frontOf(results()) == front) << "the results changed";
    EXPECT_FALSE(results().solutions.front.empty());
    EXPECT_FALSE(window->projectModel->isModified());
    EXPECT_EQ(window->projectModel->spreadsheetModel.undoStack.index(), undoIndex);
    EXPECT_EQ(window->projectModel->spreadsheetModel.undoStack.count(), undoCount);
    EXPECT_EQ(window->projectModel->projectFileName, projectFile);
    // Nothing to save: Ctrl+S leaves the file alone.
    EXPECT_FALSE(window->saveAction->isEnabled());
    const QByteArray before = fileBytes(projectFile);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages.front().shown.text.toStdString();
    EXPECT_TRUE(fileBytes(projectFile) == before) << "Ctrl+S wrote the file";
    // A save elsewhere writes what the project holds now: the same (under the same file name,
    // which a project without a name of its own is named after).
    QTemporaryDir elsewhere;
    const QString copy = QDir(elsewhere.path()).filePath(QStringLiteral("kepler.qpj"));
    ASSERT_TRUE(window->saveAsProject(copy));
    EXPECT_TRUE(fileTextWithoutIds(copy) == savedText);
  }

  QString projectFile;
  std::string savedText;
  std::vector<FrontItem> front;
  int undoIndex = 0, undoCount = 0;
};

// As it was reported: the defaults (10 searches of 60 minutes), Run Benchmark, Cancel
// 11 s into the first search. One question, which names what it does; the dialog's title
// whole; the page says cancelled with no figure and offers nothing to save; the project's
// results untouched.
TEST_F(BenchmarkWindow, CancelledInTheFirstSearchLeavesTheProjectAsItWas) {
  ASSERT_GE(front.size(), 2u);
  RealDialogs dialogs(QStringLiteral("Run Benchmark"), 11, QStringLiteral("benchmark_cancelled"));
  runBenchmark(QStringLiteral("10"), QStringLiteral("60.0"));
  ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.boxes.back().text.toStdString();
  const RealDialogs::Box& question = dialogs.boxes.front();
  EXPECT_EQ(question.title, "Run Benchmark");
  EXPECT_EQ(question.shownTitle, "Run Benchmark");
  EXPECT_EQ(question.buttons, (QStringList{"Run Benchmark", "Cancel"})) << question.buttons.join(',').toStdString();
  EXPECT_FALSE(question.text.contains("Resume"));
  EXPECT_TRUE(question.text.contains("10 searches of at most 60 minutes each")) << question.text.toStdString();
  EXPECT_TRUE(dialogs.cancelled) << dialogs.lastLabel.toStdString();
  EXPECT_TRUE(dialogs.lastLabel.contains("Iteration: 1 of 10")) << dialogs.lastLabel.toStdString();
  EXPECT_EQ(dialogs.progressShownTitle, "Run Benchmark") << "at a width of " << dialogs.progressWidth;

  const QString page = tab().reportTextView->toPlainText();
  static const QRegularExpression cancelled(QStringLiteral(
      "^Benchmark cancelled in search 1 of 10, after 00:00:1\\d\\. No search ran to its end, so there are no "
      "figures\\.$"));
  EXPECT_TRUE(cancelled.match(page).hasMatch()) << page.toStdString();
  EXPECT_TRUE(tab().reportTextView->isVisible());
  EXPECT_FALSE(tab().saveReportButton->isVisible());
  plx_test::writeTabImage(*window->ui->reportTab, QStringLiteral("benchmark_cancelled_page.png"));
  expectTheProjectAsItWas();
}

// Two short searches run to their end: the summary's fields, the Save Report button, and the
// project as it was.
TEST_F(BenchmarkWindow, RunToItsEndSummarisesAndLeavesTheProjectAsItWas) {
  RealDialogs dialogs(QStringLiteral("Run Benchmark"), -1, QStringLiteral("benchmark_completed"));
  runBenchmark(QStringLiteral("2"), QStringLiteral("0.1"));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_FALSE(dialogs.cancelled);
  EXPECT_TRUE(dialogs.lastLabel.contains("Iteration: 2 of 2")) << dialogs.lastLabel.toStdString();
  const QString page = tab().reportTextView->toPlainText();
  for (const char* field : {"Total cores:", "Samples: 2", "Time limit: 0.1 minutes", "Target fitness:",
                            "Median fitness:", "IQR fitness range:", "Median time:", "IQR time range:"})
    EXPECT_TRUE(page.contains(QLatin1String(field))) << field << " in\n" << page.toStdString();
  EXPECT_FALSE(page.contains("cancelled"));
  EXPECT_FALSE(page.contains("Total cores: 0")) << page.toStdString();
  EXPECT_TRUE(tab().saveReportButton->isVisible());
  plx_test::writeTabImage(*window->ui->reportTab, QStringLiteral("benchmark_completed_page.png"));
  expectTheProjectAsItWas();
}

// Cancel in the question: nothing runs, and the page says so.
TEST_F(BenchmarkWindow, CancelInTheQuestionRunsNothing) {
  RealDialogs dialogs(QStringLiteral("Cancel"), -1, QStringLiteral("benchmark_not_run"));
  runBenchmark(QStringLiteral("10"), QStringLiteral("60.0"));
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.progressShownTitle.isEmpty()) << "a progress dialog showed";
  EXPECT_EQ(tab().reportTextView->toPlainText(), "Benchmark cancelled before it started: no search ran.");
  EXPECT_FALSE(tab().saveReportButton->isVisible());
  expectTheProjectAsItWas();
}

}  // namespace
}  // namespace benchmark_window_test
