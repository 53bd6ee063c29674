// The spreadsheet view's text exchange as a user meets it: paste (with its question, progress
// dialog, cancel and failures), copy, cut and clear, and the history each leaves.

#include "desktop/data/spreadsheet_view_fixture.hpp"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using plx_test::LocaleScope;
using plx_test::SheetView;

TEST_F(SheetView, paste_string_writes_selects_and_is_one_undoable_step) {
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  // Two lines of two fields from (5, 2) end at (6, 3), hence the box "5,2-6,3", written as
  // top,left-bottom,right.
  view.pasteString(5, 2, QStringLiteral("1\t2\r\n3\t4"));
  EXPECT_EQ(cell(5, 2), QStringLiteral("1"));
  EXPECT_EQ(cell(5, 3), QStringLiteral("2"));
  EXPECT_EQ(cell(6, 2), QStringLiteral("3"));
  EXPECT_EQ(cell(6, 3), QStringLiteral("4"));
  EXPECT_EQ(selectedBox(), "5,2-6,3");
  // The last cell written is (6, 3), which needs 7 rows and 4 columns; 8 and 5 mean that at least
  // one spare row and column stay beyond the data.
  EXPECT_GE(model.rowCount(), 8);
  EXPECT_GE(model.columnCount(), 5);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("Paste string"));
  EXPECT_EQ(model.undoStack.count(), 1);
  // Four cells changed, but the model announces them once. The count is read before the undo,
  // which changes the model again.
  EXPECT_EQ(changes.count(), 1);
  view.undo();
  for (const auto& [r, c] : {std::pair{5, 2}, {5, 3}, {6, 2}, {6, 3}}) EXPECT_TRUE(cell(r, c).isEmpty());

  // The dialog of that paste, as the user would have seen it.
  ASSERT_EQ(prompt.progresses.size(), 1u);
  // The prompt keeps a record of each dialog, so it can be examined after pasteString has
  // returned. The progress runs over lines, not cells: two lines give a maximum of 2.
  const auto& dialog = *prompt.progresses[0];
  EXPECT_EQ(dialog.parent, &view);
  EXPECT_EQ(dialog.setup.title, QStringLiteral("Setting Data"));
  EXPECT_EQ(dialog.setup.label, QStringLiteral("Parsing values..."));
  EXPECT_EQ(dialog.setup.cancelText, QStringLiteral("Cancel"));
  EXPECT_EQ(dialog.setup.modality, Qt::WindowModal);
  EXPECT_EQ(dialog.maximum, 2);
  EXPECT_EQ(dialog.value, 2);
  EXPECT_FALSE(dialog.open);
}

