/*
 * Compares the stored data with the prepared data to fill the status column of a variable list,
 * and turns the selected variables into points, lines and smoothing curves for a preview plot.
 * Both jobs work from the same desktop settings and can share a PreviewCache, which holds the slow
 * results: a copy with fresh statistics, a copy with smoothing off, and the fitted splines.
 * Callers take the cache from previewCacheFor, may fill it ahead with fillPreviewCache, then pass
 * it to updateVariableStatuses or buildPreviewSeries. A null cache works too, at the price of
 * computing again. The last functions check option texts and choose a smoothness from the stored
 * data.
 */
#include "desktop/data/prepare_tab.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_series.hpp"
#include "desktop/report/report_dataset.hpp"
#include "desktop/shell/local_clock.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/data/spline.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"

#include <QBrush>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// The option arrives const, so the focus bit is cleared on a copy. The other state bits, selection
// among them, reach the base painter unchanged.
void NoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem plain(option);
  plain.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, plain, index);
}

bool isPrepared(const evo::Variable_options& o) {
  return o.smooth || o.missing || o.outliers || o.normalized || o.filter;
}

// Each warning looks at the prepared column first, and at the stored column only while the
// matching option is off. With the outliers option on, outliers in the stored column raise nothing
// as long as the prepared column has none; with it off, either column is enough.
DataWarnings dataWarnings(const math::Data_set_view& prepared, const math::Data_set_view& raw,
                          const evo::Variable_options& o, int i) {
  DataWarnings w;
  w.unnormalized = prepared.suggests_normalization(i) || (!o.normalized && raw.suggests_normalization(i));
  w.outliers = prepared.has_outliers(i) || (!o.outliers && raw.has_outliers(i));
  w.missing = prepared.count_missing(i) != 0 || (!o.missing && raw.count_missing(i) != 0);
  return w;
}

// An empty optional means the checks were not run, which reads as "skipped" and differs from a
// check that found nothing. A prepared variable with outliers gives "modified, outliers"; an
// untouched one without findings gives an empty text.
QString variableStatusText(bool prepared, const std::optional<DataWarnings>& warnings) {
  QStringList words;
  if (prepared) words << QStringLiteral("modified");
  if (!warnings) {
    words << QStringLiteral("skipped");
  } else {
    if (warnings->unnormalized) words << QStringLiteral("unnormalized");
    if (warnings->outliers) words << QStringLiteral("outliers");
    if (warnings->missing) words << QStringLiteral("missing values");
  }
  return words.join(QStringLiteral(", "));
}

// Without stored data the result is an empty view. Otherwise the options and context are lent to
// the view just long enough to drop rows, then taken away again, so the clearing must stay after
// both removals.
math::Data_set_view rawView(const evo::Desktop_settings& settings) {
  if (!settings.data_original) return math::Data_set_view();
  math::Data_set_view raw(*settings.data_original);
  // A row the outliers or the row filter leave out is left out whatever its cells hold: what it
  // lacks is no missing value the search meets, nor is what it holds an outlier it reads.
  raw.variable_options = settings.variable_options;
  raw.context = &settings.context;
  raw.remove_outlier_rows();
  raw.remove_filtered_rows();
  raw.variable_options.clear();
  raw.context = nullptr;
  // As stored: a plain view would read a missing value as its column's typical value.
  raw.value_mode = math::Data_set_view::raw_mode;
  return raw;
}

// The prepared set is const here, so the statistics are updated on a copy and the settings' own
// data stay as they were.
std::shared_ptr<const math::Data_set> withFreshStats(const math::Data_set& prepared) {
  auto data = std::make_shared<math::Data_set>(prepared);
  data->update_stats();
  return data;
}

// A cache is valid for one data holder. When the holder differs, or no cache was given, an empty
// one replaces it, so copies and curves from older data are dropped together rather than one by
// one.
std::shared_ptr<PreviewCache> previewCacheFor(std::shared_ptr<PreviewCache> cache, const evo::Desktop_settings& settings) {
  if (cache && cache->holder == settings.data_holder) return cache;
  cache = std::make_shared<PreviewCache>();
  cache->holder = settings.data_holder;
  return cache;
}

