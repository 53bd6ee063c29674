#include "desktop/plot/model_curve.hpp"

#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op.hpp"
#include "math/kernels/vec.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

math::Expression variable(std::int32_t v) {
  math::Op read(math::op::INPUT_VARIABLE);
  read.x_index = v;
  return math::Expression(read);
}

// The values of a whole-column evaluation, one per row of `rows` rows.
std::vector<double> perRow(const math::Vec<double>& values, std::size_t rows) {
  std::vector<double> out(rows, notANumber);
  for (std::size_t i = 0; i < rows; ++i)
    if (values.count != 0)
      out[i] = values.value;
    else if (i < values.data.size())
      out[i] = values.data[i];
  return out;
}

// The values of `e` at the values `at` of variable v, read from a data set of those values
// alone (every other column empty) with the settings data's statistics, in the rows' units.
std::vector<double> valuesAt(const evo::Engine_settings& settings, std::int32_t v, const math::Expression& e,
                             const std::vector<double>& at) {
  math::Data_set data;
  math::Data_series series(static_cast<int>(at.size()), v + 1);
  for (auto& column : series.x) std::fill(column.begin(), column.end(), notANumber);
  std::copy(at.begin(), at.end(), series.x[static_cast<std::size_t>(v)].begin());
  data.series.push_back(std::move(series));
  if (settings.data_holder) data.x_stats = settings.data_holder->x_stats;
  data.x_stats.resize(static_cast<std::size_t>(v) + 1);
  // The values are final: read as they stand, with nothing repaired or normalised.
  data.prepared = true;
  const math::Data_set_view view(data);
  math::Vec<double> values;
  e.evaluate_series_double_standalone(view, 0, settings.context, values);
  return perRow(values, at.size());
}

// The heights the line keeps to: around the model's values at the rows.
struct Band {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();

  void widen(const std::vector<double>& values) {
    for (const double y : values)
      if (std::isfinite(y)) {
        low = std::min(low, y);
        high = std::max(high, y);
      }
  }
  QList<QPointF> clip(const std::vector<QPointF>& points) const {
    const double height = high - low;
    return clipToBand(points, low - height, high + height);
  }
};

// A path through the rows: at the parameter p the model reads v = input(p) and is drawn at
// x(p); the rows are at the parameters `knots`.
struct RowPath {
  std::vector<double> knots;
  CurveEvaluator input;
  CurveEvaluator x;
};

// The one sampling of a model of v along a path: its points, not yet cut at the band, which
// its values at the rows widen.
std::vector<QPointF> sampledPath(const evo::Engine_settings& settings, std::int32_t v, const math::Expression& model,
                                 const RowPath& path, const CurveSamplingLimits& limits, Band& band) {
  std::vector<double> inputs;
  const CurveSamples samples = sampleCurve(
      path.knots,
      [&](const std::vector<double>& at, std::vector<double>& ys) {
        path.input(at, inputs);
        ys = valuesAt(settings, v, model, inputs);
      },
      limits);
  path.input(path.knots, inputs);
  band.widen(valuesAt(settings, v, model, inputs));
  std::vector<double> xs;
  path.x(samples.at, xs);
  std::vector<QPointF> points;
  points.reserve(samples.at.size());
  for (std::size_t i = 0; i < samples.at.size(); ++i)
    points.emplace_back(i < xs.size() ? xs[i] : notANumber, samples.values[i]);
  return points;
}

// The values at the row positions `p` of a straight run between neighbouring rows' `values`:
// a row's own value at its position, the share of the way to the next one between them.
void alongRows(const std::vector<double>& values, const std::vector<double>& p, std::vector<double>& out) {
  out.assign(p.size(), notANumber);
  if (values.empty()) return;
  const auto last = static_cast<double>(values.size() - 1);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double at = std::clamp(p[i], 0.0, last);
    const double row = std::floor(at);
    const auto k = static_cast<std::size_t>(row);
    out[i] = at == row ? values[k] : pointBetween(values[k], values[k + 1], at - row);
  }
}

// Whether the values run one way along the rows (never down, or never up), those without a
// number left aside: only then does the straight run between two neighbouring rows pass through
// values of the input that lie between theirs in the data too.
bool runsInRowOrder(const std::vector<double>& values) {
  bool up = true, down = true;
  double last = notANumber;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    if (std::isfinite(last)) {
      up = up && v >= last;
      down = down && v <= last;
    }
    last = v;
  }
  return up || down;
}

}  // namespace

