/*
 * Shows how a data file will be imported and lets the user correct it. The constructor detects a
 * plan from the file's first bytes, and the form, the preview table and the texts below it are
 * then drawn from that plan. A change of format goes through formatChanged, which writes the form
 * into the plan, detects the columns again and lays the user's own kinds and names over them; a
 * change of one column goes straight into the plan. Both end in refreshPreview, which reads the
 * head again and decides whether Import is enabled. The free functions before the dialog turn
 * reports into sentences.
 */
#include "desktop/data/import_dialog.hpp"

#include "desktop/data/date_display.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/views/automatic_relation.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>

namespace {

using hv::Column_kind;

struct KindEntry {
  Column_kind kind;
  const char* label;
};
// The kind boxes are filled in this order and columnKindChosen reads the chosen index back through
// this table, so the two stay in step when an entry is added or moved. The labels are marked for
// translation here and translated when a box is filled.
const KindEntry kindEntries[] = {
    {Column_kind::number, QT_TRANSLATE_NOOP("ImportDialog", "Number")},
    {Column_kind::date_time, QT_TRANSLATE_NOOP("ImportDialog", "Date-time")},
    {Column_kind::text_label, QT_TRANSLATE_NOOP("ImportDialog", "Text label")},
    {Column_kind::category, QT_TRANSLATE_NOOP("ImportDialog", "Category")},
    {Column_kind::left_out, QT_TRANSLATE_NOOP("ImportDialog", "Left out")},
};

// Finds the box entry for a kind; a kind without an entry falls back to the first one, Number.
int kindIndex(Column_kind kind) {
  for (int i = 0; i < static_cast<int>(std::size(kindEntries)); ++i)
    if (kindEntries[i].kind == kind) return i;
  return 0;
}

// Separator box entries; 0 stands for the one typed into the field beside it.
const char separatorEntries[] = {',', ';', '\t', ' ', 0};
// In the order of the quote box's items, with 0 for None; formatChanged and showFormat convert
// between index and character by position.
const char quoteEntries[] = {'"', '\'', 0};

// The size is passed along, so a zero byte inside the text does not cut it short.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A column's name as the import gives it, which the sheet shows.
QString columnName(const std::vector<std::string>& names, int column) {
  // Columns count from 0 but people count from 1: index 4 without a name in the list is shown as
  // "5".
  if (column < 0 || static_cast<std::size_t>(column) >= names.size()) return QString::number(column + 1);
  return fromUtf8(names[static_cast<std::size_t>(column)]);
}

// "second", "third", ... "tenth", then "11th", "21st", "22nd".
QString ordinal(int n) {
  static const char* const words[] = {
      QT_TRANSLATE_NOOP("ImportDialog", "second"),  QT_TRANSLATE_NOOP("ImportDialog", "third"),
      QT_TRANSLATE_NOOP("ImportDialog", "fourth"),  QT_TRANSLATE_NOOP("ImportDialog", "fifth"),
      QT_TRANSLATE_NOOP("ImportDialog", "sixth"),   QT_TRANSLATE_NOOP("ImportDialog", "seventh"),
      QT_TRANSLATE_NOOP("ImportDialog", "eighth"),  QT_TRANSLATE_NOOP("ImportDialog", "ninth"),
      QT_TRANSLATE_NOOP("ImportDialog", "tenth")};
  // The words start at "second", hence the offset: n = 2 takes words[0] and n = 10 takes words[8],
  // the last.
  if (n >= 2 && n <= 10) return ImportDialog::tr(words[n - 2]);
  const int tens = n % 100;
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in every hundred: 111 leaves 11 and becomes "111th", while 121 leaves
  // 21 and becomes "121st".
  if (tens < 11 || tens > 13) {
    if (n % 10 == 1) suffix = "st";
    else if (n % 10 == 2) suffix = "nd";
    else if (n % 10 == 3) suffix = "rd";
  }
  return QString::number(n) + QLatin1String(suffix);
}

// "1 cell", "2 cells": the count in the locale's digits and the noun in its number.
QString counted(std::int64_t n, const QString& one, const QString& many) {
  // Both strings go into one arg() call, so a percent sign in the first cannot be taken for the
  // second's place marker.
  return QStringLiteral("%1 %2").arg(QLocale().toString(static_cast<qlonglong>(n)), n == 1 ? one : many);
}

// The cells of number columns that the search will miss: those left empty and those that are
// no number, counted together, from the first of either.
QString missingValuesText(const hv::Import_report& report, const std::vector<std::string>& names) {
  const std::int64_t empty = report.empty_numbers;
  const std::int64_t wrong = report.not_numbers;
  if (empty + wrong == 0) return QString();
  const hv::Import_report::Place& e = report.first_empty_number;
  const hv::Import_report::Place& w = report.first_not_number;
  const bool emptyFirst = wrong == 0 || (empty > 0 && (e.line < w.line || (e.line == w.line && e.column < w.column)));
  const hv::Import_report::Place& first = emptyFirst ? e : w;
  // In each text below the name is put in by the last arg() call. Put in earlier, a name that
  // holds "%1" would be taken for a place marker and swallow a later value.
  const QString column = columnName(names, first.column);
  // With a sum of one, exactly one of the two counters is 1, so testing the empty one is enough to
  // choose the wording.
  if (empty + wrong == 1)
    return (empty == 1 ? ImportDialog::tr("1 cell of a number column is empty and becomes a missing value: line %1 "
                                          "in column \"%2\".")
                       : ImportDialog::tr("1 cell of a number column is no number and becomes a missing value: line "
                                          "%1 in column \"%2\"."))
        .arg(first.line)
        .arg(column);
  const QString cells = QLocale().toString(static_cast<qlonglong>(empty + wrong));
  if (wrong == 0)
    return ImportDialog::tr("%1 cells of number columns are empty and become missing values; the first is on line %2 "
                            "in column \"%3\".")
        .arg(cells)
        .arg(first.line)
        .arg(column);
  if (empty == 0)
    return ImportDialog::tr("%1 cells of number columns are no numbers and become missing values; the first is on "
                            "line %2 in column \"%3\".")
        .arg(cells)
        .arg(first.line)
        .arg(column);
  return ImportDialog::tr("%1 cells of number columns are empty or no numbers and become missing values (%2 empty, "
                          "%3); the first is on line %4 in column \"%5\".")
      .arg(cells, QLocale().toString(static_cast<qlonglong>(empty)),
           counted(wrong, ImportDialog::tr("no number"), ImportDialog::tr("no numbers")))
      .arg(first.line)
      .arg(column);
}

}  // namespace

