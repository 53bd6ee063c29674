// The formula typesetter: the expression delegate measures every visible cell's formula for its
// size hint, and views repaint them on every scroll. Measuring calls are answered from the
// layout cache (one key text and one hash lookup instead of a walk with font measurement);
// drawing always walks the tree.
// Figures: a cached measurement against a cold one and a drawing of y = (x + 1)/(2 x^2) and
// of a larger formula of calls, powers and a nested fraction.

#include "desktop/target/formula_layout.hpp"
#include "desktop_bench_support.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <stdexcept>
#include <string>

namespace {

using desktop_bench::ensureApplication;

math::Context benchContext() {
  math::Context context;
  context.variable_names = {"<row>", "x", "y", "z", "t1"};
  context.num_inputs = 5;
  return context;
}

math::Expression parsed(const std::string& text, const math::Context& context) {
  math::Expression e;
  if (math::parse_expression(text, context, e) != -1) throw std::runtime_error("bench formula: " + text);
  return e;
}

const char* formulaText(int which) {
  return which == 0 ? "y = (x + 1)/(2*x^2)"
                    : "y = sin(x/(z + 1))^2 + exp(-t1*x)/(1 + (x - z)^2) + max(x, z)*atan2(y, x)";
}

void layout(benchmark::State& state, bool draw, bool warm) {
  ensureApplication();
  const math::Context context = benchContext();
  const math::Expression e = parsed(formulaText(static_cast<int>(state.range(0))), context);
  QImage image(900, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const QRectF rect(10, 10, 880, 180);
  FormulaLayoutCache::instance().reset();
  layoutExpression(painter, rect, false, e, context, 16, "%.3g", false);
  for (auto _ : state) {
    if (!warm) FormulaLayoutCache::instance().reset();
    benchmark::DoNotOptimize(layoutExpression(painter, rect, draw, e, context, 16, "%.3g", false));
  }
  state.SetItemsProcessed(state.iterations());
}

void formula_measure_cached(benchmark::State& state) { layout(state, false, true); }
void formula_measure_cold(benchmark::State& state) { layout(state, false, false); }
void formula_draw(benchmark::State& state) { layout(state, true, true); }

BENCHMARK(formula_measure_cached)->Arg(0)->Arg(1);
BENCHMARK(formula_measure_cold)->Arg(0)->Arg(1);
BENCHMARK(formula_draw)->Arg(0)->Arg(1);

}  // namespace
