#pragma once
// The reports of a typed expression on a data set: the model statistics page and the
// evaluate sheet's content.

#include "desktop/report/report_dataset.hpp"
#include "math/expr/expression.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class PlotView;
class QWidget;

namespace evo {
class Desktop_settings;
}

// One row of the statistics table: its label and the metric that fills it.
struct StatisticsRow {
  const char* label;
  int metric;
};
const std::vector<StatisticsRow>& statisticsRows();

// The statistics page of `text` on the data set, the data unprepared; nothing after a box.
std::optional<QString> modelStatisticsHtml(QWidget* parent, const evo::Desktop_settings& current,
                                           const ReportDataset& dataset, const std::string& text,
                                           const QString& datasetName);

// What the evaluate report writes: the names row, then a row per data row (the expression's
// value, then each variable's), an empty row between series. Nothing after a box.
struct EvaluatedSheet {
  QStringList names;  // the expression's text, then the variables after "<row>"
  std::vector<std::vector<double>> rows;  // an empty row between two series
};
std::optional<EvaluatedSheet> evaluateExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                 const ReportDataset& dataset, const std::string& text);

// A typed expression on a data set, prepared for the plot reports: the settings copy over the
// unprepared data and the checked expression.
struct PreparedExpression {
  std::shared_ptr<evo::Desktop_settings> settings;
  math::Expression expression;
};
std::optional<PreparedExpression> preparePlotExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                        const ReportDataset& dataset, const std::string& text);

// The plots, each a new view with `parent` as parent: one side of an equation against the
// other (an expression alone against the row number), or the expression (both sides of an
// equation) against the row number. A (NaN, NaN) point follows every data series.
PlotView* makeScatterPlot(QWidget* parent, const PreparedExpression& prepared);
PlotView* makeExpressionPlot(QWidget* parent, const PreparedExpression& prepared);
// The plot of an expression against the row number in the quick-evaluate style.
PlotView* makeRowPlot(QWidget* parent, const evo::Desktop_settings& settings, const math::Expression& expression);
