/*
 * Builds the labels and values of a model's error figures from a list of rows, and the labels
 * alone for callers that need no calculation. FigureLabels reads the row weights once, and its
 * text then decides both the notes and whether an extra row appears. Values and label-only lists
 * expand their rows through the same helper, so they agree in order and length.
 */
#include "desktop/views/model_figures.hpp"

#include "evo/metrics/metric_catalogue.hpp"
#include "evo/metrics/pointwise_errors.hpp"
#include "evo/settings/settings.hpp"

#include <QObject>

namespace {

// Metric 4, the maximum error: with weights the largest w·|error|, in no unit of the target.
constexpr int maximumErrorMetric = 4;

double figureValue(int metric, const math::Expression& lhs, const math::Expression& rhs,
                   const math::Data_set_view& view, evo::Engine_settings& settings) {
  // The figure's metric is -1, a marker of this program, so it is split off before the general
  // metric call.
  if (metric == largestAbsoluteErrorFigure) return evo::equation_largest_absolute_error(lhs, rhs, view, settings);
  return evo::equation_metric(metric, lhs, rhs, view, settings, false);
}

}  // namespace

FigureLabels::FigureLabels(const evo::Base_settings& settings) {
  // Left empty when no weights apply; the other methods take an empty text to mean unweighted
  // rows.
  if (settings.weighs_rows()) weightText_ = QString::fromStdString(settings.weight_expression());
}

QString FigureLabels::note(int metric) const {
  if (weightText_.isEmpty()) return {};
  // The marker -1 is tested first, so it never reaches the metric lookup.
  if (metric == largestAbsoluteErrorFigure || !evo::fitness_metric_weighs_rows(metric))
    return QObject::tr(" (unweighted)");
  return QObject::tr(" (weighted by %1)").arg(weightText_);
}

QString FigureLabels::searchedNote(int metric) const {
  if (weightText_.isEmpty()) return QObject::tr(" (searched for)");
  // Unlike note(), this has no test for the marker -1, so callers pass a real fitness metric.
  if (!evo::fitness_metric_weighs_rows(metric)) return QObject::tr(" (searched for, unweighted)");
  return QObject::tr(" (searched for, weighted by %1)").arg(weightText_);
}

QString FigureLabels::rowsText() const {
  if (weightText_.isEmpty()) return {};
  return QObject::tr("; rows weighted by %1").arg(weightText_);
}

namespace {

// The rows with the largest absolute error after the maximum error where the rows are weighted.
std::vector<StatisticsRow> figureRowsFor(const std::vector<StatisticsRow>& rows, const FigureLabels& labels) {
  std::vector<StatisticsRow> out;
  for (const StatisticsRow& row : rows) {
    out.push_back(row);
    // With weights, rows of metrics 2, 4, 7 become 2, 4, -1, 7; without them the list comes back
    // unchanged.
    if (row.metric == maximumErrorMetric && !labels.weightText().isEmpty())
      out.push_back({"Maximum Absolute Error", largestAbsoluteErrorFigure});
  }
  return out;
}

}  // namespace

std::vector<ModelFigure> modelFigures(const std::vector<StatisticsRow>& rows, const FigureLabels& labels,
                                      const math::Expression& lhs, const math::Expression& rhs,
                                      const math::Data_set_view& view, evo::Engine_settings& settings) {
  std::vector<ModelFigure> figures;
  for (const StatisticsRow& row : figureRowsFor(rows, labels))
    figures.push_back({QString::fromUtf8(row.label), labels.note(row.metric),
                       figureValue(row.metric, lhs, rhs, view, settings)});
  return figures;
}

ModelFigure searchedFigure(const FigureLabels& labels, const math::Expression& lhs, const math::Expression& rhs,
                           const math::Data_set_view& view, evo::Engine_settings& settings) {
  const int metric = settings.fitness_metric;
  return {QString::fromUtf8(evo::fitness_metric_name(metric)), labels.searchedNote(metric),
          figureValue(metric, lhs, rhs, view, settings)};
}

QStringList modelFigureTexts(const std::vector<StatisticsRow>& rows, const FigureLabels& labels) {
  QStringList texts;
  // Each text equals text() of the figure at the same index from modelFigures, given the same rows
  // and labels.
  for (const StatisticsRow& row : figureRowsFor(rows, labels)) texts << QString::fromUtf8(row.label) + labels.note(row.metric);
  return texts;
}

// Matches searchedFigure's text only when `metric` is the settings' fitness_metric.
QString searchedFigureText(const FigureLabels& labels, int metric) {
  return QString::fromUtf8(evo::fitness_metric_name(metric)) + labels.searchedNote(metric);
}
