/*
 * Adds clipboard editing to a table view: copying, cutting, pasting and clearing cells from the
 * keyboard or a context menu. Both routes end in the same few methods, which work on the current
 * selection and reach the cells only through the model's data() and setData(). Whether the view
 * may be changed is read from its edit triggers, and the methods that write check this themselves,
 * so callers need not. Copied text has tabs between cells and a line end after each row, a form
 * that pasting splits up again.
 */
#include "desktop/data/enhanced_table_view.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/table_text_exchange.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QResizeEvent>

#include <algorithm>
#include <climits>

EnhancedTableView::EnhancedTableView(QWidget* parent) : QTableView(parent) {}

EnhancedTableView::~EnhancedTableView() = default;

// A view is made read-only by setting NoEditTriggers; pasting and clearing then do nothing, while
// copying still works.
bool EnhancedTableView::isEditable() const {
  return editTriggers() != QAbstractItemView::NoEditTriggers;
}

void EnhancedTableView::paste() {
  if (!isEditable()) return;
  // Without a selection model an empty selection is passed on; pasteString turns away a negative
  // row or column.
  const auto [row, column] =
      table_text::pasteAnchor(selectionModel() != nullptr ? selectionModel()->selection() : QItemSelection());
  const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
  if (!text.isEmpty()) pasteString(row, column, text);
}

// Writes the text as a block whose top left cell is (row, column); whatever reaches beyond the
// model's last row or column is dropped.
void EnhancedTableView::pasteString(int row, int column, QString text) {
  QAbstractItemModel* m = model();
  if (m == nullptr || !isEditable() || row < 0 || column < 0) return;
  static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
  // Empty lines are kept so that they use up a row: "1", an empty line and "2" pasted at row 5 put
  // the "2" in row 7.
  const QStringList lines = text.split(lineEnd, Qt::KeepEmptyParts);
  if (lines.isEmpty() || (lines.size() == 1 && lines.front().isEmpty())) return;
  // Chosen once from the whole text, so that every line is split the same way.
  const table_text::FieldSeparator separator = table_text::chooseReducedSeparator(text);

  int maxRow = row;
  int maxColumn = column;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const qint64 target = row + i;
    if (target >= m->rowCount()) break;  // the model is never grown
    const QStringList fields = table_text::splitFields(lines[i], separator);
    // Text that ends with a line end yields one last empty line. Stopping here keeps it from
    // blanking the cell below the block.
    if (i == lines.size() - 1 && (fields.isEmpty() || (fields.size() == 1 && fields.front().isEmpty())))
      break;
    for (qsizetype k = 0; k < fields.size(); ++k) {
      const qint64 targetColumn = column + k;
      if (targetColumn >= m->columnCount()) break;
      m->setData(m->index(static_cast<int>(target), static_cast<int>(targetColumn)),
                 QVariant(table_text::cleanField(fields[k], table_text::BareQuotePair::Keep)),
                 Qt::EditRole);
      maxColumn = std::max(maxColumn, static_cast<int>(targetColumn));
    }
    maxRow = std::max(maxRow, static_cast<int>(target));
  }
  // Selects the block from the anchor to the furthest row and column reached; two lines of three
  // fields pasted at (4, 1) select rows 4 to 5 and columns 1 to 3.
  if (selectionModel() != nullptr)
    selectionModel()->select(QItemSelection(m->index(row, column), m->index(maxRow, maxColumn)),
                             QItemSelectionModel::ClearAndSelect);
}