StatusSummary updateVariableStatuses(QStandardItemModel& list, const evo::Desktop_settings& settings,
                                     bool showWarnings, bool& updatingFlag, PreviewCache* cache) {
  using namespace std::chrono_literals;
  StatusSummary summary;
  const auto& clock = localClocks().monotonic;
  // The clock starts before the views and statistics are made, so a slow copy of the data also
  // uses up the time allowed for the checks below.
  const auto start = clock();
  const math::Data_set_view raw = rawView(settings);
  std::shared_ptr<const math::Data_set> preparedData;
  if (settings.data_holder) {
    // The statistics copy is made once per cache and reused on later calls. Without a cache it is
    // made anew on each call and released at the end.
    if (cache != nullptr && !cache->preparedWithStats) cache->preparedWithStats = withFreshStats(*settings.data_holder);
    preparedData = cache != nullptr ? cache->preparedWithStats : withFreshStats(*settings.data_holder);
  }
  const math::Data_set_view prepared = preparedData ? math::Data_set_view(*preparedData) : math::Data_set_view();
  const int count = static_cast<int>(settings.context.variable_names.size());
  for (int j = 0; j < list.rowCount(); ++j) {
    const QStandardItem* nameItem = list.item(j, 0);
    if (nameItem == nullptr) continue;
    const int i = nameItem->data(VariableIndexRole).toInt();
    // The index comes from the list item and may not fit the present settings, so it is checked
    // against both the names and the options before use.
    if (i < 0 || i >= count || i >= static_cast<int>(settings.variable_options.size())) continue;
    const evo::Variable_options& options = settings.variable_options[static_cast<std::size_t>(i)];
    std::optional<DataWarnings> warnings;
    // The limit is tested before each row, so one slow check can run past it. After two seconds
    // the remaining rows read "skipped", and the summary covers just the rows checked until then.
    if (showWarnings && clock() - start < 2000ms) {
      warnings = dataWarnings(prepared, raw, options, i);
      summary.unnormalized |= warnings->unnormalized;
      summary.outliers |= warnings->outliers;
      summary.missing |= warnings->missing;
    }
    const QString text = variableStatusText(isPrepared(options), warnings);
    QStandardItem* status = list.item(j, 1);
    // The text names the findings the colour is chosen from, so an unchanged text lets the row
    // keep its item and colour without a model change.
    if (status != nullptr && status->text() == text) continue;
    // A colour left invalid clears the foreground role, which removes the red or gray of an
    // earlier update.
    QVariant colour;
    if (warnings && warnings->any())
      colour = QBrush(Qt::red);
    else if (!warnings)
      colour = QBrush(Qt::gray);
    // Changing an item makes the model emit its signals at once, inside these calls. The flag is
    // up during them so that a listener can tell this update from an edit by the user.
    updatingFlag = true;
    if (status == nullptr) {
      status = new QStandardItem;
      list.setItem(j, 1, status);
    }
    status->setText(text);
    status->setData(colour, Qt::ForegroundRole);
    updatingFlag = false;
  }
  return summary;
}

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

math::Expression expressionOf(const QString& text, const math::Context& context) {
  return math::Expression::from_string(text.toStdString(), context);
}

math::Expression expressionOf(const std::string& text, const math::Context& context) {
  return math::Expression::from_string(text, context);
}

math::Expression constantOne() {
  math::Op one(math::op::CONSTANT);
  one.real = 1.0;
  return math::Expression(one);
}

// The weight of a smoothing fit: every point alike when the text gives a constant.
math::Expression smoothingWeight(const std::string& text, const math::Context& context) {
  // A constant such as 5 or 0.1 is replaced by 1, so both give the same fit. A text that depends
  // on the data is kept as it is.
  math::Expression w = expressionOf(text, context);
  return w.is_constant() ? constantOne() : w;
}

// A series without an entry in the view's row lists counts as having no rows, so loops over it end
// at once.
std::int32_t viewRows(const math::Data_set_view& view, std::size_t s) {
  return s < view.rows.size() ? static_cast<std::int32_t>(view.rows[s].size()) : 0;
}

enum class MissingRead { None, Filled, Unfilled };

