// The main window's form built on a stand-in window that records its by-name slots, as the
// program's window will be: the widget tree, texts, items, styles, the connections by name,
// the option groups that follow their check boxes, the links, the resources and one
// screenshot per tab.

#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/help_pages.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/test_output.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

namespace {

// Declares every slot the form connects by name; each records its name and argument.
class FormHostWindow : public QMainWindow {
  Q_OBJECT

 public:
  // One entry for each slot call, oldest first, written as name(argument) or name(). Tests clear
  // it, act once and compare the whole list, so a call that is missing, doubled or made to another
  // slot shows up as a difference.
  QStringList calls;

 public slots:
  // Qt finds these slots by their names: on_, the sender's object name, an underscore, then the
  // signal with matching arguments. A slot whose name or argument type drifts from the form is
  // left unconnected and Qt prints a warning, which SetUp() catches. The recorded name leaves out
  // the on_ prefix.
  void on_mainTabWidget_currentChanged(int index) { record("mainTabWidget_currentChanged", index); }
  void on_projectTree_customContextMenuRequested(const QPoint& p) {
    // A QPoint held in a QVariant has no text form, so toString() would give an empty string. The
    // coordinates are written out here instead: the point (5, 7) is recorded as "5,7".
    record("projectTree_customContextMenuRequested", QStringLiteral("%1,%2").arg(p.x()).arg(p.y()));
  }
  void on_dockMessageLabel_linkActivated(const QString& link) { record("dockMessageLabel_linkActivated", link); }
  void on_smoothCheckbox_clicked(bool checked) { record("smoothCheckbox_clicked", checked); }
  void on_smoothAmountSlider_valueChanged(int value) { record("smoothAmountSlider_valueChanged", value); }
  // The double goes through QVariant's own text conversion, so 12.5 is recorded as "12.5", without
  // the percent sign or the fixed decimals that the spin box shows.
  void on_smoothAmountSpinner_valueChanged(double value) { record("smoothAmountSpinner_valueChanged", value); }
  void on_autoSmoothButton_clicked() { record("autoSmoothButton_clicked"); }
  void on_missingValuesCheckbox_clicked(bool checked) { record("missingValuesCheckbox_clicked", checked); }
  void on_missingMethodCombo_currentIndexChanged(int index) {
    record("missingMethodCombo_currentIndexChanged", index);
  }
  void on_outlierCheckbox_clicked(bool checked) { record("outlierCheckbox_clicked", checked); }
  void on_outlierThresholdSpin_valueChanged(double value) { record("outlierThresholdSpin_valueChanged", value); }
  void on_normalizeCheckbox_clicked(bool checked) { record("normalizeCheckbox_clicked", checked); }
  void on_normalizeOffset_editTextChanged(const QString& text) { record("normalizeOffset_editTextChanged", text); }
  void on_normalizeScale_editTextChanged(const QString& text) { record("normalizeScale_editTextChanged", text); }
  void on_filterRowsCheckbox_clicked(bool checked) { record("filterRowsCheckbox_clicked", checked); }
  void on_fitnessMetricCombo_currentIndexChanged(int index) {
    record("fitnessMetricCombo_currentIndexChanged", index);
  }
  // The plain text editor's textChanged signal carries no text, so the entry ends in empty
  // brackets; the content has to be read from the widget itself.
  void on_seedSolutionsEdit_textChanged() { record("seedSolutionsEdit_textChanged"); }
  void on_dataModeCombo_currentIndexChanged(int index) { record("dataModeCombo_currentIndexChanged", index); }
  void on_runReportButton_clicked() { record("runReportButton_clicked"); }
  void on_reportTypeCombo_currentIndexChanged(int index) { record("reportTypeCombo_currentIndexChanged", index); }
  void on_cloudSearchHourLimit_currentIndexChanged(int index) {
    record("cloudSearchHourLimit_currentIndexChanged", index);
  }
  void on_cloudResetAccountButton_clicked() { record("cloudResetAccountButton_clicked"); }
  void on_cloudManualControlButton_clicked() { record("cloudManualControlButton_clicked"); }
  void on_cloudViewLogButton_clicked() { record("cloudViewLogButton_clicked"); }

 private:
  // The default argument is an invalid QVariant, which marks a signal without a value. False and 0
  // are valid variants and keep their text, so an unchecked box gives
  // "smoothCheckbox_clicked(false)". An empty string is valid too, but its entry looks the same as
  // one without an argument.
  void record(const char* name, const QVariant& argument = {}) {
    // Both places are filled by one arg() call, so a percent sign followed by a digit inside the
    // argument's text is not taken for a placeholder.
    calls << (argument.isValid() ? QStringLiteral("%1(%2)").arg(QLatin1String(name), argument.toString())
                                 : QStringLiteral("%1()").arg(QLatin1String(name)));
  }
};

// Collects the warnings Qt prints while it is alive.
class WarningRecorder {
 public:
  // The list is shared by all recorders and emptied here, so a recorder starts from nothing, but
  // one created inside the life of another would wipe what the outer one had collected.
  WarningRecorder() {
    messages().clear();
    // Qt takes a plain function pointer as its handler, so the lambda can capture nothing and has
    // to reach the list through a static function. It doesn't pass messages on, so while a
    // recorder lives nothing Qt logs reaches the earlier handler.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      // Debug and info messages are dropped; warnings, critical and fatal messages are kept.
      if (type != QtDebugMsg && type != QtInfoMsg) messages() << text;
    });
  }
  // Puts the earlier handler back so later messages are printed as before. The collected texts
  // stay in the static list until the next recorder clears it.
  ~WarningRecorder() { qInstallMessageHandler(previous_); }
  // The list is created on first use and lives until the program ends, so the handler can write to
  // it without holding a pointer to a recorder.
  static QStringList& messages() {
    static QStringList list;
    return list;
  }

 private:
  // The handler that was active before, as returned by qInstallMessageHandler(); the destructor
  // needs it to undo the installation.
  QtMessageHandler previous_;
};

// Every test gets its own window with a freshly built form, so changes one test makes to the
// widgets can't reach another. The window is not shown here; tests that depend on visibility,
// layout or mouse positions show it themselves and wait for it.
class MainWindowForm : public testing::Test {
 protected:
  void SetUp() override {
    // Lives only as long as SetUp(), so it sees what Qt says while the form is built and its slots
    // are connected, but nothing from the test body. The window already exists at this point, so
    // messages from its construction are not included.
    WarningRecorder recorder;
    ui.setupUi(&window);
    // Copied out because the static list is emptied by the next recorder, while a test may look at
    // these warnings at any later point.
    setupWarnings = WarningRecorder::messages();
  }

  template <class T = QWidget>
  T* child(const char* name) {
    return window.findChild<T*>(QLatin1String(name));
  }

  FormHostWindow window;
  // Gives the tests typed access to the form's widgets. Those widgets hang below the window in
  // Qt's object tree and are destroyed with it, so the pointers must not be used once the window
  // is gone.
  Ui_MainWindow ui;
  // What Qt warned about during setupUi(). An empty list means, among other things, that each slot
  // with a by-name form found its sender and signal.
  QStringList setupWarnings;
};

// Lets QTextDocument interpret the markup, so the result is what a reader sees: tags vanish,
// entities are decoded, blocks end in line breaks and a picture becomes the object replacement
// character. Callers simplify the blanks before they compare long texts.
QString plain(const QString& richText) {
  QTextDocument document;
  document.setHtml(richText);
  return document.toPlainText();
}

// Returns the link addresses in the order they stand in the markup, duplicates included. Only
// double-quoted href attributes match, and capture 1 is the part between the quotes, so <a
// href="x">y</a> gives "x". Text without links gives an empty list.
QStringList links(const QString& richText) {
  QStringList found;
  // Static, so the pattern is compiled once, on the first call, and used again for every later
  // label.
  static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  for (const auto& match : href.globalMatch(richText)) found << match.captured(1);
  return found;
}

// Joins base and page with nothing in between, which works only while the base address ends in a
// slash; the rich text test checks that. An empty page name gives the base address itself, as the
// second link of the help box uses it.
QString help(const char* page) { return QLatin1String(helpBaseUrl) + QLatin1String(page); }

// ---- frame ----------------------------------------------------------------------------------

