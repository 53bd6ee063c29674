// The plot view's paint: a 1000 × 700 view painted into an image, at rest after it settled.
// Figures per paint: a point series of 1,000,000 points with lines and dots (thinned to every
// tenth point, dots merged per cell); an expression series of a 20-node solution over 100,000
// rows, lines and dots (every point evaluates the expressions); a function curve
// sin(x) · x across the view.

#include "desktop/plot/plot_view.hpp"
#include "desktop_bench_support.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using desktop_bench::ensureApplication;

SeriesStyle linesAndDots() {
  SeriesStyle style;
  style.showLine = true;
  style.showPoints = true;
  return style;
}

// Paints the view into an image until it has settled, then once per iteration.
void paintRepeatedly(benchmark::State& state, PlotView& view) {
  view.resize(1000, 700);
  QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
  const auto paintOnce = [&] {
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(painter);
  };
  for (int i = 0; i < 20; ++i) paintOnce();
  if (view.isAnimating()) state.SkipWithError("the view did not settle");
  for (auto _ : state) paintOnce();
}

void BM_PlotPaint_PointSeries(benchmark::State& state) {
  ensureApplication();
  PlotView view;
  PointSeries& s = view.model->addPointSeries("data", PointSeries(linesAndDots()));
  const int n = static_cast<int>(state.range(0));
  s.points.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double x = i * 1e-3;
    s.append(QPointF(x, std::sin(x * 0.05) * 10 + std::sin(i * 0.37) * 2));
  }
  paintRepeatedly(state, view);
}
BENCHMARK(BM_PlotPaint_PointSeries)->Arg(1000000)->Unit(benchmark::kMillisecond);

// x and a 20-node model of it over one data series.
std::shared_ptr<evo::Desktop_settings> solutionSource(int rows) {
  auto data = std::make_shared<math::Data_set>();
  math::Data_series& series = data->series.emplace_back();
  series.x.resize(2);
  hv::aligned_vector<double>& x = series.x[0];
  hv::aligned_vector<double>& y = series.x[1];
  for (int i = 0; i < rows; ++i) {
    const double v = i * 1e-3;
    x.push_back(v);
    y.push_back(std::sin(v) * v);
  }
  data->update_stats();
  auto settings = std::make_shared<evo::Desktop_settings>();
  settings->context.variable_names = {"x", "y"};
  settings->context.num_inputs = 2;
  settings->context.allowed_raw_vars = {0, 1};
  settings->data_holder = data;
  settings->full_view = math::make_data_set_view(*data);
  settings->training_view = math::make_data_set_view(*data);
  settings->validation_view = math::make_data_set_view(*data);
  return settings;
}

math::Expression parsed(const std::string& text, const math::Context& context) {
  math::Expression e;
  if (math::parse_expression(text, context, e) != -1) throw std::runtime_error("bench formula: " + text);
  return e;
}

void BM_PlotPaint_ExpressionSeries(benchmark::State& state) {
  ensureApplication();
  const int rows = static_cast<int>(state.range(0));
  const auto source = solutionSource(rows);
  const math::Expression model = parsed("sin(x)*x + cos(2.5*x) - exp(0.1*x)/(1 + x*x)", source->context);
  if (model.size() != 20) state.SkipWithError(("the model has " + std::to_string(model.size()) + " nodes").c_str());
  PlotView view;
  view.model->addExpressionSeries(
      "model", ExpressionSeries(linesAndDots(), parsed("x", source->context), model, parsed("1", source->context),
                                source, source, source, ExpressionSeries::AllRows));
  paintRepeatedly(state, view);
}
BENCHMARK(BM_PlotPaint_ExpressionSeries)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlotPaint_FunctionSeries(benchmark::State& state) {
  ensureApplication();
  PlotView view;
  view.enableAnimation(false);
  view.model->addFunctionSeries("f", FunctionSeries(SeriesStyle(), [](double x) { return std::sin(x) * x; }));
  view.targetRect = QRectF(-20, -20, 40, 40);  // away from home: stays
  paintRepeatedly(state, view);
}
BENCHMARK(BM_PlotPaint_FunctionSeries)->Unit(benchmark::kMillisecond);

}  // namespace
