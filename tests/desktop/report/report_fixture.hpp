#pragma once
// The report tab on a stand-in main window built from the real form, wired as the main
// window wires it (the type list and the run button by name), over a project model whose
// current search holds hand-made solutions on a small sheet. Dialogs are answered by a
// script; no search runs.

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_support.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/table_text.hpp"

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace plx_test {

// "x,y" and ten rows of y close to 2x + 1, with `extraColumns` more columns c1, c2, ... (the
// first named `firstExtraName` when given).
inline std::string reportSheetText(int extraColumns = 0, const std::string& firstExtraName = "") {
  std::string names = "x,y";
  for (int i = 1; i <= extraColumns; ++i)
    names += "," + (i == 1 && !firstExtraName.empty() ? firstExtraName : "c" + std::to_string(i));
  std::string text = "\n" + names + "\n";
  for (int r = 1; r <= 10; ++r) {
    text += std::to_string(r) + "," + std::to_string(2 * r + 1) + ".25";
    for (int i = 1; i <= extraColumns; ++i) text += "," + std::to_string(r * i);
    text += "\n";
  }
  return text;
}

// A sheet given whole: a description row, a names row and the data rows.
struct SheetText {
  std::string text;
};

class ReportFixture {
 public:
  explicit ReportFixture(int extraColumns = 0, bool shown = true, const std::string& firstExtraName = "")
      : ReportFixture(SheetText{reportSheetText(extraColumns, firstExtraName)}, shown) {}

  explicit ReportFixture(const SheetText& sheetText, bool shown = true) {
    ui.setupUi(&window);
    auto project = std::make_shared<evo::Project>();
    project->tree.clear();
    auto sheet = std::make_shared<hv::Spreadsheet_data>();
    sheet->csv = read_table(sheetText.text);
    project->tree.emplace_back(sheet, std::vector<evo::Project::Search>{});
    project->ensure_default_items();
    project->select(0, 0);
    model.setProject(project, QString());
    model.updateExpressionModels();
    evo::Results& results = *model.project->results;
    const auto settings = model.currentSettings();
    results.search_context = settings->context;
    results.search_relation = settings->search_relation;
    results.has_search_context = true;

    tab = new ReportTab(&window, ReportFormWidgets{ui.reportTab, ui.reportTypeCombo, ui.reportLayout}, model);
    // As the form connects them to the main window by name.
    QObject::connect(ui.reportTypeCombo, &QComboBox::currentIndexChanged, tab,
                     &ReportTab::on_reportTypeCombo_currentIndexChanged);
    QObject::connect(ui.runReportButton, &QPushButton::clicked, tab, &ReportTab::on_runReportButton_clicked);
    if (shown) {
      ui.mainTabWidget->setCurrentWidget(ui.reportTab);
      window.resize(1000, 700);
      window.show();
    }
    tab->setupReportView();
  }

  // A model of the current results (the front keeps the order given).
  void addModel(const std::string& equation, double error, double size) {
    evo::Results& results = *model.project->results;
    evo::Individual<evo::Solution> member;
    member.encoding.equations.push_back(program_of(equation, results.search_context.function_context[0]));
    member.fitness = error;
    results.solutions.front.emplace_back(member, std::array<double, 2>{error, size});
  }

  void selectType(int type) { ui.reportTypeCombo->setCurrentIndex(type); }
  void run() { tab->on_runReportButton_clicked(); }
  QString reportText() const { return tab->reportTextView->toPlainText(); }

  // The shown report saved under `fileName` through the save button's dialog.
  void saveAs(const QString& fileName) {
    prompt.queuedFileNames.push_back(fileName);
    tab->saveReport();
  }

  ScriptedPrompt prompt;
  std::ostringstream log;
  ProjectModel model{&log};
  QMainWindow window;
  Ui_MainWindow ui;
  ReportTab* tab = nullptr;  // a child of the window
};

inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether some pixel of the image is not white.
inline bool hasInk(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return true;
  return false;
}

inline QString cellText(const QTextTableCell& cell) {
  QTextCursor cursor = cell.firstCursorPosition();
  cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return cursor.selectedText();
}

// The text of the cell right of the first table cell that reads `label`; "<no cell>" when
// there is none.
inline QString cellAfter(const QTextDocument& document, const QString& label) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextCursor cursor(block);
    QTextTable* table = cursor.currentTable();
    if (table == nullptr) continue;
    const QTextTableCell cell = table->cellAt(cursor);
    if (cellText(cell) == label && cell.column() + 1 < table->columns())
      return cellText(table->cellAt(cell.row(), cell.column() + 1));
  }
  return QStringLiteral("<no cell>");
}

// A sheet's data rows as texts, row by row.
inline std::vector<QStringList> sheetRows(const SpreadsheetModel& sheet) {
  std::vector<QStringList> rows;
  for (int r = 0; r < sheet.dataRowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < sheet.dataColumnCount(); ++c) row << sheet.data(sheet.index(r, c), Qt::EditRole).toString();
    rows.push_back(row);
  }
  return rows;
}

// Every image name the document refers to, in document order.
inline QStringList imageNames(const QTextDocument& document) {
  QStringList names;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) names.append(it.fragment().charFormat().toImageFormat().name());
  return names;
}

}  // namespace plx_test
