// The results tab's default fit plot of a model with several inputs, on the real main window:
// its predictions against one input are no function of that input, so they are drawn as
// points, while a model of the plotted input alone is a line that follows x in order; the
// details name the rows their figures were calculated on as the search split them.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/data/tab_screenshot.hpp"
#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/plot/recording_device.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/solution_plots.hpp"
#include "desktop/views/shown_model.hpp"
#include "desktop/views/solutions_table.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fit_plot_inputs_test {

using plx_test::Drawn;

class FitPlotOfSeveralInputs : public plx_test::SessionWindowTest {
 protected:
  // temp, a, b, c, d and y over `rows` rows, temp going up and down through the rows.
  void importFiveInputs(int rows) {
    const QString path = dir.filePath(QStringLiteral("five.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out << "temp,a,b,c,d,y\n";
    for (int i = 0; i < rows; ++i) {
      const double temp = 300 + 20 * std::sin(1.3 * i);
      const double a = 0.1 * (i % 7), b = 0.2 * (i % 5), c = 0.05 * (i % 11), d = 1 + 0.1 * (i % 3);
      out << temp << "," << a << "," << b << "," << c << "," << d << "," << 0.01 * temp + 2 * a - b + c * d << "\n";
    }
    file.close();
    prompt.queueDialog([](QDialog&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(window->importData(path));
    QCoreApplication::processEvents();
    ASSERT_EQ(project().searchRelationModel.text(), "y = f(temp, a, b, c, d)");
  }

  // The model given as the search's only result, and the results tab shown with it chosen.
  void showModel(const std::string& model) { ASSERT_TRUE(plx_test::showOnlyModel(ui(), project(), model, 9)); }

  // What the solution plot draws in the colour of the first shown solution.
  std::vector<Drawn> drawnInSolutionColour(Drawn::Kind kind) {
    PlotView& plot = *ui().solutionPlot;
    plx_test::RecordingDevice device(plot.size());
    {
      QPainter painter(&device);
      plot.paint(painter);
    }
    const QColor colour = shownSolutionColor(0, 5);
    return device.engine.of(kind, [&](const Drawn& d) {
      return d.pen.color().rgb() == colour.rgb() || d.brush.color().rgb() == colour.rgb();
    });
  }
};

// The reported steps: five inputs, 200 rows, Results, the default fit plot against temp.
TEST_F(FitPlotOfSeveralInputs, ThePredictionsAreDrawnAsPointsAndTheDetailsNameTheirRows) {
  importFiveInputs(200);
  showModel("0.01*temp + 1.8*a - b + c*d");
  EXPECT_EQ(ui().resultsPlotTypeCombo->currentIndex(), static_cast<int>(SolutionFitPlot));
  EXPECT_EQ(ui().xAxisCombo_2->currentText(), QStringLiteral("temp"));
  EXPECT_TRUE(drawnInSolutionColour(Drawn::Line).empty()) << "no line joins the rows in their order";
  EXPECT_GE(drawnInSolutionColour(Drawn::Ellipse).size(), 150u) << "a point per row";
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("fit_plot_several_inputs.png"));

  // 200 rows in the default mode: the search trains on 197 rows and validates on 177, drawn at
  // random; the details' figures are those of the 177, which are mostly training rows too.
  EXPECT_EQ(ui().label_3->text().toStdString(),
            "Solution Details (calculated on validation data, 177 of 200 rows, 174 of them also used in training)");
}

// The validation rows of the default split are mostly training rows as well: the details, the
// fit plot's legend and the statistics report say so, so that they are not taken for rows held
// out of the fit.
TEST_F(FitPlotOfSeveralInputs, TheValidationRowsSharedWithTrainingAreSaid) {
  importFiveInputs(200);
  showModel("0.01*temp + 1.8*a - b + c*d");
  const QString validation = QStringLiteral("y(validation, 177 rows, 174 also in training)");
  EXPECT_EQ(QStringList(ui().solutionPlot->model->order.begin(), ui().solutionPlot->model->order.end()),
            (QStringList{"y(train)", validation, "size 9"}));
  PlotView& plot = *ui().solutionPlot;
  plx_test::RecordingDevice device(plot.size());
  {
    QPainter painter(&device);
    plot.paint(painter);
  }
  QStringList legend;
  for (const Drawn& d : device.engine.of(Drawn::Text)) legend << d.text;
  EXPECT_TRUE(legend.contains(validation)) << legend.join(" | ").toStdString();
  EXPECT_TRUE(legend.contains(QStringLiteral("y(train)"))) << legend.join(" | ").toStdString();

  ui().mainTabWidget->setCurrentWidget(ui().reportTab);
  ui().reportTypeCombo->setCurrentIndex(ReportTab::ModelStatistics);
  QTest::mouseClick(ui().runReportButton, Qt::LeftButton);
  EXPECT_EQ(window->reportTabView->reportResultLabel->text().toStdString(),
            "Result (calculated on validation data, 177 of 200 rows, 174 of them also used in training):");
}

// A model of the plotted input alone is its curve: one line through the rows in the order of x.
TEST_F(FitPlotOfSeveralInputs, AModelOfThePlottedInputAloneIsALineInTheOrderOfX) {
  importFiveInputs(200);
  showModel("0.01*temp");
  const std::vector<Drawn> lines = drawnInSolutionColour(Drawn::Line);
  ASSERT_GE(lines.size(), 20u);
  for (const Drawn& d : lines) EXPECT_LE(d.line.x1(), d.line.x2() + 1e-9) << "from left to right";
  plx_test::writeTabImage(*ui().viewResultsTab, QStringLiteral("fit_plot_one_input.png"));
}

// Few rows: every row is both training and validation row, and the details say so.
TEST_F(FitPlotOfSeveralInputs, WithoutASplitTheDetailsNameEveryRow) {
  importFiveInputs(40);
  showModel("0.01*temp + 2*a - b + c*d");
  EXPECT_EQ(ui().label_3->text(), QStringLiteral("Solution Details (calculated on entire dataset)"));
  EXPECT_EQ(QStringList(ui().solutionPlot->model->order.begin(), ui().solutionPlot->model->order.end()),
            (QStringList{"y", "size 9"}));
}

}  // namespace fit_plot_inputs_test