// Whether the stored row lacks a cell that x or y read, and whether a missing-value choice
// fills it in. Without a choice the prepared data hold the column's typical value there, a
// value nobody measured, and the search leaves such a row out.
MissingRead missingRead(const StoredRows& stored, const StoredRows::Row& row, const std::vector<bool>& read,
                        const evo::Desktop_settings& settings) {
  // One cell without a choice decides for the whole row. If a row lacks variables 2 and 4 and only
  // 2 has a missing-value choice, the answer is Unfilled, whichever comes first.
  MissingRead found = MissingRead::None;
  for (const std::int32_t v : stored.lacking(row, read)) {
    const auto i = static_cast<std::size_t>(v);
    if (i >= settings.variable_options.size() || !settings.variable_options[i].missing) return MissingRead::Unfilled;
    found = MissingRead::Filled;
  }
  return found;
}

// Whether `row` follows `previous` in the stored data: else rows between were left out (by a
// filter, as outliers or for a missing value), and the line must not join across them.
bool followsStoredRow(const std::optional<StoredRows::Row>& previous, const StoredRows::Row& row) {
  // After stored row 4, row 5 continues the line and row 7 does not. The sum is done in 64 bits so
  // that adding one cannot overflow.
  return previous && previous->series == row.series && static_cast<std::int64_t>(previous->row) + 1 == row.row;
}

bool anySmoothed(const evo::Desktop_settings& settings, const std::vector<SelectedVariable>& selected) {
  for (const SelectedVariable& v : selected)
    if (settings.variable_options.at(static_cast<std::size_t>(v.index)).smooth) return true;
  return false;
}

// Smoothed points would hide what the smoothing works on: the preview draws from a copy with
// every variable's smoothing off.
std::shared_ptr<const evo::Desktop_settings> unsmoothedCopy(const evo::Desktop_settings& settings) {
  // The clone takes the change, so the caller's settings keep their smoothing. The datasets must
  // be updated after the options are switched off, or they would still hold smoothed values.
  const std::shared_ptr<evo::Desktop_settings> plotted = settings.clone();
  for (evo::Variable_options& o : plotted->variable_options) o.smooth = false;
  plotted->update_effective_datasets(true);
  return plotted;
}

// The curve of a smoothed variable over the data the preview draws, fitted once per options.
std::shared_ptr<const math::Spline_set> curveOf(PreviewCache* cache, const math::Data_set_view& view,
                                                const math::Context& context, const std::string& name,
                                                const evo::Variable_options& options) {
  // A curve is found again by name, along text, weight text and amount. The view and context are
  // not part of that key, so one cache must serve one set of data; a changed option simply adds
  // another curve.
  if (cache != nullptr)
    for (const PreviewCache::Curve& c : cache->curves)
      if (c.name == name && c.along == options.smooth_along && c.weight == options.smooth_weight &&
          c.amount == options.smooth_amount)
        return c.spline;
  std::shared_ptr<const math::Spline_set> spline =
      math::make_spline_set(view, expressionOf(options.smooth_along, context), expressionOf(name, context),
                            smoothingWeight(options.smooth_weight, context), context, options.smooth_amount, 3);
  if (cache != nullptr)
    cache->curves.push_back({name, options.smooth_along, options.smooth_weight, options.smooth_amount, spline});
  return spline;
}

}  // namespace

// Does the slow part of the preview ahead of time. It passes the same unsmoothed view, names and
// options to curveOf as buildPreviewSeries does, so the later call finds the fits ready. The cache
// must belong to these settings, as previewCacheFor arranges.
void fillPreviewCache(PreviewCache& cache, const evo::Desktop_settings& settings,
                      const std::vector<SelectedVariable>& selected) {
  if (!settings.data_holder) return;
  if (!cache.preparedWithStats) cache.preparedWithStats = withFreshStats(*settings.data_holder);
  if (!anySmoothed(settings, selected)) return;
  if (!cache.unsmoothed) cache.unsmoothed = unsmoothedCopy(settings);
  if (!cache.unsmoothed->full_view) return;
  for (const SelectedVariable& v : selected) {
    const evo::Variable_options& options = settings.variable_options.at(static_cast<std::size_t>(v.index));
    if (options.smooth) curveOf(&cache, *cache.unsmoothed->full_view, settings.context, v.name.toStdString(), options);
  }
}

