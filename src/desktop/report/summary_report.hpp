#pragma once
// The summary report: every solution of a search in one HTML page, with two charts of how
// often each input variable is used, the variables no model uses and, per model, its formula,
// its text and three small plots. Charts and plots are rendered into temporary PNG files that
// the page refers to by path.

#include "desktop/report/report_support.hpp"

#include <QString>

#include <vector>

class QWidget;

namespace evo {
class Engine_settings;
class Results;
}  // namespace evo

// The indexes of the front's models in the order of the results table: the suggested model
// first, then the others by descending Akaike weight, equal weights in front order.
std::vector<int> modelsByPlausibility(const evo::Results& results, const evo::Engine_settings& settings);

// Where the evaluation of the models' data runs: on a worker while the interface goes on, or
// all of it first on the calling thread.
enum class SummaryThreads { Worker, Caller };

// Builds the page, the models most plausible first, each in a table of its own. `images` is
// emptied first (its files removed) and then holds the three plots of every model in that
// order (observed against predicted with the 1:1 line, output against row, the Pareto steps)
// followed by the occurrences chart and the models chart. The progress dialog belongs to
// `parent`; a model skipped after a cancellation keeps its images unwritten. The interface's
// events other than user input are served throughout.
QString summaryReportHtml(QWidget* parent, const ReportSource& source, TemporaryFileList& images,
                          SummaryThreads threads = SummaryThreads::Worker);