TEST_F(MainWindowForm, FrameHasTheWindowsSizeTitleFontAndSevenTitledTabs) {
  // The host window has no name of its own, so the form gives it this one. A window that already
  // has a name keeps it, as the naming test after this one shows.
  EXPECT_EQ(window.objectName(), "MainWindow");
  EXPECT_EQ(window.size(), QSize(1000, 721));
  EXPECT_EQ(window.windowTitle(), "Plexadyne");
  EXPECT_EQ(window.font().family(), "Arial");
  EXPECT_TRUE(window.documentMode());
  EXPECT_TRUE(window.styleSheet().startsWith("QMainWindow::separator {"));
  EXPECT_EQ(window.centralWidget(), ui.centralWidget);
  EXPECT_EQ(ui.mainTabWidget->parentWidget(), ui.centralWidget);
  EXPECT_EQ(ui.mainTabWidget->iconSize(), QSize(24, 24));
  EXPECT_EQ(ui.mainTabWidget->elideMode(), Qt::ElideRight);
  EXPECT_FALSE(ui.mainTabWidget->documentMode());

  struct Tab {
    QWidget* page;
    const char* name;
    const char* title;
    const char* icon;
  };
  // The blanks at the end of some titles belong to the expected text, since tabText() is compared
  // exactly; trimming them here or in the form alone fails the test.
  const std::vector<Tab> tabs = {
      {ui.enterDataTab, "enterDataTab", "Enter Data  ", ":/icons/24x24/data_icon.png"},
      {ui.prepareDataTab, "prepareDataTab", "Prepare Data", ":/icons/24x24/prep_icon.png"},
      {ui.setTargetTab, "setTargetTab", "Define Search", ":/icons/24x24/search_icon.png"},
      {ui.startSearchTab, "startSearchTab", "Start Search  ", ":/icons/24x24/start_icon.png"},
      {ui.viewResultsTab, "viewResultsTab", "Results       ", ":/icons/24x24/results_icon.png"},
      {ui.reportTab, "reportTab", "Reports      ", ":/icons/24x24/reports_icon.png"},
      {ui.cloudTab, "cloudTab", "Secure Cloud", ":/icons/24x24/cloud_icon.png"},
  };
  // An assertion, because the loop below takes seven tabs for granted; with another count the test
  // ends here instead of comparing the table against missing pages.
  ASSERT_EQ(ui.mainTabWidget->count(), 7);
  EXPECT_EQ(ui.mainTabWidget->currentIndex(), 0);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(tabs[i].name);
    EXPECT_EQ(ui.mainTabWidget->widget(i), tabs[i].page);
    EXPECT_EQ(tabs[i].page->objectName(), tabs[i].name);
    EXPECT_EQ(ui.mainTabWidget->tabText(i), tabs[i].title);
    // Both sides are converted to the same format, so the comparison looks at pixel values and not
    // at how each pixmap happens to store them.
    const QImage shown = ui.mainTabWidget->tabIcon(i).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // Through a pixmap of its own: the pixmap's premultiplied form rounds semi-transparent
    // pixels differently on different processors, so a plain image of the file can differ.
    const QImage expected = QIcon(tabs[i].icon).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // Two null images compare as equal, so without this check an icon missing from the resources
    // would pass the comparison below.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(shown, expected);
    // Each page is white through a rule naming it; the data tab's rule names it alone.
    const QString selector = i == 0 ? QStringLiteral("#enterDataTab {") : QStringLiteral("QWidget #%1 {").arg(tabs[i].name);
    EXPECT_TRUE(tabs[i].page->styleSheet().startsWith(selector)) << tabs[i].page->styleSheet().toStdString();
  }
}

TEST(MainWindowFormNaming, KeepsTheNameOfANamedWindow) {
  // A plain QMainWindow without any of the named slots is enough here: the form can be set up on a
  // window that handles none of its signals.
  QMainWindow window;
  window.setObjectName("projectWindow");
  Ui_MainWindow ui;
  ui.setupUi(&window);
  EXPECT_EQ(window.objectName(), "projectWindow");
  EXPECT_EQ(window.windowTitle(), "Plexadyne");
}

TEST_F(MainWindowForm, ToolBarsAndStatusBarSitOnTheWindow) {
  struct Bar {
    QToolBar* bar;
    const char* title;
    Qt::ToolButtonStyle style;
  };
  // The three bars differ only in title and button style: the help bar alone shows text next to
  // its icons, the others show icons only.
  for (const Bar& b : {Bar{ui.mainToolBar, "Main Toolbar", Qt::ToolButtonIconOnly},
                       Bar{ui.searchToolBar, "Search Toolbar", Qt::ToolButtonIconOnly},
                       Bar{ui.helpToolBar, "Help Toolbar", Qt::ToolButtonTextBesideIcon}}) {
    SCOPED_TRACE(b.title);
    EXPECT_EQ(b.bar->windowTitle(), b.title);
    EXPECT_EQ(b.bar->iconSize(), QSize(16, 16));
    EXPECT_FALSE(b.bar->isFloatable());
    EXPECT_EQ(b.bar->toolButtonStyle(), b.style);
    EXPECT_EQ(window.toolBarArea(b.bar), Qt::TopToolBarArea);
    // The form creates the bars empty; filling them with actions is left to the code that uses the
    // form.
    EXPECT_TRUE(b.bar->actions().isEmpty());
  }
  EXPECT_EQ(window.statusBar(), ui.statusBar);
  EXPECT_EQ(window.menuBar(), ui.menuBar);
  EXPECT_EQ(ui.menuBar->geometry(), QRect(0, 0, 999, 20));  // until the window lays it out
  EXPECT_TRUE(ui.menuBar->actions().isEmpty());
}

