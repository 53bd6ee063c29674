// The spreadsheet view: its look, the growing and shrinking of the visible size, undo and
// redo, the selection box, the keys and the cell menu. The text exchange is in
// spreadsheet_view_text.cpp.

#include "desktop/data/spreadsheet_view.hpp"

#include "desktop/data/spreadsheet_model.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Plain Latin-1 text in Qt's style sheet syntax. The constructor adds this one to the view itself
// and the strings below to the headers and the corner button.
const char* const viewStyle =
    "SpreadsheetView{    border-top:                 1px solid rgb(220,220,220);    "
    "selection-background-color: rgb(153, 218, 235);    selection-color:            rgb(0, 0, "
    "0);    font-size:                  12px;    font-family:                "
    "Arial;}SpreadsheetView::item:focus{    background-color:  transparent;    border:            "
    "0px solid black;}";
const char* const headerStyle =
    "QHeaderView{    font-size:        12px;    font-family:      "
    "Arial;}QHeaderView::section:checked{    background-color:  rgb(254,236,185);}"
    "QHeaderView::section{    border-left:      0px solid rgb(220,220,220);    border-top:       "
    "0px solid rgb(220,220,220);    border-right:     1px solid rgb(220,220,220);    "
    "border-bottom:    1px solid rgb(220,220,220);    background-color: rgb(250,250,250);    "
    "padding:          2px;}";
// Repeats the section selector of headerStyle to darken one edge, from 220 to 150 grey. It must be
// appended after headerStyle: for equal selectors the later rule wins, so in the reverse order the
// light edge would come back.
const char* const horizontalHeaderStyle =
    "QHeaderView::section{    border-bottom:     1px solid rgb(150,150,150);}";
const char* const verticalHeaderStyle =
    "QHeaderView::section{    border-right:     1px solid rgb(150,150,150);}";
const char* const cornerStyle =
    "QTableCornerButton::section{    border-left:     0px solid rgb(220,220,220);    border-top:  "
    "    0px solid rgb(220,220,220);    border-right:    1px solid rgb(220,220,220);    "
    "border-bottom:   1px solid rgb(220,220,220);    background-color: rgb(250,250,250);}";

void appendStyle(QWidget* widget, const char* style) {
  // Setting a style sheet replaces the widget's old one, so the existing text is put in front of
  // the new. Each call therefore adds rules, and calling twice with the same string would repeat
  // them.
  widget->setStyleSheet(widget->styleSheet() + QString::fromLatin1(style));
}

// Shared by the outline and the corner handle that paintEvent draws.
const QColor boxColour(0, 162, 205);

// A key "produces text" only with printable characters (Tab's "\t" is none).
bool producesText(const QKeyEvent* event) {
  const QString text = event->text();
  // The empty test is needed because all_of is true for an empty range, so a bare Shift or an
  // arrow key would otherwise count as text. Control characters fail isPrint, a space passes it.
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

}  // namespace

