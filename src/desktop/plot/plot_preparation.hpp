#pragma once
// Builds the series of a plot on a worker thread, so that evaluating a large data set never
// holds up the interface, and puts them into the view's model once all are built. A newer
// request makes every older one stale: a stale worker stops at its next step and its series
// are dropped, so a slow old build never replaces a newer plot.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class PlotModel;
class PlotView;
class QTimer;

// One step of building a plot: adds its series to the model. A step holds copies of what it
// reads (or shares data that nothing changes), so that it may run on a worker thread.
using PlotStep = std::function<void(PlotModel&)>;

class PlotPreparation : public QObject {
  Q_OBJECT

 public:
  // A child of the view, whose model it fills.
  explicit PlotPreparation(PlotView& view);
  // Stops the workers at their next step and waits for them.
  ~PlotPreparation() override;

  // Replaces the view's series by those of `steps`, built on a worker thread when `inBackground`
  // holds, else at once. `ready` runs on the interface thread right after the series are in the
  // model, before the view repaints (titles that belong to the new series go there).
  void prepare(std::vector<PlotStep> steps, std::function<void()> ready, bool inBackground);
  // Whether a build runs whose series are not in the model yet.
  bool pending() const;
  // Whether any worker, stale or not, is still to be collected.
  bool busy() const { return !jobs_.empty(); }

 signals:
  // After the view's model took the series of the newest request.
  void prepared();

 private:
  struct Job;
  void collect();
  void install(PlotModel& built, const std::function<void()>& ready);

  PlotView& view_;
  QTimer* poll_;
  std::vector<std::unique_ptr<Job>> jobs_;
  unsigned long long latest_ = 0;  // the newest request's number
};
