#pragma once
// The dialog a delimited text file is imported through: the choices of how the file is read
// (separator, decimal mark, quote, header lines, lines to skip, encoding), each column's name
// and kind, a live preview of the first rows as they will be read (date-times in ISO 8601), a
// line that says what the import will make, and one with the target relation it will get. It
// reads only the head of the file; every choice starts at what the detection found there.

#include "utility/sheet/delimited_import.hpp"

#include <QByteArray>
#include <QDialog>
#include <QLocale>
#include <QString>

#include <functional>
#include <vector>
#include <map>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

// The locale's short date form (its field order and separator), for the date columns.
hv::Date_form dateFormOf(const QLocale& locale);

// The messages of an import's report: the problem that stops it, and the notes on the names
// that were changed (the import's, then `typedRenames`, those of the sheet's typing), on the
// cells of number columns that become missing values and on what was done with cells and lines
// that did not fit (each a sentence; empty when there is nothing to say).
QString importProblemText(const hv::Import_report& report);
QStringList importNoteTexts(const hv::Import_report& report, const hv::Import_plan& plan,
                            const std::vector<hv::Column_rename>& typedRenames = {});
// The sentence that says which repeated column names became which: "Each variable needs a name
// of its own, so repeated column names are changed: the second x is named x_2." Changes into
// the name form alone are not its to say.
QString repeatedNamesText(const std::vector<hv::Column_rename>& renames);

class ImportDialog : public QDialog {
  Q_OBJECT

 public:
  // The bytes read from the start of the file, and the file's whole size.
  ImportDialog(const QString& fileName, QByteArray head, qint64 fileSize, QWidget* parent = nullptr,
               const QLocale& locale = QLocale());

  // How the whole file is to be read, as the dialog shows it now.
  hv::Import_plan plan() const { return plan_; }
  // What the preview read, and the line under it.
  const hv::Import_report& previewReport() const { return preview_.report; }
  // Whether the dialog read the whole file, and the names that the sheet's typing of what it
  // read changes, which its line says.
  bool readsWholeFile() const { return wholeFile_; }
  const std::vector<hv::Column_rename>& typedRenames() const { return typedRenames_; }
  QString summary() const;
  // The notes its line says after what the import makes (importNoteTexts of the preview).
  QStringList notes() const;

  // Whether the dialog says what the automatic target relation will be over the imported
  // variables (on unless the project's target is the user's own), and that relation's text
  // ("period = f(axis)"; empty when the import would make no variable).
  void setAutomaticTargetShown(bool shown);
  QString automaticTarget() const;

  // The number of bytes of a file that the dialog reads.
  static constexpr qint64 headBytes = 256 * 1024;
  // The preview's data rows at most.
  static constexpr int previewRows = 100;

 private:
  void buildForm();
  // The choices changed: detection of what depends on them, then the preview.
  void formatChanged(bool headerLinesChosen);
  void detectColumns();
  void showFormat();
  void refreshPreview();
  void columnKindChosen(int column, int index);
  void columnNameEdited(QTableWidgetItem* item);
  void showAutomaticTarget();
  // Runs a control's change; when it throws, says so in the window and keeps the file from
  // being imported until a later change reads it.
  void guarded(const std::function<void()>& change);

  QString fileName_;
  QByteArray head_;
  qint64 fileSize_ = 0;
  bool wholeFile_ = true;
  std::string text_;  // the head in UTF-8 under the chosen encoding
  hv::Decoded_text decoded_;
  hv::Import_plan plan_;
  hv::Import_result preview_;
  // The names the sheet's typing of the preview changes (hv::Spreadsheet_parse_result::renamed).
  std::vector<hv::Column_rename> typedRenames_;
  // What the user set for a column, kept while the choices above change.
  std::map<int, hv::Column_kind> chosenKinds_;
  std::map<int, std::string> chosenNames_;
  bool headerLinesChosen_ = false;
  bool updating_ = false;
  bool automaticTargetShown_ = true;
  QString automaticTarget_;

  QComboBox* separatorBox_ = nullptr;
  QLineEdit* otherSeparatorEdit_ = nullptr;
  QComboBox* decimalMarkBox_ = nullptr;
  QComboBox* quoteBox_ = nullptr;
  QSpinBox* headerLinesBox_ = nullptr;
  QSpinBox* skipLinesBox_ = nullptr;
  QComboBox* encodingBox_ = nullptr;
  QTableWidget* previewTable_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QLabel* targetLabel_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};
