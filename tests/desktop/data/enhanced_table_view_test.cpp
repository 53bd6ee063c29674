// The results tables' view as a user meets it: paste into the cells that exist, copy with the
// copy text of a cell first, clear, the keys and the menu, and nothing edited while the view
// is not editable.

#include "desktop/data/enhanced_table_view.hpp"
#include "desktop/data/item_roles.hpp"
#include "desktop/support/selection_text.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

class ResultsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    view.setModel(&model);
    view.resize(400, 200);
  }

  // The texts of every cell: rows end with '/', cells are separated by '|'.
  std::string grid() const {
    // Empty cells add nothing between the separators, so the blank 2 by 3 table reads ||/||/.
    std::string out;
    for (int r = 0; r < model.rowCount(); ++r) {
      for (int c = 0; c < model.columnCount(); ++c) {
        if (c != 0) out += '|';
        out += model.index(r, c).data(Qt::EditRole).toString().toStdString();
      }
      out += '/';
    }
    return out;
  }

  // Gives top,left-bottom,right, as in 0,0-1,0 for the first column of both rows.
  std::string selectedBox() const { return plx_test::selectedBox(*view.selectionModel()); }

  void fill(const QStringList& texts) {
    // Fills row by row: with three columns, text 3 goes to row 1, column 0.
    for (int i = 0; i < texts.size(); ++i)
      model.setData(model.index(i / model.columnCount(), i % model.columnCount()), texts[i]);
  }

  void select(int top, int left, int bottom, int right) {
    view.selectionModel()->select(QItemSelection(model.index(top, left), model.index(bottom, right)),
                                  QItemSelectionModel::ClearAndSelect);
  }

  // Declared before the view so that it is destroyed after it; the view holds a pointer to it.
  QStandardItemModel model{2, 3};
  EnhancedTableView view;
};

TEST_F(ResultsTable, paste_writes_only_into_cells_that_exist_and_selects_the_block) {
  struct Case {
    const char* text;
    int row;
    int column;
    const char* after;
    const char* selected;
  };
  // Whatever falls outside the table is dropped and the selection shrinks to match: in the second
  // case 4 and 5 have no column, so the box ends at column 2. In the last case the box is the full
  // rectangle of rows 0 to 1 and columns 1 to 2, though the second line has one value.
  const Case cases[] = {
      {"1\n2\n3", 0, 0, "1||/2||/", "0,0-1,0"},        // the third line has no row
      {"1 2 3 4 5", 0, 0, "1|2|3/||/", "0,0-0,2"},      // numbers split at white space
      {"a\tb\nc\td\n", 0, 0, "a|b|/c|d|/", "0,0-1,1"},  // the empty last line is not written
      {"a b\nc", 1, 1, "||/|a b|/", "1,1-1,1"},          // words split at tabs only
      {"\"\"\t\"a\"", 0, 0, "\"\"|a|/||/", "0,0-0,1"},  // two quotes stay two quotes
      {"x,y\r\nz", 0, 1, "|x|y/|z|/", "0,1-1,2"},
  };
  for (const Case& c : cases) {
    // clear() also takes the row and column counts to zero, so both are set again before each
    // paste.
    model.clear();
    model.setRowCount(2);
    model.setColumnCount(3);
    view.pasteString(c.row, c.column, QString::fromUtf8(c.text));
    EXPECT_EQ(grid(), c.after) << c.text;
    EXPECT_EQ(selectedBox(), c.selected) << c.text;
  }
}

TEST_F(ResultsTable, a_leading_blank_gives_an_empty_first_value) {
  // The x must be there first: only then does an empty first cell show that the blank was written
  // over it.
  fill({QStringLiteral("x")});
  view.pasteString(0, 0, QStringLiteral(" 1 2"));
  const QVariant first = model.index(0, 0).data(Qt::EditRole);
  EXPECT_EQ(first.typeId(), QMetaType::QString);
  EXPECT_TRUE(first.toString().isEmpty());
  EXPECT_EQ(grid(), "|1|2/||/");
}

TEST_F(ResultsTable, paste_takes_the_clipboard_at_the_selection) {
  QApplication::clipboard()->setText(QStringLiteral("7\t8"));
  select(1, 1, 1, 2);
  view.paste();
  EXPECT_EQ(grid(), "||/|7|8/");
}