void EnhancedTableView::copy() {
  const QAbstractItemModel* m = model();
  if (m == nullptr || selectionModel() == nullptr) return;
  const QItemSelection selection = selectionModel()->selection();
  if (selection.isEmpty()) return;
  int top = INT_MAX;
  int bottom = INT_MIN;
  int left = INT_MAX;
  int right = INT_MIN;
  for (const QItemSelectionRange& range : selection) {
    top = std::min(top, range.top());
    bottom = std::max(bottom, range.bottom());
    left = std::min(left, range.left());
    right = std::max(right, range.right());
  }
  // Width and span come from the rectangle around all ranges, not from a single range.
  const qint64 width = static_cast<qint64>(right) - left + 1;
  const qint64 span = static_cast<qint64>(bottom) - top;
  // A single cell is copied as bare text; anything larger ends each row, the last included, with a
  // line end.
  const bool endRows = width > 1 || span > 0;

  QString text;
  // Ranges are written one after another, not merged into a grid: two separate cells of the same
  // row come out as two lines.
  for (const QItemSelectionRange& range : selection) {
    for (int r = range.top(); r <= range.bottom(); ++r) {
      for (int c = range.left(); c <= range.right(); ++c) {
        if (c != range.left()) text += QLatin1Char('\t');
        const QModelIndex index = m->index(r, c);
        // The model may offer a text meant for copying; the displayed text is used only when it
        // offers none.
        QVariant value = m->data(index, CopyTextRole);
        if (!value.isValid()) value = m->data(index, Qt::DisplayRole);
        const QString cell = value.toString();
        // In a single column only a tab could split the cell on pasting, so other text stays
        // unquoted there.
        const bool quote = width > 1 ? table_text::holdsSeparator(cell) : cell.contains(QLatin1Char('\t'));
        text += quote ? table_text::quoted(cell) : cell;
      }
      if (endRows) text += QLatin1String("\r\n");
    }
  }
  // Copying one empty cell leaves the clipboard as it was.
  if (text.isEmpty()) return;
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear(QClipboard::Clipboard);
  clipboard->setText(text, QClipboard::Clipboard);
}

// The copy must come first, as clearing empties the same cells. In a read-only view only the copy
// takes place.
void EnhancedTableView::cut() {
  copy();
  clear();
}

void EnhancedTableView::clear() {
  QAbstractItemModel* m = model();
  if (m == nullptr || !isEditable() || selectionModel() == nullptr) return;
  // The loop runs over a copy of the selection, so writes that alter the selection do not disturb
  // it; the model's size is asked again before each cell.
  for (const QItemSelectionRange& range : selectionModel()->selection())
    for (int r = range.top(); r <= range.bottom() && r < m->rowCount(); ++r)
      for (int c = range.left(); c <= range.right() && c < m->columnCount(); ++c)
        m->setData(m->index(r, c), QVariant(), Qt::EditRole);
}

// Keys handled here do not reach the base class, whose own copy would otherwise take over. The
// rest, such as cursor movement, must be passed on.
void EnhancedTableView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::Cut)) {
    copy();
    clear();
  } else if (event->matches(QKeySequence::Paste)) {
    paste();
  } else if (event->matches(QKeySequence::Delete)) {
    clear();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->key() == Qt::Key_Backspace) {
    clear();
  } else {
    QTableView::keyPressEvent(event);
  }
}

void EnhancedTableView::resizeEvent(QResizeEvent* event) {
  // The base class goes first, so that receivers of resized() find its own resize handling done.
  QTableView::resizeEvent(event);
  emit resized();
}

void EnhancedTableView::contextMenuEvent(QContextMenuEvent* event) {
  execContextMenu(event->globalPos());
}

// The menu has no parent: the caller owns it, and its actions call back into this view.
std::unique_ptr<QMenu> EnhancedTableView::createContextMenu() {
  auto menu = std::make_unique<QMenu>();
  const bool editable = isEditable();
  const auto add = [&](const QString& text, const char* icon, QKeySequence::StandardKey key,
                       void (EnhancedTableView::*slot)(), bool enabled) {
    QAction* action = menu->addAction(QIcon::fromTheme(QString::fromLatin1(icon), QIcon()), text);
    action->setShortcut(key);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
  };
  add(tr("Copy"), "edit-copy", QKeySequence::Copy, &EnhancedTableView::copy, true);
  add(tr("Cut"), "edit-cut", QKeySequence::Cut, &EnhancedTableView::cut, editable);
  add(tr("Paste"), "edit-paste", QKeySequence::Paste, &EnhancedTableView::paste, editable);
  menu->addSeparator();
  add(tr("Clear"), "edit-clear", QKeySequence::Delete, &EnhancedTableView::clear, editable);
  return menu;
}

// The temporary menu lives until exec() returns, so the chosen action has run before the menu is
// destroyed.
void EnhancedTableView::execContextMenu(QPoint globalPos) { createContextMenu()->exec(globalPos); }
