#pragma once
// A linear pixel mapping of a view rectangle onto a plot area, without a widget, for walking
// function curves.

#include "desktop/plot/plot_series.hpp"

#include <QRectF>

namespace plx_test {

struct FakeMapping : PlotMapping {
  QRectF view;
  QRectF area;

  FakeMapping(QRectF view, QRectF area) : view(view), area(area) {}

  double toPixelX(double x) const override { return area.x() + area.width() * (x - view.x()) / view.width(); }
  double toPixelY(double y) const override {
    return area.y() + area.height() - area.height() * (y - view.y()) / view.height();
  }
  double fromPixelX(double px) const override { return view.x() + (px - area.x()) * view.width() / area.width(); }
};

}  // namespace plx_test
