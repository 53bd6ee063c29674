#include "desktop/plot/plot_preparation.hpp"

#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"

#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

struct PlotPreparation::Job {
  unsigned long long number = 0;
  std::vector<PlotStep> steps;
  std::function<void()> ready;
  // Made here on the interface thread and filled by the worker alone until `done`; no signal
  // of it is used meanwhile.
  std::unique_ptr<PlotModel> model = std::make_unique<PlotModel>();
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::exception_ptr error;
  std::thread thread;

  void run() {
    try {
      for (const PlotStep& step : steps) {
        if (stop.load(std::memory_order_relaxed)) break;
        step(*model);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true, std::memory_order_release);
  }
};

PlotPreparation::PlotPreparation(PlotView& view) : QObject(&view), view_(view), poll_(new QTimer(this)) {
  // A poll rather than a signal from the worker: the worker never touches an object of the
  // interface, so it cannot reach one that is being destroyed.
  poll_->setInterval(10);
  connect(poll_, &QTimer::timeout, this, &PlotPreparation::collect);
}

PlotPreparation::~PlotPreparation() {
  for (const auto& job : jobs_) job->stop.store(true);
  for (const auto& job : jobs_)
    if (job->thread.joinable()) job->thread.join();
}

bool PlotPreparation::pending() const {
  for (const auto& job : jobs_)
    if (job->number == latest_) return true;
  return false;
}

void PlotPreparation::prepare(std::vector<PlotStep> steps, std::function<void()> ready, bool inBackground) {
  ++latest_;
  for (const auto& job : jobs_) job->stop.store(true);
  if (!inBackground) {
    PlotModel built;
    try {
      for (const PlotStep& step : steps) step(built);
    } catch (...) {
      install(built, ready);
      throw;
    }
    install(built, ready);
    return;
  }
  auto job = std::make_unique<Job>();
  job->number = latest_;
  job->steps = std::move(steps);
  job->ready = std::move(ready);
  Job& started = *job;
  jobs_.push_back(std::move(job));
  started.thread = std::thread([&started] { started.run(); });
  poll_->start();
}

void PlotPreparation::collect() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Job& job = **it;
    if (!job.done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    job.thread.join();
    const std::unique_ptr<Job> finished = std::move(*it);
    it = jobs_.erase(it);
    if (finished->number != latest_) continue;  // stale: a newer request replaces it
    // A failed step leaves the plot as far as it was built, as when it is built at once.
    install(*finished->model, finished->ready);
    if (finished->error) {
      try {
        std::rethrow_exception(finished->error);
      } catch (const std::exception& e) {
        qWarning("The plot could not be built completely: %s", e.what());
      } catch (...) {
        qWarning("The plot could not be built completely.");
      }
    }
  }
  if (jobs_.empty()) poll_->stop();
}

void PlotPreparation::install(PlotModel& built, const std::function<void()>& ready) {
  PlotModel& model = *view_.model;
  // The maps share their data with the built model: no series is copied here.
  model.order = built.order;
  model.pointSeries = built.pointSeries;
  model.expressionSeries = built.expressionSeries;
  model.functionSeries = built.functionSeries;
  if (ready) ready();
  view_.update();
  emit prepared();
}