SpreadsheetView::SpreadsheetView(QWidget* parent) : QTableView(parent) {
  // A selection is one connected block, which fits the single rectangle that updateSelectionBox
  // builds.
  setSelectionMode(QAbstractItemView::ContiguousSelection);

  appendStyle(this, viewStyle);
  // The common header style goes on first, then the one for each orientation, whose darker border
  // has to override it.
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) appendStyle(header, headerStyle);
  appendStyle(horizontalHeader(), horizontalHeaderStyle);
  appendStyle(verticalHeader(), verticalHeaderStyle);
  // QTableView offers no accessor for its corner button, so it is looked up as a direct child. The
  // search leaves out deeper descendants, and finding nothing just leaves the corner unstyled.
  if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    appendStyle(corner, cornerStyle);
  horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter);
  verticalHeader()->setDefaultAlignment(Qt::AlignHCenter);

  // With both bars permanently shown, adding or dropping rows and columns cannot make a bar appear
  // or vanish. That would resize the viewport, and the sizing loops measure against it.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // While the slider is dragged the sheet may grow, through valueChanged, but it is shrunk only on
  // release, so the range does not contract under the user's drag.
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          &SpreadsheetView::verticalScrollBarSliderReleased);
  connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
          &SpreadsheetView::horizontalScrollBarSliderReleased);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          &SpreadsheetView::verticalScrollBarActionTriggered);
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          &SpreadsheetView::horizontalScrollBarActionTriggered);
  // valueChanged also reports scrolling done by code, such as scrollTo, so each route to a new
  // position tops up the margin beyond the viewport.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SpreadsheetView::growViewRows);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &SpreadsheetView::growViewColumns);
  // Narrower columns or lower rows can uncover empty space at the end of the viewport, which calls
  // for more of them.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, &SpreadsheetView::growViewColumns);
  connect(verticalHeader(), &QHeaderView::sectionResized, this, &SpreadsheetView::growViewRows);
  // With this policy a header emits customContextMenuRequested instead of handling the menu event
  // itself, so a right click there opens the same menu as one on the cells.
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(horizontalHeader(), &QWidget::customContextMenuRequested, this,
          &SpreadsheetView::execHorizontalContextMenu);
  connect(verticalHeader(), &QWidget::customContextMenuRequested, this,
          &SpreadsheetView::execVerticalContextMenu);
}

SpreadsheetView::~SpreadsheetView() = default;

void SpreadsheetView::setModel(QAbstractItemModel* model) {
  // The base call comes first because the grow methods ask the view for its model. With a null
  // model they return at once, so they may run before the null test.
  QTableView::setModel(model);
  growViewRows();
  growViewColumns();
  if (model == nullptr) return;
  // The data tab gives the view its model again at every refresh: one connection each, still.
  connect(model, &QAbstractItemModel::dataChanged, this, &SpreadsheetView::growViewRows, Qt::UniqueConnection);
  // Qt::UniqueConnection recognises a repeated connection by its member function pointers. It does
  // not work for lambdas, so these slots have to stay plain members.
  connect(model, &QAbstractItemModel::dataChanged, this, &SpreadsheetView::growViewColumns, Qt::UniqueConnection);
}

SpreadsheetModel* SpreadsheetView::sheetModel() const {
  // Null both when no model is set and when the model is of another class, so one null test in the
  // callers covers both cases.
  return qobject_cast<SpreadsheetModel*>(model());
}

bool SpreadsheetView::editingEnabled() const { return isEnabled() && viewport()->isEnabled(); }

// This is the first pixel below the row: a row at 40 that is 20 high covers 40 to 59 and gives 60.
// The value moves with the scroll position and is negative for a row wholly above the viewport by
// more than its edge.
int SpreadsheetView::rowBottom(int row) const { return rowViewportPosition(row) + rowHeight(row); }

int SpreadsheetView::columnRight(int column) const {
  return columnViewportPosition(column) + columnWidth(column);
}

// ---- the visible size ----

void SpreadsheetView::growViewRows() {
  // Adds rows until five of them lie wholly below the viewport's lower edge and at least one
  // follows the data. It is connected to scrolling, resizing of rows and data changes, so it runs
  // often and normally leaves the loop on the first pass.
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr) return;
  const int height = viewport()->height();
  // Kept as a double so that the division below is not cut to an integer before ceil rounds it up.
  const double rowSize = verticalHeader()->defaultSectionSize();
  for (;;) {
    const int n = m->rowCount();
    const bool hasColumns = m->dataColumnCount() > 0;
    // Row n - 6 is the one with exactly five rows after it. The data's row count matters only
    // while there are data columns.
    if (n > 5 && (!hasColumns || n > m->dataRowCount()) && rowBottom(n - 6) >= height) break;
    const int need = static_cast<int>(std::ceil((height - rowBottom(n - 6)) / rowSize));
    const int base = hasColumns ? m->dataRowCount() + 1 : 1;
    // Example: height 400, rows of 20, no scrolling, 20 visible rows, 10 of data. Row 14 ends at
    // 300, so need is 5; base - n is 11 - 20 = -9; count is 5 + 5 = 10. With 30 rows, row 24 ends
    // at 500 and the loop stops. The outer max asks for at least one row, so that a pass makes
    // progress.
    const int count = std::max(1, std::max(base - n, need) + 5);
    // The model may refuse to grow. Leaving here is what keeps the loop from spinning on a
    // refusal.
    if (!m->growRows(count)) break;
  }
  followLastRow();
}

