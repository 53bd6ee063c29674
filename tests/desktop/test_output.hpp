#pragma once
// Where desktop tests write the images they draw, for a person to look at: PLX_TEST_OUTPUT_DIR
// when set, else test-output/ in the build folder, so that a test run never changes the work tree.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

namespace plx_test {

inline QString testOutputDirectory() {
  const QByteArray configured = qgetenv("PLX_TEST_OUTPUT_DIR");
  const QString path = configured.isEmpty() ? QStringLiteral(PLX_TEST_OUTPUT_DEFAULT)
                                            : QString::fromLocal8Bit(configured);
  QDir().mkpath(path);
  return path;
}

}  // namespace plx_test