TEST_F(MainWindowForm, ProjectDockIsClosableMovableNotFloatableOnTheLeft) {
  EXPECT_EQ(ui.projectDock->windowTitle(), " This Project ");
  // Compared as the complete set of flags, so adding DockWidgetFloatable or any other feature
  // fails as surely as removing one.
  EXPECT_EQ(ui.projectDock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  EXPECT_EQ(ui.projectDock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  EXPECT_EQ(window.dockWidgetArea(ui.projectDock), Qt::LeftDockWidgetArea);
  // Despite its name projectDockLayout is a widget, the dock's content; the layout that arranges
  // its items is verticalLayout_6.
  EXPECT_EQ(ui.projectDock->widget(), ui.projectDockLayout);
  EXPECT_TRUE(ui.projectDock->styleSheet().startsWith("QDockWidget {"));

  // Top to bottom: tree, line, message label, spacer, help box.
  QLayout* layout = ui.projectDockLayout->layout();
  ASSERT_EQ(layout, ui.verticalLayout_6);
  // itemAt() returns null past the end, and the lines below use its result at once, so the count
  // has to be right before they run.
  ASSERT_EQ(layout->count(), 5);
  EXPECT_EQ(layout->itemAt(0)->widget(), ui.projectTree);
  EXPECT_EQ(layout->itemAt(1)->widget(), ui.line_7);
  EXPECT_EQ(layout->itemAt(2)->widget(), ui.dockMessageLabel);
  // spacerItem() is null for an item that holds a widget; asserting first keeps the next line from
  // calling sizeHint() through a null pointer.
  ASSERT_NE(layout->itemAt(3)->spacerItem(), nullptr);
  EXPECT_EQ(layout->itemAt(3)->spacerItem()->sizeHint(), QSize(20, 8));
  EXPECT_EQ(layout->itemAt(4)->widget(), ui.label_37);
  EXPECT_EQ(layout->spacing(), 0);
  EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));

  QTreeView* tree = ui.projectTree;
  EXPECT_TRUE(tree->isHeaderHidden());
  EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(tree->minimumSize(), QSize(150, 0));
  EXPECT_EQ(tree->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(tree->lineWidth(), 0);
  EXPECT_TRUE(tree->wordWrap());
  // The selection keeps its colour whether or not the window is active.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    EXPECT_EQ(tree->palette().color(group, QPalette::Highlight), QColor(0, 163, 204));
    EXPECT_EQ(tree->palette().color(group, QPalette::HighlightedText), QColor(Qt::white));
  }
  EXPECT_EQ(ui.dockMessageLabel->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(ui.dockMessageLabel->wordWrap());
  EXPECT_EQ(plain(ui.dockMessageLabel->text()), "Plexadyne");
}

// ---- object names, classes and parents ------------------------------------------------------

TEST_F(MainWindowForm, EveryObjectTheLogicNamesExistsWithItsClassAndParent) {
  // These two names are read from the meta-objects, so the table follows if the classes are
  // renamed or moved to another namespace. The other names are literals and have to match what
  // className() returns exactly.
  const char* spreadsheetView = SpreadsheetView::staticMetaObject.className();
  const char* enhancedTableView = EnhancedTableView::staticMetaObject.className();
  struct Named {
    const char* name;
    const char* className;
    const char* parent;  // the widget it is created in
  };
  const std::vector<Named> table = {
      {"mainTabWidget", "QTabWidget", "centralWidget"},
      {"centralWidget", "QWidget", "MainWindow"},
      {"menuBar", "QMenuBar", "MainWindow"},
      {"mainToolBar", "QToolBar", "MainWindow"},
      {"searchToolBar", "QToolBar", "MainWindow"},
      {"helpToolBar", "QToolBar", "MainWindow"},
      {"statusBar", "QStatusBar", "MainWindow"},
      {"projectDock", "QDockWidget", "MainWindow"},
      {"projectTree", "QTreeView", "projectDockLayout"},
      {"dockMessageLabel", "QLabel", "projectDockLayout"},
      {"label_37", "QLabel", "projectDockLayout"},
      {"spreadsheet", spreadsheetView, "enterDataTab"},
      {"prepareFrame", "QFrame", "prepareDataTab"},
      {"variableList", "QTableView", "prepareFrame"},
      {"variableOptions", "QScrollArea", "prepareFrame"},
      {"variablesListLabel", "QLabel", "prepareFrame"},
      {"scrollAreaWidgetContents_3", "QWidget", nullptr},  // inside the scroll area's viewport
      {"smoothCheckbox", "QCheckBox", "scrollAreaWidgetContents_3"},
      {"smoothOptions", "QWidget", "scrollAreaWidgetContents_3"},
      {"smoothAlongCombo", "QComboBox", "smoothOptions"},
      {"smoothWeightCombo", "QComboBox", "smoothOptions"},
      {"smoothAmountSlider", "QSlider", "smoothOptions"},
      {"smoothAmountSpinner", "QDoubleSpinBox", "smoothOptions"},
      {"autoSmoothButton", "QPushButton", "smoothOptions"},
      {"missingValuesCheckbox", "QCheckBox", "scrollAreaWidgetContents_3"},
      {"missingValuesOptions", "QWidget", "scrollAreaWidgetContents_3"},
      {"missingMethodCombo", "QComboBox", "missingValuesOptions"},
      {"outlierCheckbox", "QCheckBox", "scrollAreaWidgetContents_3"},
      {"outlierOptions", "QWidget", "scrollAreaWidgetContents_3"},
      {"outlierThresholdSpin", "QDoubleSpinBox", "outlierOptions"},
      {"normalizeCheckbox", "QCheckBox", "scrollAreaWidgetContents_3"},
      {"normalizeOptions", "QWidget", "scrollAreaWidgetContents_3"},
      {"normalizeOffset", "QComboBox", "normalizeOptions"},
      {"normalizeScale", "QComboBox", "normalizeOptions"},
      {"filterRowsCheckbox", "QCheckBox", "scrollAreaWidgetContents_3"},
      {"filterRowsOptions", "QWidget", "scrollAreaWidgetContents_3"},
      {"filterExpression", "ExpressionEditView", "filterRowsOptions"},
      {"previewPlot", "PlotView", "prepareFrame"},
      {"xAxisCombo", "QComboBox", "prepareFrame"},
      {"targetFrame", "QFrame", "setTargetTab"},
      {"searchRelationEdit", "ExpressionEditView", "targetFrame"},
      {"buildingBlocksTable", "QTableView", "targetFrame"},
      {"buildingBlocksSummary", "QLabel", "targetFrame"},
      {"fitnessMetricCombo", "QComboBox", "targetFrame"},
      {"seedSolutionsEdit", "QPlainTextEdit", "targetFrame"},
      {"dataModeCombo", "QComboBox", "targetFrame"},
      {"dataModeSummary", "QPushButton", "targetFrame"},
      {"dataWeightCombo", "QComboBox", "targetFrame"},
      {"runButton", "QToolButton", "startSearchTab"},
      {"pauseButton", "QToolButton", "startSearchTab"},
      {"stopButton", "QToolButton", "startSearchTab"},
      {"startMessage", "QLabel", "startSearchTab"},
      {"searchFrame", "QFrame", "startSearchTab"},
      {"statsTable", "QTableView", "searchFrame"},
      {"progressPlot", "PlotView", "searchFrame"},
      {"projectLog", "QPlainTextEdit", "searchFrame"},
      {"resultsFrame", "QFrame", "viewResultsTab"},
      {"equationDisplay", "ExpressionEditView", "resultsFrame"},
      {"solutionsTable", enhancedTableView, "resultsFrame"},
      {"solutionStatsTable", enhancedTableView, "resultsFrame"},
      {"widget", "QWidget", "resultsFrame"},
      {"solutionPlot", "PlotView", "widget"},
      {"paretoPlot", "PlotView", "resultsFrame"},
      {"xAxisCombo_2", "QComboBox", "widget"},
      {"resultsPlotTypeCombo", "QComboBox", "resultsFrame"},
      {"label_3", "QLabel", "resultsFrame"},
      {"label_4", "QLabel", "resultsFrame"},
      {"reportFrame", "QFrame", "reportTab"},
      {"reportTypeCombo", "QComboBox", "reportFrame"},
      {"runReportButton", "QPushButton", "reportFrame"},
      {"reportArea", "QWidget", "reportFrame"},
      {"cloudFrame", "QFrame", "cloudTab"},
      {"cloudDescriptionTitle", "QLabel", "cloudFrame"},
      {"cloudDescriptionText", "QLabel", "cloudFrame"},
      {"cloudPerCorePrice", "QLabel", "cloudFrame"},
      {"cloudSearchHourLimit", "QComboBox", "cloudFrame"},
      {"cloudAccessKeyEdit", "QLineEdit", "cloudFrame"},
      {"cloudSecretKeyEdit", "QLineEdit", "cloudFrame"},
      {"cloudResetAccountButton", "QPushButton", "cloudFrame"},
      {"cloudKeysValidLabel", "QLabel", "cloudFrame"},
      {"cloudStatusText", "QLabel", "cloudFrame"},
      {"cloudManualControlButton", "QPushButton", "cloudFrame"},
      {"cloudViewLogButton", "QPushButton", "cloudFrame"},
  };
  for (const Named& n : table) {
    SCOPED_TRACE(n.name);
    // Searches the whole object tree and collects every match. findChild() would return a single
    // match and hide a second widget with the same name, which would make a connection by name
    // ambiguous.
    const QList<QWidget*> found = window.findChildren<QWidget*>(QLatin1String(n.name));
    ASSERT_EQ(found.size(), 1);
    // Compares the exact class, so a plain QTableView standing where an EnhancedTableView is
    // expected fails, although most calls on it would still compile.
    EXPECT_STREQ(found[0]->metaObject()->className(), n.className);
    // A null parent in the table means the parent is not checked; only the content widget of the
    // scroll area uses this.
    if (n.parent) {
      EXPECT_EQ(found[0]->parentWidget()->objectName(), n.parent);
    }
  }
  // The layouts the logic fills.
  EXPECT_EQ(window.findChild<QVBoxLayout*>("reportLayout"), ui.reportLayout);
  // Layouts are not widgets, so the table's search for QWidget children can't find them; they are
  // looked up here by their own type and compared with the form's members.
  EXPECT_EQ(window.findChild<QGridLayout*>("productsGrid"), ui.productsGrid);
}

TEST_F(MainWindowForm, FifteenWidgetsCarryTheirObjectNameAsAccessibleName) {
  // The comparison works in both directions: a widget that loses its accessible name fails, and so
  // does one that gains it. reportFrame, for example, is not in the list although the other tabs'
  // frames are, so it must have none.
  const QStringList expected = {"centralWidget", "mainTabWidget", "enterDataTab", "prepareDataTab", "prepareFrame",
                                "setTargetTab", "targetFrame", "startSearchTab", "searchFrame", "viewResultsTab",
                                "resultsFrame", "reportTab", "cloudTab", "cloudFrame", "projectDockLayout"};
  QStringList named;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // The scroll buttons of the tab bar and the dock's buttons are Qt's own and named by it.
    const bool qtsOwn = w->objectName().startsWith("qt_") || qobject_cast<QTabBar*>(w->parentWidget());
    if (w->accessibleName().isEmpty() || qtsOwn) continue;
    named << w->objectName();
    EXPECT_EQ(w->accessibleName(), w->objectName());
  }
  // findChildren() follows the object tree, whose order depends on how the form creates its
  // widgets. Sorting both lists leaves only the names to compare.
  named.sort();
  QStringList sortedExpected = expected;
  sortedExpected.sort();
  EXPECT_EQ(named, sortedExpected);
}

// ---- texts ----------------------------------------------------------------------------------

TEST_F(MainWindowForm, PlainTextsOfLabelsButtonsAndCheckBoxes) {
  // The texts are compared to the last blank: the two blanks in "Primary  Options:" and those
  // around "Create New Account..." are part of what is expected.
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"variablesListLabel", "Variable Preparation Options"},
      {"label_38", "X Axis:"},
      {"smoothCheckbox", "Smooth (x) data points"},
      {"missingValuesCheckbox", "Handle missing (x) values"},
      {"outlierCheckbox", "Remove (x) outliers"},
      {"normalizeCheckbox", "Normalize (x) scale and offset"},
      {"filterRowsCheckbox", "Filter (x) data"},
      {"smoothAlongLabel", "Smooth along:"},
      {"smoothWeightLabel", "Weight smoothing by:"},
      {"smoothAmountLabel", "Smoothness:"},
      {"autoSmoothButton", "Choose Automatically..."},
      {"methodLabel", "Method:"},
      {"methodLabel_2", "Threshold:"},
      {"label_19", "multiples of IQR"},
      {"subtractByLabel", "Subtract by:"},
      {"divideByLabel", "Divide by:"},
      {"filterExpressionLabel", "Include values if:"},
      {"label_23", "The Target Expression:"},
      {"label_24", "Primary  Options:"},
      {"label_7", "Formula building-blocks:"},
      {"buildingBlocksSummary", "constant, integer, add, subtract, multiply, divide, sine, cosine"},
      {"label_8", "Error metric:"},
      {"label_11", "Row Weight:"},
      {"label_10", "Data Splitting:"},
      {"dataModeSummary", "PushButton"},
      {"label_9", "Base and prior solutions:"},
      {"label_12", "Run the formula search:"},
      {"runButton", "Run"},
      {"pauseButton", "Pause"},
      {"stopButton", "Stop"},
      {"startMessage", "Accelerate your searches with the cloud computing options."},
      {"label_14", "Progress & performance"},
      {"label_15", "Progress over time"},
      {"label_13", "Project Log:"},
      {"label", "Best Solutions of Different Sizes"},
      {"label_39", "Plot Type:"},
      {"label_20", "X Axis:"},
      {"label_3", "Solution Details (calculated on validation data)"},
      {"label_4", "Solutions Plotted Accuracy vs Complexity"},
      {"label_18", "Report and Analysis Tools"},
      {"label_2", ""},
      {"label_16", "Select Task: "},
      {"runReportButton", "Run..."},
      {"cloudDescriptionTitle", "Find Models Fast"},
      {"label_21", "Pick Your Cloud"},
      {"label_33", "Cloud Rate:"},
      {"cloudPerCorePrice", "$ 0.31 per core-hour"},
      {"label_35", "Never exceed"},
      {"label_36", "per search"},
      {"accountSectionLabel", "Sign In"},
      {"label_31", "Access ID:"},
      {"cloudResetAccountButton", "  Create New Account...  "},
      {"label_29", "Secret Key:"},
      {"cloudKeysValidLabel", ""},
      {"label_26", "Status"},
      {"label_32", "Account:"},
      {"label_30", "Status:"},
      {"cloudStatusText", "(none)"},
      {"cloudManualControlButton", "Turn On..."},
      {"cloudViewLogButton", "View Log..."},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    // Looked up as a plain QObject and read through the "text" property, so one loop serves
    // labels, push buttons, tool buttons and check boxes, which share no base class with a text()
    // method.
    QObject* object = window.findChild<QObject*>(QLatin1String(name));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->property("text").toString(), QString::fromUtf8(text));
  }
  // Checked through its own getter because the text of a spin box contains the number as well as
  // the suffix, such as "50.0%".
  EXPECT_EQ(ui.smoothAmountSpinner->suffix(), "%");
}