TEST_F(SheetView, paste_chooses_the_separator_by_the_text_and_the_locale) {
  struct Case {
    const char* text;
    bool german;
    // Cases with old content show that an empty field overwrites: "1,,3" over "p,q,r" leaves 1||3,
    // so q is cleared, not skipped. A blank line between others does the same to its row.
    const char* before;  // the sheet before, as comma-separated text ("" for empty)
    int rows;
    int columns;
    // Cells are joined by | and every row ends in /, so "a//" is a row holding a, then an empty
    // row.
    const char* after;  // grid(rows, columns) after the paste at (0, 0)
  };
  const Case cases[] = {
      {"1 2 3\n4 5 6\n", false, "", 2, 3, "1|2|3/4|5|6/"},
      {"  1   2  \n 3 4\n", false, "", 2, 3, "1|2|/3|4|/"},
      {"a,b\nc,d\n", false, "", 2, 2, "a|b/c|d/"},
      {"a,b\nc,d\n", true, "", 2, 2, "a,b|/c,d|/"},
      {"1,5 2,5\n3,5 4,5\n", true, "", 2, 2, "1,5|2,5/3,5|4,5/"},
      {"\"x, y\",z\n1,2\n", false, "", 2, 2, "x, y|z/1|2/"},
      {"two words", false, "", 1, 2, "two words|/"},
      {"1 2 3", false, "", 1, 2, "1 2 3|/"},
      {"a\n\n", false, "", 2, 1, "a//"},
      {"1\n\n2\n", false, "p\nq\nr\n", 3, 1, "1//2/"},
      {"1,,3\n4,5,6\n", false, "p,q,r\n", 2, 3, "1||3/4|5|6/"},
      {"\"\"", false, "p\n", 1, 1, "/"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the paste and the check both run under the case's
    // language. With German the comma belongs to the number: "1,5 2,5" splits at the space into
    // 1,5 and 2,5.
    const LocaleScope locale(c.german ? QLocale(QLocale::German) : QLocale(QLocale::English));
    model.undoStack.clear();
    // Replaces the table behind the model directly, so nothing of the previous case is left and no
    // undo step is made.
    model.sheet->csv = plx_test::read_table(c.before);
    view.pasteString(0, 0, QString::fromUtf8(c.text));
    EXPECT_EQ(plx_test::grid(model, c.rows, c.columns), c.after) << c.text;
    // The text is compared as a std::string because == on two char pointers would compare
    // addresses. The blank line at the end must neither add a data row nor widen the selection.
    if (std::string(c.text) == "a\n\n") {
      EXPECT_EQ(model.dataRowCount(), 1);
      EXPECT_EQ(selectedBox(), "0,0-0,0");
    }
  }
}

// 2000 lines of 1000 numbers: N = 2,000,000 separators.
QString truncationText() {
  QString line;
  // 999 spaces and the line feed make 1000 separators a line. The value is the column number
  // modulo 10, so column 999 holds 9.
  for (int i = 0; i < 1000; ++i) line += (i ? QStringLiteral(" ") : QString()) + QString::number(i % 10);
  line += QLatin1Char('\n');
  return line.repeated(2000);
}

TEST_F(SheetView, a_paste_of_millions_of_separators_offers_to_truncate) {
  const QString text = truncationText();
  // Gives the history something to lose: a large paste that succeeds must be added above this
  // step, not replace it.
  model.undoStack.push(new QUndoCommand(QStringLiteral("older")));
  // Queued beforehand, because pasteString asks and goes on within the one call. A question
  // without a queued answer gets its default button, as the next test relies on.
  prompt.queueAnswer(QMessageBox::Yes);
  view.pasteString(0, 0, text);

  ASSERT_EQ(prompt.messages.size(), 1u);
  const auto& question = prompt.messages[0].shown;
  EXPECT_EQ(prompt.messages[0].parent, &view);
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.title, QStringLiteral("Truncate data?"));
  EXPECT_EQ(question.text, QStringLiteral("The data is large for the local computer. Would you like "
                                          "to automatically truncate to the first 1000 lines?"));
  EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(question.defaultButton, QMessageBox::No);
  // The progress is measured against the lines kept, 1000, not the 2000 in the text.
  EXPECT_EQ(prompt.progresses.at(0)->maximum, 1000);

  // The first 1000 lines, selected, as one step of the history above the older one.
  EXPECT_EQ(model.dataRowCount(), 1000);
  EXPECT_EQ(model.dataColumnCount(), 1000);
  EXPECT_EQ(cell(2, 999), QStringLiteral("9"));
  EXPECT_EQ(selectedBox(), "0,0-999,999");
  ASSERT_EQ(model.undoStack.count(), 2);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("Paste string"));
  view.undo();
  EXPECT_EQ(model.dataRowCount(), 0);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("older"));
}

TEST_F(SheetView, declining_the_truncation_keeps_every_line) {
  // Stops the paste early, so that the two million values need not all be written. The maximum is
  // set by then and already tells how many lines were accepted.
  prompt.cancelAtCheck = 10;
  view.pasteString(0, 0, truncationText());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].answer, QMessageBox::No);  // the default
  EXPECT_EQ(prompt.progresses.at(0)->maximum, 2000);
}

TEST_F(SheetView, cancelling_a_small_paste_restores_every_cell_and_leaves_it_to_redo) {
  load("a,b\nc,d\n");
  QString text;
  // Nine spaces and a line feed, 30 times, are 300 separators, far below the 10000 up to which a
  // paste is written cell by cell with its own undo steps.
  for (int r = 0; r < 30; ++r) text += QStringLiteral("1 2 3 4 5 6 7 8 9 10\n");
  // Two rows and one column more than the 30 by 10 block, so that a stray write just outside it
  // would show too.
  const std::string before = plx_test::grid(model, 32, 11);
  prompt.cancelAtCheck = 100;
  // Starts without a selection, so that the check below proves that a cancelled paste does not
  // select its block.
  view.selectionModel()->clear();
  view.pasteString(0, 0, text);
  EXPECT_EQ(plx_test::grid(model, 32, 11), before);
  // The cells written before the cancel are taken back by undoing them, so the step stays
  // available to redo, which brings those cells back.
  EXPECT_TRUE(model.undoStack.canRedo());
  EXPECT_EQ(model.undoStack.redoText(), QStringLiteral("Paste string"));
  EXPECT_FALSE(view.selectionModel()->hasSelection());
  view.redo();
  EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
}

