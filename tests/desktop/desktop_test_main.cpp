// The desktop tests share one application object, as the program does; widgets, fonts and
// the clipboard need it. They run on the offscreen platform unless told otherwise, so that no
// display is needed (also when the list of tests is read at build time), without high-DPI
// scaling and with one fixed interface font, so that text measures the same everywhere.

#include <QApplication>
#include <QFont>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  // From fonts-dejavu-core (scripts/install-deps).
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  return RUN_ALL_TESTS();
}
