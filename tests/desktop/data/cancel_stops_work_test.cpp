// A Cancel in a progress dialog stops the work it names, not only the dialog: the worker
// thread's CPU time stops growing within a second of the Cancel, and the project (the
// settings, the prepared data, the sheet, the modified state) is exactly as before. Shown for
// the automatic smoothness choice and a preparation option over many rows (those of a large
// column fill and a large paste are in background_work_test.cpp).

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/prepare_window_fixture.hpp"

#include "desktop/data/spreadsheet_fixture.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/shell/background_task.hpp"
#include "desktop/support/worker_cpu.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "support/eventually.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <sstream>
#include <string>

namespace cancel_stops_work_test {

using namespace std::chrono_literals;

using plx_test::WorkerCpu;
using plx_test::WorkerWatch;

// Whatever CPU the worker uses after the Cancel: the rest of its current step.
constexpr double cpuAfterCancel = 1.0;

QProgressDialog* visibleProgress() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* progress = qobject_cast<QProgressDialog*>(top); progress != nullptr && progress->isVisible())
      return progress;
  return nullptr;
}

// The whole project as its file holds it, but for the identifiers every save makes afresh:
// equal texts, equal settings, data and results.
std::string projectText(const evo::Project& project) {
  std::ostringstream out;
  project.save_to_stream(out);
  const std::string packed = out.str();
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string text;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find("uuid>") == std::string::npos) kept += line + '\n';
  return kept;
}

// Many rows of a noisy curve, as a large measurement: x, y.
std::string manyRows(int rows) {
  std::string table = ",\nx,y\n";
  for (int i = 0; i < rows; ++i) {
    const double x = i * 0.01;
    table += std::to_string(x) + "," + std::to_string(std::sin(x) + 0.1 * std::sin(37.0 * x)) + "\n";
  }
  return table;
}

// Presses the Cancel of the next progress dialog as soon as it shows, while the watched worker
// is held at its start, then lets the worker go: all the CPU the worker uses comes after the
// Cancel.
class CancelAtStart {
 public:
  CancelAtStart(WorkerWatch& watch, QString label) {
    QObject::connect(&poll_, &QTimer::timeout, [this, &watch, label] {
      QProgressDialog* progress = visibleProgress();
      if (cancelled || progress == nullptr || watch.tid() == 0) return;
      EXPECT_EQ(progress->labelText(), label);
      progress->findChild<QPushButton*>()->click();
      cancelled = true;
      watch.release();
    });
    poll_.start(5);
  }
  bool cancelled = false;

 private:
  QTimer poll_;
};

class CancelOnManyRows : public plx_test::PrepareWindow {
 protected:
  void SetUp() override {
    QSettings().setValue("showDataWarnings", false);
    makeWindow();
    open(100000);
    showPrepareTab();
  }
  // A project of `rows` rows with its y selected, as opened from a file: nothing unsaved.
  void open(int rows) {
    window->projectModel->setProject(plx_test::projectOf({manyRows(rows)}), QString());
    window->projectModel->updateExpressionModels();
    selectVariable(1);
    window->projectModel->clearModified();
  }

  // Presses the Cancel of the progress dialog labelled `label` once the worker has used
  // `cpuBefore` seconds; answers the worker's CPU time at that moment.
  double cancelWhenBusy(WorkerCpu& cpu, const QString& label, double cpuBefore, const std::function<void()>& action) {
    double atCancel = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QProgressDialog* progress = visibleProgress();
      if (atCancel >= 0 || progress == nullptr || progress->labelText() != label || cpu.seconds() < cpuBefore) return;
      atCancel = cpu.seconds();
      progress->findChild<QPushButton*>()->click();
    });
    poll.start(5);
    action();
    poll.stop();
    return atCancel;
  }
};