TEST_F(MainWindowForm, RichTextsLinkToTheConfiguredAddresses) {
  struct Linked {
    QLabel* label;
    const char* text;  // as shown, blanks simplified
    QStringList addresses;
  };
  // Each row gives the text as a reader sees it and the addresses in the order of their links. The
  // help box has two: the quick start page and, through help(""), the base address.
  const std::vector<Linked> table = {
      {ui.label_5, "Search for a formula f( ) that satisfies the equation: See Examples", {help("target-expression")}},
      {ui.label_6,
       "Select a minimal set of building blocks Double-click to edit complexity values Building-blocks Documentation",
       {help("building-blocks")}},
      {ui.label_25, "Error Metrics Documentation", {help("error-metrics")}},
      {ui.label_27, "Enter terms and expressions on separate lines Prior Solutions Documentation",
       {help("prior-solutions")}},
      {ui.label_17, "Cloud Details", {help("cloud-pricing")}},
      {ui.label_34, "Locate your access and secret keys", {help("use-the-cloud#keys")}},
      {ui.label_28, "Amazon account activity page", {QLatin1String(cloudAccountActivityUrl)}},
      {ui.label_22, "The cloud shuts down automatically each hour when not in use, see shutdown details",
       {help("cloud-shutdown")}},
      {ui.label_37,
       "Help Quick Start Guide Documentation", {help("quick-start"), help("")}},
  };
  for (const Linked& l : table) {
    SCOPED_TRACE(l.label->objectName().toStdString());
    QString shown = plain(l.label->text());
    // Must go before the blanks are simplified: the character would otherwise stay in the text as
    // a word of its own and the comparison with the table would fail.
    shown.remove(QChar::ObjectReplacementCharacter);  // the picture of the help box
    EXPECT_EQ(shown.replace(QChar::Nbsp, ' ').simplified(), l.text);
    // The complete lists are compared, so an extra link, a missing one or a different order fails,
    // not only a wrong address.
    EXPECT_EQ(links(l.label->text()), l.addresses);
    EXPECT_TRUE(l.label->openExternalLinks());
  }
  // The message label reports its links to the window instead.
  EXPECT_FALSE(ui.dockMessageLabel->openExternalLinks());
  EXPECT_TRUE(ui.label_37->text().contains("<img src=\":/icons/16x16/forums.png\"/>"));

  // The description is laid out over several blocks; simplified() turns the line breaks between
  // them into single blanks, so each sentence can be searched for as one string.
  const QString description = plain(ui.cloudDescriptionText->text()).simplified();
  EXPECT_TRUE(description.startsWith("Plexadyne integrates with ")) << description.toStdString();
  for (const char* item : {"Use tens to hundreds of high-performance CPU cores for a few dollars per hour",
                           "Perform multiple searchs at once without slowing down the local computer",
                           "Find results faster and with higher confidence",
                           "Plexadyne automatically turns the cloud on and off when you search so that you only pay "
                           "for what you use."}) {
    EXPECT_TRUE(description.contains(QLatin1String(item))) << item;
  }
  EXPECT_TRUE(ui.cloudDescriptionText->openExternalLinks());
  EXPECT_TRUE(ui.startMessage->openExternalLinks());
  // help() adds the page name straight to the base. Without the slash at the end, every address
  // built that way would run the two together.
  EXPECT_TRUE(QString(helpBaseUrl).endsWith('/'));
}

TEST_F(MainWindowForm, ClickingAHelpLinkOpensItsShippedPage) {
  // Has to come before the click: the checks at the end expect the address to open in the
  // program's HelpWindow and not in the web browser.
  installHelpPages();
  HelpWindow::instance().browser()->clear();
  window.show();
  // The label stands on the cloud tab, so that page must be the current one before the label has a
  // place on the screen and can be clicked.
  ui.mainTabWidget->setCurrentWidget(ui.cloudTab);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel* label = ui.label_17;  // one link and nothing else
  // The text starts at the left edge of the label, so a point 8 pixels inside it at half height
  // lies on the link. A label 20 pixels high whose contents start at 0 is clicked at (8, 10). The
  // position is taken only after the window is exposed, when the layout has given the label its
  // size.
  const QPoint onText(label->contentsRect().left() + 8, label->height() / 2);
  QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, onText);
  EXPECT_EQ(HelpWindow::instance().browser()->source(), QUrl(help("cloud-pricing")));
  EXPECT_TRUE(HelpWindow::instance().isVisible());
}

TEST_F(MainWindowForm, EveryTextPassesThroughTheTranslationOfTheMainWindowContext) {
  // Brackets every text of the context "MainWindow" and no other.
  class BracketingTranslator : public QTranslator {
   public:
    QString translate(const char* context, const char* source, const char*, int) const override {
      // A null string tells Qt that there is no translation and the source text is used. Empty
      // sources are left alone too, so a label without text stays empty instead of showing "[]".
      if (QByteArray(context) != "MainWindow" || QByteArray(source).isEmpty()) return {};
      return QStringLiteral("[%1]").arg(QString::fromUtf8(source));
    }
    // A translator that has loaded no file reports itself as empty, and Qt asks for this when it
    // is installed. The override states that this one does have texts to offer.
    bool isEmpty() const override { return false; }
  };
  BracketingTranslator translator;
  QCoreApplication::installTranslator(&translator);
  // The texts are looked up at the moment of this call, so it has to stand between installing and
  // removing the translator. The widgets keep the bracketed texts afterwards, because nothing in
  // this window translates them again.
  ui.retranslateUi(&window);
  QCoreApplication::removeTranslator(&translator);

  EXPECT_EQ(window.windowTitle(), "[Plexadyne]");
  EXPECT_EQ(ui.mainTabWidget->tabText(4), "[Results       ]");
  EXPECT_EQ(ui.mainToolBar->windowTitle(), "[Main Toolbar]");
  EXPECT_EQ(ui.projectDock->windowTitle(), "[ This Project ]");
  EXPECT_EQ(ui.label_24->text(), "[Primary  Options:]");
  EXPECT_EQ(ui.cloudResetAccountButton->text(), "[  Create New Account...  ]");
  EXPECT_EQ(ui.smoothCheckbox->text(), "[Smooth (x) data points]");
  EXPECT_EQ(ui.smoothAmountSpinner->suffix(), "[%]");
  EXPECT_EQ(ui.cloudFrame->accessibleName(), "[cloudFrame]");
  EXPECT_EQ(ui.cloudSearchHourLimit->itemText(0), "[ 1 hour ]");
  // The items were already added once by setupUi(). A second pass has to replace their texts in
  // place; if it added them again there would be 48.
  EXPECT_EQ(ui.cloudSearchHourLimit->count(), 24);
  EXPECT_EQ(ui.label_2->text(), "");
}

// ---- combo boxes ----------------------------------------------------------------------------

TEST_F(MainWindowForm, ComboBoxesHoldTheFormsItemsAndShowTheFirst) {
  // The first entry is written out because it is singular; the loop adds 2 to 24. Index i
  // therefore stands for i + 1 hours, which makes index 23 the entry for 24 hours.
  QStringList hours = {" 1 hour "};
  for (int h = 2; h <= 24; ++h) hours << QStringLiteral(" %1 hours ").arg(h);
  const std::vector<std::pair<QComboBox*, QStringList>> table = {
      {ui.missingMethodCombo,
       {"Ignore rows with missing values", "Set to the column mean", "Set to the column median",
        "Set to previous row value", "Set to zero", "Interpolate values between rows", "Use most similar row"}},
      {ui.normalizeOffset, {"None", "Median value", "Mean value", "Lower bound", "Upper bound"}},
      {ui.normalizeScale,
       {"None", "Standard deviation (2-sigma)", "Interquartile range (3-IQR)", "Range (maximum - minimum)"}},
      {ui.fitnessMetricCombo,
       {" Minimize the absolute error (default) ", " Minimize the squared error ",
        " Minimize the worst-case data point ", " Maximize the correlation coefficient "}},
      {ui.dataModeCombo,
       {" Treat all data points equally (default) ", " Split data points for extrapolating future values ",
        " Use custom data settings... "}},
      {ui.resultsPlotTypeCombo,
       {" Solution Fit Plot (default)", " Observed vs. Predicted Plot", " Residual Error Plot",
        " Classification ROC Plot ", " Classification Threshold Plot "}},
      {ui.xAxisCombo_2, {"<row>", "x", "y", "w"}},
      {ui.reportTypeCombo,
       {" Generate a summary report ", " Quick evaluate and predict values",
        " Evaluate and predict values on another dataset ", " Plot a model on another dataset",
        " Display solution function details ", " Run benchmark using the current project"}},
      {ui.cloudSearchHourLimit, hours},
      {ui.smoothAlongCombo, {}},
      {ui.smoothWeightCombo, {}},
      {ui.xAxisCombo, {}},
      {ui.dataWeightCombo, {}},
  };
  for (const auto& [combo, items] : table) {
    SCOPED_TRACE(combo->objectName().toStdString());
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    EXPECT_EQ(shown, items);
    // A combo box without items has the current index -1. The four combos with empty lists are
    // created without entries, so both cases occur in the table.
    EXPECT_EQ(combo->currentIndex(), items.isEmpty() ? -1 : 0);
  }
  EXPECT_EQ(ui.cloudSearchHourLimit->itemText(23), " 24 hours ");
}

