#pragma once
// What the reports share: their temporary image files, the footer's link to the maker's web
// site, and the settings and results of the search a report describes.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTemporaryFile;

namespace evo {
class Desktop_settings;
class Solution_info;
class Report_settings;
class Results;
}  // namespace evo

// Owns temporary files; dropping one removes it from disk. A file that was never opened has
// an empty path.
using TemporaryFileList = std::vector<std::unique_ptr<QTemporaryFile>>;

// The toolkit's default temporary-file pattern with ".png" appended.
QString temporaryImagePattern();
// A new, not yet opened, file with temporaryImagePattern, appended to `files`.
QTemporaryFile& addTemporaryImage(TemporaryFileList& files);
QStringList filePaths(const TemporaryFileList& files);

// A page of a report and what its figures were calculated on (reportRowsText), which the
// heading above the page says too.
struct ReportPage {
  QString html;
  QString calculatedOn;
};

// The search a report describes: the current search's settings and results, either may be
// null.
struct ReportSource {
  std::shared_ptr<evo::Desktop_settings> settings;
  std::shared_ptr<evo::Results> results;

  // The number of solutions in the results; 0 without settings or results, and for results
  // found on other data.
  int modelCount() const;
  // A paragraph saying why a report lists none of the results' solutions: they were found on
  // other data, or there are none yet. Empty when there are models to list.
  QString noModelsNote() const;
  // The report form of the settings, which solution records evaluate and print in; null
  // without settings.
  std::shared_ptr<evo::Report_settings> reportSettings() const;
};

// The record of model i of the results, or false (and an empty record) when it cannot be built.
bool buildRecord(evo::Solution_info& info, const std::shared_ptr<evo::Report_settings>& report,
                 const evo::Results& results, int i);
