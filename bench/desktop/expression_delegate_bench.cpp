// The expression delegate: a view asks every visible cell for its size hint on each layout
// pass, so a cached size must cost one key and one hash lookup, not a measurement.
// Figures: a size request answered by the cache against one measured afresh (the formula
// layout's own cache warm), and the painting of one cell.

#include "desktop/target/expression_delegate.hpp"
#include "desktop_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

namespace {

struct Cell {
  Cell() {
    desktop_bench::ensureApplication();
    context.variable_names = {"<row>", "x", "y", "z"};
    context.num_inputs = 4;
    cells.setRowCount(1);
    cells.setColumnCount(1);
    cells.setData(cells.index(0, 0), QStringLiteral("y = (x + 1)/(2*z^2) + sin(x)"));
    option.rect = QRect(0, 0, 400, 60);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
  }
  math::Context context;
  QStandardItemModel cells;
  QStyleOptionViewItem option;
  QModelIndex index() const { return cells.index(0, 0); }
};

void delegate_size_hint_cached(benchmark::State& state) {
  Cell cell;
  ExpressionDelegate delegate(cell.context);
  delegate.sizeHint(cell.option, cell.index());
  for (auto _ : state) benchmark::DoNotOptimize(delegate.sizeHint(cell.option, cell.index()));
}

void delegate_size_hint_measured(benchmark::State& state) {
  Cell cell;
  ExpressionDelegate delegate(cell.context);
  for (auto _ : state) {
    delegate.sizeCache.clear();
    benchmark::DoNotOptimize(delegate.sizeHint(cell.option, cell.index()));
  }
}

void delegate_paint(benchmark::State& state) {
  Cell cell;
  ExpressionDelegate delegate(cell.context);
  QImage image(400, 60, QImage::Format_RGB32);
  QPainter painter(&image);
  for (auto _ : state) delegate.paint(&painter, cell.option, cell.index());
}

BENCHMARK(delegate_size_hint_cached);
BENCHMARK(delegate_size_hint_measured);
BENCHMARK(delegate_paint);

}  // namespace
