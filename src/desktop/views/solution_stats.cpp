#include "desktop/views/solution_stats.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/views/model_figures.hpp"
#include "desktop/views/results_inputs.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"

#include <QFont>
#include <QObject>
#include <QString>
#include <QHeaderView>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The error figures after the solution: goodness of fit, correlation, maximum absolute error
// (and with weights the largest absolute error), mean squared error, mean absolute error.
const std::vector<StatisticsRow>& figureRows() {
  static const std::vector<StatisticsRow> rows = {{"R^2 Goodness of Fit", 2},
                                                  {"Correlation Coefficient", 3},
                                                  {"Maximum Error", 4},
                                                  {"Mean Squared Error", 1},
                                                  {"Mean Absolute Error", 0}};
  return rows;
}

// The settings the labels follow: the report settings the figures are computed under, else
// the search's as the user edits them.
const evo::Base_settings* labelSettings(const ResultsInputs& inputs) {
  if (inputs.reportSettings) return inputs.reportSettings.get();
  return inputs.settings.get();
}

QString statText(double value) { return formatAxisNumber(value, 'g', 6); }

// The same rows with the same weights; a missing weight is 1.
bool sameRowsAndWeights(const math::Data_set_view& a, const math::Data_set_view& b) {
  if (a.series != b.series || a.rows != b.rows) return false;
  for (std::size_t k = 0; k < a.rows.size(); ++k) {
    for (std::size_t p = 0; p < a.rows[k].size(); ++p) {
      const double wa = k < a.weights.size() && p < a.weights[k].size() ? a.weights[k][p] : 1.0;
      const double wb = k < b.weights.size() && p < b.weights[k].size() ? b.weights[k][p] : 1.0;
      if (wa != wb) return false;
    }
  }
  return true;
}

// Whether a row of the view counts: a weight other than 0 (a view that keeps every row for
// the history weights the other part's rows 0).
bool weighs(const math::Data_set_view& view, std::size_t k, std::size_t p) {
  return !(k < view.weights.size() && p < view.weights[k].size() && view.weights[k][p] == 0.0);
}

std::int64_t weightedRows(const math::Data_set_view& view) {
  std::int64_t n = 0;
  for (std::size_t k = 0; k < view.rows.size(); ++k)
    for (std::size_t p = 0; p < view.rows[k].size(); ++p)
      if (weighs(view, k, p)) ++n;
  return n;
}

}  // namespace

bool splitTreatsRowsAlike(const evo::Engine_settings& settings) {
  if (!settings.full_view || !settings.training_view || !settings.validation_view) return false;
  return sameRowsAndWeights(*settings.validation_view, *settings.full_view) &&
         sameRowsAndWeights(*settings.training_view, *settings.full_view);
}

std::int64_t sharedTrainingRows(const evo::Engine_settings& settings) {
  if (!settings.training_view || !settings.validation_view) return 0;
  const math::Data_set_view& training = *settings.training_view;
  const math::Data_set_view& validation = *settings.validation_view;
  // Both views list their series and each series' rows in increasing order, so one merge
  // counts the rows they share without building a set: the results tab asks on every refresh.
  std::int64_t shared = 0;
  const std::size_t training_series = std::min(training.rows.size(), training.series.size());
  const std::size_t validation_series = std::min(validation.rows.size(), validation.series.size());
  std::size_t t = 0;
  for (std::size_t k = 0; k < validation_series; ++k) {
    while (t < training_series && training.series[t] < validation.series[k]) ++t;
    if (t == training_series) break;
    if (training.series[t] != validation.series[k]) continue;
    const std::vector<std::int32_t>& trained = training.rows[t];
    const std::vector<std::int32_t>& validated = validation.rows[k];
    std::size_t i = 0;
    for (std::size_t p = 0; p < validated.size(); ++p) {
      while (i < trained.size() && trained[i] < validated[p]) ++i;
      if (i == trained.size()) break;
      if (trained[i] == validated[p] && weighs(training, t, i) && weighs(validation, k, p)) ++shared;
    }
  }
  return shared;
}

QString calculatedOnText(const evo::Engine_settings& settings, const math::Data_set& raw) {
  QString text;
  if (splitTreatsRowsAlike(settings)) {
    text = QObject::tr("calculated on entire dataset");
  } else {
    // The default split of a larger data set still draws its validation rows at random: without
    // their number the label reads as a split nobody asked for, and without the rows it shares
    // with training as rows held out of the fit.
    text = QObject::tr("calculated on validation data");
    const std::int64_t validation = weightedRows(*settings.validation_view);
    const std::int64_t all = weightedRows(*settings.full_view);
    if (validation < all) text += QObject::tr(", %1 of %2 rows").arg(validation).arg(all);
    if (const std::int64_t shared = sharedTrainingRows(settings); shared > 0)
      text += QObject::tr(", %1 of them also used in training").arg(shared);
  }
  return text + leftOutRowsText(settings, raw);
}

QString leftOutRowsText(const evo::Engine_settings& settings, const math::Data_set& raw) {
  const std::int64_t left = math::count_rows_without_values(raw, settings.variable_options, &settings.context);
  QString text;
  if (left > 0)
    text = left == 1 ? QObject::tr("; 1 row with a missing value left out")
                     : QObject::tr("; %1 rows with a missing value left out").arg(left);
  const evo::Rows_without_values& valueless = settings.rows_without_values;
  if (valueless.empty()) return text;
  QStringList parts;
  for (const evo::Rows_without_values::Term& term : valueless.terms) parts << QString::fromStdString(term.text);
  const QString of = parts.join(QObject::tr(" or "));
  return text + (valueless.count == 1 ? QObject::tr("; 1 row without a value of %1 left out").arg(of)
                                      : QObject::tr("; %1 rows without a value of %2 left out").arg(valueless.count).arg(of));
}

