// The variable histograms: counting per model and per occurrence, the bin order, the labels
// the axis and the bars get, and the chart as the summary report renders it.

#include "desktop/report/histogram.hpp"

#include "desktop/plot/recording_device.hpp"
#include "desktop/test_output.hpp"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bins = std::vector<std::pair<std::string, int>>;

Bins binsOf(const HistogramModel& model) {
  Bins out;
  for (const auto& bin : model.bins) out.emplace_back(bin.first.toStdString(), bin.second);
  return out;
}

const std::vector<std::string> names = {"<row>", "x", "y", "z"};

TEST(HistogramModel, CountsModelsOrOccurrences) {
  HistogramModel models, occurrences;
  // x twice and y once, then a model with z alone and one index beyond the names.
  for (const auto& used : {std::map<int, int>{{1, 2}, {2, 1}}, std::map<int, int>{{3, 1}, {9, 4}}}) {
    models.addVariableCounts(used, names, true);
    occurrences.addVariableCounts(used, names, false);
  }
  EXPECT_EQ(binsOf(models), (Bins{{"x", 1}, {"y", 1}, {"z", 1}}));
  EXPECT_EQ(binsOf(occurrences), (Bins{{"x", 2}, {"y", 1}, {"z", 1}}));
  EXPECT_EQ(models.maxCount(), 1);
  EXPECT_EQ(occurrences.maxCount(), 2);
}

TEST(HistogramModel, BinsRunFromLargestWithEqualCountsInLabelOrder) {
  HistogramModel model;
  model.counts = {{"b", 2}, {"delta", 5}, {"a", 2}, {"c", 7}, {"gamma", 5}};
  model.updateBins();
  EXPECT_EQ(binsOf(model), (Bins{{"c", 7}, {"delta", 5}, {"gamma", 5}, {"a", 2}, {"b", 2}}));
  // Of the two longest labels, the first in bin order.
  EXPECT_EQ(model.longestLabel(), "delta");
  EXPECT_EQ(HistogramModel().longestLabel(), "");
  EXPECT_EQ(HistogramModel().maxCount(), 0);
}

TEST(HistogramModel, UnusedVariablesLeaveOutTheRowNumber) {
  HistogramModel model;
  EXPECT_EQ(unusedVariables(model, names), (QStringList{"x", "y", "z"}));
  model.addVariableCounts({{2, 3}, {0, 1}}, names, true);
  EXPECT_EQ(unusedVariables(model, names), (QStringList{"x", "z"}));
}

// The three tick labels of the count axis, bottom to top, as drawn.
std::vector<std::string> tickLabels(HistogramModel* model, int maxCount) {
  HistogramView view;
  view.model = model;
  view.maxCount = maxCount;
  plx_test::RecordingDevice device(QSize(500, 250));
  view.renderTo(&device);
  std::vector<std::string> ticks;
  for (const plx_test::Drawn& d : device.engine.of(plx_test::Drawn::Text, [](const plx_test::Drawn& t) {
         return t.rect.x() < 30;
       }))
    ticks.push_back(d.text.toStdString());
  return ticks;
}

TEST(HistogramView, TickLabelsAreZeroHalfAndTop) {
  HistogramModel model;
  model.counts = {{"x", 7}, {"y", 2}};
  model.updateBins();
  EXPECT_EQ(tickLabels(&model, 7), (std::vector<std::string>{"0", "3", "7"}));
  HistogramModel empty;
  EXPECT_EQ(tickLabels(&empty, 0), (std::vector<std::string>{"0", "0", "0"}));
  // Without a model only the background and its outline are drawn.
  EXPECT_TRUE(tickLabels(nullptr, 7).empty());
}

int countColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

// Dark pixels right of the axis labels and below the plot: where horizontal bin labels go.
int inkBelowPlot(const QImage& image) {
  int n = 0;
  for (int y = 222; y < 248; ++y)
    for (int x = 32; x < 498; ++x) n += qGray(image.pixel(x, y)) < 128;
  return n;
}

QImage render(HistogramModel& model, int maxCount, const QString& name) {
  HistogramView view;
  view.model = &model;
  view.maxCount = maxCount;
  QPixmap pixmap(500, 250);
  view.renderTo(&pixmap);
  QImage image = pixmap.toImage();
  image.save(plx_test::testOutputDirectory() + "/histogram_" + name + ".png");
  return image;
}

TEST(HistogramView, RendersBarsInTheChartColour) {
  HistogramModel model;
  model.addVariableCounts({{1, 3}, {2, 1}}, names, false);
  const QImage image = render(model, model.maxCount(), "bars");
  EXPECT_EQ(image.size(), QSize(500, 250));
  const int bar = countColour(image, QColor("#00A4C9").rgb());
  // Two bars side by side over the plot's 465 x 215 pixels: the taller a full plot high, the
  // other a third of it.
  EXPECT_GT(bar, 60000);
  EXPECT_LT(bar, 68000);
  EXPECT_GT(inkBelowPlot(image), 0);  // "x" and "y" under their bars
}

TEST(HistogramView, NoBarsWhenTheAxisTopIsZero) {
  HistogramModel model;
  model.addVariableCounts({{1, 3}}, names, false);
  const QImage image = render(model, 0, "zero_top");
  EXPECT_EQ(countColour(image, QColor("#00A4C9").rgb()), 0);
  // The axis line and the labels are still there.
  int axis = 0;
  for (int y = 10; y < 200; ++y) axis += qGray(image.pixel(30, y)) < 64;
  EXPECT_GT(axis, 180);
  EXPECT_GT(inkBelowPlot(image), 0);
}

// A label of exactly `width` pixels as the view measures it, built from repeated letters.
QString labelOfWidth(int width) {
  QPixmap pixmap(10, 10);
  QPainter painter(&pixmap);
  for (const char* a : {"i", "l", "t", "r", "f", "j", "1", "x", "n", "m"})
    for (const char* b : {"", "i", "l", "t", "r", "x"})
      for (int n = 1; n < 20; ++n)
        for (int k = 0; k < 4; ++k) {
          const QString label = QString(a).repeated(n) + QString(b).repeated(k);
          const QRect r = painter.boundingRect(QRect(4, 4, 26, 26), Qt::AlignLeft | Qt::TextSingleLine, label);
          if (r.width() == width) return label;
        }
  return QString();
}

TEST(HistogramView, LabelsTurnWhenTheLongestIsWiderThanTheLeftMargin) {
  for (const auto& [width, turned] : {std::pair{30, false}, std::pair{31, true}}) {
    const QString label = labelOfWidth(width);
    ASSERT_FALSE(label.isEmpty()) << width;
    HistogramModel model;
    model.counts = {{label, 2}, {"a", 1}};
    model.updateBins();
    const QImage image = render(model, 2, QString("label_%1").arg(width));
    EXPECT_EQ(inkBelowPlot(image) == 0, turned) << width;
  }
}

}  // namespace
