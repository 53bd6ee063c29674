/*
 * Fills the two-column building-blocks table from one function's operator options, reads it back
 * into several functions, and lists the checked operators as text. A fixed layout sets the row
 * order, and the writer tags each operator's name item with its id. The reader and the summary go
 * by that tag, not by row position, so on a model the writer has not filled they find no
 * operators. The model holds the state between these calls.
 */
#include "desktop/target/building_blocks.hpp"

#include "desktop/data/item_roles.hpp"
#include "evo/settings/function_options.hpp"
#include "math/expr/op_catalog.hpp"

#include <QFont>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>

#include <array>
#include <cmath>

namespace {

using namespace math::op;

constexpr BuildingBlockRow group(const char* caption) { return {caption, -1}; }
// The array below states its own length, so adding a row means raising the count. Too many rows
// fail to compile, but too few leave zeroed entries at the end, which would pass as rows of
// operator 0.
constexpr BuildingBlockRow block(int id) { return {nullptr, id}; }

// Operators without a row (the equation, custom and function-call operators, the derivative,
// the one-argument history forms and the statistics and inspecting operators) keep their
// stored options.
constexpr std::array<BuildingBlockRow, 62> layout = {{
    group("Basic"), block(CONSTANT), block(INTEGER_CONSTANT), block(INPUT_VARIABLE), block(ADD),
    block(SUBTRACT), block(MULTIPLY), block(DIVIDE), block(NEGATE),
    group("Trigonometry"), block(SIN), block(COS), block(TAN),
    group("Exponential"), block(EXP), block(LOG), block(FACTORIAL), block(POW), block(SQRT),
    group("Squashing"), block(LOGISTIC), block(STEP), block(SGN), block(GAUSS), block(TANH),
    block(ERF), block(ERFC),
    group("History"), block(DELAYED_VARIABLE), block(SMA_VARIABLE), block(WMA_VARIABLE),
    block(MMA_VARIABLE), block(SMM_VARIABLE),
    group("Logical"), block(IF), block(EQUAL), block(LESS), block(LESS_OR_EQUAL), block(GREATER),
    block(GREATER_OR_EQUAL), block(AND), block(OR), block(XOR), block(NOT),
    group("Other"), block(MIN), block(MAX), block(MOD), block(FLOOR), block(CEIL), block(ROUND),
    block(ABS), block(SINH), block(COSH),
    group("Inverse Trigonometry"), block(ASIN), block(ACOS), block(ATAN), block(ATAN2),
    block(ASINH), block(ACOSH), block(ATANH),
}};

// Raising the row count leaves new cells without items, so null is the normal case on a first
// write. The model owns the item once it is set, and later calls return the same one.
QStandardItem* itemAt(QStandardItemModel& model, int row, int column) {
  QStandardItem* item = model.item(row, column);
  if (item == nullptr) {
    item = new QStandardItem;
    model.setItem(row, column, item);
  }
  return item;
}

// The operator id a column-0 item carries, or -1.
int operatorIdOf(const QStandardItem* item) {
  if (item == nullptr) return -1;
  bool ok = false;
  const int id = item->data(OperatorIdRole).toInt(&ok);
  // A caption has no data under OperatorIdRole, so its conversion fails and ok is false; without
  // that test its 0 would count as an operator id. The upper bound keeps the id a valid index into
  // num_ops options.
  return ok && id >= 0 && id < num_ops ? id : -1;
}

}  // namespace

std::span<const BuildingBlockRow> buildingBlockRows() { return layout; }

// The item setters make the model emit change signals while the rows are only partly written, so a
// handler that reads the table back must hold off until this returns.
void writeBuildingBlocks(QStandardItemModel& model, const evo::Function_options& options) {
  if (model.rowCount() < static_cast<int>(layout.size())) model.setRowCount(static_cast<int>(layout.size()));
  for (int row = 0; row < static_cast<int>(layout.size()); ++row) {
    const BuildingBlockRow& r = layout[static_cast<std::size_t>(row)];
    QStandardItem* name = itemAt(model, row, 0);
    QStandardItem* complexity = itemAt(model, row, 1);
    if (r.id < 0) {
      QFont font = name->font();
      font.setWeight(QFont::Bold);
      name->setText(QString::fromUtf8(r.caption));
      name->setFont(font);
      // Enabled alone: a caption can be neither selected, edited nor checked.
      name->setFlags(Qt::ItemIsEnabled);
      complexity->setFlags(Qt::ItemIsEnabled);
      continue;
    }
    // The options may hold fewer operators than the layout names; those past the end show the
    // defaults of Op_options.
    const bool known = static_cast<std::size_t>(r.id) < options.ops.size();
    const evo::Op_options op = known ? options.ops[static_cast<std::size_t>(r.id)] : evo::Op_options{};
    name->setText(QString::fromUtf8(long_name(r.id)));
    name->setData(r.id, OperatorIdRole);
    name->setEditable(false);
    name->setCheckable(true);
    name->setCheckState(op.enabled ? Qt::Checked : Qt::Unchecked);
    complexity->setData(r.id, OperatorIdRole);
    // Cut toward zero: the table edits whole numbers only.
    complexity->setData(static_cast<int>(std::trunc(op.complexity)), Qt::EditRole);
    complexity->setData(QVariant(Qt::AlignHCenter | Qt::AlignVCenter), Qt::TextAlignmentRole);
    complexity->setEditable(true);
  }
}

bool readBuildingBlocks(const QStandardItemModel& model, std::vector<evo::Function_options>& functions,
                        int numFunctions) {
  // The clamp to zero comes before the cast, since -1 as a size_t would be huge and select every
  // function.
  const std::size_t n = std::min(functions.size(), static_cast<std::size_t>(std::max(numFunctions, 0)));
  bool changed = false;
  for (int row = 0; row < model.rowCount(); ++row) {
    const int id = operatorIdOf(model.item(row, 0));
    if (id < 0) continue;
    const bool enabled = model.item(row, 0)->data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QStandardItem* cell = model.item(row, 1);
    const double complexity = cell != nullptr ? static_cast<double>(cell->data(Qt::EditRole).toInt()) : 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<evo::Op_options>& ops = functions[j].ops;
      // Growing to num_ops makes every id that operatorIdOf lets through a valid index. Growth
      // alone does not count as a change; only a value that differs from the default does.
      if (static_cast<std::size_t>(id) >= ops.size()) ops.resize(static_cast<std::size_t>(num_ops));
      evo::Op_options& stored = ops[static_cast<std::size_t>(id)];
      if (stored.enabled != enabled || stored.complexity != complexity) changed = true;
      stored.enabled = enabled;
      stored.complexity = complexity;
    }
  }
  return changed;
}

QString buildingBlocksSummary(const QStandardItemModel& model) {
  QStringList symbols;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QStandardItem* item = model.item(row, 0);
    const int id = operatorIdOf(item);
    if (id < 0) continue;
    bool ok = false;
    const int state = item->data(Qt::CheckStateRole).toInt(&ok);
    if (ok && state == Qt::Checked) symbols << QString::fromUtf8(symbol(id));
  }
  return QStringLiteral("<p><b>Currently Selected:</b></p><td>") + symbols.join(QStringLiteral(", "));
}
