// Before any Qt header: Qt's keyword macros (slots) would rewrite its member names.
#include "math/row/value_stack.hpp"

#include "desktop/data/data_tab.hpp"

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/plot/plot_helpers.hpp"
#include "desktop/shell/background_task.hpp"
#include "utility/cancellation.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"
#include "math/row/evaluator_instances.hpp"
#include "math/row/row_source.hpp"

#include <QFont>
#include <QModelIndex>
#include <QUndoCommand>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {

// Rows of the first column of a series: its row count.
std::int64_t seriesRows(const math::Data_series& series) {
  // A series without columns counts as zero rows. The callers index the other columns by this
  // count, so each column must be at least as long as the first.
  return series.x.empty() ? 0 : static_cast<std::int64_t>(series.x[0].size());
}

// The change signal covers the whole sheet, not just the new header row.
void appendHeaderRecord(SpreadsheetModel& model, const QString& label, int alignment, const QVariant& font) {
  model.rowHeaders.append({label, alignment, font});
  model.emitDataChanged(model.index(0, 0), model.index(model.rowCount() - 1, model.columnCount() - 1));
}

// The first data column: the row-number variable has no column of its own in the sheet.
int firstSheetVariable(const math::Context& context) {
  // Returns how many leading variables to skip, which callers also subtract to get the sheet
  // column: with the names "<row>", "x", "y" it is 1, so "x" (k = 1) lands in column 0 and "y" in
  // column 1.
  return !context.variable_names.empty() && context.variable_names[0] == "<row>" ? 1 : 0;
}

}  // namespace

void setDefaultSpreadsheet(SpreadsheetModel& model, const evo::Original_settings& settings) {
  appendHeaderRecord(model, QStringLiteral("info"), Qt::AlignLeft | Qt::AlignVCenter, QVariant());
  appendHeaderRecord(model, QStringLiteral("name"), Qt::AlignHCenter | Qt::AlignVCenter,
                     QFont(QStringLiteral("Times New Roman"), 12, QFont::Medium, true));

  const math::Context& context = settings.context;
  const int k0 = firstSheetVariable(context);
  // The cells are written inside one batch with noUndo false, so the writes stay undoable.
  model.beginBatchEdit(QStringLiteral("Setting the default spreadsheet"));
  const QString description = QStringLiteral("This is a default example data variable.");
  for (int k = k0; k < static_cast<int>(context.variable_names.size()); ++k) {
    model.setCellData(0, k - k0, description, Qt::EditRole, false);
    model.setCellData(1, k - k0, QString::fromStdString(context.variable_names[k]), Qt::EditRole, false);
  }
  if (settings.data_original) {
    // Rows already taken below the two header rows. Series of 3 and 2 rows fill sheet rows 2 to 4
    // and 6 to 7: after the first series the offset is 3 + 1 = 4, and 2 + 4 = 6.
    int offset = 0;
    for (const math::Data_series& series : settings.data_original->series) {
      const int n = static_cast<int>(seriesRows(series));
      for (int j = k0; j < static_cast<int>(series.x.size()); ++j)
        for (int r = 0; r < n; ++r)
          model.setCellData(2 + offset + r, j - k0, formatAxisNumber(series.x[j][r], 'g', 6), Qt::EditRole,
                            false);
      // The extra row stays empty and separates this series from the next; fillColumnFormula steps
      // over such rows when it matches data rows to sheet rows.
      offset += n + 1;
    }
  }
  model.endBatchEdit();
}

// A change that spans several cells is no formula, even if one of them starts with "=", and
// neither is text typed into the two header rows.
std::optional<ColumnFormula> columnFormulaOf(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
  if (topLeft != bottomRight || !topLeft.isValid() || topLeft.row() < 2) return std::nullopt;
  const QString text = topLeft.data(Qt::EditRole).toString();
  if (!text.startsWith(QLatin1Char('='))) return std::nullopt;
  return ColumnFormula{topLeft.row(), topLeft.column(), text};
}

