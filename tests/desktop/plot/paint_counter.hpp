#pragma once
// Counts the paints a widget receives, as an event filter installed on it.

#include <QEvent>
#include <QObject>

namespace plx_test {

struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace plx_test