void SpreadsheetView::growViewColumns() {
  // The same scheme as growViewRows with a margin of two columns: column n - 3 has two after it.
  // Example: width 500, columns of 100, 4 visible and 2 of data; column 1 ends at 200, need is 3,
  // and 3 + 2 = 5 columns are requested.
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr) return;
  const int width = viewport()->width();
  const double columnSize = horizontalHeader()->defaultSectionSize();
  for (;;) {
    const int n = m->columnCount();
    if (n > 2 && n > m->dataColumnCount() && columnRight(n - 3) >= width) break;
    const int need = static_cast<int>(std::ceil((width - columnRight(n - 3)) / columnSize));
    const int count = std::max(1, std::max(m->dataColumnCount() + 1 - n, need) + 2);
    if (!m->growColumns(count)) break;
  }
  followLastColumn();
}

void SpreadsheetView::shrinkViewRows() {
  // The reverse of growViewRows: it takes away surplus rows at the end, in large steps while there
  // are many and one at a time near the limit, and keeps at least one row after the data.
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr) return;
  const int height = viewport()->height();
  const double rowSize = verticalHeader()->defaultSectionSize();
  for (;;) {
    const int n = m->rowCount();
    const bool hasColumns = m->dataColumnCount() > 0;
    if (n <= 6 || (hasColumns && m->dataRowCount() + 1 >= n)) break;
    const int b = rowBottom(n - 6);
    if (b <= height) break;
    const int d = hasColumns ? m->dataRowCount() : 0;
    const int fit = static_cast<int>(std::floor((b - height) / rowSize));
    // Example: height 400, rows of 20, no scrolling, 50 visible rows, 10 of data. Row 44 ends at
    // 900, fit is 25, n - d - 1 is 39, so 25 - 5 = 20 rows go. From 30 rows on the result is at
    // most 0 and max makes it 1, until at 25 rows row 19 ends exactly at 400.
    const int count = std::max(1, std::min(n - d - 1, fit) - 5);
    if (!shrinkViewRowsBy(count)) break;
  }
  followLastRow();
}

bool SpreadsheetView::shrinkViewRowsBy(int count) {
  // Not tested for null: the caller has done so. False means nothing was removed, or the model
  // refused, and ends the caller's loop.
  SpreadsheetModel* m = sheetModel();
  const int visible = m->rowCount();
  if (visible - count <= m->dataRowCount()) return false;
  // The rows that stay must still be taller than the viewport.
  if (rowBottom(visible - count - 1) - rowViewportPosition(0) <= viewport()->height()) return false;
  // Clears a current cell that lies in the rows about to go, while its index is still valid. With
  // no current cell the row is -1 and nothing happens.
  if (currentIndex().row() >= visible - count) setCurrentIndex(QModelIndex());
  return m->shrinkRows(count);
}

void SpreadsheetView::shrinkViewColumns() {
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr) return;
  for (;;) {
    const int n = m->columnCount();
    // Column n - 4 must end beyond the viewport. After one removal that same column is number n -
    // 3 of the smaller sheet, the one growViewColumns tests, so a following grow finds its margin
    // met and does not undo the step.
    if (n <= 4 || n <= m->dataColumnCount() + 1 || columnRight(n - 4) <= viewport()->width()) break;
    if (!shrinkViewColumnsBy(1)) break;
  }
  followLastColumn();
}

