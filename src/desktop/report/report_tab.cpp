/*
 * Runs the report tab: choosing a type rebuilds the option and result panels, and running it fills
 * the result panel with a text page, a plot or a sheet. The editor, the data set box, the sheet,
 * the text view and the save button are made once in setupReportView and shared by the types, so
 * they are taken out of a panel before it is deleted. setupReportView must therefore run before a
 * type is chosen or a report is run. The formula last offered from the selected model is
 * remembered; other text counts as typed, is kept when the model changes, and is marked beside the
 * results.
 */
#include "desktop/report/report_tab.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/benchmark_report.hpp"
#include "desktop/report/expression_reports.hpp"
#include "desktop/report/page_width_images.hpp"
#include "desktop/report/quick_evaluate.hpp"
#include "desktop/report/report_export.hpp"
#include "desktop/report/solution_reports.hpp"
#include "desktop/report/summary_report.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/parse/parse.hpp"

#include <QStyle>
#include <QSet>
#include <QFontMetrics>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// What the expression editor holds with no expression in it.
const std::string noExpressionText = "(nan)";

// What a report run on a formula of the user's own says of it.
const QString typedFormulaText = QStringLiteral("typed formula");

// The types that evaluate the expression of the editor, and so start from the selected model.
bool evaluatesExpression(int type) {
  switch (type) {
    case ReportTab::QuickEvaluate:
    case ReportTab::EvaluateDataset:
    case ReportTab::PlotDataset:
    case ReportTab::ModelStatistics:
    case ReportTab::ScatterPlot:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A text's position is the combo box index that the switches below compare with the type
// constants, so a new text must stand at the place its constant counts.
QStringList ReportTab::reportTypeTexts() {
  return {QStringLiteral("Generate summary report"),
          QStringLiteral("Quick evaluate and predict values"),
          QStringLiteral("Evaluate model values from a dataset"),
          QStringLiteral("Plot model values from a dataset"),
          QStringLiteral("Print current result details"),
          QStringLiteral("Run benchmark on current project"),
          QStringLiteral("Calculate model statistics on a dataset"),
          QStringLiteral("Make scatter plot from a dataset"),
          QStringLiteral("Variable sensitivity report")};
}

ReportTab::ReportTab(QWidget* window, const ReportFormWidgets& widgets, ProjectModel& model)
    : QObject(window), mainWindow(window), form(widgets), projectModel(model) {
  // A paused search counts as running too; entries without a search are passed over.
  benchmarkControls.anySearchRunning = [this] {
    for (const auto& [settings, search] : projectModel.searchModels)
      if (search && (search->isRunning() || search->isPaused())) return true;
    return false;
  };
  // Until the main window hands in its own, which checks the relation and chooses the servers.
  benchmarkControls.makeSearch = [] { return std::unique_ptr<BenchmarkSearch>(); };
  benchmarkControls.now = benchmarkClock;
  benchmarkControls.sleep = benchmarkSleep;
  // Answers "no selection" until another function is put in; selectedModelFormula then gives an
  // empty text.
  selectedModel = [] { return -1; };
}

ReportTab::~ReportTab() = default;

// Read afresh for each report, so that a switch to other settings or results is followed. The
// project itself must exist; its settings and results may be missing.
ReportSource ReportTab::currentSource() const {
  return ReportSource{projectModel.currentSettings(), projectModel.project->results};
}

// Makes the shared widgets once, as children of the main window, and hides those that wait for a
// type to place them. The slot called further down uses nearly all of them, so they must be made
// before it.
void ReportTab::setupReportView() {
  reportOptionsWidget = new QWidget(mainWindow);
  reportOptionsLayout = new QVBoxLayout;
  reportResultWidget = new QWidget(mainWindow);
  reportResultLayout = new QVBoxLayout;
  reportExpressionView = new ExpressionEditView(mainWindow);
  reportDatasetCombo = new QComboBox(mainWindow);
  reportSheetModel = new SpreadsheetModel(mainWindow);
  reportSheetView = new SpreadsheetView(mainWindow);
  benchmarkRepeatsEdit = new QLineEdit(mainWindow);
  benchmarkMinutesEdit = new QLineEdit(mainWindow);
  benchmarkTargetEdit = new QLineEdit(mainWindow);
  reportTextView = new QTextEdit(mainWindow);
  reportTextView->setReadOnly(true);
  reportTextView->setAcceptDrops(false);
  reportTextView->setUndoRedoEnabled(false);
  reportTextView->hide();

  saveReportButton = new QPushButton(QStringLiteral("Save Report..."), mainWindow);
  saveReportButton->setMaximumWidth(200);
  saveReportButton->hide();
  connect(saveReportButton, &QPushButton::clicked, this, &ReportTab::saveReport);

  reportExpressionView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  for (QWidget* w : std::initializer_list<QWidget*>{reportExpressionView, reportDatasetCombo, reportSheetView,
                                                    benchmarkRepeatsEdit, benchmarkMinutesEdit, benchmarkTargetEdit})
    w->hide();
  reportOptionsWidget->setLayout(reportOptionsLayout);
  reportResultWidget->setLayout(reportResultLayout);

  // The two headers label the sheet's fixed rows: row 0 takes the formula in a quick evaluation
  // and row 1 the names of the columns. Data begin at row 2, which is why the reports below count
  // from r = 2.
  QFont names(QStringLiteral("Times New Roman"), 12, QFont::Medium, true);
  reportSheetModel->rowHeaders.append(
      {QStringLiteral("desc"), static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), QVariant()});
  reportSheetModel->rowHeaders.append({QStringLiteral("var"), static_cast<int>(Qt::AlignCenter), names});
  reportSheetModel->refresh();
  reportSheetView->verticalHeader()->setDefaultSectionSize(19);
  reportSheetView->setModel(reportSheetModel);
  reportSheetView->growViewRows();
  reportSheetView->growViewColumns();
  connect(reportSheetModel, &SpreadsheetModel::dataChanged, reportSheetView, &SpreadsheetView::growViewRows);
  connect(reportSheetModel, &SpreadsheetModel::dataChanged, reportSheetView, &SpreadsheetView::growViewColumns);

  reportResultLabel = new QLabel(QStringLiteral("Result (calculated on entire dataset):"), mainWindow);
  reportPlaceholderLabel = new QLabel(QStringLiteral("Report is displayed here"), mainWindow);
  reportPlaceholderLabel->setAlignment(Qt::AlignCenter);
  reportPlaceholderLabel->setBackgroundRole(QPalette::Midlight);
  reportPlaceholderLabel->setAutoFillBackground(true);
  reportPlaceholderLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  connect(reportExpressionView->model, &ExpressionEditModel::expressionChanged, this,
          &ReportTab::updateTypedFormulaMark);

  // Builds the first panels by a direct call, before the connections below can ask for an update.
  on_reportTypeCombo_currentIndexChanged(form.reportTypeCombo->currentIndex());

  connect(&projectModel, &ProjectModel::projectChanged, this, &ReportTab::updateReportView);
  // A report of results that an edit of the data left found on other data goes with them.
  connect(&projectModel, &ProjectModel::resultsMatchChanged, this, &ReportTab::updateReportView);
  connect(&projectModel.variableNameModel, &QStandardItemModel::dataChanged, this,
          &ReportTab::reportView_updateVariables);

  auto* types = new QStandardItemModel(mainWindow);
  for (const QString& text : reportTypeTexts()) types->appendRow(new QStandardItem(text));
  form.reportTypeCombo->setModel(types);
  form.reportTypeCombo->setCurrentIndex(0);
}

// Rescues the shared widgets from a panel about to be deleted. addWidget made the panel their
// parent, so each one found is hidden, taken out of the layout and given back to the main window.
// Widgets not in the list, such as captions and plots, stay behind and are deleted with the panel;
// a new shared widget must be added to the list.
void ReportTab::reportView_takeOptionWidgets(QLayout* layout) {
  const QWidget* shared[] = {reportExpressionView, reportDatasetCombo,   reportSheetView,   benchmarkRepeatsEdit,
                             benchmarkMinutesEdit, benchmarkTargetEdit,  reportResultLabel, reportPlaceholderLabel,
                             reportTextView,       saveReportButton};
  for (const QWidget* target : shared) {
    for (int i = 0; i < layout->count(); ++i) {
      QWidget* widget = layout->itemAt(i)->widget();
      if (widget != target) continue;
      widget->hide();
      // takeAt hands over the layout item, which is ours to delete; the widget it held lives on.
      delete layout->takeAt(i);
      widget->setParent(mainWindow);
      break;
    }
  }
}

// Deletes the panel with its layout and all widgets still in it, then puts an empty one in its
// place. The pointers are references, so the members point to the new panel afterwards. Call
// reportView_takeOptionWidgets on the layout first, or the shared widgets are destroyed too.
void ReportTab::replacePanel(QWidget*& panel, QVBoxLayout*& layout) {
  delete panel;
  panel = new QWidget(mainWindow);
  layout = new QVBoxLayout;
  panel->setLayout(layout);
}

void ReportTab::clearReport() {
  // Remembered here because setModel, called later for the types that use a data set, resets the
  // box's choice. It is -1 when nothing is chosen.
  lastDatasetIndex = reportDatasetCombo != nullptr ? reportDatasetCombo->currentIndex() : -1;
  reportView_takeOptionWidgets(reportOptionsLayout);
  reportView_takeOptionWidgets(reportResultLayout);
  // Only the layout items are deleted in this loop: the two labels are added again below, and the
  // old panels are deleted by replacePanel.
  QVBoxLayout* layout = form.reportLayout;
  while (layout->count() > 0) delete layout->takeAt(layout->count() - 1);
  replacePanel(reportOptionsWidget, reportOptionsLayout);
  replacePanel(reportResultWidget, reportResultLayout);
  reportPlaceholderLabel->show();
  // The order here is the order on the tab from top to bottom: options, result caption,
  // placeholder, result panel.
  for (QWidget* w : {reportOptionsWidget, static_cast<QWidget*>(reportResultLabel),
                     static_cast<QWidget*>(reportPlaceholderLabel), reportResultWidget}) {
    layout->addWidget(w);
    w->show();
  }
}

// Calls the slot directly, since setting the combo box to the index it already has sends no
// signal.
void ReportTab::resetReport() { on_reportTypeCombo_currentIndexChanged(form.reportTypeCombo->currentIndex()); }

// Builds the panels of the shown type afresh, so a result on display is dropped. A type without
// options is run again at once if the tab is visible; the others wait for the button.
void ReportTab::updateReportView() { on_reportTypeCombo_currentIndexChanged(form.reportTypeCombo->currentIndex()); }

void ReportTab::setExpressionContext() {
  if (const auto settings = projectModel.currentSettings()) reportExpressionView->model->setContext(settings->context);
}

// The caption belongs to the options panel and goes with it, while the widget must be one that
// reportView_takeOptionWidgets rescues. Both are shown explicitly, because the shared widgets are
// hidden between uses and a child added to a visible panel does not appear on its own.
QLabel* ReportTab::addOption(const QString& caption, QWidget* widget) {
  auto* label = new QLabel(caption, reportOptionsWidget);
  reportOptionsLayout->addWidget(label);
  reportOptionsLayout->addWidget(widget);
  label->show();
  widget->show();
  return label;
}

// The selected model's formula as text, or an empty text when nothing is selected, the index is
// past the last model, the record cannot be built or printing it throws. Callers need only test
// for empty.
std::string ReportTab::selectedModelFormula() const {
  const int k = selectedModel ? selectedModel() : -1;
  const ReportSource source = currentSource();
  // Results found on other data give no model (modelCount is 0 for them).
  if (k < 0 || k >= source.modelCount()) return {};
  evo::Solution_info info;
  // The range check above has passed, so modelCount is above 0 and neither the settings nor the
  // results can be null here.
  if (!buildRecord(info, source.reportSettings(), *source.results, k)) return {};
  try {
    // Fifteen significant digits keep the constants close to the model's own when the text is
    // parsed again, without tails of rounding: 0.1 is written as 0.1, where seventeen digits would
    // give 0.10000000000000001.
    return info.display_text("%.15g");
  } catch (const std::exception&) {
    return {};
  }
}

// Keeps the editor in step with the selected model, but only for the types that show it and only
// while the user has not typed a formula. Without a model the editor gets "(nan)", so the formula
// of an earlier model does not linger.
void ReportTab::followSelectedModel() {
  if (!evaluatesExpression(form.reportTypeCombo->currentIndex())) return;
  if (expressionIsTyped()) return;
  const std::string formula = selectedModelFormula();
  ExpressionEditModel& expression = *reportExpressionView->model;
  expression.setText(formula.empty() ? noExpressionText : formula);
  // Read back from the editor instead of taken from `formula`: expressionIsTyped compares the
  // texts exactly, and a different spelling in the editor would pass for typing. The mark is set
  // after this, since a signal sent during setText would have been judged by the old
  // offeredFormula.
  offeredFormula = expression.text();
  updateTypedFormulaMark();
}

// Unlike followSelectedModel, this replaces a typed formula as well, and leaves the editor as it
// is when there is no model to take.
void ReportTab::takeSelectedModel() {
  const std::string formula = selectedModelFormula();
  if (formula.empty()) return;
  // Whichever type is shown: the box is the same for every type that evaluates an expression.
  setExpressionContext();
  ExpressionEditModel& expression = *reportExpressionView->model;
  expression.setText(formula);
  offeredFormula = expression.text();
  updateTypedFormulaMark();
}

// Compares with the last offered text, not with a history of edits: after "2*x" was offered, "3*x"
// counts as typed, and changing it back to "2*x" makes it the model's again. An empty editor and
// "(nan)" do not count as typed.
bool ReportTab::expressionIsTyped() const {
  const std::string& text = reportExpressionView->model->text();
  return !text.empty() && text != noExpressionText && text != offeredFormula;
}

void ReportTab::updateTypedFormulaMark() {
  if (!expressionCaption) return;
  expressionCaption->setText(expressionIsTyped()
                                 ? QStringLiteral("Expression to evaluate (%1, not the model selected on the results tab):")
                                       .arg(typedFormulaText)
                                 : QStringLiteral("Expression to evaluate:"));
}

// The caption is made empty because updateTypedFormulaMark chooses its words, by whether the text
// in the editor is typed.
void ReportTab::addExpressionOption() {
  expressionCaption = addOption(QString(), reportExpressionView);
  expressionCaption->setObjectName(QStringLiteral("expressionCaption"));
  updateTypedFormulaMark();
}

// Sets the tab up for a type. The types that evaluate an expression and the benchmark show their
// options and wait for the button; the rest have none and go through the default case. clearReport
// must come first, since it frees the shared widgets from the old panels and notes the chosen data
// set.
void ReportTab::on_reportTypeCombo_currentIndexChanged(int index) {
  clearReport();
  // Undoes the caption that an earlier type or report left on the label.
  reportResultLabel->setText(QStringLiteral("Result (calculated on entire dataset):"));
  switch (index) {
    case QuickEvaluate:
      setExpressionContext();
      reportView_updateVariables();
      addExpressionOption();
      addOption(QStringLiteral("Enter values to evaluate:"), reportSheetView);
      reportResultLabel->setText(QStringLiteral("Result:"));
      // Comes after addExpressionOption, so that the mark is written on the new caption.
      followSelectedModel();
      break;
    case EvaluateDataset:
    case PlotDataset:
    case ModelStatistics:
    case ScatterPlot: {
      if (index == EvaluateDataset) reportResultLabel->setText(QStringLiteral("Result:"));
      setExpressionContext();
      reportDatasetCombo->setModel(&projectModel.projectTreeModel);
      // The user's data set is kept through a rebuild while its row still exists. With row 2
      // remembered and only two data sets left, 2 >= 2 holds and the project tree's current item
      // decides instead.
      int row = lastDatasetIndex;
      if (row < 0 || row >= reportDatasetCombo->count()) {
        const QModelIndex current = projectModel.projectTreeSelection->currentIndex();
        // The box lists the tree's top rows, so an item below a data set stands for its parent:
        // the fourth child of row 1 gives 1, not 3.
        row = current.parent().isValid() ? current.parent().row() : current.row();
        // A tree without a current item: the project's current data set.
        if (!current.isValid()) row = projectModel.project->find_spreadsheet(projectModel.project->spreadsheet);
      }
      reportDatasetCombo->setCurrentIndex(row);
      addExpressionOption();
      addOption(QStringLiteral("Dataset to evaluate:"), reportDatasetCombo);
      followSelectedModel();
      break;
    }
    case Benchmark:
      // The fields return to these values whenever the panel is built, so a change of project also
      // discards what was entered.
      benchmarkRepeatsEdit->setText(QStringLiteral("10"));
      benchmarkMinutesEdit->setText(QStringLiteral("60.0"));
      benchmarkTargetEdit->setText(QString());
      addOption(QStringLiteral("Number of repeated searches:"), benchmarkRepeatsEdit);
      addOption(QStringLiteral("Minutes per search:"), benchmarkMinutesEdit);
      addOption(QStringLiteral("Target fitness (leave blank to choose automatically):"), benchmarkTargetEdit);
      break;
    default:
      // With no options to fill in, the report needs no press of the button. While the tab is
      // hidden nothing is calculated and the placeholder stays.
      if (form.reportTab->isVisible()) on_runReportButton_clicked();
      break;
  }
}

// Replaces only the result panel, so the entries in the options panel survive and a report can be
// run again with them. The shared widgets must leave the old result panel before replacePanel
// deletes it.
void ReportTab::on_runReportButton_clicked() {
  reportView_takeOptionWidgets(reportResultLayout);
  form.reportLayout->removeWidget(reportResultWidget);
  replacePanel(reportResultWidget, reportResultLayout);
  reportPlaceholderLabel->hide();
  form.reportLayout->addWidget(reportResultWidget);
  reportResultWidget->show();
  switch (form.reportTypeCombo->currentIndex()) {
    case SummaryReport: runReport_summaryReport(); break;
    case QuickEvaluate: runReport_quickEvaluateExpression(); break;
    case EvaluateDataset: runReport_evaluateExpression(); break;
    case PlotDataset: runReport_plotExpression(); break;
    case SolutionDetails: runReport_solutionDetails(); break;
    case Benchmark: runReport_benchmarkProject(); break;
    case ModelStatistics: runReport_modelStatistics(); break;
    case ScatterPlot: runReport_makeScatterPlot(); break;
    case VariableSensitivity: runReport_variableSensitivity(); break;
    // An index that is no type, such as -1 for an empty combo box, brings the placeholder back.
    default: clearReport(); break;
  }
}

// Shapes the sheet to one column for each variable and two rows, with the names in row 1. Data
// rows from row 2 on are removed, so values the user entered are lost when a variable's name
// changes.
void ReportTab::reportView_updateVariables() {
  // The variable rows read below could be halfway through a change while this flag is set.
  if (projectModel.variableModelsUpdating) return;
  setExpressionContext();
  SpreadsheetModel& sheet = *reportSheetModel;
  sheet.beginBatchEdit(QStringLiteral("Initialize"));
  const QStandardItemModel& variables = projectModel.variableNameModel;
  const int v = variables.rowCount();
  // The moves refuse ranges that reach the last visible row or column.
  if (sheet.columnCount() <= sheet.dataColumnCount()) sheet.growColumns(sheet.dataColumnCount() + 1 - sheet.columnCount());
  // With 4 data rows and 4 visible ones this grows the sheet by 4 + 1 - 4 = 1 row, which leaves
  // one visible row past the data.
  if (sheet.rowCount() <= sheet.dataRowCount()) sheet.growRows(sheet.dataRowCount() + 1 - sheet.rowCount());
  // Surplus columns go from the right and lacking ones are added there: with 3 variables, 5
  // columns lose columns 3 and 4, while 2 columns gain one at index 2. The names are written last,
  // when all v columns exist.
  if (sheet.dataColumnCount() > v) sheet.removeDataColumns(v, sheet.dataColumnCount() - v);
  if (sheet.dataColumnCount() == 0) {
    sheet.insertDataRows(0, 2);
  } else if (sheet.dataRowCount() > 2) {
    sheet.removeDataRows(2, sheet.dataRowCount() - 2);
  } else if (sheet.dataRowCount() < 2) {
    sheet.insertDataRows(sheet.dataRowCount(), 2 - sheet.dataRowCount());
  }
  if (sheet.dataColumnCount() < v) sheet.insertDataColumns(sheet.dataColumnCount(), v - sheet.dataColumnCount());
  for (int i = 0; i < v; ++i) sheet.setCellData(1, i, variables.item(i, 0)->data(Qt::EditRole), Qt::EditRole, false);
  sheet.endBatchEdit();
}

// Puts a page into the shared text view and places the view and the save button in the result
// panel, which must be newly made. The image fitting is switched off first because a details page
// may have left it on; runReport_solutionDetails asks for it again after this call.
void ReportTab::showTextReport(const QString& html, bool buttonAbove) {
  keepImagesWithinPage(*reportTextView, false);
  reportTextView->clear();
  reportTextView->setHtml(html);
  if (buttonAbove) {
    reportResultLayout->addWidget(saveReportButton);
    reportResultLayout->addWidget(reportTextView);
  } else {
    reportResultLayout->addWidget(reportTextView);
    reportResultLayout->addWidget(saveReportButton);
  }
  reportTextView->show();
  saveReportButton->show();
}

// Saves what the text view holds at the moment of the call; the report is not calculated again.
void ReportTab::saveReport() {
  if (reportTextView == nullptr) return;
  QSettings settings;
  const QString directory = settings.value(QStringLiteral("lastDirectory"), QString()).toString();
  const QString fileName = userPrompt().saveFileName(
      mainWindow, tr("Save Report"), directory + QStringLiteral("/report.pdf"),
      tr("Document (*.pdf *.ps *.html *.odt);;PDF Document (*.pdf);;Postscript Document (*.ps);;Html Document "
         "(*.html);;Open Document Text (*.odt)"));
  // An empty name means the user cancelled: nothing is written and the remembered folder stays.
  if (fileName.isEmpty()) return;
  // Stored before the export, so the folder is remembered even when the save fails.
  settings.setValue(QStringLiteral("lastDirectory"), QFileInfo(fileName).path());
  exportReport(mainWindow, *reportTextView->document(), filePaths(summaryImageFiles), fileName);
}

void ReportTab::runReport_summaryReport() {
  // The page's pictures are files owned by the member list. It must outlive the shown page, since
  // dropping an entry removes its file from disk.
  showTextReport(summaryReportHtml(mainWindow, currentSource(), summaryImageFiles), true);
}

void ReportTab::runReport_solutionDetails() {
  const ReportPage page = solutionDetailsHtml(currentSource(), detailsImageFiles);
  showTextReport(page.html, false);
  // A long formula's picture within the page, beside its whole labels.
  keepImagesWithinPage(*reportTextView);
  // One heading for the figures shown: the rows the page says they are calculated on.
  reportResultLabel->setText(page.calculatedOn.isEmpty() ? QStringLiteral("Result:")
                                                         : QStringLiteral("Result (%1):").arg(page.calculatedOn));
}

void ReportTab::runReport_variableSensitivity() { showTextReport(variableSensitivityHtml(currentSource()), true); }

void ReportTab::runReport_modelStatistics() {
  const auto settings = projectModel.currentSettings();
  if (!settings) return;
  const std::optional<ReportPage> page =
      modelStatisticsHtml(mainWindow, *settings, chosenDataset(*reportDatasetCombo, *projectModel.project),
                          reportExpressionView->model->text(), reportDatasetCombo->currentText());
  // No page: the result panel stays empty, with the placeholder already hidden by the run.
  if (!page) return;
  QString html = page->html;
  if (expressionIsTyped()) {
    // Under the page's title, so that a saved page says it too.
    const QString note = QStringLiteral("<p><b>Typed formula:</b> not a model of the results list.</p>");
    const qsizetype title = html.indexOf(QStringLiteral("</h1>"));
    // The 5 is the length of "</h1>". In "<h1>A</h1>" the tag is found at 5 and the note goes in
    // at 10, just past it; a page without a title gets the note at its start.
    html.insert(title < 0 ? 0 : title + 5, note);
  }
  showTextReport(html, false);
  showCalculatedOn(page->calculatedOn);
}

// Both parts are filled in by one call of arg, so a "%1" or "%2" inside `text` is left as it
// stands. For a typed formula and the text "all rows" the caption reads "Result (typed formula;
// all rows):".
void ReportTab::showCalculatedOn(const QString& text) {
  if (expressionIsTyped())
    reportResultLabel->setText(QStringLiteral("Result (%1; %2):").arg(typedFormulaText, text));
  else
    reportResultLabel->setText(QStringLiteral("Result (%1):").arg(text));
}

void ReportTab::runReport_evaluateExpression() {
  const auto settings = projectModel.currentSettings();
  if (!settings) return;
  const std::optional<EvaluatedSheet> values =
      evaluateExpression(mainWindow, *settings, chosenDataset(*reportDatasetCombo, *projectModel.project),
                         reportExpressionView->model->text());
  if (!values) return;
  // Removes the data rows of the last run, since a shorter result would otherwise leave old values
  // below the new ones.
  reportView_updateVariables();
  SpreadsheetModel& sheet = *reportSheetModel;
  sheet.beginBatchEdit(QStringLiteral("Evaluate model"));
  for (int c = 0; c < values->names.size(); ++c) sheet.setCellData(1, c, values->names[c], Qt::EditRole, false);
  int r = 2;
  for (const QStringList& row : values->rows) {
    // A row may be shorter than the list of names, so its own size is the bound here, and the
    // width loop below tests for it too.
    for (int c = 0; c < row.size(); ++c) sheet.setCellData(r, c, row[c], Qt::EditRole, false);
    ++r;
  }
  sheet.endBatchEdit();
  showCalculatedOn(values->calculatedOn);
  reportSheetView->setRowHeight(1, 70);
  // A column as wide as its widest text, so that a cell that says why a row has no value
  // ("left out: not enough history") reads whole; never narrower than it was.
  const QFontMetrics metrics(reportSheetView->font());
  // Room beside the text on both sides: with a style margin of 2 this is 2 * (2 + 1) + 6 = 12
  // pixels.
  const int margins = 2 * (reportSheetView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 6;
  for (int c = 0; c < values->names.size(); ++c) {
    // Collecting the texts in a set means that a value repeated over many rows is measured once
    // per column.
    QSet<QString> texts;
    for (const QStringList& row : values->rows)
      if (c < row.size()) texts.insert(row[c]);
    int widest = 0;
    for (const QString& cell : texts) widest = std::max(widest, metrics.horizontalAdvance(cell));
    const int wanted = widest + margins;
    if (wanted > reportSheetView->columnWidth(c)) reportSheetView->setColumnWidth(c, wanted);
  }
  reportResultLayout->addWidget(reportSheetView);
  reportSheetView->show();
}

// The plot was made as a child of the result panel and is not shared, so it is deleted with the
// panel at the next run. It needs its own show because the panel is already visible.
void ReportTab::showPlot(PlotView* view) {
  reportResultLayout->addWidget(view);
  view->show();
}

void ReportTab::runReport_makeScatterPlot() {
  const auto settings = projectModel.currentSettings();
  if (!settings) return;
  const auto prepared = preparePlotExpression(mainWindow, *settings,
                                              chosenDataset(*reportDatasetCombo, *projectModel.project),
                                              reportExpressionView->model->text());
  // Without a prepared expression there is no plot, and the caption keeps its earlier words.
  if (!prepared) return;
  showPlot(makeScatterPlot(reportResultWidget, *prepared));
  showCalculatedOn(prepared->calculatedOn);
}

void ReportTab::runReport_plotExpression() {
  const auto settings = projectModel.currentSettings();
  if (!settings) return;
  const auto prepared = preparePlotExpression(mainWindow, *settings,
                                              chosenDataset(*reportDatasetCombo, *projectModel.project),
                                              reportExpressionView->model->text());
  if (!prepared) return;
  showPlot(makeExpressionPlot(reportResultWidget, *prepared));
  showCalculatedOn(prepared->calculatedOn);
}

// Evaluates the editor's expression on the rows entered in the options sheet, writes the values
// into an "<output>" column at the left and plots them. The expression is checked before the
// output is written, so a refused one leaves the entries as they are.
void ReportTab::runReport_quickEvaluateExpression() {
  const auto current = projectModel.currentSettings();
  if (!current) return;
  // The changes below are made to the settings this call returns, not through `current`.
  const std::shared_ptr<evo::Desktop_settings> settings = reportSettingsCopy(*current);
  settings->disable_data_preparation();
  SpreadsheetModel& sheet = *reportSheetModel;
  settings->set_variables_from_spreadsheet(*sheet.sheet);
  const math::Data_set_view& view = *settings->full_view;
  // The view holds its rows by series, so the total is the sum over them all; the series can be
  // present and still hold no row.
  std::size_t rows = 0;
  for (const auto& series : view.rows) rows += series.size();
  const QString title = QStringLiteral("Error Running Report");
  if (rows == 0) {
    userPrompt().critical(mainWindow, title, QStringLiteral("Enter one or more data rows first."));
    reportView_updateVariables();
    return;
  }
  const std::string text = reportExpressionView->model->text();
  math::Expression expression;
  // -1 is the parser's answer for success; any other value refuses the expression.
  if (math::parse_expression(text, settings->context, expression) != -1) {
    QStringList names;
    for (const std::string& name : settings->context.variable_names) names.append(QString::fromStdString(name));
    // The box shows HTML, so the names and the formula are escaped; a "<" in a formula would
    // otherwise be read as the start of a tag.
    userPrompt().critical(
        mainWindow, title,
        QStringLiteral("<p>The expression could not be applied to the entered dataset. Check that it has the same "
                       "variables as the current dataset.</p><p>The allowed variables are:</p><p>") +
            names.join(QStringLiteral(", ")).toHtmlEscaped() +
            QStringLiteral("</p><p>The expression entered was:</p><p>") +
            QString::fromStdString(text).toHtmlEscaped() + QStringLiteral("</p>"));
    return;
  }
  // Of an equation only the right side is evaluated: "y = 2*x" becomes "2*x". It is copied before
  // the assignment because it is a part of the expression being overwritten.
  if (expression.op.id == math::op::EQUATION_EQUAL && expression.args.size() == 2)
    expression = math::Expression(expression.args[1]);
  if (!checkHasExpression(mainWindow, expression)) return;
  if (!checkCompleteExpression(
          mainWindow, expression,
          QStringLiteral("The expression must be complete, it cannot contain undefined functions like f().")))
    return;
  expression.flatten();
  settings->update_data_views_for_report(expression);
  expression.flatten();

  // The heading in row 1 tells whether an earlier run already inserted the output column; a second
  // run then writes over it. The text must match the one written below.
  if (sheet.data(sheet.index(1, 0), Qt::EditRole).toString() != QLatin1String("<output>"))
    sheet.insertDataColumns(0, 1);
  reportSheetView->setRowHeight(0, 70);
  sheet.beginBatchEdit(QStringLiteral("Evaluate Model"));
  sheet.setCellData(0, 0, QString::fromStdString(expression.to_string(settings->context, "%.15g")), Qt::EditRole,
                    false);
  sheet.setCellData(1, 0, QStringLiteral("<output>"), Qt::EditRole, false);
  // r walks the sheet's rows while k and i walk the data, which leave out empty rows. The inner
  // loop skips those, so that a value lands beside the entries it was calculated from.
  int r = 2;
  QStringList noNumbers;
  // Fetched again, not reused from `view`, since update_data_views_for_report may have put another
  // view in its place.
  const math::Data_set_view& results = *settings->full_view;
  for (std::size_t k = 0; k < results.rows.size(); ++k) {
    for (std::size_t i = 0; i < results.rows[k].size(); ++i) {
      while (r < sheet.dataRowCount() && sheet.isRowEmpty(r)) ++r;
      const auto series = static_cast<std::int32_t>(k);
      const auto row = static_cast<std::int32_t>(i);
      const double value = expression.evaluate_row_at_double(results, series, row, settings->context);
      // Six significant digits in the sheet: 0.123456789 is shown as 0.123457.
      sheet.setCellData(r, 0, QString::number(value, 'g', 6), Qt::EditRole, false);
      // A nan says nothing on its own: the note under the plot says why.
      if (std::isnan(value))
        noNumbers << QStringLiteral("Row %1: %2")
                         .arg(sheet.headerData(r, Qt::Vertical, Qt::DisplayRole).toString(),
                              noNumberCause(expression, results, series, row, settings->context));
      ++r;
    }
    // Steps over the blank row between two series. With two rows in each, the first series fills
    // rows 2 and 3, r goes from 4 to 5, and the second fills rows 5 and 6.
    ++r;
  }
  sheet.endBatchEdit();
  showPlot(makeRowPlot(reportResultWidget, *settings, expression));
  reportResultLabel->setText(expressionIsTyped() ? QStringLiteral("Result (%1):").arg(typedFormulaText)
                                                 : QStringLiteral("Result:"));
  // Added after showPlot, so that the note stands below the plot. It belongs to the result panel
  // and goes with it at the next run.
  if (!noNumbers.isEmpty()) {
    auto* note = new QLabel(noNumberNote(noNumbers), reportResultWidget);
    note->setObjectName(QStringLiteral("quickEvaluateNote"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    reportResultLayout->addWidget(note);
    note->show();
  }
}

void ReportTab::runReport_benchmarkProject() {
  const std::optional<BenchmarkReport> report =
      runBenchmark(mainWindow, benchmarkControls, benchmarkRepeatsEdit->text(), benchmarkMinutesEdit->text(),
                   benchmarkTargetEdit->text());
  if (!report) return;
  // Must come before the button's visibility is set, because showTextReport shows the button
  // whatever the page holds.
  showTextReport(report->html, false);
  // A page that only says why there are no figures is not a report to keep.
  saveReportButton->setVisible(report->hasFigures);
}