bool fillColumnFormula(SpreadsheetModel& model, const evo::Original_settings& settings,
                       const ColumnFormula& formula) {
  // The cell is read again because the formula was taken from an earlier change and the text may
  // have been edited since.
  if (model.data(model.index(formula.row, formula.column), Qt::EditRole).toString() != formula.text)
    return false;
  const QString expressionText = formula.text.mid(1);
  math::Expression expression;
  // The parser answers -1 when it took the whole text; any other result ends the fill before a
  // cell is touched.
  if (math::parse_expression(expressionText.toStdString(), settings.context, expression) != -1) return false;
  if (!settings.data_original) return false;
  const math::Data_set& data = *settings.data_original;

  std::int64_t rows = 0;
  for (const math::Data_series& series : data.series) rows += seriesRows(series);
  // Exactly largeColumnFillRows rows still record undo commands; one row more does not.
  // fillColumnFormulaAsync draws the line at the same place.
  const bool noUndo = rows > largeColumnFillRows;

  const int column = formula.column;
  model.beginBatchEdit(QStringLiteral("Paste string"));
  model.setCellData(0, column, expressionText, Qt::EditRole, noUndo);
  const math::Data_set_view view(data);  // every series and row, as stored
  math::Value_stack<double> stack;
  // The sheet row, which runs on across the series while r starts again at 0 in each. Empty rows
  // inside the data range are skipped before each write, so series of 3 and 2 rows with a blank
  // between them go to rows 2, 3, 4, 6 and 7. Past the last data row nothing is skipped and the
  // values follow one another.
  int i = 2;
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    const math::Data_series& series = data.series[s];
    // Declared outside the loop because the row source and the evaluator are given its address:
    // advancing r is what moves them to the next row.
    std::int32_t r = 0;
    const math::Series_row source{&series, &r};
    for (const std::int64_t n = seriesRows(series); r < n; ++r) {
      // A fill on a worker stops here once its Cancel was pressed.
      if (r % 4096 == 0) hv::throw_if_cancelled();
      while (model.dataColumnCount() > 0 && i < model.dataRowCount() && model.isRowEmpty(i)) ++i;
      // Set anew for each row, so a row for which the evaluator writes no value shows NaN and not
      // the result of the row before.
      double value = std::numeric_limits<double>::quiet_NaN();
      evo::evaluate_expression_row(expression, &view, static_cast<int>(s), &r, &source, &settings.context,
                                   nullptr, stack, &value);
      model.setCellData(i, column, value, Qt::EditRole, noUndo);
      ++i;
    }
  }
  if (noUndo) {
    // The written values cannot be undone, so no older step may be either: the history
    // starts again from one step that changes nothing, and the sheet stays unsaved.
    model.undoStack.clear();
    // clear() returns the stack to its clean state; pushing a command afterwards moves it off that
    // state. The stack owns the command.
    model.undoStack.push(new QUndoCommand());
    model.endBatch();
  } else {
    model.endBatchEdit();
  }
  return true;
}

bool fillColumnFormulaAsync(QWidget* parent, SpreadsheetModel& model, const evo::Original_settings& settings,
                            const ColumnFormula& formula) {
  // The sheet is tested here because its table is copied below.
  if (isWaitingForBackgroundWork() || !model.sheet || !settings.data_original) return false;
  std::int64_t rows = 0;
  for (const math::Data_series& series : settings.data_original->series) rows += seriesRows(series);
  // A small fill runs at once on the calling thread, directly on the model and with its undo
  // commands.
  if (rows <= largeColumnFillRows) return fillColumnFormula(model, settings, formula);

  // Copies, so that the fill reads and writes nothing the interface thread has.
  const auto source = std::make_shared<const evo::Original_settings>(settings);
  const auto table = std::make_shared<hv::CSV_data>(model.sheet->csv);
  // The shown size is read here, on the calling thread, since the worker must not touch the model.
  // The worker grows its copy to this size, so that the formula's row and column exist there even
  // when the table itself holds fewer.
  const int visibleRows = model.rowCount();
  const int visibleColumns = model.columnCount();
  // Two layers of optional: the outer one is empty when the work gave no result, the inner one
  // when fillColumnFormula refused the formula. The worker fills a model of its own, so a cancel
  // that throws halfway leaves only that copy partly written.
  auto filled = runInBackground<std::optional<hv::CSV_data>>(
      parent, QObject::tr("Filling the column..."),
      [source, table, visibleRows, visibleColumns, formula]() -> std::optional<hv::CSV_data> {
        SpreadsheetModel copy;
        copy.sheet = std::make_shared<hv::Spreadsheet_data>();
        copy.sheet->csv.swap(*table);
        copy.sheet->update_byte_count();
        copy.growRows(visibleRows - copy.rowCount());
        copy.growColumns(visibleColumns - copy.columnCount());
        if (!fillColumnFormula(copy, *source, formula)) return std::nullopt;
        return std::move(copy.sheet->csv);
      });
  if (!filled || !*filled) return false;
  // The undo history the large fill cleared was that of the worker's copy; the model's own history
  // is kept and gains this step, under the same name as a small fill.
  model.replaceTable(std::move(**filled), QStringLiteral("Paste string"));
  return true;
}
