// Long data work off the interface thread, as a user meets it: the preparation options of the
// prepare tab, a column formula over a large sheet and a large paste each run on a worker
// while the window goes on turning its event loop, land the values the same work gives when
// run directly, as one step, and leave everything as it was when cancelled.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/prepare_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view_fixture.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop/support/worker_cpu.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "support/eventually.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardItem>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Holds every piece of background work at its start until the test lets it go, one piece per
// permit, so that a test can look at the window (and cancel) while the work is known to run.
class WorkGate {
 public:
  WorkGate() {
    setBackgroundWorkHook([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      ++held_;
      changed_.wait(lock, [&] { return permits_ > 0 || open_; });
      if (!open_) --permits_;
      --held_;
      ++passed_;
      changed_.notify_all();
    });
  }
  ~WorkGate() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
    // No worker may still be inside the hook when it goes.
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ == 0; });
    lock.unlock();
    setBackgroundWorkHook(nullptr);
  }
  int held() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  int passed() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return passed_;
  }
  // The thread of the last piece that reached the gate; 0 before the first.
  pid_t tid() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return tid_;
  }
  // Lets the next held piece go, when one waits and no permit is pending yet.
  void allowOne() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (held_ > permits_) ++permits_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  int permits_ = 0;
  int passed_ = 0;
  pid_t tid_ = 0;
  bool open_ = false;
};

QProgressDialog* visibleProgress() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* progress = qobject_cast<QProgressDialog*>(top); progress != nullptr && progress->isVisible())
      return progress;
  return nullptr;
}

// Answers the progress dialogs of held work while a user action runs: each piece is let go
// once its dialog shows, or cancelled first when its label is `cancelLabel`. Counts the turns
// of the event loop that happened while a piece was held.
class DialogAnswerer {
 public:
  DialogAnswerer(WorkGate& gate, QString cancelLabel) : gate_(gate), cancelLabel_(std::move(cancelLabel)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (gate_.held() == 0) return;
      ++turnsWhileHeld;
      // A cancelled piece goes on only once the wait has given it up: work that ended before
      // the wait looked again would be kept, as a finished piece is.
      if (cancelled_) {
        if (!isWaitingForBackgroundWork()) {
          cancelled_ = false;
          gate_.allowOne();
        }
        return;
      }
      QProgressDialog* progress = visibleProgress();
      if (progress == nullptr) return;
      labels.push_back(progress->labelText());
      titles.push_back(progress->windowTitle());
      labelFits.push_back(progress->width() > progress->fontMetrics().horizontalAdvance(progress->labelText()));
      // As the user cancels: the dialog's own button.
      if (progress->labelText() == cancelLabel_) {
        progress->findChild<QPushButton*>()->click();
        cancelled_ = true;
        return;
      }
      gate_.allowOne();
    });
    timer_.start(5);
  }

  int turnsWhileHeld = 0;
  std::vector<QString> labels;
  std::vector<QString> titles;
  std::vector<bool> labelFits;

 private:
  WorkGate& gate_;
  QString cancelLabel_;
  bool cancelled_ = false;
  QTimer timer_;
};

// Two data sets hold the same values in every series and column (NaN equal to NaN).
::testing::AssertionResult sameValues(const math::Data_set& a, const math::Data_set& b) {
  if (a.series.size() != b.series.size()) return ::testing::AssertionFailure() << "series counts differ";
  for (std::size_t s = 0; s < a.series.size(); ++s) {
    const auto& x = a.series[s].x;
    const auto& y = b.series[s].x;
    if (x.size() != y.size()) return ::testing::AssertionFailure() << "column counts differ in series " << s;
    for (std::size_t c = 0; c < x.size(); ++c) {
      if (x[c].size() != y[c].size()) return ::testing::AssertionFailure() << "row counts differ in column " << c;
      for (std::size_t r = 0; r < static_cast<std::size_t>(x[c].size()); ++r)
        if (!(x[c][r] == y[c][r] || (std::isnan(x[c][r]) && std::isnan(y[c][r]))))
          return ::testing::AssertionFailure() << "column " << c << " row " << r << ": " << x[c][r] << " vs " << y[c][r];
    }
  }
  return ::testing::AssertionSuccess();
}

class PrepareInBackground : public plx_test::PrepareWindow {
 protected:
  void SetUp() override {
    QSettings().setValue("showDataWarnings", true);
    showPrepareTab();
    selectVariable(1);  // the example's y
  }
};

struct OptionCase {
  const char* name;
  QCheckBox* Ui_MainWindow::*box;
  bool evo::Variable_options::*flag;
};

const OptionCase optionCases[] = {
    {"smoothing", &Ui_MainWindow::smoothCheckbox, &evo::Variable_options::smooth},
    {"outliers", &Ui_MainWindow::outlierCheckbox, &evo::Variable_options::outliers},
    {"normalisation", &Ui_MainWindow::normalizeCheckbox, &evo::Variable_options::normalized},
    {"missing values", &Ui_MainWindow::missingValuesCheckbox, &evo::Variable_options::missing},
};