QString validationPartName(const evo::Engine_settings& settings) {
  const std::int64_t shared = sharedTrainingRows(settings);
  if (shared == 0 || !settings.validation_view) return QStringLiteral("(validation)");
  return QObject::tr("(validation, %1 rows, %2 also in training)").arg(weightedRows(*settings.validation_view)).arg(shared);
}

QStringList solutionStatLabels(const ResultsInputs& inputs) {
  QStringList labels{QStringLiteral("Solution")};
  const evo::Base_settings* settings = labelSettings(inputs);
  if (settings == nullptr) {
    for (const StatisticsRow& row : figureRows()) labels << QString::fromUtf8(row.label);
  } else {
    labels << modelFigureTexts(figureRows(), FigureLabels(*settings));
  }
  labels << QStringLiteral("Coefficients") << QStringLiteral("Complexity");
  labels << (settings ? searchedFigureText(FigureLabels(*settings), settings->fitness_metric)
                      : QStringLiteral("Searched Metric"));
  labels << QStringLiteral("Fit (Normalized Error)");
  return labels;
}

void fillSolutionStats(QStandardItemModel& model, const ResultsInputs& inputs, const std::vector<int>& shown,
                       const QFont& labelFont) {
  const QStringList labels = solutionStatLabels(inputs);
  const int rows = static_cast<int>(labels.size());
  if (model.rowCount() > rows) model.setRowCount(rows);
  QFont bold = labelFont;
  bold.setWeight(QFont::Bold);
  for (int r = 0; r < rows; ++r) {
    QStandardItem* label = model.item(r, 0);
    if (label == nullptr) {
      label = new QStandardItem(labels[r]);
      label->setFont(bold);
      model.setItem(r, 0, label);
    } else if (label->text() != labels[r]) {
      label->setText(labels[r]);
    }
  }

  double divisor = 1;
  if (inputs.complete() && !shown.empty()) {
    if (isInformationCriterionMetric(inputs.searchSettings->fitness_metric))
      divisor = evo::akaike_weights_for_settings(*inputs.results, *inputs.searchSettings).max_delta;
    else
      divisor = inputs.results->fitness_range().high;
  }

  int column = 0;
  evo::Solution_info info;
  for (const int k : shown) {
    if (!inputs.complete()) break;
    ++column;
    for (int r = 0; r < rows; ++r)
      if (model.item(r, column) == nullptr) model.setItem(r, column, new QStandardItem);
    info.create(inputs.reportSettings, *inputs.results, k);
    QStandardItem* solution = model.item(0, column);
    setStandardItemDataIfChanged(solution, QString::fromStdString(info.display_text("%.4g")), Qt::DisplayRole);
    setStandardItemDataIfChanged(solution, QString::fromStdString(info.display_text("%.15g")), CopyTextRole);
    // The figures on the validation rows in the sheet's units, as the reports compute them.
    evo::Report_settings& report = *info.settings;
    const FigureLabels figureLabels(report);
    const math::Expression& equation = *info.display_equation;
    int r = 1;
    for (const ModelFigure& figure : modelFigures(figureRows(), figureLabels, equation.args[0], equation.args[1],
                                                  *report.validation_view, report))
      model.item(r++, column)->setText(statText(figure.value));
    model.item(r++, column)->setText(statText(info.num_constants()));
    model.item(r++, column)->setText(statText(info.get_complexity()));
    model.item(r++, column)
        ->setText(statText(
            searchedFigure(figureLabels, equation.args[0], equation.args[1], *report.validation_view, report).value));
    model.item(r, column)->setText(statText(normalizedFit(info.get_error(), divisor)));
  }
  model.setColumnCount(1 + column);
}

void fitSolutionStatsTable(QTableView& table, const QStandardItemModel& model) {
  const int columns = model.columnCount();
  // The labels say what each figure is computed on ("(weighted by w)", "(unweighted)", "(searched
  // for)"): wide enough for them on a line or two, never more than nearly half the table, and
  // never narrower than the header's default.
  if (columns > 1) {
    const int wanted = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(0);
    const int most = std::max(table.horizontalHeader()->defaultSectionSize(), 9 * table.viewport()->width() / 20);
    table.setColumnWidth(0, std::clamp(wanted, table.horizontalHeader()->defaultSectionSize(), most));
  }
  const int labelWidth = table.columnWidth(0);
  for (int c = 1; c < columns; ++c) {
    const int share = (table.viewport()->width() - table.columnViewportPosition(c)) / (columns - c);
    // Never narrower than its values, which would otherwise wrap inside their digits.
    const int contents = static_cast<const QAbstractItemView&>(table).sizeHintForColumn(c);
    table.setColumnWidth(c, std::max({2 * labelWidth / 3, share, contents}));
  }
  if (model.rowCount() > 0) {
    // What resizing the row to its contents would give, without leaving the header in that mode.
    QHeaderView* header = table.verticalHeader();
    const int contents = std::max(header->sectionSizeHint(0), static_cast<const QAbstractItemView&>(table).sizeHintForRow(0));
    table.setRowHeight(0, std::max(header->defaultSectionSize(), contents));
  }
}