// Guesses how dates are written from the locale's short format. The first of d, M or y to appear
// settles the order: "dd.MM.yyyy" gives day_month_year with '.', and "M/d/yy" gives month_day_year
// with '/'. What the format does not settle keeps the default of Date_form.
hv::Date_form dateFormOf(const QLocale& locale) {
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  hv::Date_form form;
  for (const QChar c : format) {
    if (c == QLatin1Char('d')) {
      form.order = hv::Date_form::day_month_year;
      break;
    }
    if (c == QLatin1Char('M')) {
      form.order = hv::Date_form::month_day_year;
      break;
    }
    if (c == QLatin1Char('y')) {
      form.order = hv::Date_form::year_month_day;
      break;
    }
  }
  // The separator is stored in a char, so a character beyond ASCII is passed over rather than cut
  // down to one byte.
  for (const QChar c : format) {
    if (!c.isLetter() && !c.isSpace() && c.unicode() < 0x80) {
      form.separator = static_cast<char>(c.unicode());
      break;
    }
  }
  return form;
}

QString importProblemText(const hv::Import_report& report) {
  using Problem = hv::Import_report::Problem;
  // There is no default case, so a compiler can warn when a new Problem is not worded here.
  switch (report.problem) {
    case Problem::none: return QString();
    case Problem::empty_file: return ImportDialog::tr("The file is empty: there is nothing to import.");
    case Problem::no_data_lines:
      return ImportDialog::tr("The file has no data lines: every line is a header line or a skipped line.");
    case Problem::no_variable_column:
      return ImportDialog::tr(
          "No column holds numbers or date-times, so the import would make no variable. Set a column's kind to "
          "number, date-time or category.");
    case Problem::unreadable_bytes:
      // The cast selects the integer form of arg(); width 2, base 16 and fill '0' then write byte
      // 233 as "e9" and byte 9 as "09".
      return ImportDialog::tr(
                 "Line %1, byte %2 holds the byte 0x%3, which the chosen encoding cannot read. Choose the file's "
                 "encoding (Latin-1 reads every byte).")
          .arg(report.bad_line)
          .arg(report.bad_column)
          .arg(static_cast<int>(report.bad_byte), 2, 16, QLatin1Char('0'));
  }
  return QString();
}

// Words the renames that are not mere changes of form; importNoteTexts lists those in a note of
// their own. The caller must pass at least one such rename, or the sentence would end in an empty
// list. With occurrence 2, name x and new name x2, the part reads "the second x is named x2".
QString repeatedNamesText(const std::vector<hv::Column_rename>& renames) {
  QStringList each;
  for (const hv::Column_rename& rename : renames) {
    if (rename.name_form) continue;
    if (rename.unnamed)
      each << ImportDialog::tr("a column without a name, which would be named %1, is named %2")
                  .arg(fromUtf8(rename.name), fromUtf8(rename.new_name));
    else
      each << ImportDialog::tr("the %1 %2 is named %3")
                  .arg(ordinal(rename.occurrence), fromUtf8(rename.name), fromUtf8(rename.new_name));
  }
  return ImportDialog::tr("Each variable needs a name of its own, so repeated column names are changed: %1.")
      .arg(each.join(QStringLiteral(", ")));
}