TEST_F(SheetView, events_exclude_user_input_until_the_dialog_shows) {
  // The dialog becomes visible during the third round of events. The flags are chosen before each
  // round, so the third still excludes input and the fourth is the first to admit it.
  prompt.visibleAtEvents = 3;
  view.pasteString(0, 0, QStringLiteral("1 2\n3 4\n"));
  const auto& flags = prompt.progresses.at(0)->eventFlags;
  ASSERT_EQ(flags.size(), 5u);  // once before the lines, once before every cell
  // Excluded input is held back by Qt, not lost. Until the window-modal dialog is up, nothing else
  // would stop a key or click from reaching the view in the middle of the paste.
  const QEventLoop::ProcessEventsFlags exclude(QEventLoop::ExcludeUserInputEvents);
  const QEventLoop::ProcessEventsFlags all(QEventLoop::AllEvents);
  EXPECT_EQ(flags[0], exclude);
  EXPECT_EQ(flags[1], exclude);
  EXPECT_EQ(flags[2], exclude);  // it appears during this call
  EXPECT_EQ(flags[3], all);
  EXPECT_EQ(flags[4], all);
}

TEST_F(SheetView, copy_quotes_values_with_white_space_or_commas_and_ends_rows_with_cr_lf) {
  load("1,\"a b\"\n3,\"x,y\"\n");
  // Loading has removed the quotes, so those found on the clipboard below were added by the copy.
  ASSERT_EQ(cell(0, 1), QStringLiteral("a b"));
  ASSERT_EQ(cell(1, 1), QStringLiteral("x,y"));
  select(0, 0, 1, 1);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t\"a b\"\r\n3\t\"x,y\"\r\n"));
  // A cell without data is copied as an empty field, which leaves a tab at the end of the line and
  // keeps the width of the selection.
  select(0, 0, 0, 2);  // the third cell lies outside the data
  view.setEnabled(false);  // copying works regardless
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t\"a b\"\t\r\n"));
}

TEST_F(SheetView, paste_takes_the_clipboard_at_the_top_left_of_the_selection) {
  QApplication::clipboard()->setText(QStringLiteral("7\t8\r\n"));
  // Only the corner (2, 3) matters: the two values land there and beside it, whatever the size of
  // the selection.
  select(2, 3, 4, 4);
  view.paste();
  EXPECT_EQ(cell(2, 3), QStringLiteral("7"));
  EXPECT_EQ(cell(2, 4), QStringLiteral("8"));
  // Without any selection the paste falls back to the cell (0, 0).
  view.selectionModel()->clear();
  view.paste();
  EXPECT_EQ(cell(0, 0), QStringLiteral("7"));
}

TEST_F(SheetView, nothing_edits_while_the_view_or_its_viewport_is_disabled) {
  load("1,2\n");
  select(0, 0, 0, 1);
  QApplication::clipboard()->setText(QStringLiteral("x"));
  // The viewport is a widget of its own and can be disabled while the view stays enabled, so each
  // is tried alone. The cast gives both list entries the same pointer type, which the braced list
  // needs.
  for (QWidget* disabled : {static_cast<QWidget*>(&view), view.viewport()}) {
    disabled->setEnabled(false);
    view.paste();
    view.pasteString(0, 0, QStringLiteral("y"));
    view.clear();
    // Puts the selected cells on the clipboard in place of the x, but leaves them in the sheet.
    view.cut();  // copies only
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(plx_test::grid(model, 1, 2), "1|2/");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t2\r\n"));
    EXPECT_EQ(model.undoStack.count(), 0);
    disabled->setEnabled(true);
    // Puts a different text back, so that the next cut has to copy again for its check to pass.
    QApplication::clipboard()->setText(QStringLiteral("x"));
  }
  // With both widgets enabled again, the same call also clears, through the step that clear()
  // itself uses.
  view.cut();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1\t2\r\n"));
  EXPECT_EQ(model.dataRowCount(), 0);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("Clear selection"));
}

