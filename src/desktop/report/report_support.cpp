/*
 * Makes the reports' temporary image files and answers what a search has to report on. modelCount
 * is the gate: noModelsNote words its note by it, so results found on other data count as none
 * there too. buildRecord turns one solution into a printable record and tells of failure by its
 * answer, so that callers need not catch what create throws.
 */
#include "desktop/report/report_support.hpp"

#include "evo/analysis/solution_info.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"

#include <QTemporaryFile>
#include <QUrl>

#include <exception>

QString temporaryImagePattern() { return QTemporaryFile().fileTemplate() + QStringLiteral(".png"); }

QTemporaryFile& addTemporaryImage(TemporaryFileList& files) {
  files.push_back(std::make_unique<QTemporaryFile>(temporaryImagePattern()));
  return *files.back();
}

// An unopened file still adds its empty path, so that entry i stays the file at index i.
QStringList filePaths(const TemporaryFileList& files) {
  QStringList paths;
  for (const auto& file : files) paths.append(file->fileName());
  return paths;
}

int ReportSource::modelCount() const {
  // Results found on other data are no models of these data.
  if (!settings || !results || evo::found_on_other_data(*results, *settings)) return 0;
  return static_cast<int>(results->solutions.size());
}

QString ReportSource::noModelsNote() const {
  if (modelCount() > 0) return {};
  if (settings && results && !results->solutions.empty())
    return QStringLiteral("<p>This search's results were found on other data (their variables, values or "
                          "preparation have changed since): none of them is listed as a model of these data.</p>");
  return QStringLiteral("<p>This search has no models yet: start the search on the Start tab to find some.</p>");
}

std::shared_ptr<evo::Report_settings> ReportSource::reportSettings() const {
  if (!settings) return nullptr;
  return evo::make_sheet_report_settings(*settings);
}

bool buildRecord(evo::Solution_info& info, const std::shared_ptr<evo::Report_settings>& report,
                 const evo::Results& results, int i) {
  try {
    info.create(report, results, i);
    return true;
  } catch (const std::exception&) {
    // create may have filled part of the record before it threw, so the rest is emptied.
    info.clear();
    return false;
  }
}