std::int32_t onlyInputOf(const math::Expression& model, const math::Context& context) {
  if (!model.is_elementwise() || model.uses_history()) return -1;
  std::int32_t found = -1;
  const auto count = static_cast<std::int32_t>(context.variable_names.size());
  for (std::int32_t i = 0; i < count; ++i) {
    if (!model.uses_variable(i)) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

QList<QPointF> modelCurveOverInput(const evo::Engine_settings& settings, std::int32_t v, const math::Expression& x,
                                   const math::Expression& model, const CurveSamplingLimits& limits) {
  RowPath path;
  if (settings.full_view) path.knots = variable(v).evaluate_all_rows_double(*settings.full_view, settings.context);
  path.input = [](const std::vector<double>& at, std::vector<double>& out) { out = at; };
  path.x = [&](const std::vector<double>& at, std::vector<double>& out) { out = valuesAt(settings, v, x, at); };
  Band band;
  const std::vector<QPointF> points = sampledPath(settings, v, model, path, limits, band);
  return band.clip(points);
}

QList<QPointF> modelCurveAlongRows(const evo::Engine_settings& settings, std::int32_t v, const math::Expression& model,
                                   const RowFilter& kept, const CurveSamplingLimits& limits, bool* rowsApart) {
  QList<QPointF> out;
  if (rowsApart != nullptr) *rowsApart = false;
  if (!settings.full_view) return out;
  const math::Data_set_view& view = *settings.full_view;
  const math::Expression rowNumber = variable(0);
  const math::Expression input = variable(v);
  // Each series' kept rows: their row numbers and values of v.
  struct Rows {
    std::vector<double> numbers, inputs;
  };
  std::vector<Rows> series(view.rows.size());
  std::size_t total = 0;
  for (std::size_t k = 0; k < view.rows.size(); ++k) {
    const auto s = static_cast<std::int32_t>(k);
    const std::size_t n = view.rows[k].size();
    math::Vec<double> values;
    rowNumber.evaluate_series_double_standalone(view, s, settings.context, values);
    const std::vector<double> numbers = perRow(values, n);
    input.evaluate_series_double_standalone(view, s, settings.context, values);
    const std::vector<double> inputs = perRow(values, n);
    for (std::size_t j = 0; j < n; ++j) {
      if (kept && !kept(s, static_cast<std::int32_t>(j))) continue;
      series[k].numbers.push_back(numbers[j]);
      series[k].inputs.push_back(inputs[j]);
    }
    total += series[k].numbers.size();
  }
  // One band for the plot, from the rows of every series: the paths first, then the cuts.
  Band band;
  std::vector<std::vector<QPointF>> paths(series.size());
  for (std::size_t k = 0; k < series.size(); ++k) {
    const Rows& rows = series[k];
    if (!runsInRowOrder(rows.inputs)) {
      // An input in no row order: between two rows the model would sweep over the input's
      // range and paint a solid band. The model at the rows alone, each point apart.
      const std::vector<double> values = valuesAt(settings, v, model, rows.inputs);
      band.widen(values);
      if (rowsApart != nullptr) *rowsApart = true;
      for (std::size_t j = 0; j < values.size(); ++j) {
        paths[k].emplace_back(rows.numbers[j], values[j]);
        paths[k].emplace_back(notANumber, notANumber);
      }
      continue;
    }
    RowPath path;
    for (std::size_t j = 0; j < rows.numbers.size(); ++j) path.knots.push_back(static_cast<double>(j));
    path.input = [&](const std::vector<double>& at, std::vector<double>& out) { alongRows(rows.inputs, at, out); };
    path.x = [&](const std::vector<double>& at, std::vector<double>& out) { alongRows(rows.numbers, at, out); };
    CurveSamplingLimits share = limits;
    share.maxSamples = static_cast<std::size_t>(static_cast<double>(limits.maxSamples) *
                                                static_cast<double>(rows.numbers.size()) /
                                                static_cast<double>(std::max<std::size_t>(total, 1)));
    paths[k] = sampledPath(settings, v, model, path, share, band);
  }
  for (const std::vector<QPointF>& points : paths) {
    out.append(band.clip(points));
    out.append(QPointF(notANumber, notANumber));
  }
  return out;
}