// Comma-separated lines of sevens: block(2, 3) gives "7,7,7" twice, each ended by a line feed.
std::string block(int rows, int columns) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text += c ? ",7" : "7";
    text += '\n';
  }
  return text;
}

TEST_F(SheetView, a_large_clear_leaves_a_history_of_one_step_that_gives_nothing_back) {
  // 200 times 60 is 12000 cells, above the 10000 that the next test still clears with an undo step
  // for each cell.
  load(block(200, 60));
  // Lies outside the cells cleared below, so its value stays while its undo step goes. The undo at
  // the end must therefore leave it in place.
  view.pasteString(300, 0, QStringLiteral("older"));  // an older step that must not survive
  select(0, 0, 199, 59);
  view.clear();
  EXPECT_TRUE(cell(100, 30).isEmpty());
  ASSERT_EQ(model.undoStack.count(), 1);
  EXPECT_TRUE(model.undoStack.text(0).isEmpty());
  // The history was replaced, yet the sheet must still count as changed.
  EXPECT_FALSE(model.undoStack.isClean());
  view.undo();
  EXPECT_TRUE(cell(100, 30).isEmpty());
  EXPECT_EQ(cell(300, 0), QStringLiteral("older"));
}

TEST_F(SheetView, clearing_exactly_ten_thousand_cells_is_one_undoable_macro) {
  // Exactly 10000 cells, the largest clear known here to be kept as a macro with one child command
  // for each cell.
  load(block(100, 100));
  select(0, 0, 99, 99);
  view.clear();
  ASSERT_EQ(model.undoStack.count(), 1);
  EXPECT_EQ(model.undoStack.text(0), QStringLiteral("Clear selection"));
  EXPECT_EQ(model.undoStack.command(0)->childCount(), 10000);
  EXPECT_EQ(model.dataRowCount(), 0);
  view.undo();
  EXPECT_EQ(cell(99, 99), QStringLiteral("7"));
}

TEST_F(SheetView, clear_with_nothing_selected_still_adds_a_step) {
  view.selectionModel()->clear();
  view.clear();
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("Clear selection"));
}

TEST_F(SheetView, one_field_of_a_million_letters_lands_whole_and_copies_back) {
  // Holds no separator at all: its length alone, above 100000 characters, makes the paste a large
  // one. Having no white space or comma, it is also copied back without quotes.
  const QString field(1000000, QLatin1Char('q'));
  view.pasteString(0, 0, field);
  EXPECT_EQ(cell(0, 0), field);
  EXPECT_EQ(model.undoStack.count(), 1);  // large: the whole table in one step
  EXPECT_EQ(model.undoStack.text(0), QStringLiteral("Paste string"));
  select(0, 0, 0, 0);
  view.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), field + QStringLiteral("\r\n"));
}

// A view whose writes fail after a given number of cells.
class FailingView : public SpreadsheetView {
 public:
  // How many cells may be written before the throw; set it before pasting.
  int failAfter = 0;
  int written = 0;

 protected:
  bool writePastedCell(const QModelIndex& index, const QVariant& value, bool noUndo) override {
    // Tested before the write, so the refused cell stays untouched: with failAfter 3 the fourth
    // call throws. The count then stands still, so further calls throw as well. The tags in the
    // message serve to check that it is shown literally.
    if (written == failAfter) throw std::runtime_error("cell <b>7</b> refused");
    ++written;
    return SpreadsheetView::writePastedCell(index, value, noUndo);
  }
};

class FailingSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(420, 320);
    view.setModel(&model);
  }
  // Members are destroyed in reverse order, so the view goes first, while the model it shows and
  // the prompt still exist.
  plx_test::ScriptedPrompt prompt;
  SpreadsheetModel model;
  FailingView view;
};