// ---- widget properties, page by page --------------------------------------------------------

struct Property {
  const char* object;
  const char* name;
  // Its type chooses the comparison: an int is compared by number, anything else as a variant.
  QVariant value;
};

// Checks the rows through Qt's property system, so one table can mix all kinds of widgets. An
// ASSERT leaves only this function: the remaining rows are skipped, but the calling test goes on
// with its own checks.
void expectProperties(QWidget& window, const std::vector<Property>& table) {
  for (const Property& p : table) {
    SCOPED_TRACE(std::string(p.object) + "." + p.name);
    QObject* object = window.findChild<QObject*>(QLatin1String(p.object));
    ASSERT_NE(object, nullptr);
    // Returns an invalid variant when the object has no property of that name, so a misspelt name
    // in the table stops at the next line instead of being compared with an empty value.
    const QVariant actual = object->property(p.name);
    ASSERT_TRUE(actual.isValid());
    // An enum or flags property arrives as a variant of its own enum type, not as an int.
    // Converting both sides to int makes asInt(QFrame::NoFrame) comparable with it.
    if (p.value.typeId() == QMetaType::Int) {
      EXPECT_EQ(actual.toInt(), p.value.toInt());  // enums and flags compare by value
    } else {
      EXPECT_EQ(actual, p.value) << actual.toString().toStdString();
    }
  }
}

// The parameter type does the work: an enum or a set of flags becomes an int on the way in, so the
// QVariant in the table holds an int and expectProperties() compares it by number.
int asInt(int v) { return v; }

TEST_F(MainWindowForm, EnterAndPrepareDataWidgets) {
  // The slider and the spin box start at the same amount, 50, over the same range of 0 to 100. The
  // spin box moves in steps of 0.1, the slider in whole numbers.
  expectProperties(window, {
      {"spreadsheet", "frameShape", asInt(QFrame::NoFrame)},
      {"spreadsheet", "verticalScrollBarPolicy", asInt(Qt::ScrollBarAlwaysOn)},
      {"spreadsheet", "horizontalScrollBarPolicy", asInt(Qt::ScrollBarAlwaysOn)},
      {"spreadsheet", "editTriggers",
       asInt(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed)},
      {"spreadsheet", "selectionMode", asInt(QAbstractItemView::ContiguousSelection)},
      {"spreadsheet", "horizontalScrollMode", asInt(QAbstractItemView::ScrollPerPixel)},
      {"variableList", "editTriggers", asInt(QAbstractItemView::NoEditTriggers)},
      {"variableList", "selectionMode", asInt(QAbstractItemView::ExtendedSelection)},
      {"variableList", "selectionBehavior", asInt(QAbstractItemView::SelectRows)},
      {"variableList", "showGrid", false},
      {"variableList", "cornerButtonEnabled", false},
      {"variableList", "frameShape", asInt(QFrame::StyledPanel)},
      {"variableOptions", "widgetResizable", true},
      {"variableOptions", "frameShape", asInt(QFrame::NoFrame)},
      {"variableOptions", "lineWidth", 0},
      {"previewPlot", "frameShape", asInt(QFrame::NoFrame)},
      {"previewPlot", "frameShadow", asInt(QFrame::Sunken)},
      {"xAxisCombo", "editable", true},
      {"xAxisCombo", "sizeAdjustPolicy", asInt(QComboBox::AdjustToContents)},
      {"smoothAlongCombo", "editable", true},
      {"smoothWeightCombo", "editable", true},
      {"smoothAmountSlider", "minimum", 0},
      {"smoothAmountSlider", "maximum", 100},
      {"smoothAmountSlider", "pageStep", 10},
      {"smoothAmountSlider", "value", 50},
      {"smoothAmountSlider", "orientation", asInt(Qt::Horizontal)},
      {"smoothAmountSlider", "tickPosition", asInt(QSlider::TicksBelow)},
      {"smoothAmountSlider", "tickInterval", 0},
      {"smoothAmountSpinner", "decimals", 1},
      {"smoothAmountSpinner", "minimum", 0.0},
      {"smoothAmountSpinner", "maximum", 100.0},
      {"smoothAmountSpinner", "singleStep", 0.1},
      {"smoothAmountSpinner", "value", 50.0},
      {"smoothAmountSpinner", "minimumSize", QSize(75, 0)},
      {"autoSmoothButton", "styleSheet", QString("padding: 4px;\npadding-left: 10px;\npadding-right: 10px;")},
      {"missingMethodCombo", "minimumSize", QSize(240, 0)},
      {"outlierThresholdSpin", "decimals", 2},
      {"outlierThresholdSpin", "maximum", 99.99},
      {"outlierThresholdSpin", "singleStep", 0.1},
      {"outlierThresholdSpin", "value", 2.0},
      {"normalizeOffset", "editable", true},
      {"normalizeOffset", "minimumSize", QSize(200, 0)},
      {"normalizeScale", "editable", true},
      {"normalizeScale", "minimumSize", QSize(200, 0)},
      {"variablesListLabel", "styleSheet", QString("font-size: 16px; margin-left: 28px;")},
      {"line_15", "frameShape", asInt(QFrame::HLine)},
      {"line_15", "frameShadow", asInt(QFrame::Plain)},
      {"line_15", "styleSheet", QString("color: rgb(220,220,220);")},
  });
  QHeaderView* rows = ui.spreadsheet->verticalHeader();
  // The default and the smallest height are both 19, so rows start at the lowest height the user
  // can drag them to.
  EXPECT_EQ(rows->defaultSectionSize(), 19);
  EXPECT_EQ(rows->minimumSectionSize(), 19);
  EXPECT_EQ(ui.spreadsheet->horizontalHeader()->minimumSectionSize(), 19);
  EXPECT_TRUE(ui.variableList->horizontalHeader()->isHidden());
  EXPECT_TRUE(ui.variableList->horizontalHeader()->stretchLastSection());
  EXPECT_FALSE(ui.variableList->horizontalHeader()->highlightSections());
  EXPECT_TRUE(ui.variableList->verticalHeader()->isHidden());
  EXPECT_EQ(ui.variableList->verticalHeader()->defaultSectionSize(), 19);
  // The option column takes the larger share of the width.
  EXPECT_EQ(ui.variableList->sizePolicy().horizontalStretch(), 2);
  // With shares of 2 and 3 a width of 500 is divided into about 200 and 300, as long as no minimum
  // size of either side gets in the way.
  EXPECT_EQ(ui.variableOptions->sizePolicy().horizontalStretch(), 3);
  EXPECT_EQ(ui.variableOptions->widget(), ui.scrollAreaWidgetContents_3);
  // Every label in the first column of an option group is indented.
  for (QWidget* group : {ui.smoothOptions, ui.missingValuesOptions, ui.outlierOptions, ui.normalizeOptions,
                         ui.filterRowsOptions}) {
    auto* grid = qobject_cast<QGridLayout*>(group->layout());
    // Guards the loop below, which goes through the cells of the grid; a group arranged by another
    // kind of layout ends the test here.
    ASSERT_NE(grid, nullptr);
    for (int row = 0; row < grid->rowCount(); ++row) {
      QLayoutItem* item = grid->itemAtPosition(row, 0);
      // Some rows have nothing in their first column. The smoothing group is one case: its button
      // for the automatic choice starts in column 1 of row 3.
      if (!item) continue;
      auto* label = qobject_cast<QLabel*>(item->widget());
      // Only labels may stand in the first column; any other widget there ends the test before its
      // indent is asked for.
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->indent(), 32) << label->objectName().toStdString();
    }
  }
}

