#pragma once
// How often each input variable appears in a list of models, as a bar chart: the model
// counts named values and keeps them as bins, largest first; the view paints a model as bars
// over a count axis, on screen or into an image. The summary report renders two of them.

#include <QFrame>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;
class QPaintEvent;

class HistogramModel : public QObject {
  Q_OBJECT

 public:
  explicit HistogramModel(QObject* parent = nullptr) : QObject(parent) {}

  // One entry per label ever counted, in label order.
  QMap<QString, int> counts;
  // The display order, rebuilt by updateBins.
  QList<QPair<QString, int>> bins;

  // Counts the variables one model uses (variable index to occurrences): each by 1 with
  // perModel, else by its occurrences. Indexes beyond the names are skipped. Ends with
  // updateBins.
  void addVariableCounts(const std::map<int, int>& variablesUsed, const std::vector<std::string>& variableNames,
                         bool perModel);
  // Every (label, count) by descending count; equal counts keep the label order.
  void updateBins();
  // The largest count; 0 when nothing was counted.
  int maxCount() const;
  // The bin label with the most characters, the first of equals; empty without bins.
  QString longestLabel() const;
};

// The names, in order, that the histogram never counted, leaving out the row pseudo-variable.
QStringList unusedVariables(const HistogramModel& histogram, const std::vector<std::string>& variableNames);

class HistogramView : public QFrame {
  Q_OBJECT

 public:
  explicit HistogramView(QWidget* parent = nullptr) : QFrame(parent) {}

  HistogramModel* model = nullptr;  // not owned
  int maxCount = 0;                 // the top of the count axis, set by the owner
  QRectF area;                      // the frame's inside, at the last paint
  QRectF plot;                      // where the bars go, at the last paint
  double leftMargin = 30;
  double bottomMargin = 30;

  // The view resized to the device and painted into it over a white background.
  void renderTo(QPaintDevice* device);
  void paintHistogram(QPainter& painter);
  void drawBars(QPainter& painter);
  void drawLabels(QPainter& painter);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