TEST_F(FailingSheet, a_failed_small_paste_keeps_its_cells_as_one_step_and_reports_as_plain_text) {
  model.undoStack.push(new QUndoCommand(QStringLiteral("older")));
  // 1, 2 and 3 are written and the 4 is refused, hence the grid "1|2/3|/" below.
  view.failAfter = 3;
  view.pasteString(0, 0, QStringLiteral("1 2\n3 4\n"));
  ASSERT_EQ(prompt.messages.size(), 1u);
  const auto& box = prompt.messages[0].shown;
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, QStringLiteral("Error"));
  EXPECT_EQ(box.text, QStringLiteral("The operation failed: cell <b>7</b> refused"));
  EXPECT_EQ(box.format, Qt::PlainText);
  EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(plx_test::grid(model, 2, 2), "1|2/3|/");
  EXPECT_FALSE(view.selectionModel()->hasSelection());
  // The progress is brought to its end although one cell is missing.
  EXPECT_EQ(prompt.progresses.at(0)->value, prompt.progresses.at(0)->maximum);
  ASSERT_EQ(model.undoStack.count(), 2);
  EXPECT_EQ(model.undoStack.undoText(), QStringLiteral("Paste string"));
  view.undo();
  EXPECT_EQ(plx_test::grid(model, 2, 2), "|/|/");
}

TEST_F(FailingSheet, a_failed_large_paste_replaces_the_history) {
  model.undoStack.push(new QUndoCommand(QStringLiteral("older")));
  view.failAfter = 20000;
  QString text;
  // Ten separators a line make 30000, so the paste goes to the worker. Ten cells a line also mean
  // that the 20000 writes allowed fill exactly 2000 rows, which are kept.
  for (int r = 0; r < 3000; ++r) text += QStringLiteral("1 2 3 4 5 6 7 8 9 10\n");
  view.pasteString(0, 0, text);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(model.dataRowCount(), 2000);
  EXPECT_FALSE(view.selectionModel()->hasSelection());
  // The older step is gone, and what remains has no text, as after a large clear.
  ASSERT_EQ(model.undoStack.count(), 1);
  EXPECT_TRUE(model.undoStack.text(0).isEmpty());
  EXPECT_FALSE(model.undoStack.isClean());
}

}  // namespace

namespace {

// A paste into a view just shown, whose row header is still as narrow as its one- and two-digit
// row numbers: the rows the paste grows widen it, which narrows the viewport, and the view gives
// back spare columns while the paste is still writing its first line. Cases around that (the
// lines that reach row 100 or 1000) and around the size that sends a paste to the worker
// (10000 separators, 100000 characters), with each separator.
struct BlockCase {
  const char* what;
  int lines;
  // A line has one separator fewer than fields, plus its line feed, so lines times fields is the
  // separator count: 80 by 125 gives 10000, 73 by 137 gives 10001.
  int fields;
  char separator;
  int width;       // characters of a value: one digit, or a run of one letter
  // Tips a text over the character limit: 100 lines of 10 fields, each 99 letters and a separator,
  // are exactly 100000 characters, and one more makes 100001.
  int extraFirst;  // characters added to the first value
  int row;         // where the block goes
  bool large;      // written on the worker, into a copy of the table
};

QString blockValue(const BlockCase& c, int r, int k) {
  // Neighbouring values differ, so a value that lands one cell off is noticed. This holds
  // downwards too, as no case has a multiple of 9 fields: with 100 fields, (0, 0) is 1 and (1, 0)
  // is 2.
  const int n = (r * c.fields + k) % 9;
  const int width = c.width + (r == 0 && k == 0 ? c.extraFirst : 0);
  return width == 1 ? QString::number(n + 1) : QString(QChar(QLatin1Char(static_cast<char>('a' + n)))).repeated(width);
}

QString blockText(const BlockCase& c) {
  QString text;
  for (int r = 0; r < c.lines; ++r) {
    for (int k = 0; k < c.fields; ++k) {
      if (k != 0) text += QLatin1Char(c.separator);
      text += blockValue(c, r, k);
    }
    text += QLatin1Char('\n');
  }
  return text;
}

// A view just shown, on an empty model, answered by the scripted prompt.
struct FreshView {
  FreshView() {
    view.resize(420, 320);
    view.setModel(&model);
    view.show();
  }
  ~FreshView() { view.hide(); }
  // The cells the block should have put from (row, 0) on that differ, and the first of them.
  std::pair<int, std::string> missing(const BlockCase& c) const {
    // Counts every differing cell. The counter is only touched on a difference, so the position is
    // taken at the first one and stays empty if there is none.
    int count = 0;
    std::string first;
    for (int r = 0; r < c.lines; ++r)
      for (int k = 0; k < c.fields; ++k)
        if (plx_test::display(model, c.row + r, k) != blockValue(c, r, k) && count++ == 0)
          first = std::to_string(c.row + r) + "," + std::to_string(k);
    return {count, first};
  }
  SpreadsheetModel model;
  SpreadsheetView view;
};

// The reported block: 100 lines of 100 one-digit numbers, comma-separated, at the top-left.
TEST(FreshSheetView, a_hundred_comma_lines_of_one_digit_numbers_at_the_top_left_land_whole) {
  plx_test::ScriptedPrompt prompt;
  FreshView fresh;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.view));
  // 100 times 100 is 10000 separators, the most that are still written cell by cell into the shown
  // view.
  const BlockCase block{"", 100, 100, ',', 1, 0, 0, false};
  fresh.view.pasteString(0, 0, blockText(block));
  const auto [missing, first] = fresh.missing(block);
  EXPECT_EQ(missing, 0) << "first at " << first;
  EXPECT_EQ(fresh.model.dataRowCount(), 100);
  EXPECT_EQ(fresh.model.dataColumnCount(), 100);
  EXPECT_TRUE(prompt.messages.empty());
}

