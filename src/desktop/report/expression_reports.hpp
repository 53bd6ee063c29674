#pragma once
// The reports of a typed expression on a data set: the model statistics page and the
// evaluate sheet's content.

#include "desktop/report/report_dataset.hpp"
#include "desktop/report/report_support.hpp"
#include "desktop/views/model_figures.hpp"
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

// The rows of the statistics table after the searched metric's.
const std::vector<StatisticsRow>& statisticsRows();

// The statistics page of `text` on the data set, the data unprepared but for the missing-value
// choice, on the rows the search's own figures are; nothing after a box. The page says which
// rows and weights its figures rest on (`calculatedOn`), so that a saved copy says it too; its
// table starts with the searched metric's figure (searchedFigure), then statisticsRows
// labelled and extended by modelFigures.
std::optional<ReportPage> modelStatisticsHtml(QWidget* parent, const evo::Desktop_settings& current,
                                              const ReportDataset& dataset, const std::string& text,
                                              const QString& datasetName);

// What the evaluate report writes: the names row, then a row per row of the data set as the
// sheet numbers them (the expression's value, then each variable's; no row for the empty rows
// between series). A row is evaluated when the variables the model reads have values, with or
// without a target. A row left out has the reason in place of the value and its stored values;
// a value filled in for a missing one says so.
struct EvaluatedSheet {
  QStringList names;  // the expression's text, then the variables after "<row>"
  std::vector<QStringList> rows;  // by data row; empty between two series
  QString calculatedOn;
};
std::optional<EvaluatedSheet> evaluateExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                 const ReportDataset& dataset, const std::string& text);

// A typed expression on a data set, prepared for the plot reports: the settings copy over the
// unprepared data (but for the missing-value choice) and the checked expression.
struct PreparedExpression {
  std::shared_ptr<evo::Desktop_settings> settings;
  math::Expression expression;
  // As typed (flattened), before its parts became computed variables of the data.
  math::Expression typed;
  QString calculatedOn;
};
std::optional<PreparedExpression> preparePlotExpression(QWidget* parent, const evo::Desktop_settings& current,
                                                        const ReportDataset& dataset, const std::string& text);

// The plots, each a new view with `parent` as parent: one side of an equation against the
// other (an expression alone against the row number), or the expression (both sides of an
// equation) against the row number. A (NaN, NaN) point follows every data series. The points
// of rows where a value read was filled in for a missing one are a series of their own, named
// with " (filled in)". Against the row number, the model (the expression alone, or the
// equation's right side) of one input is drawn as a function between the rows, as every plot
// of such a model is (desktop/plot/model_curve.hpp), with its dots at the rows.
PlotView* makeScatterPlot(QWidget* parent, const PreparedExpression& prepared);
PlotView* makeExpressionPlot(QWidget* parent, const PreparedExpression& prepared);
// The plot of an expression against the row number in the quick-evaluate style, drawn as a
// function between the rows as above.
PlotView* makeRowPlot(QWidget* parent, const evo::Desktop_settings& settings, const math::Expression& expression);