bool SpreadsheetView::shrinkViewColumnsBy(int count) {
  SpreadsheetModel* m = sheetModel();
  const int visible = m->columnCount();
  if (visible - count <= m->dataColumnCount()) return false;
  // Both edges shift together when the view scrolls, so their difference does not depend on the
  // scroll position. It spans the columns after the first up to the last one kept.
  if (columnRight(visible - count - 1) - columnRight(0) <= viewport()->width()) return false;
  if (currentIndex().column() >= visible - count) setCurrentIndex(QModelIndex());
  return m->shrinkColumns(count);
}

void SpreadsheetView::followLastRow() {
  // True when at least one free pixel line is left under the last row, as can happen when the
  // model refuses to grow. Going to the top and then to the bottom makes the view work out its
  // scroll position afresh. The model is not tested here; the callers have returned already if
  // there is none.
  if (rowBottom(model()->rowCount() - 1) <= viewport()->height() - 1) {
    scrollToTop();
    scrollToBottom();
  }
}

void SpreadsheetView::followLastColumn() {
  const int columns = model()->columnCount();
  if (columnRight(columns - 1) <= viewport()->width() - 1) {
    // Both scrolls aim at the row after the one at the top edge, which may be partly hidden, so
    // that the sideways move disturbs the vertical position as little as possible. If no row is
    // there, rowAt gives -1 and row 0 is used.
    const int top = rowAt(0);
    scrollTo(model()->index(top + 1, 0), QAbstractItemView::EnsureVisible);
    scrollTo(model()->index(top + 1, columns - 1), QAbstractItemView::EnsureVisible);
  }
}

void SpreadsheetView::verticalScrollBarSliderReleased() {
  // Shrinking first drops what the drag left over; growing afterwards restores the margin if too
  // little remains.
  shrinkViewRows();
  growViewRows();
}

void SpreadsheetView::horizontalScrollBarSliderReleased() {
  shrinkViewColumns();
  growViewColumns();
}

void SpreadsheetView::verticalScrollBarActionTriggered(int action) {
  // Qt emits actionTriggered before the bar's value changes, so rows are added before the view
  // scrolls on. Dragging arrives as SliderMove, falls to the default and is left to the
  // valueChanged and sliderReleased connections.
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderToMaximum:
      growViewRows();
      break;
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderToMinimum:
      shrinkViewRows();
      break;
    default:
      break;
  }
}

void SpreadsheetView::horizontalScrollBarActionTriggered(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderToMaximum:
      growViewColumns();
      break;
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderToMinimum:
      shrinkViewColumns();
      break;
    default:
      break;
  }
}

void SpreadsheetView::resizeEvent(QResizeEvent* event) {
  // The base class goes first so that the sizing loops measure against the layout it has settled.
  // Width and height are compared separately, and an unchanged one costs nothing.
  QTableView::resizeEvent(event);
  if (event->size().width() > event->oldSize().width())
    growViewColumns();
  else if (event->size().width() < event->oldSize().width())
    shrinkViewColumns();
  if (event->size().height() > event->oldSize().height())
    growViewRows();
  else if (event->size().height() < event->oldSize().height())
    shrinkViewRows();
}

void SpreadsheetView::wheelEvent(QWheelEvent* event) {
  // The view scrolls first, then the size is adjusted to the new position. A negative angle moves
  // towards the end of the sheet and grows it, a positive one shrinks it; the sideways part counts
  // only when there is no vertical one.
  QTableView::wheelEvent(event);
  const QPoint delta = event->angleDelta();
  if (delta.y() != 0) {
    if (delta.y() < 0)
      growViewRows();
    else
      shrinkViewRows();
  } else if (delta.x() < 0) {
    growViewColumns();
  } else if (delta.x() > 0) {
    shrinkViewColumns();
  }
}

// ---- history and selection ----

void SpreadsheetView::undo() { stepHistory(false); }

