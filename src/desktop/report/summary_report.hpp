#pragma once
// The summary report: every solution of a search in one HTML page, with two charts of how
// often each input variable is used, the variables no model uses and, per model, its formula,
// its text and three small plots. Charts and plots are rendered into temporary PNG files that
// the page refers to by path.

#include "desktop/report/report_support.hpp"

#include <QString>

class QWidget;

// Builds the page. `images` is emptied first (its files removed) and then holds the three
// plots of every model (observed against predicted, output against row, the Pareto steps)
// followed by the occurrences chart and the models chart. The progress dialog belongs to
// `parent`; a model skipped after a cancellation keeps its images unwritten.
QString summaryReportHtml(QWidget* parent, const ReportSource& source, TemporaryFileList& images);
