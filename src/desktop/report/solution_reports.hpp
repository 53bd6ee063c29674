#pragma once
// The two reports that list every solution of the current search: the details (size, error,
// the typeset formula, its text and, for nested functions, every equation) and the variable
// sensitivity (how strongly and in which direction each input moves the target).

#include "desktop/report/report_support.hpp"

#include <QString>

// The details page. `images` is emptied first and then holds the typeset formula of each model.
// The page says what its figures are calculated on (`calculatedOn`, empty without models), so
// that a saved copy says it too.
ReportPage solutionDetailsHtml(const ReportSource& source, TemporaryFileList& images);
QString variableSensitivityHtml(const ReportSource& source);

// The number forms of the sensitivity tables: %.5g, and a fraction as a whole percentage
// rounded half away from zero, followed by "%".
QString sensitivityNumber(double value);
QString sensitivityPercent(double fraction);