void SpreadsheetView::redo() { stepHistory(true); }

void SpreadsheetView::stepHistory(bool forward) {
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr || !editingEnabled()) return;
  // Read before the step, because the step changes the answer. Both signals depend on this one
  // value, so a listener gets the pair or neither.
  const bool steps = forward ? m->undoStack.canRedo() : m->undoStack.canUndo();
  if (steps) emit historyStepping(forward);
  m->beginBatch();
  if (forward)
    m->undoStack.redo();
  else
    m->undoStack.undo();
  m->endBatch();
  // Runs after the batch is closed and before the grow calls, which size the view by the data
  // extent that results. historyStepped follows last, when the view has its new size.
  m->trim();
  growViewRows();
  growViewColumns();
  if (steps) emit historyStepped(forward);
}

void SpreadsheetView::selectAll() {
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr || selectionModel() == nullptr) return;
  // Trimming comes first because the data counts read next set the far corner. Only data cells are
  // selected, not the spare ones around them: 3 rows by 2 columns give (0, 0) to (2, 1).
  m->trim();
  selectionModel()->select(QItemSelection(m->index(0, 0), m->index(m->dataRowCount() - 1,
                                                                     m->dataColumnCount() - 1)),
                           QItemSelectionModel::ClearAndSelect);
}

void SpreadsheetView::selectBlock(int top, int left, int bottom, int right) {
  selectionModel()->select(QItemSelection(model()->index(top, left), model()->index(bottom, right)),
                           QItemSelectionModel::ClearAndSelect);
}

void SpreadsheetView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  // The base class repaints the cells whose state changed, but the outline and the handle reach
  // beyond them, so the whole viewport is redrawn to leave no remains of the old box.
  viewport()->update();
}

void SpreadsheetView::updateSelectionBox() {
  if (model() == nullptr || selectionModel() == nullptr) return;
  // Replaces the selection by the smallest rectangle holding the current cell and all selected
  // ranges. Example: current cell (2, 1) and a range of rows 4 to 5, columns 1 to 3 give rows 2 to
  // 5, columns 1 to 3. Without a current cell the bounds start at -1 and the first range sets
  // them.
  int top = currentIndex().row();
  int bottom = top;
  int left = currentIndex().column();
  int right = left;
  const QItemSelection selection = selectionModel()->selection();
  for (const QItemSelectionRange& range : selection) {
    if (top < 0 || (range.top() >= 0 && range.top() < top)) top = range.top();
    if (bottom < 0 || (range.bottom() >= 0 && range.bottom() > bottom)) bottom = range.bottom();
    if (left < 0 || (range.left() >= 0 && range.left() < left)) left = range.left();
    if (right < 0 || (range.right() >= 0 && range.right() > right)) right = range.right();
  }
  const int lastRow = model()->rowCount() - 1;
  const int lastColumn = model()->columnCount() - 1;
  // The upper limit is applied before the lower one, so the result is never negative, even for a
  // model without rows. With neither a current cell nor a selection, -1 becomes 0 and the first
  // cell is selected.
  top = std::max(std::min(top, lastRow), 0);
  bottom = std::max(std::min(bottom, lastRow), 0);
  left = std::max(std::min(left, lastColumn), 0);
  right = std::max(std::min(right, lastColumn), 0);
  const QItemSelectionRange box(model()->index(top, left), model()->index(bottom, right));
  // An unchanged box is left alone, which spares a needless selection change.
  if (selection.size() == 1 && selection.front() == box) return;
  selectionModel()->select(QItemSelection(box.topLeft(), box.bottomRight()),
                           QItemSelectionModel::ClearAndSelect);
}

// ---- inserting and removing data rows and columns ----

SpreadsheetModel* SpreadsheetView::sheetAtCurrentCell() const {
  SpreadsheetModel* m = sheetModel();
  // The common gate of the six insert and remove slots: a null result makes each of them do
  // nothing.
  return m != nullptr && editingEnabled() && currentIndex().isValid() ? m : nullptr;
}