TEST_F(PrepareInBackground, AnOptionLandsTheDataADirectRebuildGivesWhileTheLoopTurns) {
  for (const OptionCase& c : optionCases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<evo::Desktop_settings> before = settings().clone();
    ASSERT_FALSE(y().*c.flag);
    {
      WorkGate gate;
      DialogAnswerer answerer(gate, QString());
      (window->ui->*c.box)->click();
      EXPECT_GE(gate.passed(), 1);
      EXPECT_GT(answerer.turnsWhileHeld, 2) << "the event loop stood still while the work ran";
      EXPECT_EQ(answerer.labels.back(), "Preparing the data...");
      // The label, not the title, says what runs: a short title is not cut, and the label fits.
      EXPECT_NE(answerer.titles.back(), answerer.labels.back());
      EXPECT_TRUE(answerer.labelFits.back());
    }
    ASSERT_TRUE(y().*c.flag);
    EXPECT_TRUE((window->ui->*c.box)->isChecked());
    EXPECT_TRUE(window->projectModel->isModified());

    // The same options rebuilt here, on this thread, give the same prepared data.
    const std::shared_ptr<evo::Desktop_settings> direct = before->clone();
    direct->variable_options = settings().variable_options;
    direct->update_effective_datasets(true);
    EXPECT_TRUE(sameValues(*settings().data_holder, *direct->data_holder));
    EXPECT_EQ(settings().variable_options.at(2).normalized_scale_effective,
              direct->variable_options.at(2).normalized_scale_effective);
    EXPECT_GT(window->ui->previewPlot->model->seriesCount(), 0);

    // Off again, for the next option (also in the background).
    WorkGate gate;
    DialogAnswerer answerer(gate, QString());
    (window->ui->*c.box)->click();
    ASSERT_FALSE(y().*c.flag);
  }
}

TEST_F(PrepareInBackground, CancelLeavesTheDataAndTheOptionsAsTheyWere) {
  for (const OptionCase& c : optionCases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<const math::Data_set> holder = settings().data_holder;
    const std::shared_ptr<evo::Desktop_settings> before = settings().clone();
    {
      WorkGate gate;
      DialogAnswerer answerer(gate, QStringLiteral("Preparing the data..."));
      (window->ui->*c.box)->click();
      EXPECT_FALSE(answerer.labels.empty());
    }
    EXPECT_EQ(settings().data_holder, holder);
    EXPECT_FALSE(y().*c.flag);
    EXPECT_EQ(y().smooth_amount, before->variable_options.at(2).smooth_amount);
    EXPECT_EQ(y().outliers_factor, before->variable_options.at(2).outliers_factor);
    EXPECT_EQ(y().normalized_offset, before->variable_options.at(2).normalized_offset);
    EXPECT_FALSE((window->ui->*c.box)->isChecked());
    EXPECT_FALSE(window->projectModel->isModified());
  }
}

TEST_F(PrepareInBackground, AnOptionEditWhileOtherWorkWaitsIsRefused) {
  const std::shared_ptr<const math::Data_set> holder = settings().data_holder;
  bool tried = false;
  {
    WorkGate gate;
    // Inside the wait of some other work, a click reaches the outlier check box.
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
      if (!tried) window->ui->outlierCheckbox->click();
      tried = true;
      gate.allowOne();
    });
    turns.start(1);
    const auto other = runInBackground<int>(window.get(), QStringLiteral("Other work"), [] { return 1; }, 0);
    EXPECT_EQ(other, 1);
  }
  ASSERT_TRUE(tried);
  EXPECT_FALSE(y().outliers);
  EXPECT_FALSE(window->ui->outlierCheckbox->isChecked());
  EXPECT_EQ(settings().data_holder, holder);
}

// A column formula typed beside more rows than a fill records cell by cell.
class LargeFill : public plx_test::MainWindowTest {
 protected:
  static constexpr int rows = 12000;

