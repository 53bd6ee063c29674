// Plot series built on a worker: they reach the view's model only when all are built, the
// interface goes on meanwhile, a newer request always wins over an older one still running,
// and a failing step leaves the plot as far as it was built.

#include "desktop/plot/plot_preparation.hpp"

#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A step that adds one point series named `name`.
PlotStep adding(const QString& name) {
  return [name](PlotModel& plot) {
    PointSeries s;
    s.append(QPointF(1, 2));
    plot.addPointSeries(name, s);
  };
}

// A step that waits until the test lets it go on.
struct Gate {
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);
  PlotStep step() const {
    return [open = open, entered = entered](PlotModel&) {
      entered->store(true);
      while (!open->load()) QThread::msleep(1);
    };
  }
};

QStringList names(const PlotView& view) { return QStringList(view.model->order.begin(), view.model->order.end()); }

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

TEST(PlotPreparation, SeriesArriveWhenAllAreBuiltWhileTheInterfaceRuns) {
  PlotView view;
  view.model->addPointSeries("shown", PointSeries());
  PlotPreparation preparation(view);
  QSignalSpy prepared(&preparation, &PlotPreparation::prepared);
  Gate gate;
  QString title;
  preparation.prepare({adding("a"), gate.step(), adding("b")}, [&] { title = "ready"; }, true);
  ASSERT_TRUE(waitFor([&] { return gate.entered->load(); }));
  // The worker is held inside its second step: the view keeps its old series, and the
  // interface's timers still run.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
  EXPECT_TRUE(preparation.pending());
  EXPECT_EQ(names(view), QStringList{"shown"});
  EXPECT_TRUE(title.isEmpty());

  gate.open->store(true);
  ASSERT_TRUE(waitFor([&] { return !preparation.busy(); }));
  EXPECT_FALSE(preparation.pending());
  EXPECT_EQ(names(view), (QStringList{"a", "b"}));
  EXPECT_EQ(title, "ready");
  EXPECT_EQ(prepared.count(), 1);
}

// Whether the newer request is built at once or on a worker of its own, the older one's series
// never replace it, and the older worker stops at its next step.
TEST(PlotPreparation, AStaleBuildNeverReplacesANewerOne) {
  for (const bool newerInBackground : {true, false}) {
    SCOPED_TRACE(newerInBackground ? "newer on a worker" : "newer at once");
    PlotView view;
    PlotPreparation preparation(view);
    QSignalSpy prepared(&preparation, &PlotPreparation::prepared);
    Gate gate;
    auto lateStepRan = std::make_shared<std::atomic<bool>>(false);
    int oldReady = 0;
    preparation.prepare({gate.step(), [lateStepRan](PlotModel&) { lateStepRan->store(true); }, adding("old")},
                        [&] { ++oldReady; }, true);
    ASSERT_TRUE(waitFor([&] { return gate.entered->load(); }));
    preparation.prepare({adding("new")}, {}, newerInBackground);
    ASSERT_TRUE(waitFor([&] { return prepared.count() == 1; }));
    EXPECT_EQ(names(view), QStringList{"new"});

    gate.open->store(true);
    ASSERT_TRUE(waitFor([&] { return !preparation.busy(); }));
    EXPECT_EQ(names(view), QStringList{"new"});
    EXPECT_EQ(prepared.count(), 1);
    EXPECT_EQ(oldReady, 0);
    EXPECT_FALSE(lateStepRan->load());
  }
}

TEST(PlotPreparation, AFailingStepLeavesThePlotAsFarAsItWasBuilt) {
  const PlotStep failing = [](PlotModel&) { throw std::runtime_error("no display expression"); };
  for (const bool inBackground : {true, false}) {
    SCOPED_TRACE(inBackground ? "on a worker" : "at once");
    PlotView view;
    PlotPreparation preparation(view);
    if (inBackground) {
      preparation.prepare({adding("a"), failing, adding("b")}, {}, true);
      ASSERT_TRUE(waitFor([&] { return !preparation.busy(); }));
    } else {
      EXPECT_THROW(preparation.prepare({adding("a"), failing, adding("b")}, {}, false), std::runtime_error);
    }
    EXPECT_EQ(names(view), QStringList{"a"});
  }
}

// A view closed while its plot is still being built waits for the worker, which stops at its
// next step.
TEST(PlotPreparation, AViewDestroyedDuringABuildStopsItsWorker) {
  Gate gate;
  auto lateStepRan = std::make_shared<std::atomic<bool>>(false);
  {
    PlotView view;
    auto* preparation = new PlotPreparation(view);
    preparation->prepare({gate.step(), [lateStepRan](PlotModel&) { lateStepRan->store(true); }}, {}, true);
    ASSERT_TRUE(waitFor([&] { return gate.entered->load(); }));
    // The destructor waits on this thread: the worker is let go from another.
    std::thread opener([open = gate.open] {
      QThread::msleep(20);
      open->store(true);
    });
    opener.detach();
  }
  EXPECT_FALSE(lateStepRan->load());
}

}  // namespace
