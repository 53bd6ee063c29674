#pragma once
// Project files on disk as another program sees them, for the tests of two windows or two
// programs on one file.

#include "evo/settings/project.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

namespace plx_test {

// The lock file beside a project, where office programs keep theirs.
inline QString lockOf(const QString& file) {
  const QFileInfo info(file);
  return info.dir().filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'));
}

// The name the project stored in `file` has; "(unreadable)" when it does not load.
inline std::string storedName(const QString& file) {
  evo::Project stored("", true);
  if (!stored.load_from_path(QFile::encodeName(file).toStdString())) return "(unreadable)";
  return stored.name;
}

}  // namespace plx_test
