#pragma once
// The results tab's statistics table: labelled rows (the solution, the error figures on the
// validation rows, the constant count, the size, the searched metric and the normalised fit)
// and one value column per solution shown in detail. Interface thread only.

#include <QStringList>

#include <cstdint>
#include <vector>

class QFont;
class QStandardItemModel;
class QString;
class QTableView;
struct ResultsInputs;

namespace evo {
class Engine_settings;
}

namespace math {
class Data_set;
}

// Whether the split treats every row alike: the training and the validation views both show
// the full view's rows with the same weights (a small data set in the default mode). The
// validation rows are then all rows, and the details, the plots and the report say so.
bool splitTreatsRowsAlike(const evo::Engine_settings& settings);

// What the details' errors are calculated on: "calculated on entire dataset" (the report's
// words for its evaluations) when the split treats every row alike, else "calculated on
// validation data" followed by ", 177 of 200 rows" when the validation rows are fewer than
// all rows and by ", 174 of them also used in training" when training rows are among them;
// then "; 14 rows with a missing value left out" when the views leave rows of `raw` (the data
// the views were made from) out for a missing value.
QString calculatedOnText(const evo::Engine_settings& settings, const math::Data_set& raw);

// "; 14 rows with a missing value left out" when the views leave rows of `raw` out for a
// missing value, else empty.
QString leftOutRowsText(const evo::Engine_settings& settings, const math::Data_set& raw);

// The rows that are in both the training and the validation view with a weight other than 0.
std::int64_t sharedTrainingRows(const evo::Engine_settings& settings);

// The legend's word for the validation part of a series: "(validation)", or with the shared
// rows "(validation, 177 rows, 174 also in training)", so that a validation series is not
// taken for rows held out of the fit.
QString validationPartName(const evo::Engine_settings& settings);

// The labels of the rows, in order: the solution, the error figures on the validation rows
// (with row weights each saying whether they weigh it, and the maximum error followed by the
// largest absolute error in the target's units), the constants the shown formula holds, the
// size, the searched metric under its name and the normalised fit.
QStringList solutionStatLabels(const ResultsInputs& inputs);

// Fills the model's value columns for the front items `shown`, in order, and drops the
// columns of solutions no longer shown. The labels are created in `labelFont` made bold.
void fillSolutionStats(QStandardItemModel& model, const ResultsInputs& inputs, const std::vector<int>& shown,
                       const QFont& labelFont);

// Value columns share the viewport's width right of the labels, each at least two thirds of
// the label column; the solution row is as tall as its text needs.
void fitSolutionStatsTable(QTableView& table, const QStandardItemModel& model);
