#pragma once
// A top-level window drawn as a desktop shows it, for a person to look at: a title bar as the
// style draws one (icon, title, minimise, maximise and close buttons), the title cut in its
// middle where the bar is too narrow for it, over the window's own image. The offscreen
// platform draws no frames, so this is how a test sees what a frame would do to a title.

#include "desktop/test_output.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace plx_test {

struct FramedWindow {
  QImage image;
  QString shownTitle;  // the title as the bar shows it
};

inline FramedWindow drawFramedWindow(QWidget& window) {
  FramedWindow framed;
  const QImage inside = window.grab().toImage();
  QStyleOptionTitleBar bar;
  bar.initFrom(&window);
  bar.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowCloseButtonHint;
  bar.titleBarState = Qt::WindowActive;
  bar.state |= QStyle::State_Active;
  bar.subControls = QStyle::SC_All;
  bar.icon = window.windowIcon();
  const int height = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window);
  bar.rect = QRect(0, 0, inside.width(), height);
  const QRect label = window.style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &window);
  QFont bold = window.font();
  bold.setBold(true);
  framed.shownTitle = QFontMetrics(bold).elidedText(window.windowTitle(), Qt::ElideMiddle, label.width());
  bar.text = framed.shownTitle;

  framed.image = QImage(inside.width(), inside.height() + height, QImage::Format_ARGB32);
  framed.image.fill(window.palette().color(QPalette::Window));
  QPainter painter(&framed.image);
  painter.setFont(bold);
  window.style()->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, &window);
  painter.drawImage(0, height, inside);
  return framed;
}

// Drawn and written to the test output folder under `fileName`.
inline FramedWindow writeFramedWindow(QWidget& window, const QString& fileName) {
  FramedWindow framed = drawFramedWindow(window);
  EXPECT_TRUE(framed.image.save(testOutputDirectory() + "/" + fileName)) << fileName.toStdString();
  return framed;
}

}  // namespace plx_test