TEST_F(MainWindowForm, DefineAndStartSearchWidgets) {
  // 16777215 is Qt's largest widget size, so the maximum sizes given with it limit the height to
  // 64 and leave the width free.
  expectProperties(window, {
      {"searchRelationEdit", "tabChangesFocus", true},
      {"searchRelationEdit", "frameShape", asInt(QFrame::Box)},
      {"searchRelationEdit", "styleSheet", QString("border: 1px solid rgb(220,220,200);")},
      {"buildingBlocksTable", "selectionMode", asInt(QAbstractItemView::SingleSelection)},
      {"buildingBlocksTable", "showGrid", false},
      {"buildingBlocksSummary", "wordWrap", true},
      {"buildingBlocksSummary", "frameShape", asInt(QFrame::Panel)},
      {"buildingBlocksSummary", "frameShadow", asInt(QFrame::Sunken)},
      {"fitnessMetricCombo", "frame", true},
      {"dataWeightCombo", "editable", true},
      {"dataWeightCombo", "maxVisibleItems", 20},
      {"dataModeCombo", "maxVisibleItems", 20},
      {"dataModeSummary", "flat", true},
      {"seedSolutionsEdit", "maximumSize", QSize(16777215, 64)},
      {"label_9", "maximumSize", QSize(16777215, 64)},
      {"label_24", "styleSheet", QString("font-size: 16px;")},
      {"runButton", "minimumSize", QSize(64, 64)},
      {"runButton", "iconSize", QSize(37, 37)},
      {"runButton", "toolButtonStyle", asInt(Qt::ToolButtonTextUnderIcon)},
      {"runButton", "autoRaise", true},
      {"pauseButton", "autoRaise", true},
      {"stopButton", "autoRaise", true},
      {"line_16", "frameShape", asInt(QFrame::VLine)},
      {"startMessage", "wordWrap", true},
      {"startMessage", "margin", 8},
      {"startMessage", "indent", 2},
      {"startMessage", "textFormat", asInt(Qt::RichText)},
      {"statsTable", "editTriggers", asInt(QAbstractItemView::NoEditTriggers)},
      {"statsTable", "selectionMode", asInt(QAbstractItemView::NoSelection)},
      {"statsTable", "selectionBehavior", asInt(QAbstractItemView::SelectRows)},
      {"statsTable", "minimumSize", QSize(0, 300)},
      {"progressPlot", "frameShadow", asInt(QFrame::Raised)},
      {"projectLog", "readOnly", true},
      {"projectLog", "lineWrapMode", asInt(QPlainTextEdit::NoWrap)},
      {"projectLog", "horizontalScrollBarPolicy", asInt(Qt::ScrollBarAlwaysOff)},
      {"projectLog", "verticalScrollBarPolicy", asInt(Qt::ScrollBarAlwaysOn)},
      {"projectLog", "undoRedoEnabled", false},
      {"projectLog", "textInteractionFlags", asInt(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)},
  });
  for (QToolButton* button : {ui.runButton, ui.pauseButton, ui.stopButton}) {
    EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    // With a fixed vertical policy the three buttons keep the height of their size hint when their
    // row becomes taller.
    EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  }
  QHeaderView* columns = ui.statsTable->horizontalHeader();
  EXPECT_TRUE(columns->isHidden());
  EXPECT_TRUE(columns->stretchLastSection());
  EXPECT_EQ(columns->defaultSectionSize(), 150);
  EXPECT_TRUE(ui.statsTable->verticalHeader()->isHidden());
  EXPECT_EQ(ui.statsTable->verticalHeader()->defaultSectionSize(), 19);
  EXPECT_EQ(ui.statsTable->sizePolicy().horizontalStretch(), 1);
  // Against the table's share of 1, the plot gets about two thirds of the width that is left to
  // divide.
  EXPECT_EQ(ui.progressPlot->sizePolicy().horizontalStretch(), 2);
  EXPECT_TRUE(ui.buildingBlocksTable->verticalHeader()->isHidden());
  // Left at the table view's own default.
  EXPECT_EQ(ui.buildingBlocksTable->editTriggers(), QTableView().editTriggers());
  // Asked for 17; the header never goes below its own minimum section size.
  QHeaderView* blockRows = ui.buildingBlocksTable->verticalHeader();
  // The smallest section size comes from the style and font in use, so the expected height is
  // computed and not written down: a minimum of 21 gives 21, a minimum of 15 gives 17.
  EXPECT_EQ(blockRows->defaultSectionSize(), std::max(17, blockRows->minimumSectionSize()));
  EXPECT_TRUE(ui.buildingBlocksTable->horizontalHeader()->stretchLastSection());
  // The two spacings differ, and QGridLayout::spacing() then returns -1. The layout test therefore
  // lists this grid with -1.
  EXPECT_EQ(ui.gridLayout_6->horizontalSpacing(), 8);
  EXPECT_EQ(ui.gridLayout_6->verticalSpacing(), 12);
  EXPECT_TRUE(ui.startSearchTab->styleSheet().contains("QPushButton:flat {"));
}

