#pragma once
// The report tab: the choice of report type with the options each type needs, the run that
// fills the result panel, and saving the shown report. The main window owns one and hands it
// the form's report widgets; its by-name slots forward here. The widgets built here have the
// main window as parent and live as long as it does; the option and result panels are
// replaced on every clear, the result panel on every run, and the shared widgets are taken
// out of a panel before it goes.

#include "desktop/report/benchmark_report.hpp"
#include "desktop/report/report_support.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class ExpressionEditView;
class PlotView;
class ProjectModel;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class QWidget;
class SpreadsheetModel;
class SpreadsheetView;

// The widgets of the main window's form that the tab works in.
struct ReportFormWidgets {
  QWidget* reportTab = nullptr;
  QComboBox* reportTypeCombo = nullptr;
  QVBoxLayout* reportLayout = nullptr;
};

class ReportTab : public QObject {
  Q_OBJECT

 public:
  // The report types in the order of the type list.
  enum ReportType {
    SummaryReport = 0,
    QuickEvaluate = 1,
    EvaluateDataset = 2,
    PlotDataset = 3,
    SolutionDetails = 4,
    Benchmark = 5,
    ModelStatistics = 6,
    ScatterPlot = 7,
    VariableSensitivity = 8,
  };
  static QStringList reportTypeTexts();

  ReportTab(QWidget* mainWindow, const ReportFormWidgets& form, ProjectModel& projectModel);
  ~ReportTab() override;

  // Built once, right after the form.
  void setupReportView();

  QWidget* const mainWindow;
  const ReportFormWidgets form;
  ProjectModel& projectModel;

  QWidget* reportOptionsWidget = nullptr;
  QVBoxLayout* reportOptionsLayout = nullptr;
  QWidget* reportResultWidget = nullptr;
  QVBoxLayout* reportResultLayout = nullptr;
  ExpressionEditView* reportExpressionView = nullptr;
  QComboBox* reportDatasetCombo = nullptr;
  SpreadsheetModel* reportSheetModel = nullptr;
  SpreadsheetView* reportSheetView = nullptr;
  QLineEdit* benchmarkRepeatsEdit = nullptr;
  QLineEdit* benchmarkMinutesEdit = nullptr;
  QLineEdit* benchmarkTargetEdit = nullptr;
  QTextEdit* reportTextView = nullptr;
  QPushButton* saveReportButton = nullptr;
  QLabel* reportResultLabel = nullptr;
  QLabel* reportPlaceholderLabel = nullptr;
  // The expression box's caption on the option panel (it goes with the panel), which marks a
  // formula of the user's own, not the model chosen on the results tab.
  QPointer<QLabel> expressionCaption;

  // The data-set choice kept by clearReport; -1 before there was a combo.
  int lastDatasetIndex = -1;
  // The summary report's images, which an HTML export copies beside the page.
  TemporaryFileList summaryImageFiles;
  // The details report's typeset formulas, replaced at each of its runs.
  TemporaryFileList detailsImageFiles;

  // What the benchmark drives; the main window hands in its search controls.
  BenchmarkControls benchmarkControls;
  // The front index of the model chosen on the results tab (the first of those it shows), -1
  // for none; the main window hands in its own. The reports of an expression start with its
  // formula.
  std::function<int()> selectedModel;

  // The search the reports on solutions describe.
  ReportSource currentSource() const;

 public slots:
  void clearReport();
  void resetReport();
  void updateReportView();
  void on_reportTypeCombo_currentIndexChanged(int index);
  void on_runReportButton_clicked();
  void reportView_updateVariables();
  void saveReport();

  void runReport_summaryReport();
  void runReport_quickEvaluateExpression();
  void runReport_evaluateExpression();
  void runReport_plotExpression();
  void runReport_solutionDetails();
  void runReport_benchmarkProject();
  void runReport_modelStatistics();
  void runReport_makeScatterPlot();
  void runReport_variableSensitivity();

 public:
  // The shared widgets found in `layout` hidden, taken out and given back to the main window,
  // so that they survive the panel's deletion.
  void reportView_takeOptionWidgets(QLayout* layout);
  // A text report's ending: the HTML shown with the save button above or below it.
  void showTextReport(const QString& html, bool buttonAbove);
  // For a type that evaluates an expression (quick evaluate and the four reports on a data
  // set, which share the editor): the expression made the selected model's formula ("(nan)"
  // without one), unless it holds an expression of the user's own.
  void followSelectedModel();
  // The model the user chose on the results tab put in the expression box, over a formula
  // typed there; nothing without a model of these data.
  void takeSelectedModel();
  // Whether the box holds a formula of the user's own: neither empty nor the model put there.
  bool expressionIsTyped() const;

 private:
  // The caption and the widget added to the option panel; returns the caption's label.
  QLabel* addOption(const QString& caption, QWidget* widget);
  void showPlot(PlotView* view);
  // The result label names the rows a report on a data set was calculated on.
  void showCalculatedOn(const QString& text);
  void setExpressionContext();
  // The expression box with its caption.
  void addExpressionOption();
  void updateTypedFormulaMark();
  void replacePanel(QWidget*& panel, QVBoxLayout*& layout);
  // The selected model's formula as the results tab shows it, in full precision; empty
  // without a model of these data.
  std::string selectedModelFormula() const;

  // The expression followSelectedModel put in last, as the editor stores it.
  std::string offeredFormula;
};
