// The desktop tests share one application object, as the program does; widgets, fonts and
// the clipboard need it. They run on the offscreen platform unless told otherwise, so that no
// display is needed (also when the list of tests is read at build time).

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
