// The spreadsheet model behind the data tab: a view asks data() for the text of every cell it
// paints and of every cell a copy takes, with no cache; a large paste or a column formula
// writes its cells through setCellData without undo records.
// Figures: data() calls per second over 100 000 x 10 reals (goal: 1 000 000 or more on one
// core), and the time to fill that table cell by cell (goal: 2 s at most).

#include "desktop/data/spreadsheet_model.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <benchmark/benchmark.h>

#include <QString>
#include <QVariant>

#include <vector>

namespace {

constexpr int rows = 100000;
constexpr int columns = 10;

double value_at(int row, int column) { return (row + column) * 0.123456789 + row * 1e-7; }

void data_display_reals(benchmark::State& state) {
  SpreadsheetModel model;
  model.sheet->csv.resize(rows, columns);
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r)
      model.sheet->csv.columns[c][r].set_payload(hv::CELL_REAL, value_at(r, c));
  model.growRows(rows - model.rowCount());
  model.growColumns(columns - model.columnCount());
  int row = 0;
  int column = 0;
  for (auto _ : state) {
    QVariant text = model.data(model.index(row, column), Qt::DisplayRole);
    benchmark::DoNotOptimize(text);
    if (++column == columns) {
      column = 0;
      if (++row == rows) row = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(data_display_reals);

// Row by row, as a paste writes: the table and the visible area grow with every new row.
template <class Make_value>
void fill(benchmark::State& state, Make_value make_value) {
  std::vector<QVariant> values;
  values.reserve(static_cast<std::size_t>(rows) * columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) values.push_back(make_value(r, c));
  for (auto _ : state) {
    SpreadsheetModel model;
    std::size_t i = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) model.setCellData(r, c, values[i++], Qt::EditRole, true);
    benchmark::DoNotOptimize(model.sheet->csv.row_count());
  }
  state.SetItemsProcessed(state.iterations() * rows * columns);
}

void fill_no_undo_reals(benchmark::State& state) {
  fill(state, [](int r, int c) { return QVariant(value_at(r, c)); });
}
BENCHMARK(fill_no_undo_reals)->Unit(benchmark::kMillisecond)->Iterations(3);

void fill_no_undo_texts(benchmark::State& state) {
  fill(state, [](int r, int c) { return QVariant(QString::number(value_at(r, c), 'g', 15)); });
}
BENCHMARK(fill_no_undo_texts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
