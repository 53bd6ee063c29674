// A new project's empty target, on the real main window: Define Search shows its relation
// editor empty (not "(nan)"), a click leaves it empty again, and the results tab's fit plot of
// no relation has no title or series named after a constant.

#include "desktop/shell/main_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/plot/recording_device.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/project_model.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace empty_target_test {

using plx_test::Drawn;

class EmptyTarget : public plx_test::MainWindowTest {
 protected:
  void SetUp() override {
    QSettings().setValue(QStringLiteral("showDataWarnings"), false);
    makeShownWindow(QSize(1100, 800));
    // Ctrl+N, as the user starts a project.
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (window) window->hide();
  }

  Ui_MainWindow& ui() { return *window->ui; }

  // The texts a paint of `widget` draws.
  static std::vector<QString> textsDrawn(QWidget& widget, const std::function<void(QPainter&)>& paint) {
    plx_test::RecordingDevice device(widget.size());
    {
      QPainter painter(&device);
      paint(painter);
    }
    std::vector<QString> texts;
    for (const Drawn& d : device.engine.of(Drawn::Text)) texts.push_back(d.text);
    return texts;
  }
};

// The reported steps: Ctrl+N, Define Search.
TEST_F(EmptyTarget, DefineSearchShowsTheEmptyTargetEmpty) {
  ASSERT_EQ(window->projectModel->searchRelationModel.text(), "(nan)") << "the model's text of no relation";
  ui().mainTabWidget->setCurrentWidget(ui().setTargetTab);
  QCoreApplication::processEvents();
  ExpressionEditView& view = *ui().searchRelationEdit;
  const std::vector<QString> texts = textsDrawn(view, [&](QPainter& painter) {
    view.paintExpression(painter, QRectF(view.viewport()->rect()), true);
  });
  for (const QString& text : texts) EXPECT_FALSE(text.contains(QStringLiteral("nan"))) << text.toStdString();
  plx_test::writeTabImage(*ui().setTargetTab, QStringLiteral("empty_target_define_search.png"));

  // A click starts an edit of nothing; leaving it leaves the target as it was, without a problem.
  QTest::mouseClick(view.viewport(), Qt::LeftButton);
  ASSERT_TRUE(view.isEditing());
  EXPECT_EQ(view.toPlainText(), QString());
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_FALSE(view.isEditing());
  EXPECT_EQ(view.problemText(), QString());
  EXPECT_EQ(window->projectModel->searchRelationModel.text(), "(nan)");
}

// The reported steps: Ctrl+N, Results: the fit plot of no relation titles nothing "0".
TEST_F(EmptyTarget, TheFitPlotOfNoRelationHasNoConstantTitles) {
  ui().mainTabWidget->setCurrentWidget(ui().viewResultsTab);
  QCoreApplication::processEvents();
  PlotView& plot = *ui().solutionPlot;
  EXPECT_EQ(plot.yLabel, QString());
  // The legend lists the series by name: no data side, no data series.
  EXPECT_TRUE(plot.model->order.isEmpty()) << plot.model->order.join(QStringLiteral(", ")).toStdString();
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("empty_target_results.png"));
}

}  // namespace empty_target_test