TEST_F(ResultsTable, copy_quotes_and_ends_rows_by_the_width_and_the_span) {
  fill({QStringLiteral("1,5"), QStringLiteral("2"), QStringLiteral("a\tb")});
  // A lone cell is copied as it is, with no line end, and its comma needs no quotes. Two cells in
  // a row get a tab between them, quotes around the text with the comma and a closing line end. A
  // tab inside a text is quoted even when the cell is alone.
  select(0, 0, 0, 0);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1,5"));
  select(0, 0, 0, 1);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\"1,5\"\t2\r\n"));
  select(0, 2, 0, 2);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("\"a\tb\""));
}

TEST_F(ResultsTable, separate_ranges_of_one_column_copy_one_value_a_line) {
  model.setRowCount(7);
  model.setColumnCount(1);
  // The first pair is spelled out so that the list's element type can be deduced for the braces
  // after it.
  for (const auto& [row, text] : {std::pair{0, "a b"}, {1, "2"}, {5, "3"}, {6, "4"}})
    model.setData(model.index(row, 0), QString::fromUtf8(text));
  QItemSelection selection(model.index(0, 0), model.index(1, 0));
  // Adds a second range; rows 2 to 4 between them leave no blank lines in the copy.
  selection.select(model.index(5, 0), model.index(6, 0));
  view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a b\r\n2\r\n3\r\n4\r\n"));
}

TEST_F(ResultsTable, the_copy_text_of_a_cell_comes_before_its_displayed_text) {
  EXPECT_EQ(CopyTextRole, Qt::UserRole + 10);
  fill({QStringLiteral("1.23"), QStringLiteral("x")});
  // Only this cell has a copy text; its neighbour falls back to x, the text it shows.
  model.setData(model.index(0, 0), QStringLiteral("1.2345678901234"), CopyTextRole);
  select(0, 0, 0, 1);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1.2345678901234\tx\r\n"));
}

TEST_F(ResultsTable, keys_copy_cut_clear_and_select) {
  fill({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  select(0, 0, 0, 1);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t2\r\n"));
  QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(grid(), "||3/||/");
  select(0, 2, 0, 2);
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(grid(), "||/||/");
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selectedBox(), "0,0-1,2");
}

TEST_F(ResultsTable, a_view_that_is_not_editable_only_copies) {
  fill({QStringLiteral("1"), QStringLiteral("2")});
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A marker: a paste that went through would put 9 in the grid, and only the cut can replace it
  // on the clipboard, as copy is not called here. Cut on such a view thus still copies but removes
  // nothing.
  QApplication::clipboard()->setText(QStringLiteral("9"));
  select(0, 0, 0, 1);
  view.paste();
  view.clear();
  view.cut();
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(grid(), "1|2|/||/");
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t2\r\n"));

  const auto menu = view.createContextMenu();
  QStringList entries;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) entries << action->text() + (action->isEnabled() ? "+" : "-");
  EXPECT_EQ(entries.join(','), QStringLiteral("Copy+,Cut-,Paste-,Clear-"));
  view.setEditTriggers(QAbstractItemView::DoubleClicked);
  const auto editable = view.createContextMenu();
  for (QAction* action : editable->actions()) EXPECT_TRUE(action->isSeparator() || action->isEnabled());
}

// The view also handles its viewport's resizes as its own, so one resize of the window may
// signal more than once; every one comes after the base class has laid the view out.
TEST_F(ResultsTable, resizing_signals_after_the_view_is_laid_out) {
  // A hidden widget gets its resize event only when shown, so the view has to be up before the
  // widths change.
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  int emitted = 0;
  int widthSeen = 0;
  QObject::connect(&view, &EnhancedTableView::resized, [&] {
    ++emitted;
    widthSeen = view.width();
  });
  // Both differ from the 400 set up and from each other; an unchanged size would send no resize.
  for (const int width : {500, 300}) {
    const int before = emitted;
    view.resize(width, 200);
    QCoreApplication::processEvents();
    EXPECT_GT(emitted, before);
    EXPECT_EQ(widthSeen, width);
  }
}

}  // namespace
