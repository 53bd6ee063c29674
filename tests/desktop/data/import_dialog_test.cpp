// The import of a delimited text file as a user meets it: the real import dialog offscreen on
// the fixture files, the import through the main window with its messages and its undo, a
// file dropped onto the window, and a pasted block of names over data.

#include "desktop/data/file_drop.hpp"
#include "desktop/data/import_dialog.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view_fixture.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/shell/main_window_fixture.hpp"
#include "desktop/support/qt_print.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/project.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

QString fixturePath(const char* name) { return QStringLiteral(PLX_TEST_DATA_DIR "/import/") + QLatin1String(name); }

QByteArray fixtureBytes(const char* name) {
  QFile file(fixturePath(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

std::unique_ptr<ImportDialog> dialogFor(const char* name) {
  const QByteArray bytes = fixtureBytes(name);
  auto dialog = std::make_unique<ImportDialog>(fixturePath(name), bytes, bytes.size(), nullptr, QLocale::c());
  dialog->show();
  return dialog;
}

template <class T>
T* child(QWidget& dialog, const QString& name) {
  T* widget = dialog.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name.toStdString();
  return widget;
}

QString previewCell(QWidget& dialog, int row, int column) {
  const QTableWidgetItem* item = child<QTableWidget>(dialog, QStringLiteral("previewTable"))->item(row, column);
  return item ? item->text() : QStringLiteral("?");
}

QString summary(QWidget& dialog) { return child<QLabel>(dialog, QStringLiteral("summaryLabel"))->text(); }

TEST(ImportDialog, ShowsASemicolonFileWithDecimalCommasRightByDefault) {
  const auto dialog = dialogFor("semicolon_comma.csv");
  EXPECT_EQ(child<QComboBox>(*dialog, QStringLiteral("separatorBox"))->currentText(), "Semicolon");
  QComboBox* decimal = child<QComboBox>(*dialog, QStringLiteral("decimalMarkBox"));
  EXPECT_EQ(decimal->currentText(), "Comma (1,5)");
  EXPECT_EQ(child<QSpinBox>(*dialog, QStringLiteral("headerLinesBox"))->value(), 1);
  // Row 0 holds the names, row 1 the kinds, the data from row 2.
  EXPECT_EQ(previewCell(*dialog, 0, 1), "Temperatur");
  EXPECT_EQ(previewCell(*dialog, 2, 1), "20.5");
  EXPECT_EQ(previewCell(*dialog, 2, 2), "1013.25");
  EXPECT_EQ(summary(*dialog), "Makes 3 rows and 3 variables.");
  const plx_test::TabImage shot = plx_test::writeTabImage(*dialog, QStringLiteral("import_dialog_semicolon.png"));
  EXPECT_GT(shot.colours, 3);

  // A point as the decimal mark: the comma numbers are no numbers, so those columns are texts;
  // made numbers anyway, their cells become nan, and the line says where.
  decimal->setCurrentIndex(0);
  EXPECT_EQ(dialog->plan().format.decimal_mark, '.');
  QComboBox* temperature = child<QComboBox>(*dialog, QStringLiteral("kindBox1"));
  EXPECT_EQ(temperature->currentText(), "Text label");
  EXPECT_EQ(previewCell(*dialog, 2, 1), "20,5");
  EXPECT_EQ(previewCell(*dialog, 2, 0), "0");
  EXPECT_EQ(summary(*dialog), "Makes 3 rows and 1 variable; 2 text label columns kept in the sheet, not as variables.");
  temperature->setCurrentIndex(temperature->findText(QStringLiteral("Number")));
  EXPECT_EQ(previewCell(*dialog, 2, 1), "nan");
  EXPECT_EQ(summary(*dialog),
            "Makes 3 rows and 2 variables; 1 text label column kept in the sheet, not as variables. 3 cells of number "
            "columns are no numbers and become missing values; the first is on line 2 in column \"Temperatur\".");
}

TEST(ImportDialog, AColumnLeftOutIsNotImported) {
  const auto dialog = dialogFor("dates.csv");
  QComboBox* date = child<QComboBox>(*dialog, QStringLiteral("kindBox0"));
  EXPECT_EQ(date->currentText(), "Date-time");
  EXPECT_EQ(child<QComboBox>(*dialog, QStringLiteral("kindBox1"))->currentText(), "Text label");
  EXPECT_EQ(previewCell(*dialog, 2, 0), "1974-01-01");
  QComboBox* period = child<QComboBox>(*dialog, QStringLiteral("kindBox3"));
  period->setCurrentIndex(period->findText(QStringLiteral("Left out")));
  EXPECT_EQ(summary(*dialog),
            "Makes 4 rows and 2 variables (1 date-time); 1 text label column kept in the sheet, not as variables; "
            "1 column left out.");
  const plx_test::TabImage shot = plx_test::writeTabImage(*dialog, QStringLiteral("import_dialog_dates.png"));
  EXPECT_GT(shot.colours, 3);

  const hv::Import_plan plan = dialog->plan();
  const QByteArray bytes = fixtureBytes("dates.csv");
  const hv::Import_result result = hv::import_bytes(std::string_view(bytes.constData(), bytes.size()), plan);
  ASSERT_EQ(result.table.column_count(), 3);
  EXPECT_EQ(hv::cell_to_string(result.table.columns[2][1]), "a");

  // The kind chosen stays when the choices above change.
  child<QSpinBox>(*dialog, QStringLiteral("skipLinesBox"))->setValue(0);
  child<QComboBox>(*dialog, QStringLiteral("quoteBox"))->setCurrentIndex(2);
  EXPECT_EQ(dialog->plan().columns[3].kind, hv::Column_kind::left_out);
}

// Repeated names in a header: the name row shows what each column will be called and the line
// under the preview says so; a name typed over one, or a column left out, ends a repeat.
TEST(ImportDialog, NamesEveryRepeatedColumnNameAndWhatItBecomes) {
  const QByteArray bytes = "x,x,x,y\n1,2,3,4\n5,6,7,8\n9,10,11,12\n";
  ImportDialog dialog(QStringLiteral("repeats.csv"), bytes, bytes.size(), nullptr, QLocale::c());
  dialog.show();
  const auto names = [&] {
    QStringList shown;
    for (int c = 0; c < 4; ++c) shown << previewCell(dialog, 0, c);
    return shown.join(QLatin1Char(' '));
  };
  EXPECT_EQ(names(), "x x_2 x_3 y");
  EXPECT_EQ(summary(dialog),
            "Makes 3 rows and 4 variables. Each variable needs a name of its own, so repeated column names are "
            "changed: the second x is named x_2, the third x is named x_3.");
  EXPECT_EQ(dialog.automaticTarget(), "y = f(x, x_2, x_3)");

  auto* preview = child<QTableWidget>(dialog, QStringLiteral("previewTable"));
  preview->item(0, 0)->setText(QStringLiteral("z"));  // as the cell's editor commits it
  EXPECT_EQ(names(), "z x x_2 y");
  EXPECT_TRUE(summary(dialog).endsWith(QStringLiteral("changed: the second x is named x_2."))) << summary(dialog).toStdString();
  EXPECT_EQ(dialog.automaticTarget(), "y = f(z, x, x_2)");

  QComboBox* second = child<QComboBox>(dialog, QStringLiteral("kindBox1"));
  second->setCurrentIndex(second->findText(QStringLiteral("Left out")));
  EXPECT_EQ(names(), "z x x y");
  EXPECT_EQ(summary(dialog), "Makes 3 rows and 3 variables; 1 column left out.");
  EXPECT_EQ(dialog.automaticTarget(), "y = f(z, x)");
}

// The dates of a file show in ISO 8601 whatever the locale (not as the sheet stores them,
// month first), and the dialog says which columns join the automatic target, date-times
// included, until the user keeps one out by its kind.
TEST(ImportDialog, ShowsDatesInIsoAndWhichColumnsJoinTheTarget) {
  const QByteArray bytes = fixtureBytes("dates.csv");
  for (const char* locale : {"C", "en_US", "de_DE", "ja_JP"}) {
    SCOPED_TRACE(locale);
    ImportDialog dialog(fixturePath("dates.csv"), bytes, bytes.size(), nullptr, QLocale(QLatin1String(locale)));
    EXPECT_EQ(previewCell(dialog, 2, 0), "1974-01-01");
    EXPECT_EQ(previewCell(dialog, 5, 0), "1974-01-07");
    EXPECT_EQ(dialog.automaticTarget(), "T = f(date, a)");
  }

  const auto dialog = dialogFor("dates.csv");
  QLabel* target = child<QLabel>(*dialog, QStringLiteral("automaticTargetLabel"));
  EXPECT_TRUE(target->isVisible());
  EXPECT_TRUE(target->text().startsWith("Target: T = f(date, a), the search for T as a function of the other "
                                        "variables."))
      << target->text().toStdString();
  EXPECT_TRUE(target->text().contains("Date-time columns join them as the time since their first date: date."));
  const plx_test::TabImage shot = plx_test::writeTabImage(*dialog, QStringLiteral("import_preview_dates.png"));
  EXPECT_GT(shot.colours, 3);

  const struct {
    const char* kind;
    const char* target;
  } kept[] = {{"Text label", "T = f(a)"}, {"Left out", "T = f(a)"}, {"Date-time", "T = f(date, a)"}};
  QComboBox* date = child<QComboBox>(*dialog, QStringLiteral("kindBox0"));
  for (const auto& k : kept) {
    SCOPED_TRACE(k.kind);
    date->setCurrentIndex(date->findText(QLatin1String(k.kind)));
    EXPECT_EQ(dialog->automaticTarget(), k.target);
    EXPECT_EQ(target->text().contains("Date-time columns"), QLatin1String(k.kind) == QLatin1String("Date-time"));
  }
  // A renamed column is a renamed variable; a target of the user's own is not promised away.
  child<QTableWidget>(*dialog, QStringLiteral("previewTable"))->item(0, 3)->setText(QStringLiteral("period"));
  EXPECT_EQ(dialog->automaticTarget(), "period = f(date, a)");
  dialog->setAutomaticTargetShown(false);
  EXPECT_FALSE(target->isVisible());
  EXPECT_TRUE(dialog->automaticTarget().isEmpty());
}

TEST(ImportDialog, TellsWhyNothingCanBeImported) {
  const auto latin = dialogFor("latin1.csv");
  EXPECT_EQ(child<QComboBox>(*latin, QStringLiteral("encodingBox"))->currentText(), "Latin-1");
  // A letter beyond ASCII holds the name together only in parentheses.
  EXPECT_EQ(previewCell(*latin, 0, 0), QString::fromUtf8("(Temp\xc3\xa9rature)"));
  QComboBox* encoding = child<QComboBox>(*latin, QStringLiteral("encodingBox"));
  encoding->setCurrentIndex(0);
  EXPECT_EQ(summary(*latin),
            "Line 1, byte 5 holds the byte 0xe9, which the chosen encoding cannot read. Choose the file's encoding "
            "(Latin-1 reads every byte).");
  QDialogButtonBox* buttons = latin->findChild<QDialogButtonBox*>();
  EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());

  const auto header = dialogFor("header_only.csv");
  EXPECT_EQ(summary(*header), "The file has no data lines: every line is a header line or a skipped line.");
}

// A date-time that its offset moves out of the calendar (1400-01-01T00:00+01:00 is 1399 in UTC)
// in a column of texts. Every control re-reads the file with the column made a date-time: no
// change may throw out of its slot or show a failure, the cell stays its text, and the line
// under the preview counts it.
TEST(ImportDialog, EveryControlReadsADateOutOfTheCalendarAsText) {
  plx_test::ScriptedPrompt prompt;
  const auto dialog = dialogFor("date_offset_out_of_calendar.csv");
  // The box in the table now (a box of the columns before a change may still wait for its
  // deletion).
  const auto kindBox = [&dialog] {
    return qobject_cast<QComboBox*>(child<QTableWidget>(*dialog, QStringLiteral("previewTable"))->cellWidget(1, 0));
  };
  const auto pickDate = [&kindBox] { kindBox()->setCurrentIndex(kindBox()->findText(QStringLiteral("Date-time"))); };
  const auto combo = [&dialog](const char* name) { return child<QComboBox>(*dialog, QLatin1String(name)); };
  const auto spin = [&dialog](const char* name) { return child<QSpinBox>(*dialog, QLatin1String(name)); };
  struct Control {
    const char* name;
    std::function<void()> change, restore;
  };
  const Control controls[] = {
      {"kind", [] {}, [] {}},
      {"separator", [&] { combo("separatorBox")->setCurrentIndex(1); }, [&] { combo("separatorBox")->setCurrentIndex(0); }},
      {"other separator",
       [&] {
         combo("separatorBox")->setCurrentIndex(4);
         child<QLineEdit>(*dialog, QStringLiteral("otherSeparatorEdit"))->setText(QStringLiteral(":"));
       },
       [&] { combo("separatorBox")->setCurrentIndex(0); }},
      {"decimal mark", [&] { combo("decimalMarkBox")->setCurrentIndex(1); }, [&] { combo("decimalMarkBox")->setCurrentIndex(0); }},
      {"quote", [&] { combo("quoteBox")->setCurrentIndex(2); }, [&] { combo("quoteBox")->setCurrentIndex(0); }},
      {"header lines", [&] { spin("headerLinesBox")->setValue(0); }, [&] { spin("headerLinesBox")->setValue(1); }},
      {"skipped lines", [&] { spin("skipLinesBox")->setValue(1); }, [&] { spin("skipLinesBox")->setValue(0); }},
      {"encoding", [&] { combo("encodingBox")->setCurrentIndex(1); }, [&] { combo("encodingBox")->setCurrentIndex(0); }},
      {"name",
       [&] { child<QTableWidget>(*dialog, QStringLiteral("previewTable"))->item(0, 0)->setText(QStringLiteral("when")); },
       [&] { child<QTableWidget>(*dialog, QStringLiteral("previewTable"))->item(0, 0)->setText(QStringLiteral("t")); }},
  };
  EXPECT_EQ(kindBox()->currentText(), "Text label");
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    pickDate();
    c.change();
    c.restore();
    pickDate();
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages.front().shown.text.toStdString();
    prompt.messages.clear();
    ASSERT_EQ(dialog->plan().columns.size(), 2u);
    EXPECT_EQ(dialog->plan().columns[0].kind, hv::Column_kind::date_time);
    EXPECT_EQ(previewCell(*dialog, 4, 0), "1400-01-01T00:00+01:00");
    EXPECT_EQ(previewCell(*dialog, 4, 1), "3");
    EXPECT_EQ(dialog->previewReport().not_dates, 3);
    EXPECT_EQ(summary(*dialog),
              "Makes 3 rows and 2 variables (1 date-time). 3 cells of date-time columns are no dates and become nan; "
              "the first is on line 2 in column \"t\".");
    EXPECT_TRUE(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
  }
  const plx_test::TabImage shot = plx_test::writeTabImage(*dialog, QStringLiteral("import_dialog_date_out_of_calendar.png"));
  EXPECT_GT(shot.colours, 3);
}

// The fuzzed inputs of the same fault, their four bytes of choices left off (the first made
// none, the second chose the encoding and made the column a date-time): as detected, the
// column is a text; as a date-time, its cell stays the text and is counted.
TEST(ImportDialog, TheFuzzedDatesOutOfTheCalendarStayTexts) {
  plx_test::ScriptedPrompt prompt;
  const struct {
    const char* input;
    int row;  // of the preview
    const char* cell;
    int notDates;
  } cases[] = {
      {"date-before-1400", 2, "1400-01-01T00:00+01:00", 1},
      {"date-kind-picked", 4, "9999-12-31T23:30-01:00", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    QFile file(QStringLiteral(PLX_TEST_DATA_DIR "/fuzz/delimited_import/") + QLatin1String(c.input));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll().mid(4);
    ImportDialog dialog(file.fileName(), bytes, bytes.size(), nullptr, QLocale::c());
    dialog.show();
    EXPECT_EQ(previewCell(dialog, c.row, 0), c.cell);
    EXPECT_EQ(dialog.plan().columns[0].kind, hv::Column_kind::text_label);
    child<QComboBox>(dialog, QStringLiteral("encodingBox"))->setCurrentIndex(1);
    child<QComboBox>(dialog, QStringLiteral("encodingBox"))->setCurrentIndex(0);
    auto* kind = qobject_cast<QComboBox*>(child<QTableWidget>(dialog, QStringLiteral("previewTable"))->cellWidget(1, 0));
    kind->setCurrentIndex(kind->findText(QStringLiteral("Date-time")));
    EXPECT_EQ(previewCell(dialog, c.row, 0), c.cell);
    EXPECT_EQ(dialog.previewReport().not_dates, c.notDates);
    EXPECT_TRUE(prompt.messages.empty());
  }
}

// The main window's import, on a sheet that holds the example data.
class ImportIntoSheet : public plx_test::MainWindowTest {
 protected:
  ImportIntoSheet() { makeWindow(); }

  QString cell(int row, int column) const {
    const QAbstractItemModel& sheet = window->projectModel->spreadsheetModel;
    return sheet.data(sheet.index(row, column), Qt::DisplayRole).toString();
  }

  std::vector<std::string> variables() const {
    const std::vector<std::string>& names = window->projectModel->project->settings->context.variable_names;
    return std::vector<std::string>(names.begin() + 1, names.end());  // after the row index
  }

  QStringList boxTexts() {
    QStringList texts;
    for (const auto& m : prompt.messages) texts << m.shown.title + ": " + m.shown.text;
    prompt.messages.clear();
    return texts;
  }

  void accept(std::function<void(ImportDialog&)> choose = {}) {
    prompt.queueDialog([choose](QDialog& dialog) {
      if (choose) choose(static_cast<ImportDialog&>(dialog));
      return int(QDialog::Accepted);
    });
  }
};

TEST_F(ImportIntoSheet, ImportsWhatTheDialogShowsAndUndoBringsTheOldSheetBack) {
  const QString before = cell(2, 0);
  ASSERT_FALSE(before.isEmpty());
  accept([](ImportDialog& dialog) {
    QComboBox* period = dialog.findChild<QComboBox*>(QStringLiteral("kindBox3"));
    period->setCurrentIndex(period->findText(QStringLiteral("Left out")));
  });
  ASSERT_TRUE(window->importData(fixturePath("dates.csv")));
  EXPECT_TRUE(boxTexts().isEmpty());
  EXPECT_EQ(cell(1, 0), "date");
  EXPECT_EQ(cell(1, 2), "a");
  EXPECT_EQ(cell(2, 0), "1974-01-01");
  EXPECT_EQ(cell(2, 1), "Mercury");
  EXPECT_EQ(cell(5, 2), "1.524");
  EXPECT_EQ(cell(1, 3), "");
  EXPECT_EQ(cell(6, 0), "");
  // The planets stay in the sheet as labels; the dates are a variable.
  EXPECT_EQ(cell(0, 1), hv::text_label_tag);
  EXPECT_EQ(variables(), (std::vector<std::string>{"date", "a"}));
  EXPECT_TRUE(window->projectModel->isModified());

  window->ui->spreadsheet->undo();
  EXPECT_EQ(cell(2, 0), before);
  EXPECT_EQ(variables(), (std::vector<std::string>{"x", "y", "w"}));
}

// The sheet shows its date-times in ISO 8601 and takes them typed so, keeping its own stored
// form, so that the column stays a date-time variable; undo puts the stored text back.
TEST_F(ImportIntoSheet, DatesShowAndAreTypedInIsoWhileTheSheetKeepsItsForm) {
  accept();
  ASSERT_TRUE(window->importData(fixturePath("dates.csv")));
  SpreadsheetModel& sheet = window->projectModel->spreadsheetModel;
  const auto stored = [&](int row, int column) {
    return hv::cell_to_string(sheet.sheet->csv.columns[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)]);
  };
  EXPECT_EQ(stored(2, 0), "1/1/1974");
  EXPECT_EQ(sheet.data(sheet.index(2, 0), Qt::EditRole).toString(), "1974-01-01");
  EXPECT_EQ(sheet.data(sheet.index(2, 0), Qt::ToolTipRole).toString(), "1974-01-01");
  EXPECT_EQ(cell(1, 0), "date");  // names and numbers as they are
  EXPECT_EQ(cell(2, 2), "0.387");

  const struct {
    const char* typed;
    const char* stored;
    const char* shown;
  } edits[] = {
      {"1974-02-01", "2/1/1974", "1974-02-01"},
      {"1974-02-01 13:05:09", "2/1/1974 13:05:09", "1974-02-01 13:05:09"},
      {"1974-02-01T12:00:00+02:00", "2/1/1974 10:00:00", "1974-02-01 10:00:00"},
      {"3/4/1974", "3/4/1974", "1974-03-04"},  // the sheet's own form, as it is
      {"3/4/74", "3/4/74", "3/4/74"},          // a two-digit year is not guessed at
      // Offsets that move a time out of the calendar: no date-time, kept as typed.
      {"1400-01-01T00:00+01:00", "1400-01-01T00:00+01:00", "1400-01-01T00:00+01:00"},
      {"9999-12-31T23:30-01:00", "9999-12-31T23:30-01:00", "9999-12-31T23:30-01:00"},
      {"1974-13-01", "1974-13-01", "1974-13-01"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.typed);
    ASSERT_TRUE(sheet.setData(sheet.index(3, 0), QString::fromLatin1(e.typed), Qt::EditRole));
    EXPECT_EQ(stored(3, 0), e.stored);
    EXPECT_EQ(cell(3, 0), e.shown);
  }
  ASSERT_TRUE(sheet.setData(sheet.index(3, 0), QStringLiteral("1974-01-03"), Qt::EditRole));
  EXPECT_EQ(variables(), (std::vector<std::string>{"date", "a", "T"}));
  window->ui->spreadsheet->undo();
  EXPECT_EQ(stored(3, 0), "1974-13-01");
  // Typing over a date what it shows is no edit.
  const int edits_before = sheet.undoStack.count();
  ASSERT_TRUE(sheet.setData(sheet.index(2, 0), sheet.data(sheet.index(2, 0), Qt::EditRole), Qt::EditRole));
  EXPECT_EQ(sheet.undoStack.count(), edits_before);
  EXPECT_EQ(stored(2, 0), "1/1/1974");
}

TEST_F(ImportIntoSheet, KeepsTheSheetWhenTheImportFailsAndSaysWhy) {
  const QString before = cell(2, 0);
  struct Case {
    const char* file;
    bool dialog;
    const char* box;
  };
  const Case cases[] = {
      {"empty.csv", false, "Error Reading File: The file is empty: there is nothing to import."},
      {"header_only.csv", true,
       "Error Reading File: The file has no data lines: every line is a header line or a skipped line."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.dialog) accept();
    EXPECT_FALSE(window->importData(fixturePath(c.file)));
    EXPECT_EQ(boxTexts(), QStringList{QString::fromUtf8(c.box)});
    EXPECT_EQ(cell(2, 0), before);
  }
  // The dialog's choice of encoding meets a byte it cannot read.
  accept([](ImportDialog& dialog) { dialog.findChild<QComboBox*>(QStringLiteral("encodingBox"))->setCurrentIndex(0); });
  EXPECT_FALSE(window->importData(fixturePath("latin1.csv")));
  EXPECT_EQ(boxTexts(), QStringList{"Error Reading File: Line 1, byte 5 holds the byte 0xe9, which the chosen encoding "
                                     "cannot read. Choose the file's encoding (Latin-1 reads every byte)."});
  // Cancelled: nothing.
  EXPECT_FALSE(window->importData(fixturePath("comma_point.csv")));
  EXPECT_TRUE(boxTexts().isEmpty());
  EXPECT_EQ(cell(2, 0), before);
}

// Said once, in the dialog, and not again in a box after the import.
TEST_F(ImportIntoSheet, TellsWhatWasDoneWithLinesThatDoNotFit) {
  QString said;
  accept([&said](ImportDialog& dialog) { said = dialog.summary(); });
  ASSERT_TRUE(window->importData(fixturePath("ragged.csv")));
  EXPECT_EQ(said,
            "Makes 4 rows and 3 variables. 1 cell of a number column is empty and becomes a missing value: line 3 in "
            "column \"z\". 1 line with fewer cells than the 3 columns: their missing cells are left empty. The first "
            "is line 3, with 2 cells. 1 line with more cells than the 3 columns: the cells after the last column are "
            "left out. The first is line 4, with 4 cells.");
  EXPECT_TRUE(boxTexts().isEmpty());
  EXPECT_EQ(cell(3, 2), "");
  EXPECT_EQ(cell(4, 2), "8");
}

// The finding's file as the user imports it: detected as it is, the column of texts with one
// out-of-calendar date-time comes in as a label; made a date-time in the dialog, it comes in
// with its text, and the message says which cells are no dates.
TEST_F(ImportIntoSheet, ADateOutOfTheCalendarComesInAsItsText) {
  accept();
  ASSERT_TRUE(window->importData(fixturePath("date_offset_out_of_calendar.csv")));
  EXPECT_TRUE(boxTexts().isEmpty());
  EXPECT_EQ(cell(4, 0), "1400-01-01T00:00+01:00");
  EXPECT_EQ(cell(0, 0), hv::text_label_tag);

  QString said;
  accept([&said](ImportDialog& dialog) {
    QComboBox* kind = dialog.findChild<QComboBox*>(QStringLiteral("kindBox0"));
    kind->setCurrentIndex(kind->findText(QStringLiteral("Date-time")));
    said = dialog.summary();
  });
  ASSERT_TRUE(window->importData(fixturePath("date_offset_out_of_calendar.csv")));
  EXPECT_TRUE(said.endsWith("3 cells of date-time columns are no dates and become nan; the first is on line 2 in "
                            "column \"t\"."))
      << said.toStdString();
  EXPECT_TRUE(boxTexts().isEmpty()) << "said in the dialog, not again";
  EXPECT_EQ(cell(4, 0), "1400-01-01T00:00+01:00");
  EXPECT_EQ(cell(4, 1), "3");
}

TEST_F(ImportIntoSheet, ImportsAFileDroppedOntoTheWindow) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(fixturePath("tab.tsv"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  accept();
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &drop);
  EXPECT_EQ(prompt.dialogTitles.back(), "Import Data");
  EXPECT_EQ(cell(1, 1), "b");
  EXPECT_EQ(cell(3, 1), "4");

  // A project is not taken by a drop.
  QMimeData project;
  project.setUrls({QUrl::fromLocalFile(fixturePath("tab.qpj"))});
  EXPECT_TRUE(FileDropFilter::importableFile(&project).isEmpty());
}

// A block of names over data pasted at the first data row.
class PasteNames : public plx_test::SheetView {
 protected:
  void SetUp() override {
    model.rowHeaders.append({QStringLiteral("info"), QVariant(), QVariant()});
    model.rowHeaders.append({QStringLiteral("name"), QVariant(), QVariant()});
    SheetView::SetUp();
  }
};

TEST_F(PasteNames, NamesLandInTheNameRowInOneStep) {
  view.pasteString(2, 0, QStringLiteral("x\ty\n1\t2\n3\t4\n"));
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_EQ(cell(1, 1), "y");
  EXPECT_EQ(cell(2, 0), "1");
  EXPECT_EQ(cell(3, 1), "4");
  EXPECT_TRUE(prompt.messages.empty());  // the name row was empty: no question
  EXPECT_EQ(model.undoStack.count(), 1);
  view.undo();
  EXPECT_EQ(cell(1, 0), "");
  EXPECT_EQ(cell(2, 0), "");
  EXPECT_EQ(model.dataRowCount(), 0);
}

TEST_F(PasteNames, AskedBeforeNamesAreReplaced) {
  load(",\nold,names\n");
  prompt.queueAnswer(QMessageBox::No);
  view.pasteString(2, 0, QStringLiteral("x\ty\n1\t2\n"));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Column Names");
  EXPECT_EQ(cell(1, 0), "old");
  EXPECT_EQ(cell(2, 0), "x");

  prompt.queueAnswer(QMessageBox::Yes);
  view.pasteString(2, 0, QStringLiteral("x\ty\n1\t2\n"));
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_EQ(cell(2, 0), "1");
  // Numbers alone are data wherever they are pasted.
  view.pasteString(2, 0, QStringLiteral("5\t6\n7\t8\n"));
  EXPECT_EQ(cell(1, 0), "x");
  EXPECT_EQ(cell(2, 0), "5");
}

}  // namespace