TEST_F(MainWindowForm, ResultsReportsAndCloudWidgets) {
  expectProperties(window, {
      {"equationDisplay", "minimumSize", QSize(0, 200)},
      {"equationDisplay", "frameShape", asInt(QFrame::Box)},
      {"solutionsTable", "editTriggers", asInt(QAbstractItemView::NoEditTriggers)},
      {"solutionsTable", "selectionBehavior", asInt(QAbstractItemView::SelectRows)},
      {"solutionsTable", "selectionMode", asInt(QAbstractItemView::ExtendedSelection)},
      {"solutionsTable", "sortingEnabled", true},
      {"solutionsTable", "wordWrap", false},
      {"solutionsTable", "cornerButtonEnabled", false},
      {"solutionStatsTable", "editTriggers", asInt(QAbstractItemView::NoEditTriggers)},
      {"solutionStatsTable", "alternatingRowColors", true},
      {"xAxisCombo_2", "editable", true},
      {"xAxisCombo_2", "minimumContentsLength", 20},
      {"paretoPlot", "frameShadow", asInt(QFrame::Sunken)},
      {"solutionPlot", "frameShadow", asInt(QFrame::Raised)},
      {"reportTypeCombo", "maxVisibleItems", 20},
      {"reportTypeCombo", "sizeAdjustPolicy", asInt(QComboBox::AdjustToContents)},
      {"runReportButton", "default", true},
      {"cloudSecretKeyEdit", "echoMode", asInt(QLineEdit::Password)},
      {"cloudSecretKeyEdit", "minimumSize", QSize(300, 0)},
      {"cloudAccessKeyEdit", "echoMode", asInt(QLineEdit::Normal)},
      {"cloudAccessKeyEdit", "minimumSize", QSize(200, 0)},
      {"cloudStatusText", "wordWrap", true},
      {"cloudStatusText", "minimumSize", QSize(300, 0)},
      {"cloudKeysValidLabel", "wordWrap", true},
      {"line_2", "frameShadow", asInt(QFrame::Sunken)},
  });
  // The tables and plots share the height three to two.
  EXPECT_EQ(ui.solutionsTable->sizePolicy().verticalStretch(), 3);
  EXPECT_EQ(ui.widget->sizePolicy().verticalStretch(), 3);
  EXPECT_EQ(ui.solutionStatsTable->sizePolicy().verticalStretch(), 2);
  EXPECT_EQ(ui.paretoPlot->sizePolicy().verticalStretch(), 2);
  EXPECT_TRUE(ui.solutionsTable->horizontalHeader()->isSortIndicatorShown());
  EXPECT_FALSE(ui.solutionsTable->horizontalHeader()->highlightSections());
  EXPECT_TRUE(ui.solutionsTable->verticalHeader()->isHidden());
  EXPECT_EQ(ui.solutionsTable->verticalHeader()->minimumSectionSize(), 30);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    EXPECT_EQ(ui.solutionsTable->palette().color(group, QPalette::Highlight), QColor(0, 163, 204));
  }
  // The disabled state has a highlight colour different from the other two, so it is checked on
  // its own. In the project tree all three states share one colour.
  EXPECT_EQ(ui.solutionsTable->palette().color(QPalette::Disabled, QPalette::Highlight), QColor(51, 153, 255));
  EXPECT_TRUE(ui.solutionStatsTable->horizontalHeader()->isHidden());
  EXPECT_TRUE(ui.solutionStatsTable->verticalHeader()->isHidden());
  EXPECT_EQ(ui.solutionStatsTable->verticalHeader()->defaultSectionSize(), 40);
  // Asserted first, because two null images are equal and a picture missing from the resources
  // would otherwise pass the comparison below.
  ASSERT_FALSE(ui.label_2->pixmap().isNull());
  EXPECT_EQ(ui.label_2->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            QPixmap(":/icons/16x16/report.png").toImage().convertToFormat(QImage::Format_ARGB32));

  // The report and cloud logic fill these.
  EXPECT_EQ(ui.reportLayout->count(), 0);
  EXPECT_EQ(ui.productsGrid->count(), 0);
  EXPECT_EQ(ui.productsGrid->sizeConstraint(), QLayout::SetFixedSize);
  EXPECT_EQ(ui.productsGrid->spacing(), 9);
  EXPECT_EQ(ui.reportArea->layout(), ui.verticalLayout_13);
  EXPECT_EQ(ui.reportArea->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(MainWindowForm, LayoutsSpaceAndPlaceTheirItems) {
  struct Spacing {
    QLayout* layout;
    int spacing;
    QMargins margins;
  };
  // Nested layouts without margins of their own get none.
  const std::vector<Spacing> spacings = {
      {ui.verticalLayout_2, 0, {0, 0, 0, 0}},     {ui.verticalLayout, 0, {0, 6, 0, 0}},
      {ui.verticalLayout_11, 0, {11, 11, 11, 11}}, {ui.verticalLayout_14, 6, {20, 16, 20, 8}},
      {ui.verticalLayout_3, 6, {11, 11, 11, 11}},  {ui.smoothOptionsGrid, 6, {11, 11, 11, 11}},
      {ui.gridLayout, 6, {1, 1, 1, 1}},            {ui.gridLayout_8, 6, {0, 0, 0, 0}},
      {ui.verticalLayout_7, 0, {11, 11, 11, 11}},  {ui.verticalLayout_15, 8, {20, 16, 20, 16}},
      {ui.horizontalLayout, 6, {12, 0, 12, 0}},    {ui.gridLayout_6, -1, {12, 0, 12, 0}},
      {ui.verticalLayout_4, 0, {11, 11, 11, 11}},  {ui.verticalLayout_16, 6, {20, 16, 20, 16}},
      {ui.gridLayout_4, 6, {11, 11, 11, 11}},      {ui.gridLayout_13, 8, {20, 16, 20, 16}},
      {ui.verticalLayout_5, 0, {0, 0, 0, 0}},      {ui.verticalLayout_9, 6, {11, 11, 11, 11}},
      {ui.verticalLayout_17, 8, {20, 16, 20, 16}}, {ui.verticalLayout_13, 6, {0, 0, 0, 0}},
      {ui.verticalLayout_10, 6, {11, 11, 11, 11}}, {ui.verticalLayout_18, 8, {20, 16, 20, 16}},
      {ui.productsGrid, 9, {0, 9, 0, 9}},
  };
  // One loop serves box and grid layouts through the common QLayout interface. For a grid whose
  // two spacings differ, spacing() returns -1: gridLayout_6, with 8 across and 12 down, is the one
  // such row.
  for (const Spacing& s : spacings) {
    SCOPED_TRACE(s.layout->objectName().toStdString());
    EXPECT_EQ(s.layout->spacing(), s.spacing);
    EXPECT_EQ(s.layout->contentsMargins(), s.margins);
  }

  // A widget's expected cell in a grid and how many rows and columns it covers. The equation
  // display, for example, starts at row 0, column 0 and spans two columns, above both the tables
  // and the plots.
  struct Place {
    QGridLayout* grid;
    QWidget* widget;
    int row, column, rowSpan, columnSpan;
  };
  const std::vector<Place> places = {
      {ui.gridLayout_5, ui.variableList, 0, 0, 1, 1},
      {ui.gridLayout_5, ui.variableOptions, 0, 1, 1, 1},
      {ui.smoothOptionsGrid, ui.smoothAmountSlider, 2, 1, 1, 1},
      {ui.smoothOptionsGrid, ui.smoothAmountSpinner, 2, 2, 1, 1},
      {ui.smoothOptionsGrid, ui.autoSmoothButton, 3, 1, 1, 2},
      {ui.gridLayout_2, ui.outlierThresholdSpin, 0, 1, 1, 1},
      {ui.gridLayout_2, ui.label_19, 0, 2, 1, 1},
      {ui.gridLayout_3, ui.normalizeScale, 1, 1, 1, 1},
      {ui.gridLayout_8, ui.filterExpression, 0, 1, 1, 1},
      {ui.gridLayout_6, ui.label_7, 0, 0, 1, 1},
      {ui.gridLayout_6, ui.label_6, 0, 2, 1, 1},
      {ui.gridLayout_6, ui.fitnessMetricCombo, 1, 1, 1, 1},
      {ui.gridLayout_6, ui.label_25, 1, 2, 1, 1},
      {ui.gridLayout_6, ui.label_9, 4, 0, 1, 1},
      {ui.gridLayout_6, ui.seedSolutionsEdit, 4, 1, 1, 1},
      {ui.gridLayout_6, ui.label_27, 4, 2, 1, 1},
      {ui.gridLayout_10, ui.label_11, 0, 1, 1, 1},
      {ui.gridLayout_10, ui.dataWeightCombo, 0, 2, 1, 1},
      {ui.gridLayout_10, ui.dataModeCombo, 1, 2, 1, 1},
      {ui.gridLayout_10, ui.dataModeSummary, 1, 3, 1, 1},
      {ui.gridLayout_7, ui.label_14, 0, 0, 1, 1},
      {ui.gridLayout_7, ui.line_21, 1, 1, 1, 1},
      {ui.gridLayout_7, ui.statsTable, 3, 0, 1, 1},
      {ui.gridLayout_7, ui.progressPlot, 3, 1, 1, 1},
      {ui.gridLayout_4, ui.resultsFrame, 0, 0, 1, 1},
      {ui.gridLayout_13, ui.equationDisplay, 0, 0, 1, 2},
      {ui.gridLayout_13, ui.label, 1, 0, 1, 1},
      {ui.gridLayout_13, ui.line_8, 3, 0, 1, 2},
      {ui.gridLayout_13, ui.solutionsTable, 6, 0, 1, 1},
      {ui.gridLayout_13, ui.widget, 6, 1, 1, 1},
      {ui.gridLayout_13, ui.label_3, 8, 0, 1, 1},
      {ui.gridLayout_13, ui.label_4, 8, 1, 1, 1},
      {ui.gridLayout_13, ui.solutionStatsTable, 9, 0, 1, 1},
      {ui.gridLayout_13, ui.paretoPlot, 9, 1, 1, 1},
      {ui.gridLayout_9, ui.label_2, 0, 0, 1, 1},
      {ui.gridLayout_9, ui.runReportButton, 0, 3, 1, 1},
      {ui.gridLayout_12, ui.cloudPerCorePrice, 0, 1, 1, 1},
      {ui.gridLayout_12, ui.cloudSearchHourLimit, 1, 1, 1, 1},
      {ui.cloudAccountGrid, ui.cloudAccessKeyEdit, 0, 1, 1, 1},
      {ui.cloudAccountGrid, ui.cloudResetAccountButton, 0, 2, 1, 1},
      {ui.cloudAccountGrid, ui.cloudSecretKeyEdit, 1, 1, 1, 1},
      {ui.cloudAccountGrid, ui.label_34, 1, 2, 1, 1},
      {ui.cloudAccountGrid, ui.cloudKeysValidLabel, 2, 1, 1, 1},
      {ui.gridLayout_11, ui.label_28, 0, 1, 1, 1},
      {ui.gridLayout_11, ui.cloudStatusText, 1, 1, 1, 1},
      {ui.gridLayout_11, ui.cloudManualControlButton, 1, 2, 1, 1},
      {ui.gridLayout_11, ui.cloudViewLogButton, 1, 3, 1, 1},
      {ui.gridLayout_11, ui.label_22, 2, 1, 1, 1},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.widget->objectName().toStdString());
    // indexOf() returns -1 when the widget is not in that grid. The assertion stops there, because
    // getItemPosition() would leave the four variables below without a value.
    const int index = p.grid->indexOf(p.widget);
    ASSERT_GE(index, 0) << "not in " << p.grid->objectName().toStdString();
    int row, column, rowSpan, columnSpan;
    p.grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, p.row);
    EXPECT_EQ(column, p.column);
    EXPECT_EQ(rowSpan, p.rowSpan);
    EXPECT_EQ(columnSpan, p.columnSpan);
  }

  // The option column, top to bottom: a line, then each check box with its group and a line.
  const std::vector<QWidget*> column = {ui.line_14, ui.smoothCheckbox, ui.smoothOptions, ui.line_9,
                                        ui.missingValuesCheckbox, ui.missingValuesOptions, ui.line_10,
                                        ui.outlierCheckbox, ui.outlierOptions, ui.line_11,
                                        ui.normalizeCheckbox, ui.normalizeOptions, ui.line_12,
                                        ui.filterRowsCheckbox, ui.filterRowsOptions, ui.line_13};
  // The 16 widgets are followed by one spacer, which makes 17 items. The line comes first, so the
  // check box of group g, counted from 0, is at 1 + 3 * g: the outlier check box is at 7. The
  // count is asserted because itemAt() returns null past the end.
  ASSERT_EQ(ui.verticalLayout_3->count(), static_cast<int>(column.size()) + 1);
  for (size_t k = 0; k < column.size(); ++k) {
    EXPECT_EQ(ui.verticalLayout_3->itemAt(static_cast<int>(k))->widget(), column[k]) << k;
  }
  // The spacer takes up the free height below the last line, so the groups stay together at the
  // top.
  EXPECT_NE(ui.verticalLayout_3->itemAt(static_cast<int>(column.size()))->spacerItem(), nullptr);

  // The start tab's row of controls, left to right.
  const std::vector<QWidget*> controls = {ui.label_12, ui.runButton, ui.line_16, ui.pauseButton,
                                          ui.line_17, ui.stopButton, ui.startMessage};
  // Compares the first seven places of the row; the count is not checked, so items after the start
  // message would not be noticed.
  for (size_t k = 0; k < controls.size(); ++k) {
    EXPECT_EQ(ui.horizontalLayout_2->itemAt(static_cast<int>(k))->widget(), controls[k]) << k;
  }
}

// ---- connections ----------------------------------------------------------------------------

TEST_F(MainWindowForm, EachSenderReachesItsSlotByNameOnce) {
  // The entry expected in the window's log and the action that should cause it. The action is
  // stored as a function so that it runs only after the log has been cleared.
  struct Case {
    const char* expected;
    std::function<void()> act;
  };
  // Qt reports a change only when the value really changes, so the new values must differ from the
  // form's first ones: the slider goes from 50 to 70, the threshold from 2 to 3.5, the combo boxes
  // away from index 0. The check boxes start unchecked, so one click reports true.
  const std::vector<Case> cases = {
      {"mainTabWidget_currentChanged(2)", [&] { ui.mainTabWidget->setCurrentIndex(2); }},
      {"projectTree_customContextMenuRequested(5,7)",
       [&] {
         // The tree is a scroll area and receives mouse and menu events through its viewport, so
         // the event is sent there. Its custom context menu policy turns it into the signal, with
         // the position (5, 7) passed on unchanged. sendEvent() returns after delivery, so the
         // event can live on the stack.
         QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 7), QPoint(5, 7));
         QApplication::sendEvent(ui.projectTree->viewport(), &event);
       }},
      {"dockMessageLabel_linkActivated(https://forum.test/)",
       [&] { emit ui.dockMessageLabel->linkActivated("https://forum.test/"); }},
      {"smoothCheckbox_clicked(true)", [&] { ui.smoothCheckbox->click(); }},
      {"smoothAmountSlider_valueChanged(70)", [&] { ui.smoothAmountSlider->setValue(70); }},
      {"smoothAmountSpinner_valueChanged(12.5)", [&] { ui.smoothAmountSpinner->setValue(12.5); }},
      {"autoSmoothButton_clicked()", [&] { ui.autoSmoothButton->click(); }},
      {"missingValuesCheckbox_clicked(true)", [&] { ui.missingValuesCheckbox->click(); }},
      {"missingMethodCombo_currentIndexChanged(3)", [&] { ui.missingMethodCombo->setCurrentIndex(3); }},
      {"outlierCheckbox_clicked(true)", [&] { ui.outlierCheckbox->click(); }},
      {"outlierThresholdSpin_valueChanged(3.5)", [&] { ui.outlierThresholdSpin->setValue(3.5); }},
      {"normalizeCheckbox_clicked(true)", [&] { ui.normalizeCheckbox->click(); }},
      {"normalizeOffset_editTextChanged(2.5)", [&] { ui.normalizeOffset->setEditText("2.5"); }},
      {"normalizeScale_editTextChanged(4)", [&] { ui.normalizeScale->setEditText("4"); }},
      {"filterRowsCheckbox_clicked(true)", [&] { ui.filterRowsCheckbox->click(); }},
      {"fitnessMetricCombo_currentIndexChanged(1)", [&] { ui.fitnessMetricCombo->setCurrentIndex(1); }},
      {"seedSolutionsEdit_textChanged()", [&] { ui.seedSolutionsEdit->setPlainText("x + 1"); }},
      {"dataModeCombo_currentIndexChanged(2)", [&] { ui.dataModeCombo->setCurrentIndex(2); }},
      {"runReportButton_clicked()", [&] { ui.runReportButton->click(); }},
      {"reportTypeCombo_currentIndexChanged(1)", [&] { ui.reportTypeCombo->setCurrentIndex(1); }},
      {"cloudSearchHourLimit_currentIndexChanged(23)", [&] { ui.cloudSearchHourLimit->setCurrentIndex(23); }},
      {"cloudResetAccountButton_clicked()", [&] { ui.cloudResetAccountButton->click(); }},
      {"cloudManualControlButton_clicked()", [&] { ui.cloudManualControlButton->click(); }},
      {"cloudViewLogButton_clicked()", [&] { ui.cloudViewLogButton->click(); }},
  };
  // The host window declares 24 slots and each has one case, so a slot added there needs a case
  // here and a new number.
  ASSERT_EQ(cases.size(), 24u);
  for (const Case& c : cases) {
    // All cases run on the same window, so what earlier ones recorded has to go first.
    window.calls.clear();
    c.act();
    // The whole log is compared with a single entry. A signal connected twice would leave two, and
    // so would a control that moves another: setting the slider must not change the spin box,
    // since the form alone doesn't tie them together.
    EXPECT_EQ(window.calls, QStringList{QString::fromLatin1(c.expected)});
  }
}