// Cases around it, each pasted with Ctrl+V at its row's first cell.
TEST(FreshSheetView, every_value_of_a_paste_lands_whatever_its_separator_size_or_row) {
  const BlockCase cases[] = {
      {"100 x 100 one-digit numbers, tabs", 100, 100, '\t', 1, 0, 0, false},
      {"100 x 100 one-digit numbers, spaces", 100, 100, ' ', 1, 0, 0, false},
      {"98 lines: the rows stay below 100", 98, 100, ',', 1, 0, 0, false},
      {"99 lines: the visible rows reach 100", 99, 100, ',', 1, 0, 0, false},
      {"101 x 101: 10201 separators", 101, 101, ',', 1, 0, 0, true},
      {"exactly 10000 separators, from row 25", 80, 125, ',', 1, 0, 25, false},
      {"10001 separators, from row 30", 73, 137, ',', 1, 0, 30, true},
      {"exactly 100000 characters", 100, 10, ',', 99, 0, 0, false},
      {"100001 characters", 100, 10, ',', 99, 1, 0, true},
      {"50 lines from row 50", 50, 100, ',', 1, 0, 50, false},
      {"1000 lines of 10: the rows reach 1000", 1000, 10, ',', 1, 0, 0, false},
      {"60 lines from row 950", 60, 10, '\t', 1, 0, 950, false},
  };
  plx_test::ScriptedPrompt prompt;
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new view for each case, as the rows grown by one paste would leave the header wide for the
    // next.
    FreshView fresh;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.view));
    SpreadsheetModel& model = fresh.model;
    SpreadsheetView& view = fresh.view;
    // The target row must exist to become current: row 950 needs 951 rows. A model that already
    // has enough is left alone.
    model.growRows(std::max(0, c.row + 1 - model.rowCount()));
    view.setFocus();
    view.setCurrentIndex(model.index(c.row, 0));
    QApplication::clipboard()->setText(blockText(c));
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);

    const auto [missing, first] = fresh.missing(c);
    EXPECT_EQ(missing, 0) << "first at " << first;
    // Empty rows above the block count as data rows: 60 lines from row 950 give 1010.
    EXPECT_EQ(model.dataRowCount(), c.row + c.lines);
    EXPECT_EQ(model.dataColumnCount(), c.fields);
    EXPECT_EQ(plx_test::selectedBox(*view.selectionModel()),
              std::to_string(c.row) + ",0-" + std::to_string(c.row + c.lines - 1) + "," + std::to_string(c.fields - 1));
    // The way it went: a macro of cell edits, or one replacement of the table.
    ASSERT_EQ(model.undoStack.count(), 1);
    EXPECT_EQ(model.undoStack.text(0), QStringLiteral("Paste string"));
    // A macro has child commands, while the replacement of the whole table is a single command
    // without any.
    EXPECT_EQ(model.undoStack.command(0)->childCount() == 0, c.large);
  }
  EXPECT_TRUE(prompt.messages.empty());
}

}  // namespace
