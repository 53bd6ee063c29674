// The import of a delimited text file into the current sheet: the file is chosen (or given by
// Open, by a drop or on the command line), the import dialog shows how it will be read, and the
// whole file is read into a new table, which replaces the sheet's as one step of the history.
// The sheet keeps its data until the import has succeeded.

#include "desktop/data/file_drop.hpp"
#include "desktop/data/import_dialog.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/shell/file_commands.hpp"
#include "desktop/shell/main_window.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/delimited_import.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/spreadsheet_import.hpp"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>

namespace {

// A head that holds nothing but a byte-order mark and blanks.
bool holdsNothing(const QByteArray& head) {
  std::size_t mark = 0;
  hv::find_byte_order_mark(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), mark);
  for (qsizetype i = static_cast<qsizetype>(mark); i < head.size(); ++i) {
    const char c = head[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0') return false;
  }
  return true;
}

// The names the sheet's typing of the whole file changes that the dialog, which typed only the
// file's head, did not say: a category's value first met past the head names a column that may
// be another's, and a date-time column may be typed otherwise. Other kinds name their columns
// from the header alone.
std::vector<hv::Column_rename> namesTheDialogDidNotSay(const ImportDialog& dialog, const hv::Import_plan& plan,
                                                       hv::CSV_data& table) {
  const bool dataNamed = std::any_of(plan.columns.begin(), plan.columns.end(), [](const hv::Import_column& c) {
    return c.kind == hv::Column_kind::category || c.kind == hv::Column_kind::date_time;
  });
  if (dialog.readsWholeFile() || !dataNamed) return {};
  hv::Spreadsheet_data sheet;
  sheet.csv.swap(table);
  hv::Spreadsheet_parse_result record;
  try {
    (void)hv::parse_spreadsheet(record, sheet);
  } catch (...) {
    table.swap(sheet.csv);
    throw;
  }
  table.swap(sheet.csv);
  std::vector<hv::Column_rename> unsaid;
  const std::vector<hv::Column_rename>& said = dialog.typedRenames();
  for (const hv::Column_rename& r : record.renamed) {
    const bool wasSaid = std::any_of(said.begin(), said.end(), [&r](const hv::Column_rename& s) {
      return s.name == r.name && s.new_name == r.new_name && s.unnamed == r.unnamed;
    });
    if (!wasSaid) unsaid.push_back(r);
  }
  return unsaid;
}

}  // namespace

bool MainWindow::importData() { return importData(QString()); }

MainWindow::ImportTarget MainWindow::askWhereToImport() {
  // Data without results are replaced as any edit of the sheet is: undo brings them back.
  if (!projectModel->currentDatasetHasResults()) return ImportTarget::currentDataset;
  const int searches = projectModel->currentDatasetSearchCount();
  PromptMessage message;
  message.icon = QMessageBox::Question;
  message.title = tr("Import Data");
  // The dataset's name comes from a project file: never read as markup.
  message.format = Qt::PlainText;
  const QString found = searches == 1 ? tr("Its 1 search and its results were found on the old data.")
                                      : tr("Its %1 searches and their results were found on the old data.").arg(searches);
  message.text = tr("Replace the data of %1? %2\n\n"
                    "New Dataset: imports the file as a new dataset of the project and leaves this one as it is.\n"
                    "Replace: puts the file in place of this data and empties the results of its searches; Undo "
                    "brings the data and the results back.\n"
                    "Cancel: imports nothing.")
                     .arg(projectModel->datasetLabel(projectModel->currentDatasetIndex()), found);
  message.buttons = QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel;
  message.defaultButton = QMessageBox::Yes;
  message.buttonTexts = {{QMessageBox::Yes, tr("New Dataset")}, {QMessageBox::Discard, tr("Replace")}};
  switch (userPrompt().showMessage(this, message)) {
    case QMessageBox::Yes:
      return ImportTarget::newDataset;
    case QMessageBox::Discard:
      return ImportTarget::currentDataset;
    default:
      return ImportTarget::nowhere;
  }
}

bool MainWindow::importData(const QString& requested) {
  if (!sheetTakesImports()) return false;
  QString fileName = requested;
  if (fileName.isEmpty()) {
    fileName = chooseFile(this, FileChoice::Open, tr("Import Data"),
                          tr("Importable File (*.csv *.tsv *.txt);;Comma Separated Values (*.csv);;Tab Separated "
                             "Values (*.tsv *.txt);;Whitespace Delimited Values (*.txt);;All Files (*.*)"));
    if (fileName.isEmpty()) return false;
  }
  rememberLastDirectory(fileName);
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    userPrompt().critical(this, tr("Error Opening File"), tr("Could not open this file for reading."));
    return false;
  }
  const QString reading = tr("Error Reading File");
  try {
    const QByteArray head = file.read(ImportDialog::headBytes);
    if (holdsNothing(head) && file.atEnd()) {
      userPrompt().critical(this, reading, importProblemText([] {
                              hv::Import_report empty;
                              empty.problem = hv::Import_report::Problem::empty_file;
                              return empty;
                            }()));
      return false;
    }
    ImportDialog dialog(fileName, head, file.size(), this);
    // A target the user wrote stays: then the dialog does not promise the automatic one.
    if (const auto settings = projectModel->currentSettings()) dialog.setAutomaticTargetShown(settings->automatically_set_target());
    if (userPrompt().runDialog(dialog) != QDialog::Accepted) return false;
    const hv::Import_plan plan = dialog.plan();

    // The whole file, mapped rather than copied where the system allows.
    QByteArray copy;
    std::string_view bytes;
    uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    if (mapped != nullptr) {
      bytes = std::string_view(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(file.size()));
    } else {
      file.seek(0);
      copy = file.readAll();
      bytes = std::string_view(copy.constData(), static_cast<std::size_t>(copy.size()));
    }
    hv::Import_result result = hv::import_bytes(bytes, plan);
    if (mapped != nullptr) file.unmap(mapped);
    if (!result.report.ok()) {
      userPrompt().critical(this, reading, importProblemText(result.report), Qt::PlainText);
      return false;
    }
    const std::vector<hv::Column_rename> unsaid = namesTheDialogDidNotSay(dialog, plan, result.table);
    switch (askWhereToImport()) {
      case ImportTarget::nowhere:
        return false;
      case ImportTarget::newDataset:
        projectModel->addDataset(std::move(result.table));
        break;
      case ImportTarget::currentDataset:
        projectModel->replaceCurrentDataset(std::move(result.table),
                                            tr("Import %1").arg(QFileInfo(fileName).fileName()));
        break;
    }
    SpreadsheetModel& sheet = projectModel->spreadsheetModel;
    ui->spreadsheet->setCurrentIndex(sheet.index(0, 0));
    // The dialog has said which names were changed and what its head held; the box tells only
    // what the whole file held beyond that.
    result.report.renamed.clear();
    const QStringList said = dialog.notes();
    QStringList notes;
    for (const QString& note : importNoteTexts(result.report, plan, unsaid))
      if (!said.contains(note)) notes << note;
    if (!notes.isEmpty())
      userPrompt().information(this, tr("Import Data"), notes.join(QStringLiteral("\n\n")), Qt::PlainText);
  } catch (const std::exception& e) {
    userPrompt().critical(this, reading,
                          tr("The file could not be read or it may be too large to load. Error: ") +
                              QString::fromUtf8(e.what()),
                          Qt::PlainText);
    return false;
  }
  return true;
}

void MainWindow::setupFileDrops() {
  auto* drops = new FileDropFilter(this);
  connect(drops, &FileDropFilter::fileDropped, this, [this](const QString& path) { importData(path); });
}
