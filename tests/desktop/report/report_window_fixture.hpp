#pragma once
// The real main window with a front as a search on the imported table leaves it (the formulas
// scored as the search scores them, no search run), the results tab's details of the first
// row, and the report tab run and saved as a user does: the type chosen, Run clicked, Save
// answered with a file name, the saved document read back as text.

#include "desktop/views/session_window_fixture.hpp"

#include "desktop/data/item_roles.hpp"
#include "desktop/plot/plot_view.hpp"
#include "desktop/report/report_tab.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/expression_edit_view.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/results_data_match.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/solution_support.hpp"
#include "report_fixture.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace plx_test {

// A formula's text in a saved report: the same characters, whatever breaks the lines or the
// spaces.
inline std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

class ReportWindowTest : public SessionWindowTest {
 protected:
  evo::Results& results() { return *project().project->results; }

  // The front, scored as the search scores it on the settings as they stand; the first
  // formula is the best, the sizes 20, 16, 12 and so on.
  void scoreFront(const std::vector<std::string>& formulas) {
    const std::shared_ptr<SearchModel> model = search();
    model->updateFinalSettings();
    evo::Search_settings& final = *model->searchSettings;
    results().set_search_context(final, true);
    evo::mark_found_on_current_data(results(), settings());
    const math::Context& nested = results().search_context.function_context.at(0);
    double size = 20;
    for (const std::string& formula : formulas) {
      evo::Individual<evo::Solution> member;
      member.encoding.equations.push_back(program_of(formula, nested));
      const double error = member.encoding.validation_error(final, 0).first;
      ASSERT_TRUE(std::isfinite(error)) << formula;
      member.fitness = error;
      results().solutions.front.emplace_back(member, std::array<double, 2>{error, size});
      size -= 4;
    }
    results().save_resume_strings();
    emit project().solutionsUpdated();
    QCoreApplication::processEvents();
  }

  // Row `row` of the first solution's details (1 the goodness of fit, 3 the maximum error).
  QString resultsStat(int row) { return ui().solutionStatsTable->model()->index(row, 1).data().toString(); }
  // The first solution's figure of the details row labelled `label`; "<no row>" without one.
  QString resultsStat(const QString& label) {
    const QAbstractItemModel& stats = *ui().solutionStatsTable->model();
    for (int r = 0; r < stats.rowCount(); ++r)
      if (stats.index(r, 0).data().toString() == label) return stats.index(r, 1).data().toString();
    return QStringLiteral("<no row>");
  }
  QStringList resultsStatLabels() {
    const QAbstractItemModel& stats = *ui().solutionStatsTable->model();
    QStringList labels;
    for (int r = 0; r < stats.rowCount(); ++r) labels << stats.index(r, 0).data().toString();
    return labels;
  }
  // What Edit, Copy copies of the first solution: its formula in full precision.
  QString copiedFormula() { return ui().solutionStatsTable->model()->index(0, 1).data(CopyTextRole).toString(); }

  std::string expressionBox() { return reports().reportExpressionView->model->text(); }
  QString reportText() { return reports().reportTextView->toPlainText(); }
  PlotView* reportPlot() {
    for (int i = 0; i < reports().reportResultLayout->count(); ++i)
      if (auto* plot = qobject_cast<PlotView*>(reports().reportResultLayout->itemAt(i)->widget())) return plot;
    return nullptr;
  }
  QString reportCell(const QString& label) { return cellAfter(*reports().reportTextView->document(), label); }

  // The shown report saved through its Save button as `name` in the test's folder; its path.
  QString saveReportAs(const QString& name) {
    const QString path = dir.filePath(name);
    prompt.queuedFileNames.push_back(path);
    reports().saveReport();
    return path;
  }

  // The text a saved report reads: pdftotext's for PDF, the markup of HTML and the content of
  // an ODT.
  std::string savedText(const QString& path) {
    QProcess tool;
    if (path.endsWith(QLatin1String(".pdf"))) {
      tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    } else if (path.endsWith(QLatin1String(".odt"))) {
      tool.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("content.xml")});
    } else {
      QTextDocument page;
      page.setHtml(QString::fromUtf8(fileBytes(path)));
      return page.toPlainText().toStdString();
    }
    EXPECT_TRUE(tool.waitForFinished(60000)) << path.toStdString();
    std::string out = tool.readAllStandardOutput().toStdString();
    if (path.endsWith(QLatin1String(".odt"))) {
      // The text of the content's markup: the tags left out, the characters that stand escaped.
      QTextDocument page;
      page.setHtml(QString::fromStdString(out));
      out = page.toPlainText().toStdString();
    }
    return out;
  }
};

}  // namespace plx_test