// Works in two passes: points and lines for each selected variable, then the curves of the
// smoothed ones. The plot is emptied first, so null settings or absent data leave no old series
// behind. Indexes in the selection must fit the options, since at() throws otherwise.
void buildPreviewSeries(PlotModel& plot, const std::shared_ptr<evo::Desktop_settings>& settings,
                        const std::vector<SelectedVariable>& selected, int rowCount, const QString& xAxis,
                        const PreviewSizes& sizes, PreviewCache* cache) {
  plot.clearSeriesList();
  if (!settings) return;
  const math::Context& context = settings->context;
  const auto optionsOf = [&](int i) -> const evo::Variable_options& {
    return settings->variable_options.at(static_cast<std::size_t>(i));
  };

  std::shared_ptr<const evo::Desktop_settings> plotted = settings;
  if (anySmoothed(*settings, selected)) {
    if (cache == nullptr)
      plotted = unsmoothedCopy(*settings);
    else
      plotted = cache->unsmoothed ? cache->unsmoothed : (cache->unsmoothed = unsmoothedCopy(*settings));
  }
  if (!plotted->full_view || !plotted->data_original) return;
  const math::Data_set_view& view = *plotted->full_view;
  const math::Expression x = expressionOf(xAxis, context);
  const QPointF gap(notANumber, notANumber);
  const StoredRows stored(*plotted);

  for (std::size_t k = 0; k < selected.size(); ++k) {
    const SelectedVariable& v = selected[k];
    // The options come from the caller's settings, not from the plotted copy: smoothing is off in
    // that copy, so reading it there would lose the weights and the curves.
    const evo::Variable_options& options = optionsOf(v.index);
    const math::Expression y = expressionOf(v.name, context);
    const math::Expression w = expressionOf(options.smooth ? options.smooth_weight : std::string("1.0"), context);
    const bool weighted = !w.is_constant();
    const QColor colour = seriesColor(static_cast<int>(k), rowCount, false);
    SeriesStyle style;
    style.showPoints = sizes.point > 0;
    style.pointSize = sizes.point;
    style.pointColor = colour;
    style.showLine = sizes.line > 0;
    style.lineWidth = sizes.line;
    style.lineStyle = Qt::SolidLine;
    style.lineColor = blendColors(colour, QColor(250, 250, 250), 0.75);
    PointSeries& series = plot.addPointSeries(v.name, PointSeries(style));
    // Filled-in marks are at least size 1, so they still show when ordinary points are turned off
    // with size 0.
    PointSeries filledIn(pointsOnly(std::max(sizes.point, 1), filledInColor()));
    // The variables whose missing cells break the line: those x or y read.
    std::vector<bool> read = plotted->variables_read_by(x);
    y.mark_used_variables(read);
    // A weighted break carries a weight of its own, so every later point keeps its weight.
    const auto breakLine = [&] {
      if (weighted)
        series.append(gap, notANumber);
      else
        series.append(gap);
    };
    for (std::size_t s = 0; s < view.series.size(); ++s) {
      // A break between series keeps the last point of one from being joined to the first point of
      // the next.
      if (s > 0) breakLine();
      const auto si = static_cast<std::int32_t>(s);
      std::optional<StoredRows::Row> previous;
      for (std::int32_t r = 0; r < viewRows(view, s); ++r) {
        // The line joins neighbouring rows of the sheet only: it breaks where rows were left
        // out and at a cell the data lack that no missing-value choice fills (the search leaves
        // that row out), rather than running through a value nobody measured. A value the
        // user's choice fills in is drawn, and marked.
        const std::optional<StoredRows::Row> row = stored.find(view, si, r);
        MissingRead missing = MissingRead::None;
        if (row) {
          // For stored rows 3, 4 and 7 the line joins 3 to 4, breaks, and starts again at 7.
          if (previous && !followsStoredRow(previous, *row)) breakLine();
          // The row is remembered even when it turns out unfilled and is not drawn. The row right
          // after it then counts as following, and no second break is added to the one made below.
          previous = row;
          missing = missingRead(stored, *row, read, *plotted);
        }
        if (missing == MissingRead::Unfilled) {
          breakLine();
          continue;
        }
        const QPointF p(x.evaluate_row_at_double(view, si, r, context), y.evaluate_row_at_double(view, si, r, context));
        if (weighted)
          series.append(p, w.evaluate_row_at_double(view, si, r, context));
        else
          series.append(p);
        // The point goes into both series: the line runs through it, and the mark is drawn from
        // the separate one.
        if (missing == MissingRead::Filled) filledIn.append(p);
      }
    }
    if (filledIn.size() > 0) plot.addPointSeries(v.name + QStringLiteral(" (filled in)"), filledIn);
  }

  for (std::size_t k = 0; k < selected.size(); ++k) {
    const SelectedVariable& v = selected[k];
    const evo::Variable_options& options = optionsOf(v.index);
    if (!options.smooth) continue;
    const math::Expression a = expressionOf(options.smooth_along, context);
    // With a cache filled beforehand this is a lookup. Otherwise the fit happens here and is kept
    // if there is a cache.
    const std::shared_ptr<const math::Spline_set> spline = curveOf(cache, view, context, v.name.toStdString(), options);
    SeriesStyle style;
    style.showPoints = false;
    style.showLine = true;
    style.lineWidth = sizes.curve;
    style.lineStyle = Qt::SolidLine;
    // The same k gives the curve the base colour of its points, blended with black to set it apart
    // from them.
    style.lineColor = blendColors(seriesColor(static_cast<int>(k), rowCount, false), Qt::black, 0.5);
    // When the plot's x axis is the text the smoothing runs along, the curve is a function of x
    // and can be drawn between the data points too. The match is by text, so "t" and "(t)" take
    // the path below.
    if (options.smooth_along == xAxis.toStdString()) {
      for (std::size_t s = 0; s < view.series.size(); ++s)
        plot.addFunctionSeries(QStringLiteral("(%1) smooth %2").arg(s).arg(v.name),
                               FunctionSeries(style, [spline](double at) { return spline->value(at); }));
      continue;
    }
    // Along another axis the curve has no direct value at x, so it is traced row by row: x gives
    // the position, and the spline is read at the row's value of the smoothing expression.
    PointSeries& series = plot.addPointSeries(QStringLiteral("smooth %1").arg(v.name), PointSeries(style));
    for (std::size_t s = 0; s < view.series.size(); ++s) {
      if (s > 0) series.append(gap);
      const auto si = static_cast<std::int32_t>(s);
      for (std::int32_t r = 0; r < viewRows(view, s); ++r)
        series.append(QPointF(x.evaluate_row_at_double(view, si, r, context),
                              spline->value(a.evaluate_row_at_double(view, si, r, context))));
    }
  }
}