void SpreadsheetView::insertDataRowBefore() {
  if (SpreadsheetModel* m = sheetAtCurrentCell()) m->insertDataRows(currentIndex().row(), 1);
}

void SpreadsheetView::insertDataRowAfter() {
  // With row 4 current this passes 5, while insertDataRowBefore passes 4. The column pair below
  // works the same way.
  if (SpreadsheetModel* m = sheetAtCurrentCell()) m->insertDataRows(currentIndex().row() + 1, 1);
}

void SpreadsheetView::removeDataRow() {
  if (SpreadsheetModel* m = sheetAtCurrentCell()) m->removeDataRows(currentIndex().row(), 1);
}

void SpreadsheetView::insertDataColumnBefore() {
  if (SpreadsheetModel* m = sheetAtCurrentCell()) m->insertDataColumns(currentIndex().column(), 1);
}

void SpreadsheetView::insertDataColumnAfter() {
  if (SpreadsheetModel* m = sheetAtCurrentCell()) m->insertDataColumns(currentIndex().column() + 1, 1);
}

void SpreadsheetView::removeDataColumn() {
  if (SpreadsheetModel* m = sheetAtCurrentCell()) m->removeDataColumns(currentIndex().column(), 1);
}

// ---- keys ----

void SpreadsheetView::moveCurrent(int row, int column, bool extend) {
  // Extending adds just the target cell to the selection. keyPressEvent then calls
  // updateSelectionBox, which fills the rectangle: Shift+Down and Shift+Right from (2, 1) select
  // three cells, and the box adds (2, 2). The selection model must exist.
  selectionModel()->setCurrentIndex(model()->index(row, column),
                                    extend ? QItemSelectionModel::Select
                                           : QItemSelectionModel::ClearAndSelect);
}

void SpreadsheetView::keyPressEvent(QKeyEvent* event) {
  SpreadsheetModel* m = sheetModel();
  if (m == nullptr || selectionModel() == nullptr) {
    QTableView::keyPressEvent(event);
    return;
  }
  const int row = currentIndex().row();
  const int column = currentIndex().column();
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const bool control = event->modifiers().testFlag(Qt::ControlModifier);
  // The standard shortcuts are tested before the single keys and before text, so a key that
  // belongs to a command is not also handed on to open an editor.
  if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::Cut)) {
    cut();
  } else if (event->matches(QKeySequence::Paste)) {
    paste();
  } else if (event->matches(QKeySequence::Delete)) {
    clear();
  } else if (event->matches(QKeySequence::Undo)) {
    undo();
  } else if (event->matches(QKeySequence::Redo)) {
    redo();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->key() == Qt::Key_Backspace) {
    clear();
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const int next = shift ? std::max(row - 1, 0) : std::min(row + 1, m->rowCount() - 1);
    // Persistent because the move may run later from the event queue: the index follows the rows
    // and columns if the model changes meanwhile, and turns invalid if its cell is removed.
    const QPersistentModelIndex target = m->index(next, column);
    const auto move = [this, target] {
      if (target.isValid() && selectionModel() != nullptr)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    };
    // From an open editor the delegate has queued its own commit and close: moving at once
    // would close the editor first and leave the delegate's calls to an editor already gone.
    if (state() == QAbstractItemView::EditingState)
      QMetaObject::invokeMethod(this, move, Qt::QueuedConnection);
    else
      move();
  } else if (event->key() == Qt::Key_Left) {
    moveCurrent(row, control ? 0 : std::max(column - 1, 0), shift);
  } else if (event->key() == Qt::Key_Right) {
    // With Control the move stops at the last data column, or at 0 if there is none; without it,
    // at the last visible column, which may lie beyond the data. Down does the same with rows.
    const int last = std::max(m->dataColumnCount() - 1, 0);
    moveCurrent(row, control ? last : std::min(column + 1, m->columnCount() - 1), shift);
  } else if (event->key() == Qt::Key_Up) {
    moveCurrent(control ? 0 : std::max(row - 1, 0), column, shift);
  } else if (event->key() == Qt::Key_Down) {
    const int last = std::max(m->dataRowCount() - 1, 0);
    moveCurrent(control ? last : std::min(row + 1, m->rowCount() - 1), column, shift);
  } else if (editingEnabled() && producesText(event)) {
    // Text goes to the base class, which can start editing the cell with it. A disabled view drops
    // the key here.
    QTableView::keyPressEvent(event);
  }

  // The backward moves grow as well: growing is what fills the viewport again.
  if (event->matches(QKeySequence::MoveToNextLine) || event->matches(QKeySequence::MoveToNextPage) ||
      event->matches(QKeySequence::MoveToEndOfDocument))
    growViewRows();
  // These tests are separate, not a chain, because one key may need both directions: the end of
  // the document grows the rows above and the columns here. They come after the move, so they see
  // the new position.
  if (event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::MoveToNextWord) ||
      event->matches(QKeySequence::MoveToEndOfLine) ||
      event->matches(QKeySequence::MoveToEndOfDocument))
    growViewColumns();
  if (event->matches(QKeySequence::MoveToPreviousLine) ||
      event->matches(QKeySequence::MoveToPreviousPage) ||
      event->matches(QKeySequence::MoveToStartOfDocument))
    growViewRows();
  if (event->matches(QKeySequence::MoveToPreviousChar) ||
      event->matches(QKeySequence::MoveToPreviousWord) ||
      event->matches(QKeySequence::MoveToStartOfLine) ||
      event->matches(QKeySequence::MoveToStartOfDocument))
    growViewColumns();
  // Runs after every key handled above, so the selection is again one rectangle containing the
  // current cell.
  updateSelectionBox();
}