// Turns a report into one sentence for each kind of trouble, in a fixed order, and gives an empty
// list when there is none. Renames come from two places, the import's own and those that typing
// the sheet adds, and are joined first so that each wording appears once. Column places in the
// report are indexes, which the plan's imported names make readable.
QStringList importNoteTexts(const hv::Import_report& report, const hv::Import_plan& plan,
                            const std::vector<hv::Column_rename>& typedRenames) {
  QStringList notes;
  const int columns = static_cast<int>(plan.columns.size());
  const std::vector<std::string> names = hv::imported_names(plan);
  std::vector<hv::Column_rename> renames = report.renamed;
  renames.insert(renames.end(), typedRenames.begin(), typedRenames.end());
  QStringList formed;
  for (const hv::Column_rename& rename : renames)
    if (rename.name_form)
      formed << ImportDialog::tr("%1 is named %2").arg(fromUtf8(rename.name), fromUtf8(rename.new_name));
  if (!formed.isEmpty())
    notes << ImportDialog::tr("Names that read as numbers or as calls, or hold blanks or symbols, are written as a "
                              "formula reads them: %1.")
                 .arg(formed.join(QStringLiteral(", ")));
  // Formed names are a part of all renames, so a surplus means that others remain: with 3 renames,
  // 2 of them formed, one is left for the text on repeated names.
  if (static_cast<qsizetype>(renames.size()) > formed.size()) notes << repeatedNamesText(renames);
  if (const QString missing = missingValuesText(report, names); !missing.isEmpty()) notes << missing;
  if (report.not_dates > 0)
    notes << ImportDialog::tr("%1 of date-time columns are no dates and become nan; the first is on line %2 in "
                              "column \"%3\".")
                 .arg(counted(report.not_dates, ImportDialog::tr("cell"), ImportDialog::tr("cells")))
                 .arg(report.first_not_date.line)
                 .arg(columnName(names, report.first_not_date.column));
  if (report.short_lines > 0)
    notes << ImportDialog::tr("%1 with fewer cells than the %2 columns: their missing cells are left empty. The "
                              "first is line %3, with %4 cells.")
                 .arg(counted(report.short_lines, ImportDialog::tr("line"), ImportDialog::tr("lines")))
                 .arg(columns)
                 .arg(report.first_short_line)
                 .arg(report.first_short_cells);
  if (report.long_lines > 0)
    notes << ImportDialog::tr("%1 with more cells than the %2 columns: the cells after the last column are left "
                              "out. The first is line %3, with %4 cells.")
                 .arg(counted(report.long_lines, ImportDialog::tr("line"), ImportDialog::tr("lines")))
                 .arg(columns)
                 .arg(report.first_long_line)
                 .arg(report.first_long_cells);
  if (report.open_quote_line > 0)
    notes << ImportDialog::tr("The quoted field that starts on line %1 is never closed: it runs to the end of the "
                              "file.")
                 .arg(report.open_quote_line);
  return notes;
}

// Here head is the start of the file and fileSize the size of the whole. The order of the steps
// matters: the plan must be detected before showFormat reads it, and buildForm must create the
// widgets before showFormat and refreshPreview write into them.
ImportDialog::ImportDialog(const QString& fileName, QByteArray head, qint64 fileSize, QWidget* parent,
                           const QLocale& locale)
    : QDialog(parent), fileName_(fileName), head_(std::move(head)), fileSize_(fileSize) {
  setObjectName(QStringLiteral("importDialog"));
  setWindowTitle(tr("Import Data"));
  // Decides how everything below reads the text: its negation goes to each call that detects,
  // decodes or reads, because the end of a partial head may fall in the middle of a line or a
  // character.
  wholeFile_ = head_.size() >= fileSize_;
  // Looks at the member, since the parameter was moved from in the initializer list.
  const std::string_view bytes(head_.constData(), static_cast<std::size_t>(head_.size()));
  plan_ = hv::detect_plan(bytes, dateFormOf(locale), !wholeFile_);
  decoded_ = hv::decode_text(bytes, plan_.format.encoding, !wholeFile_);
  text_ = decoded_.text;
  buildForm();
  showFormat();
  refreshPreview();
}