bool isValidOptionText(const std::string& text, const math::Context& context, bool noneAllowed) {
  if (noneAllowed && text == "<none>") return true;
  math::Expression parsed;
  return math::parse_expression(text, context, parsed) == -1;
}

double chooseSmoothAmount(const evo::Desktop_settings& settings, const std::string& name, const std::string& along,
                          const std::string& weight, double current) {
  return chooseSmoothAmount(smoothChoiceInputs(settings), name, along, weight, current);
}

SmoothChoiceInputs smoothChoiceInputs(const evo::Desktop_settings& settings) {
  return {settings.data_original, settings.context};
}

// Fits with an automatically chosen smoothness and returns that amount; the spline itself is
// discarded. Without data the current amount comes back unchanged.
double chooseSmoothAmount(const SmoothChoiceInputs& inputs, const std::string& name, const std::string& along,
                          const std::string& weight, double current) {
  if (!inputs.data) return current;
  const math::Context& context = inputs.context;
  const math::Data_set_view raw(*inputs.data);
  // A fit over no rows chooses nothing: the stored smoothness stays.
  double amount = current;
  math::make_auto_spline_set(raw, expressionOf(along, context), expressionOf(name, context),
                             smoothingWeight(weight, context), context, 3, &amount);
  return amount;
}
