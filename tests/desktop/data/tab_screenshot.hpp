#pragma once
// A tab page drawn as it stands, written to the test output folder as a PNG and read back.

#include "desktop/test_output.hpp"

#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace plx_test {

// What a drawn tab holds: its distinct colours and how many pixels are darker than mid-grey
// (every second pixel of every second row).
struct TabImage {
  QImage image;
  int colours = 0;
  int darkPixels = 0;
};

inline TabImage writeTabImage(QWidget& tab, const QString& fileName) {
  TabImage result;
  const QString path = testOutputDirectory() + "/" + fileName;
  EXPECT_TRUE(tab.grab().toImage().save(path));
  result.image = QImage(path);
  EXPECT_EQ(result.image.size(), tab.size());
  QSet<QRgb> colours;
  for (int y = 0; y < result.image.height(); y += 2)
    for (int x = 0; x < result.image.width(); x += 2) {
      const QRgb p = result.image.pixel(x, y);
      colours.insert(p);
      result.darkPixels += qGray(p) < 128;
    }
  result.colours = static_cast<int>(colours.size());
  return result;
}

}  // namespace plx_test