// Creates the widgets with fixed choices and leaves their values to showFormat. The items of the
// separator and quote boxes must follow the order of separatorEntries and quoteEntries. The
// signals are connected last, because adding items to an empty combo box already changes its
// current index and would start a read of a half-built form.
void ImportDialog::buildForm() {
  auto* layout = new QVBoxLayout(this);
  auto* fileLabel = new QLabel(tr("File: %1").arg(QFileInfo(fileName_).fileName()), this);
  // Without this a file name that looks like markup would be rendered as rich text.
  fileLabel->setTextFormat(Qt::PlainText);
  layout->addWidget(fileLabel);

  auto* grid = new QGridLayout();
  // Each logical column takes two grid columns, label then field: column 1 places its label in
  // grid column 2 and its field in 3. The buddy makes the label's shortcut key move the focus to
  // the field.
  const auto add = [&](int row, int column, const QString& label, QWidget* field) {
    auto* text = new QLabel(label, this);
    text->setBuddy(field);
    grid->addWidget(text, row, column * 2);
    grid->addWidget(field, row, column * 2 + 1);
  };

  separatorBox_ = new QComboBox(this);
  separatorBox_->setObjectName(QStringLiteral("separatorBox"));
  separatorBox_->addItems({tr("Comma"), tr("Semicolon"), tr("Tab"), tr("Space"), tr("Other")});
  otherSeparatorEdit_ = new QLineEdit(this);
  otherSeparatorEdit_->setObjectName(QStringLiteral("otherSeparatorEdit"));
  otherSeparatorEdit_->setMaxLength(1);
  otherSeparatorEdit_->setMaximumWidth(40);
  auto* separatorRow = new QWidget(this);
  auto* separatorLayout = new QHBoxLayout(separatorRow);
  separatorLayout->setContentsMargins(0, 0, 0, 0);
  separatorLayout->addWidget(separatorBox_, 1);
  separatorLayout->addWidget(otherSeparatorEdit_);
  add(0, 0, tr("&Separator:"), separatorRow);

  decimalMarkBox_ = new QComboBox(this);
  decimalMarkBox_->setObjectName(QStringLiteral("decimalMarkBox"));
  decimalMarkBox_->addItems({tr("Point (1.5)"), tr("Comma (1,5)")});
  add(1, 0, tr("&Decimal mark:"), decimalMarkBox_);

  quoteBox_ = new QComboBox(this);
  quoteBox_->setObjectName(QStringLiteral("quoteBox"));
  quoteBox_->addItems({tr("Double quote (\")"), tr("Single quote (')"), tr("None")});
  add(2, 0, tr("&Quote:"), quoteBox_);

  headerLinesBox_ = new QSpinBox(this);
  headerLinesBox_->setObjectName(QStringLiteral("headerLinesBox"));
  headerLinesBox_->setRange(0, 2);
  headerLinesBox_->setToolTip(tr("0: no names; 1: a line of names; 2: a line of descriptions, then names"));
  add(0, 1, tr("&Header lines:"), headerLinesBox_);

  skipLinesBox_ = new QSpinBox(this);
  skipLinesBox_->setObjectName(QStringLiteral("skipLinesBox"));
  skipLinesBox_->setRange(0, 1000);
  add(1, 1, tr("&Lines to skip:"), skipLinesBox_);

  encodingBox_ = new QComboBox(this);
  encodingBox_->setObjectName(QStringLiteral("encodingBox"));
  encodingBox_->addItems({tr("UTF-8"), tr("Latin-1")});
  add(2, 1, tr("&Encoding:"), encodingBox_);
  layout->addLayout(grid);

  previewTable_ = new QTableWidget(this);
  previewTable_->setObjectName(QStringLiteral("previewTable"));
  previewTable_->setMinimumSize(640, 280);
  // The triggers hold for the whole table; refreshPreview takes the editable flag from the data
  // cells, which leaves the name row to be typed in.
  previewTable_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
  layout->addWidget(previewTable_, 1);

  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("summaryLabel"));
  summaryLabel_->setWordWrap(true);
  summaryLabel_->setTextFormat(Qt::PlainText);  // names come from the file
  // Room for a few lines, so that a longer line does not need a larger dialog.
  summaryLabel_->setMinimumHeight(summaryLabel_->fontMetrics().lineSpacing() * 4);
  summaryLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(summaryLabel_);

  targetLabel_ = new QLabel(this);
  targetLabel_->setObjectName(QStringLiteral("automaticTargetLabel"));
  targetLabel_->setWordWrap(true);
  targetLabel_->setTextFormat(Qt::PlainText);  // names come from the file
  targetLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  targetLabel_->hide();
  layout->addWidget(targetLabel_);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons_->button(QDialogButtonBox::Ok)->setText(tr("Import"));
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // The header lines box is connected apart from the others because it passes true: from then on
  // its value is the user's and is no longer detected.
  const auto changed = [this] { guarded([this] { formatChanged(false); }); };
  connect(separatorBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(otherSeparatorEdit_, &QLineEdit::textChanged, this, changed);
  connect(decimalMarkBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(quoteBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(skipLinesBox_, &QSpinBox::valueChanged, this, changed);
  connect(encodingBox_, &QComboBox::currentIndexChanged, this, changed);
  connect(headerLinesBox_, &QSpinBox::valueChanged, this, [this] { guarded([this] { formatChanged(true); }); });
  // This signal also comes when code changes an item, so refreshPreview blocks the table's signals
  // while it fills it.
  connect(previewTable_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { guarded([this, item] { columnNameEdited(item); }); });
}

// Runs a slot's work under guardSlot and returns when that reports success. Otherwise it also has
// to clear updating_: an exception between the two assignments in formatChanged would leave it
// set, and every later change of format would be ignored.
void ImportDialog::guarded(const std::function<void()>& change) {
  const QString failed = tr("The file could not be read with these choices.");
  if (guardSlot(this, tr("Import Data"), failed, change)) return;
  // What the dialog shows may no longer be what it would import: nothing is imported until a
  // choice reads the file again.
  updating_ = false;
  // A later refreshPreview that gets through sets both the button and the text again.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
  summaryLabel_->setText(failed);
}

// Copies the plan's format into the form. The blockers keep each setter from calling
// formatChanged, which would read a form that is still half old and write it back into the plan.
void ImportDialog::showFormat() {
  const hv::Text_format& f = plan_.format;
  const QSignalBlocker b1(separatorBox_), b2(otherSeparatorEdit_), b3(decimalMarkBox_), b4(quoteBox_),
      b5(headerLinesBox_), b6(skipLinesBox_), b7(encodingBox_);
  // The search stops before the last entry, the marker for a typed separator, and so ends on that
  // index when nothing matches: ';' gives 1, while '|' gives 4, the item Other, and is shown in
  // the field.
  const auto* sep = std::find(std::begin(separatorEntries), std::end(separatorEntries) - 1, f.separator);
  separatorBox_->setCurrentIndex(static_cast<int>(sep - std::begin(separatorEntries)));
  if (sep == std::end(separatorEntries) - 1) otherSeparatorEdit_->setText(QString(QLatin1Char(f.separator)));
  otherSeparatorEdit_->setEnabled(sep == std::end(separatorEntries) - 1);
  decimalMarkBox_->setCurrentIndex(f.decimal_mark == ',' ? 1 : 0);
  const auto* quote = std::find(std::begin(quoteEntries), std::end(quoteEntries), f.quote);
  // A quote character that is not in the table ends the search at 3, one past the end; the minimum
  // turns that into 2, None.
  quoteBox_->setCurrentIndex(static_cast<int>(std::min<std::ptrdiff_t>(quote - std::begin(quoteEntries), 2)));
  headerLinesBox_->setValue(f.header_lines);
  skipLinesBox_->setValue(f.skip_lines);
  encodingBox_->setCurrentIndex(f.encoding == hv::Text_encoding::latin1 ? 1 : 0);
}

void ImportDialog::formatChanged(bool headerLinesChosen) {
  // Set while showFormat writes to the form, so that a change made by the dialog itself does not
  // start another round.
  if (updating_) return;
  // Once true it stays true: a later change of separator or encoding must not replace the number
  // of header lines the user chose.
  headerLinesChosen_ = headerLinesChosen_ || headerLinesChosen;
  hv::Text_format& f = plan_.format;
  const int separatorIndex = separatorBox_->currentIndex();
  otherSeparatorEdit_->setEnabled(separatorIndex == static_cast<int>(std::size(separatorEntries)) - 1);
  if (separatorIndex >= 0 && separatorIndex < static_cast<int>(std::size(separatorEntries)) - 1) {
    f.separator = separatorEntries[separatorIndex];
  } else {
    const QString other = otherSeparatorEdit_->text();
    // Only a single byte can separate; a line break never does.
    if (other.size() == 1 && other[0].unicode() < 0x80 && other[0] != QLatin1Char('\n') &&
        other[0] != QLatin1Char('\r'))
      f.separator = static_cast<char>(other[0].unicode());
  }
  f.decimal_mark = decimalMarkBox_->currentIndex() == 1 ? ',' : '.';
  // A combo box without a current item reports -1; the clamp keeps the index inside the table.
  f.quote = quoteEntries[std::clamp(quoteBox_->currentIndex(), 0, 2)];
  f.skip_lines = skipLinesBox_->value();
  const hv::Text_encoding encoding =
      encodingBox_->currentIndex() == 1 ? hv::Text_encoding::latin1 : hv::Text_encoding::utf8;
  // The head is decoded again only for a new encoding; the other choices change how the same text
  // is split, not the text.
  if (encoding != f.encoding) {
    f.encoding = encoding;
    decoded_ = hv::decode_text(std::string_view(head_.constData(), static_cast<std::size_t>(head_.size())),
                               encoding, !wholeFile_);
    text_ = decoded_.text;
  }
  // Until the user has chosen, the header lines are detected afresh, since a new separator or
  // decimal mark changes which lines look like names. The skipped lines are added to the number of
  // records asked for, so that skipping 30 asks for 230 and still leaves up to 200 to judge by.
  if (headerLinesChosen_) {
    f.header_lines = headerLinesBox_->value();
  } else {
    const std::vector<hv::Text_record> records = hv::read_records(text_, f, 200 + f.skip_lines, !wholeFile_);
    f.header_lines = hv::detect_header_lines(hv::records_after_skip(records, f), f.decimal_mark, plan_.dates);
  }
  // Needs the finished format, header lines included, so it comes after all of the choices above.
  detectColumns();
  updating_ = true;
  showFormat();
  updating_ = false;
  refreshPreview();
}

// Detects the columns anew and then puts the user's choices back on top. The choices are kept by
// column index, which means something only while the number of columns stays the same: going from
// 5 columns to 1 drops them, and going back to 5 does not restore them.
void ImportDialog::detectColumns() {
  const std::size_t before = plan_.columns.size();
  plan_.columns = hv::detect_plan_columns(text_, plan_.format, plan_.dates, !wholeFile_);
  // Other columns now: what was chosen for the old ones no longer applies.
  if (plan_.columns.size() != before) {
    chosenKinds_.clear();
    chosenNames_.clear();
  }
  // Kind and name are looked up separately, so a column whose name alone was chosen still gets its
  // newly detected kind.
  for (std::size_t j = 0; j < plan_.columns.size(); ++j) {
    const auto kind = chosenKinds_.find(static_cast<int>(j));
    if (kind != chosenKinds_.end()) plan_.columns[j].kind = kind->second;
    const auto name = chosenNames_.find(static_cast<int>(j));
    if (name != chosenNames_.end()) plan_.columns[j].name = name->second;
  }
}

// Brings all that the dialog shows in line with plan_: it reads the head into preview_, works out
// the names, fills the table and then sets the texts and the Import button. It runs after every
// change, also from inside signals of the table's own name items and kind boxes, so those are
// updated in place and not replaced while they are sending.
void ImportDialog::refreshPreview() {
  // When the bytes cannot be decoded there is no text to read, so the place of the bad byte is
  // copied into an otherwise empty result, where importProblemText finds it.
  if (!decoded_.ok()) {
    preview_ = hv::Import_result();
    preview_.report.problem = hv::Import_report::Problem::unreadable_bytes;
    preview_.report.bad_line = decoded_.bad_line;
    preview_.report.bad_column = decoded_.bad_column;
    preview_.report.bad_byte = decoded_.bad_byte;
  } else {
    // Left-out columns are read as labels, so that the preview still shows them (greyed).
    hv::Import_plan shown = plan_;
    // This changes the copy; plan_ keeps left_out for the names, the counts and the target line
    // below.
    for (hv::Import_column& c : shown.columns)
      if (c.kind == Column_kind::left_out) c.kind = Column_kind::text_label;
    preview_ = hv::import_text(text_, shown, -1, !wholeFile_);
    const int leftOut = static_cast<int>(std::count_if(plan_.columns.begin(), plan_.columns.end(), [](const auto& c) {
      return c.kind == Column_kind::left_out;
    }));
    // The left-out columns were just counted as labels. With 2 text labels and 1 left-out column
    // the report says 3 labels; this makes it 2 labels and 1 left out, as the summary needs.
    preview_.report.label_columns -= leftOut;
    preview_.report.left_out_columns = leftOut;
  }
  // The names as the import gives them, left-out columns taking no part.
  const std::vector<std::string> names = hv::imported_names(plan_, &preview_.report.renamed);
  // And as the sheet's typing then names the variables: a column without a name gets letters
  // that may be another's name, a category's columns names that may be another's. Text labels
  // make no variable, as left-out columns do not, so the preview types as the import will.
  typedRenames_.clear();
  if (preview_.report.ok()) {
    try {
      hv::Spreadsheet_data imported;
      imported.csv = preview_.table;
      hv::Spreadsheet_parse_result record;
      (void)hv::parse_spreadsheet(record, imported);
      typedRenames_ = std::move(record.renamed);
    } catch (const std::exception&) {
      // A typing that fails here fails in the import too, which says why.
    }
  }

  const QSignalBlocker blocker(previewTable_);
  const int columns = static_cast<int>(plan_.columns.size());
  // The table holds two rows ahead of the data, which is why cells are read at r + 2. A row count
  // of 7 thus shows at most 5 rows, and an empty table gives 0 instead of -2.
  const int shownRows = std::min(previewRows, std::max(0, preview_.table.row_count() - 2));
  // Must be compared before setColumnCount makes the two equal.
  const bool rebuild = previewTable_->columnCount() != columns;
  previewTable_->setColumnCount(columns);
  previewTable_->setRowCount(2 + shownRows);
  QStringList rowLabels{tr("name"), tr("kind")};
  for (int r = 1; r <= shownRows; ++r) rowLabels << QString::number(r);
  previewTable_->setVerticalHeaderLabels(rowLabels);
  for (int j = 0; j < columns; ++j) {
    const hv::Import_column& column = plan_.columns[static_cast<std::size_t>(j)];
    // An existing name item is kept because the edit that led here may come from it: setItem would
    // delete the old item while its change is still being handled.
    QTableWidgetItem* name = previewTable_->item(0, j);
    if (name == nullptr) {
      name = new QTableWidgetItem();
      previewTable_->setItem(0, j, name);
    }
    name->setText(fromUtf8(names[static_cast<std::size_t>(j)]));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The box is kept unless the number of columns changed. Choosing a kind never changes that
    // number, so the box whose signal is being handled is not destroyed.
    auto* kind = qobject_cast<QComboBox*>(previewTable_->cellWidget(1, j));
    if (rebuild || kind == nullptr) {
      kind = new QComboBox();
      kind->setObjectName(QStringLiteral("kindBox%1").arg(j));
      for (const KindEntry& e : kindEntries) kind->addItem(tr(e.label));
      previewTable_->setCellWidget(1, j, kind);
      // The column index is captured by value, since j goes on changing and is gone by the time
      // the user picks a kind.
      connect(kind, &QComboBox::currentIndexChanged, this,
              [this, j](int index) { guarded([this, j, index] { columnKindChosen(j, index); }); });
    }
    {
      // The blocker above covers the table but not the boxes inside it. Without this one, setting
      // the index could call columnKindChosen and with it this method again.
      const QSignalBlocker kindBlocker(kind);
      kind->setCurrentIndex(kindIndex(column.kind));
    }
    const bool leftOut = column.kind == Column_kind::left_out;
    for (int r = 0; r < shownRows; ++r) {
      QString text;
      // A plan may have more columns than the table that was read; such a column shows blank
      // cells.
      if (j < preview_.table.column_count()) {
        const hv::CSV_cell& value = preview_.table.columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(r + 2)];
        // Dates as the sheet will show them, not in the sheet's stored month-first form.
        text = displayedDateText(hv::cell_text(value));
        // An empty date text means the cell is shown by its plain value.
        if (text.isEmpty()) text = fromUtf8(hv::cell_to_string(value));
      }
      auto* cell = new QTableWidgetItem(text);
      // Leaves out ItemIsEditable, so the data rows can be selected but not typed over.
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (leftOut) cell->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      previewTable_->setItem(r + 2, j, cell);
    }
  }
  summaryLabel_->setText(summary());
  showAutomaticTarget();
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(preview_.report.ok());
}

// Redraws the line from the preview at hand, without reading the file's format again.
void ImportDialog::setAutomaticTargetShown(bool shown) {
  automaticTargetShown_ = shown;
  showAutomaticTarget();
}

QString ImportDialog::automaticTarget() const { return automaticTarget_; }

// Works out the target line and the relation that automaticTarget() returns. Both start empty and
// stay so unless the line is wanted, the preview is in order and a relation can be formed, so no
// result of earlier choices survives.
void ImportDialog::showAutomaticTarget() {
  automaticTarget_.clear();
  QString text;
  if (automaticTargetShown_ && decoded_.ok() && preview_.report.ok()) {
    // The variables the search will see: the preview's rows imported as the plan stands (left-out
    // columns gone) and typed as the sheet types them, date-times included.
    try {
      hv::Spreadsheet_data imported;
      // Reads with plan_ itself, not with the preview's changed copy, so left-out columns offer no
      // variable; previewRows keeps this second read short.
      imported.csv = hv::import_text(text_, plan_, previewRows, !wholeFile_).table;
      hv::Spreadsheet_parse_result record;
      const hv::Spreadsheet_data typed = hv::parse_spreadsheet(record, imported);
      const QStringList names = typedColumnNames(typed);
      if (!names.isEmpty()) automaticTarget_ = automaticRelationText(names);
      QStringList times;
      // The time flags are matched to the names by position; the size check treats a column beyond
      // the end of the flags as no date-time.
      for (qsizetype c = 0; c < names.size(); ++c)
        if (static_cast<std::size_t>(c) < record.is_time_column.size() && record.is_time_column[static_cast<std::size_t>(c)])
          times << names[c];
      if (!automaticTarget_.isEmpty()) {
        // The part before the first " = " is the variable searched for: "y = f(x)" gives "y".
        const QString searched = automaticTarget_.section(QStringLiteral(" = "), 0, 0);
        text = tr("Target: %1, the search for %2 as a function of the other variables.").arg(automaticTarget_, searched);
        if (!times.isEmpty())
          text += QLatin1Char(' ') + tr("Date-time columns join them as the time since their first date: %1.")
                                         .arg(times.join(QStringLiteral(", ")));
        text += QLatin1Char(' ') +
                tr("To keep a column out, set its kind to Text label (kept in the sheet) or Left out.");
      }
    } catch (const std::exception&) {
      // A typing that fails here fails in the import too, which says why; the line says nothing.
      automaticTarget_.clear();
    }
  }
  // An empty text hides the label, so it takes no room in the layout.
  targetLabel_->setText(text);
  targetLabel_->setVisible(!text.isEmpty());
}

// Builds the text under the preview: the problem alone when the report has one, otherwise what the
// import makes followed by the notes. The parts are joined by semicolons, as in "Makes 120 rows
// and 3 variables; 1 column left out."
QString ImportDialog::summary() const {
  const hv::Import_report& report = preview_.report;
  if (!report.ok()) return importProblemText(report);
  QString rows;
  if (wholeFile_) {
    rows = counted(report.rows, tr("row"), tr("rows"));
  } else {
    // The data lines of the head, scaled to the whole file.
    const double estimate = static_cast<double>(report.rows) * static_cast<double>(fileSize_) /
                            static_cast<double>(std::max<qsizetype>(1, head_.size()));
    // With 1,000 rows in a head of 65,536 bytes and a file of 655,360 bytes, this says about
    // 10,000 rows. The lower bound of 1 keeps an empty head from dividing by zero.
    rows = tr("about %1 rows").arg(QLocale().toString(static_cast<qlonglong>(std::llround(estimate))));
  }
  QStringList made;
  // Category columns are not in this sum: they are named in a part of their own, as the source of
  // indicator variables.
  const int variables = report.number_columns + report.date_columns;
  made << tr("Makes %1 and %2").arg(rows, counted(variables, tr("variable"), tr("variables")));
  // Extends the first part in place, so the bracket stands right behind the variables it counts.
  if (report.date_columns > 0) made.back() += tr(" (%1 date-time)").arg(report.date_columns);
  if (report.category_columns > 0)
    made << tr("indicator variables from %1")
                .arg(counted(report.category_columns, tr("category column"), tr("category columns")));
  if (report.label_columns > 0)
    made << tr("%1 kept in the sheet, not as variables")
                .arg(counted(report.label_columns, tr("text label column"), tr("text label columns")));
  if (report.left_out_columns > 0)
    made << tr("%1 left out").arg(counted(report.left_out_columns, tr("column"), tr("columns")));
  QString text = made.join(QStringLiteral("; ")) + QLatin1Char('.');
  const QStringList notes = this->notes();
  if (!notes.isEmpty()) {
    text += QLatin1Char(' ') + notes.join(QLatin1Char(' '));
    // The notes come from the head alone, so for a longer file the text says how far the check
    // went.
    if (!wholeFile_) text += QLatin1Char(' ') + tr("(Cells and lines checked in the file's first %1 KiB.)").arg(headBytes / 1024);
  }
  return text;
}

// Empty while the report has a problem, because the summary then shows the problem's own text.
QStringList ImportDialog::notes() const {
  return preview_.report.ok() ? importNoteTexts(preview_.report, plan_, typedRenames_) : QStringList();
}

void ImportDialog::columnKindChosen(int column, int index) {
  // A combo box sends -1 when it loses its current item; that is no choice and is ignored.
  if (column < 0 || static_cast<std::size_t>(column) >= plan_.columns.size() || index < 0 ||
      index >= static_cast<int>(std::size(kindEntries)))
    return;
  // Stored twice on purpose: the plan takes effect now, while chosenKinds_ lets detectColumns
  // apply the kind again after the plan's columns are replaced.
  chosenKinds_[column] = kindEntries[index].kind;
  plan_.columns[static_cast<std::size_t>(column)].kind = kindEntries[index].kind;
  // The combo box that sent this must outlive the call: the refresh only updates it.
  refreshPreview();
}

void ImportDialog::columnNameEdited(QTableWidgetItem* item) {
  // Row 0 holds the names; a change in another row has nothing to store.
  if (item == nullptr || item->row() != 0) return;
  const int column = item->column();
  if (column < 0 || static_cast<std::size_t>(column) >= plan_.columns.size()) return;
  // Blanks around the name are dropped before it is stored as UTF-8, the form in which the plan
  // holds names.
  const QByteArray name = item->text().trimmed().toUtf8();
  // An emptied cell is stored as an empty name and also replaces the detected one when the columns
  // are detected again.
  chosenNames_[column] = name.toStdString();
  plan_.columns[static_cast<std::size_t>(column)].name = name.toStdString();
  // A renamed column is a renamed variable, and may end or make another column's repeat.
  refreshPreview();
}
