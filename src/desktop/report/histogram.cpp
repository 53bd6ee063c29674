/*
 * Turns per-variable counts into a bar chart. HistogramModel adds up counts by name and derives
 * from them the sorted bins that the view draws, so the bins must be rebuilt whenever the counts
 * change. HistogramView paints the same way on screen and on another device: the frame's size
 * gives the area, the area gives the plot, and bars and labels are then placed from both. The view
 * scales to its own maxCount member, not to the model's method of that name.
 */
#include "desktop/report/histogram.hpp"

#include <QColor>
#include <QLine>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>
#include <QRect>

#include <algorithm>

// Adds to the counts already held, so one call per model accumulates over several models.
void HistogramModel::addVariableCounts(const std::map<int, int>& variablesUsed,
                                       const std::vector<std::string>& variableNames, bool perModel) {
  for (const auto& [index, occurrences] : variablesUsed) {
    // An index without a name is skipped and its occurrences are counted nowhere.
    if (index < 0 || static_cast<std::size_t>(index) >= variableNames.size()) continue;
    // A variable occurring 3 times adds 1 when perModel is set, otherwise 3; indices sharing a
    // name share a bin.
    counts[QString::fromStdString(variableNames[static_cast<std::size_t>(index)])] += perModel ? 1 : occurrences;
  }
  updateBins();
}

void HistogramModel::updateBins() {
  bins.clear();
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) bins.append({it.key(), it.value()});
  // Largest count first; the stable sort keeps equal counts in the order the map gave them.
  std::stable_sort(bins.begin(), bins.end(),
                   [](const QPair<QString, int>& a, const QPair<QString, int>& b) { return a.second > b.second; });
}

int HistogramModel::maxCount() const {
  int largest = 0;
  // Lets the first count replace the initial 0 even when it is negative: -3 and -1 give -1, while
  // no counts at all give 0.
  bool any = false;
  for (int count : counts) {
    if (!any || count > largest) largest = count;
    any = true;
  }
  return largest;
}

// Longest in characters, not in drawn width; among equals the earliest bin wins.
QString HistogramModel::longestLabel() const {
  QString longest;
  for (const auto& bin : bins)
    if (bin.first.size() > longest.size()) longest = bin.first;
  return longest;
}

QStringList unusedVariables(const HistogramModel& histogram, const std::vector<std::string>& variableNames) {
  QStringList unused;
  for (const std::string& name : variableNames) {
    const QString label = QString::fromStdString(name);
    // A name present in the counts is used even if its count is 0; the row number is never
    // reported.
    if (label == QLatin1String("<row>") || histogram.counts.contains(label)) continue;
    unused.append(label);
  }
  return unused;
}

void HistogramView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  paintHistogram(painter);
}

void HistogramView::renderTo(QPaintDevice* device) {
  // The layout is computed from the widget's own frame, so the widget takes the device's size and
  // keeps it afterwards.
  resize(device->width(), device->height());
  QPainter painter(device);
  painter.fillRect(QRect(0, 0, device->width(), device->height()), Qt::white);
  paintHistogram(painter);
  painter.end();
}

void HistogramView::paintHistogram(QPainter& painter) {
  const QRect frame = frameRect();
  const int w = frameWidth();
  // QRect's right() is left() + width - 1, so a 200 wide frame with a border of 1 gives an area of
  // 197 starting at 1.
  area = QRectF(frame.left() + w, frame.top() + w, frame.right() - frame.left() - 2 * w,
                frame.bottom() - frame.top() - 2 * w);
  painter.fillRect(area, Qt::white);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area);
  // Without a model the empty white box is all that is drawn.
  if (model == nullptr) return;
  plot = QRectF(area.x() + leftMargin, area.y() + 4, area.width() - 4 - leftMargin,
                area.height() - bottomMargin - 4);
  drawBars(painter);
  drawLabels(painter);
}

void HistogramView::drawBars(QPainter& painter) {
  painter.setBrush(QColor(QStringLiteral("#00A4C9")));
  const auto n = model->bins.size();
  // An axis whose top is zero has no height to scale the bars into.
  if (n == 0 || maxCount <= 0) return;
  const double barWidth = plot.width() / static_cast<double>(n);
  const double bottom = plot.y() + plot.height();
  for (qsizetype i = 0; i < n; ++i) {
    const double x0 = plot.x() + static_cast<double>(i) * barWidth;
    const double x1 = x0 + barWidth;
    // With a plot 200 high and maxCount 20, a count of 5 rises 50 above the bottom.
    const double top = bottom - plot.height() * model->bins[i].second / static_cast<double>(maxCount);
    painter.drawPolygon(QPolygonF({QPointF(x0, bottom), QPointF(x0, top), QPointF(x1, top), QPointF(x1, bottom)}));
  }
}

void HistogramView::drawLabels(QPainter& painter) {
  const auto n = model->bins.size();
  const double barWidth = n == 0 ? 0.0 : plot.width() / static_cast<double>(n);
  const double plotBottom = area.y() + area.height() - bottomMargin;
  const QRect measure = painter.boundingRect(
      QRect(4, 4, static_cast<int>(leftMargin - 4), static_cast<int>(bottomMargin - 4)),
      Qt::AlignLeft | Qt::TextSingleLine, model->longestLabel());
  // One decision for all bars, taken from the longest label.
  const bool rotated = measure.right() - measure.left() + 1 > leftMargin;

  double labelLeft = plot.x() + 4;
  for (qsizetype i = 0; i < n; ++i, labelLeft += barWidth) {
    const QString& label = model->bins[i].first;
    if (!rotated) {
      painter.drawText(QRect(static_cast<int>(labelLeft), static_cast<int>(plotBottom), static_cast<int>(barWidth - 8),
                             static_cast<int>(bottomMargin)),
                       Qt::AlignCenter | Qt::TextSingleLine, label);
      continue;
    }
    painter.save();
    // After the turn, x runs up the screen and y to the right, so the text starts 4 above the axis
    // and reads upwards within its bar. Restoring the painter keeps these moves from adding up
    // over the bars.
    painter.translate(labelLeft, plotBottom);
    painter.rotate(-90);
    painter.drawText(QRect(4, 0, static_cast<int>(plotBottom - 8), static_cast<int>(barWidth - 8)),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
    painter.restore();
  }

  painter.setPen(Qt::black);
  const int axisX = static_cast<int>(plot.x());
  const int tick = static_cast<int>(0.2 * leftMargin);
  const double mid = 0.5 * (area.y() + plotBottom);
  painter.drawLine(QLine(axisX, static_cast<int>(area.y()), axisX, static_cast<int>(plotBottom)));
  for (double y : {plotBottom, mid, area.y() + 4})
    painter.drawLine(QLine(axisX - tick, static_cast<int>(y), axisX, static_cast<int>(y)));

  const int boxX = static_cast<int>(area.x());
  // Ends 4 short of the ticks: a leftMargin of 50 gives ticks 10 long and a box 36 wide.
  const int boxWidth = static_cast<int>(leftMargin - 4 - 0.2 * leftMargin);
  const int boxHeight = static_cast<int>(bottomMargin);
  painter.drawText(QRect(boxX, static_cast<int>(plotBottom) - boxHeight, boxWidth, boxHeight),
                   Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, QStringLiteral("0"));
  painter.drawText(QRect(boxX, static_cast<int>(mid - 0.5 * boxHeight), boxWidth, boxHeight),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(maxCount / 2));
  painter.drawText(QRect(boxX, static_cast<int>(area.y()), boxWidth, boxHeight),
                   Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QString::number(maxCount));
}