TEST_F(CancelOnManyRows, CancellingTheSmoothnessChoiceStopsItsWorkAndChangesNothing) {
  const std::string before = projectText(*window->projectModel->project);
  const std::shared_ptr<const math::Data_set> prepared = settings().data_holder;
  const int seriesShown = window->ui->previewPlot->model->seriesCount();
  WorkerWatch watch;
  WorkerCpu cpu(watch);
  // Well into the choice, which takes many seconds over these rows.
  const double atCancel = cancelWhenBusy(cpu, QStringLiteral("Choosing the smoothness..."), 0.3,
                                         [&] { window->ui->smoothCheckbox->click(); });
  ASSERT_GE(atCancel, 0) << "the choice ended before it could be cancelled";
  ASSERT_TRUE(cpu.waitForEnd()) << "the choice runs on after its Cancel";
  EXPECT_LE(cpu.seconds() - atCancel, cpuAfterCancel);

  EXPECT_FALSE(y().smooth);
  EXPECT_FALSE(window->ui->smoothCheckbox->isChecked());
  EXPECT_EQ(settings().data_holder, prepared);
  EXPECT_TRUE(projectText(*window->projectModel->project) == before) << "the project changed";
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_FALSE(window->isWindowModified());
  EXPECT_EQ(window->ui->previewPlot->model->seriesCount(), seriesShown);
}

TEST_F(CancelOnManyRows, CancellingAPreparationOptionStopsItsWorkAndChangesNothing) {
  // y smoothed already: a new smoothness rebuilds the prepared data, a fit over every row.
  settings().variable_options.at(2).smooth = true;
  settings().variable_options.at(2).smooth_along = "x";
  settings().update_effective_datasets(true);
  window->projectModel->clearModified();
  window->updatePrepareView();
  const std::string before = projectText(*window->projectModel->project);
  const std::shared_ptr<const math::Data_set> prepared = settings().data_holder;

  WorkerWatch watch(true);
  WorkerCpu cpu(watch);
  CancelAtStart cancel(watch, QStringLiteral("Preparing the data..."));
  window->ui->smoothAmountSpinner->setValue(20.0);
  ASSERT_TRUE(cancel.cancelled);
  ASSERT_TRUE(cpu.waitForEnd());
  EXPECT_LE(cpu.seconds(), cpuAfterCancel);

  EXPECT_EQ(y().smooth_amount, 0.5);
  EXPECT_EQ(settings().data_holder, prepared);
  EXPECT_TRUE(projectText(*window->projectModel->project) == before) << "the project changed";
  EXPECT_FALSE(window->projectModel->isModified());
  EXPECT_EQ(window->ui->smoothAmountSpinner->value(), 50.0) << "the widget shows the stored value again";
}

// A tab clicked while the choice runs takes nothing away: the choice lands in full, and the
// project says it changed.
TEST_F(CancelOnManyRows, AClickElsewhereDuringTheWorkNeitherDropsNorHidesItsResult) {
  open(3000);
  const double stored = y().smooth_amount;
  WorkerWatch watch(true);
  QTimer poll;
  int clicks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (watch.tid() == 0 || clicks > 3) return;
    // The Results tab, as a user clicks it before and after the dialog shows.
    QTabBar* bar = window->ui->mainTabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(4).center());
    if (++clicks == 3) watch.release();
  });
  poll.start(250);
  window->ui->smoothCheckbox->click();
  poll.stop();
  ASSERT_GE(clicks, 3);
  ASSERT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return !isWaitingForBackgroundWork();
  }));
  EXPECT_TRUE(y().smooth);
  EXPECT_NE(y().smooth_amount, stored) << "the chosen smoothness was applied";
  EXPECT_TRUE(window->projectModel->isModified());
  EXPECT_TRUE(window->isWindowModified());
}

// Work for a search that is no longer the selected one when it ends lands on neither search,
// and the user is told.
TEST_F(CancelOnManyRows, AChoiceForASearchNoLongerSelectedIsAppliedToNoneAndSaysSo) {
  open(3000);
  const std::shared_ptr<evo::Desktop_settings> first = window->projectModel->currentSettings();
  WorkerWatch watch(true);
  QTimer poll;
  bool switched = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (switched || watch.tid() == 0) return;
    // As a search's own refresh could while the work runs: another search becomes current.
    window->projectModel->newProjectSearch();
    switched = true;
    watch.release();
  });
  poll.start(5);
  prompt.messages.clear();
  window->ui->smoothCheckbox->click();
  poll.stop();
  ASSERT_TRUE(switched);
  ASSERT_NE(window->projectModel->currentSettings(), first);
  EXPECT_FALSE(first->variable_options.at(2).smooth);
  EXPECT_FALSE(y().smooth);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Prepare Data");
  EXPECT_TRUE(prompt.messages[0].shown.text.startsWith("The option was not applied"));
}

}  // namespace cancel_stops_work_test