  void SetUp() override {
    QSettings().setValue("showDataWarnings", false);
    makeWindow();
    std::string table = ",\nx\n";
    for (int i = 0; i < rows; ++i) table += std::to_string(i * 0.25 - 7) + "\n";
    window->projectModel->setProject(plx_test::projectOf({table}), QString());
    window->projectModel->updateExpressionModels();
    window->resize(1100, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->ui->mainTabWidget->setCurrentWidget(window->ui->enterDataTab);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (window) window->hide();
  }
  SpreadsheetModel& sheet() { return window->projectModel->spreadsheetModel; }
  QString cell(int row, int column) { return sheet().data(sheet().index(row, column), Qt::DisplayRole).toString(); }

  // Types the text into a cell and waits until the fill it may start has ended.
  void typeInto(int row, int column, const QString& text, WorkGate& gate) {
    SpreadsheetView& view = *window->ui->spreadsheet;
    view.setCurrentIndex(sheet().index(row, column));
    QTest::keyClicks(&view, text.left(1));
    QLineEdit* editor = view.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(plx_test::eventually([&] {
      QCoreApplication::processEvents();
      return gate.passed() >= 1 && !isWaitingForBackgroundWork();
    }));
    QCoreApplication::processEvents();
  }
};

TEST_F(LargeFill, TheFillLandsAsOneStepWhileTheLoopTurns) {
  WorkGate gate;
  DialogAnswerer answerer(gate, QString());
  typeInto(5, 1, "=x*2", gate);
  EXPECT_GT(answerer.turnsWhileHeld, 2);
  EXPECT_EQ(answerer.labels.back(), "Filling the column...");
  ASSERT_EQ(cell(0, 1), "x*2");
  for (int r = 2; r < rows + 2; r += 997) EXPECT_EQ(cell(r, 1).toDouble(), 2 * cell(r, 0).toDouble()) << r;
  EXPECT_EQ(cell(rows + 1, 1).toDouble(), 2 * cell(rows + 1, 0).toDouble());

  QUndoStack& history = sheet().undoStack;
  ASSERT_EQ(history.count(), 2);
  EXPECT_EQ(history.command(1)->text(), "Paste string");
  window->ui->spreadsheet->undo();
  QCoreApplication::processEvents();
  EXPECT_EQ(cell(0, 1), "");
  EXPECT_EQ(cell(4, 1), "");
  EXPECT_EQ(cell(5, 1), "=x*2");
  EXPECT_EQ(cell(6, 1), "");
}

// Held until the wait has given it up, the worker's CPU all comes after the Cancel.
TEST_F(LargeFill, ACancelledFillStopsItsWorkerAndLeavesOnlyTheTyping) {
  WorkGate gate;
  plx_test::WorkerCpu cpu([&gate] { return gate.tid(); });
  DialogAnswerer answerer(gate, QStringLiteral("Filling the column..."));
  typeInto(5, 1, "=x*2", gate);
  EXPECT_FALSE(answerer.labels.empty());
  ASSERT_TRUE(cpu.waitForEnd());
  EXPECT_LE(cpu.seconds(), 1.0);
  EXPECT_EQ(cell(0, 1), "");
  EXPECT_EQ(cell(5, 1), "=x*2");
  EXPECT_EQ(cell(6, 1), "");
  EXPECT_EQ(sheet().undoStack.count(), 1);
}

// A paste large enough to run on a worker: 3000 lines of ten numbers.
QString largeBlock() {
  QString text;
  for (int r = 0; r < 3000; ++r) {
    for (int c = 0; c < 10; ++c) text += (c != 0 ? QStringLiteral(" ") : QString()) + QString::number(r * 10 + c);
    text += QLatin1Char('\n');
  }
  return text;
}

using LargePaste = plx_test::SheetView;

TEST_F(LargePaste, LandsEveryCellAsOneStepThatUndoesToTheOldSheet) {
  load("keep,this\n");
  model.undoStack.push(new QUndoCommand(QStringLiteral("older")));
  WorkGate gate;
  int ticks = 0;
  QTimer ticker;
  // Lets the held worker go only from a turn of the loop: the paste cannot end unless the
  // loop turns while it waits.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (gate.held() > 0 && ++ticks > 3) gate.allowOne();
  });
  ticker.start(0);
  view.pasteString(1, 1, largeBlock());
  ticker.stop();
  EXPECT_GT(ticks, 3);
  EXPECT_EQ(cell(0, 0), "keep");
  EXPECT_EQ(cell(1, 1), "0");
  EXPECT_EQ(cell(1, 10), "9");
  EXPECT_EQ(cell(3000, 10), "29999");
  EXPECT_EQ(model.dataRowCount(), 3001);
  EXPECT_EQ(model.dataColumnCount(), 11);
  EXPECT_EQ(selectedBox(), "1,1-3000,10");
  ASSERT_EQ(model.undoStack.count(), 2);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("Paste string"));
  view.undo();
  EXPECT_EQ(plx_test::grid(model, 2, 3), "keep|this|/||/");
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("older"));
}

// The worker stops at the Cancel (held at its start until the paste has seen the Cancel, all
// the CPU it uses comes after it), and the sheet and its history are as they were.
TEST_F(LargePaste, CancelledStopsItsWorkerAndLeavesTheSheetAndItsHistory) {
  load("keep,this\n");
  model.undoStack.push(new QUndoCommand(QStringLiteral("older")));
  const std::string before = plx_test::grid(model, 4, 12);
  prompt.cancelAtCheck = 1;
  plx_test::WorkerWatch watch(true);
  plx_test::WorkerCpu cpu(watch);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!prompt.progresses.empty() && prompt.progresses.back()->canceledChecks >= 1) watch.release();
  });
  poll.start(1);
  view.pasteString(1, 1, largeBlock());
  poll.stop();
  ASSERT_TRUE(cpu.waitForEnd());
  EXPECT_LE(cpu.seconds(), 1.0);
  EXPECT_EQ(plx_test::grid(model, 4, 12), before);
  EXPECT_EQ(model.dataRowCount(), 1);
  ASSERT_EQ(model.undoStack.count(), 1);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("older"));
}

}  // namespace