// ---- the cell menu ----

std::unique_ptr<QMenu> SpreadsheetView::createContextMenu() {
  // The menu has no parent; the caller owns it, and it owns its actions and submenus. What is
  // enabled is decided once, here, so a menu kept for later would show an old state.
  auto menu = std::make_unique<QMenu>();
  const bool s = selectionModel() != nullptr && selectionModel()->hasSelection();
  // Returns the action so that each call can set its enabled state in the same statement.
  // UnknownKey means no shortcut and a null icon name no icon.
  const auto add = [&](QMenu* to, const QString& text, const char* icon, QKeySequence::StandardKey key,
                       void (SpreadsheetView::*slot)()) {
    QAction* action = to->addAction(icon != nullptr ? QIcon::fromTheme(QString::fromLatin1(icon), QIcon())
                                                    : QIcon(),
                                    text);
    if (key != QKeySequence::UnknownKey) action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  add(menu.get(), tr("Copy"), "edit-copy", QKeySequence::Copy, &SpreadsheetView::copy)->setEnabled(s);
  add(menu.get(), tr("Cut"), "edit-cut", QKeySequence::Cut, &SpreadsheetView::cut)->setEnabled(s);
  add(menu.get(), tr("Paste"), "edit-paste", QKeySequence::Paste, &SpreadsheetView::paste)->setEnabled(s);
  menu->addSeparator();
  add(menu.get(), tr("Clear"), "edit-clear", QKeySequence::Delete, &SpreadsheetView::clear)->setEnabled(s);
  menu->addSeparator();
  QMenu* insert = menu->addMenu(tr("Insert"));
  add(insert, tr("Insert Row"), nullptr, QKeySequence::UnknownKey,
      &SpreadsheetView::insertDataRowBefore)->setEnabled(s);
  add(insert, tr("Insert Column"), nullptr, QKeySequence::UnknownKey,
      &SpreadsheetView::insertDataColumnBefore)->setEnabled(s);
  QMenu* remove = menu->addMenu(tr("Remove"));
  add(remove, tr("Remove Row"), nullptr, QKeySequence::UnknownKey, &SpreadsheetView::removeDataRow)
      ->setEnabled(s);
  add(remove, tr("Remove Column"), nullptr, QKeySequence::UnknownKey,
      &SpreadsheetView::removeDataColumn)->setEnabled(s);
  menu->addSeparator();
  const SpreadsheetModel* m = sheetModel();
  // The stack's index is the number of steps now applied: above 0 there is one to undo, below
  // count one to redo. On a disabled view these entries may still be enabled, but stepHistory then
  // returns without a step.
  add(menu.get(), tr("Undo"), "edit-undo", QKeySequence::Undo, &SpreadsheetView::undo)
      ->setEnabled(m != nullptr && m->undoStack.index() > 0);
  add(menu.get(), tr("Redo"), "edit-redo", QKeySequence::Redo, &SpreadsheetView::redo)
      ->setEnabled(m != nullptr && m->undoStack.index() < m->undoStack.count());
  return menu;
}

// exec returns when the menu closes, and the temporary unique_ptr lives until the end of this
// statement, so the menu outlasts its own display and is then deleted.
void SpreadsheetView::execContextMenu(QPoint globalPos) { createContextMenu()->exec(globalPos); }

void SpreadsheetView::execHorizontalContextMenu(QPoint pos) {
  // The position is relative to the header, not to the view, and so has to be mapped through the
  // header.
  execContextMenu(horizontalHeader()->mapToGlobal(pos));
}

void SpreadsheetView::execVerticalContextMenu(QPoint pos) {
  execContextMenu(verticalHeader()->mapToGlobal(pos));
}

void SpreadsheetView::contextMenuEvent(QContextMenuEvent* event) { execContextMenu(event->globalPos()); }

// ---- painting ----

void SpreadsheetView::paintEvent(QPaintEvent* event) {
  // The cells are painted first and everything below goes on top of them. The painter is opened
  // only after this call, since the base class paints on the same viewport.
  QTableView::paintEvent(event);
  if (model() == nullptr) return;
  QPainter painter(viewport());
  const QPen gridPen(QBrush(Qt::white), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  const QPen outlinePen(QBrush(boxColour), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  if (selectionModel() != nullptr) {
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      const int x0 = columnViewportPosition(range.left());
      const int y0 = rowViewportPosition(range.top());
      const int x1 = columnRight(range.right());
      const int y1 = rowBottom(range.bottom());
      painter.setPen(gridPen);
      // Starts at the second column, so only inner borders are drawn and a single column gets
      // none. The line lies on the last pixel of the column before: if column c starts at 200, it
      // is at 199.
      for (int c = range.left() + 1; c <= range.right(); ++c) {
        const int x = columnViewportPosition(c) - 1;
        painter.drawLine(x, y0, x, y1);
      }
      for (int r = range.top() + 1; r <= range.bottom(); ++r) {
        const int y = rowViewportPosition(r) - 1;
        painter.drawLine(x0, y, x1, y);
      }
      painter.setPen(outlinePen);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRect(x0, y0, x1 - x0, y1 - y0));
      QRect handle(0, 0, 6, 6);
      // The handle is centred on the lower right corner, so about half of it lies outside the
      // selected range.
      handle.moveCenter(QPoint(x1, y1));
      painter.setPen(gridPen);
      painter.setBrush(boxColour);
      painter.drawRect(handle);
    }
  }
  if (const SpreadsheetModel* m = sheetModel()) {
    painter.setPen(QColor(150, 150, 150));
    const int width = viewport()->width();
    // Draws a grey line across the full width under each of the first rowHeaders.size() rows: the
    // pixel above row i is the last one of row i - 1. An empty list draws nothing.
    for (int i = 1; i <= m->rowHeaders.size(); ++i) {
      const int y = rowViewportPosition(i) - 1;
      painter.drawLine(0, y, width, y);
    }
  }
}