TEST_F(MainWindowForm, SmoothAlongTextReachesNoSlotThroughTheFormAlone) {
  // The combo box starts empty, so filling it, choosing the second item and typing a text makes it
  // send its index and text signals. The log must stay empty through all of them.
  ui.smoothAlongCombo->addItems({"x", "t"});
  ui.smoothAlongCombo->setCurrentIndex(1);
  ui.smoothAlongCombo->setEditText("z");
  EXPECT_TRUE(window.calls.isEmpty()) << window.calls.join(", ").toStdString();
  // Every slot named after the form's widgets meets its signal: Qt has nothing to say.
  EXPECT_EQ(setupWarnings, QStringList{});
}

// ---- option groups --------------------------------------------------------------------------

TEST_F(MainWindowForm, OptionGroupsFollowTheirCheckBoxesFromTheFirstToggle) {
  for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
    EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
  }
  const std::vector<std::pair<QCheckBox*, QWidget*>> pairs = {
      {ui.smoothCheckbox, ui.smoothOptions},       {ui.missingValuesCheckbox, ui.missingValuesOptions},
      {ui.outlierCheckbox, ui.outlierOptions},     {ui.normalizeCheckbox, ui.normalizeOptions},
      {ui.filterRowsCheckbox, ui.filterRowsOptions},
  };
  // The boxes start unchecked while their groups are still showing; a group follows its box only
  // once the box is toggled. isHidden() tells the group's own state, so it can be asked before the
  // window is shown.
  for (const auto& [box, group] : pairs) EXPECT_FALSE(group->isHidden()) << group->objectName().toStdString();

  window.show();
  // isVisible() is true only when all the parents are visible too, so the window must be shown and
  // this page be the current one before the checks below mean anything.
  ui.mainTabWidget->setCurrentWidget(ui.prepareDataTab);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto& [box, group] : pairs) {
    SCOPED_TRACE(group->objectName().toStdString());
    // setChecked() emits toggled but not clicked, so the groups have to follow the state of the
    // box. A connection to clicked would leave them unchanged here.
    box->setChecked(true);
    EXPECT_TRUE(group->isVisible());
    box->setChecked(false);
    EXPECT_TRUE(group->isHidden());
    // Hiding one group must leave the others alone. Groups handled earlier in the loop were
    // switched on again and later ones have not been touched, so all the others have to be showing
    // at this point.
    for (const auto& [other, otherGroup] : pairs) {
      if (other != box) {
        EXPECT_FALSE(otherGroup->isHidden()) << otherGroup->objectName().toStdString();
      }
    }
    // Leaves the group shown for the next rounds, which expect it, and for the position check
    // after the loop.
    box->setChecked(true);
    EXPECT_TRUE(group->isVisible());
  }

  // Hiding a group moves the groups below it up.
  ui.verticalLayout_3->activate();
  const int before = ui.missingValuesCheckbox->y();
  ui.smoothCheckbox->setChecked(false);
  ui.verticalLayout_3->activate();
  // y grows downwards, so a smaller value means the check box has moved up into the space of the
  // hidden smoothing group.
  EXPECT_LT(ui.missingValuesCheckbox->y(), before);
}

// ---- resources ------------------------------------------------------------------------------

TEST(ProgramResources, EveryNamedPictureIsThereAtItsSize) {
  const std::vector<std::pair<const char*, int>> pictures = {
      {":/icons/16x16/forums.png", 16},
      {":/icons/16x16/report.png", 16},
      {":/icons/16x16/play.png", 16},
      {":/icons/16x16/pause.png", 16},
      {":/icons/16x16/stop.png", 16},
      {":/icons/16x16/check-updates.png", 16},
      {":/icons/16x16/edit-copy.png", 16},
      {":/icons/16x16/project-delete.png", 16},
      {":/icons/16x16/project-new-data.png", 16},
      {":/icons/16x16/project-new-search.png", 16},
      {":/icons/16x16/tree_dataset_grey_icon.png", 16},
      {":/icons/16x16/tree_search_grey_icon.png", 16},
      {":/icons/16x16/tree_search_grey_running_icon.png", 16},
      {":/icons/16x16/world-link.png", 16},
      {":/icons/24x24/data_icon.png", 24},
      {":/icons/24x24/prep_icon.png", 24},
      {":/icons/24x24/search_icon.png", 24},
      {":/icons/24x24/start_icon.png", 24},
      {":/icons/24x24/results_icon.png", 24},
      {":/icons/24x24/reports_icon.png", 24},
      {":/icons/24x24/cloud_icon.png", 24},
      {":/icons/32x32/play.png", 32},
      {":/icons/32x32/pause.png", 32},
      {":/icons/32x32/stop.png", 32},
  };
  // The number beside each path is the side of a square picture in pixels, so width and height are
  // both checked against it.
  for (const auto& [path, side] : pictures) {
    SCOPED_TRACE(path);
    // Loaded as an image and not through QIcon, so the size is that of the picture itself and not
    // of a scaled copy.
    const QImage image(QString::fromLatin1(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(side, side));
  }
  const QImage splash(":/images/splash.png");
  ASSERT_FALSE(splash.isNull());
  // Only a lower bound, so the splash picture can be replaced by one of another size without a
  // change here.
  EXPECT_GT(splash.width(), 100);
}

TEST(ProgramResources, AMissingPictureGivesAnEmptyIcon) {
  const QIcon icon(":/icons/16x16/no-such-picture.png");
  // A path that leads nowhere raises no error; the icon simply has no picture to give, and its
  // pixmap is null.
  EXPECT_TRUE(icon.pixmap(16, 16).isNull());
  QToolButton button;
  button.setIcon(icon);
  button.setText("Run");
  // grab() paints the button into a pixmap without showing it on the screen. A pixmap that is not
  // null means a button with such an icon and a text could still be drawn.
  EXPECT_FALSE(button.grab().isNull());
}

// ---- screenshots ----------------------------------------------------------------------------

TEST_F(MainWindowForm, EveryTabDrawsAFullNonBlankWindow) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // In the order of the tabs, because the loop uses the tab's index to choose the name. The names
  // serve the failure messages and the picture files only.
  const QStringList names = {"enter_data", "prepare_data", "define_search", "start_search",
                             "results",    "reports",      "secure_cloud"};
  std::vector<QImage> shots;
  for (int tab = 0; tab < ui.mainTabWidget->count(); ++tab) {
    SCOPED_TRACE(names[tab].toStdString());
    ui.mainTabWidget->setCurrentIndex(tab);
    // Lets the layout and paint requests caused by the change of tab run, so the picture shows the
    // new page in its final arrangement.
    QApplication::processEvents();
    // RGB32 stores one QRgb per pixel with full opacity, which the pixel loop below relies on when
    // it reads a line as an array of QRgb. It also keeps transparency out of the comparisons.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The pictures stay in the test output directory for viewing, the first one as
    // main_window_enter_data.png.
    const QString path = QDir(plx_test::testOutputDirectory()).filePath("main_window_" + names[tab] + ".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_EQ(image.size(), window.size());
    // Maps each colour to the number of pixels that have it. A colour met for the first time
    // starts at 0 and is raised to 1 by the same statement.
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) ++counts[line[x]];
    }
    qint64 most = 0;
    for (qint64 c : counts) most = std::max(most, c);
    EXPECT_GT(counts.size(), 1);
    // The most frequent colour must not fill the whole picture: at 1000 by 721 it has to cover
    // fewer than 721,000 pixels. The product is taken in 64 bits, like the counts.
    EXPECT_LT(most, static_cast<qint64>(image.width()) * image.height());
    // Each page must differ from every page drawn before it, which for seven tabs makes 21
    // comparisons. A tab change that didn't reach the screen would give the same picture twice and
    // fail.
    for (const QImage& earlier : shots) EXPECT_NE(image, earlier);
    shots.push_back(image);
  }
}

}  // namespace

#include "main_window_form_test.moc"
