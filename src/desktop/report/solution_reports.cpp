/*
 * Builds two HTML pages over the models of a report source: one with a table of figures and a
 * typeset formula per model, one with a table of variable influences per model. Both take a single
 * settings object from the source, then go through the models by index, fill a fresh record for
 * each with buildRecord and let its result decide which parts are asked of the record. A model
 * whose record fails still gets its place on the page, with blanks. The details page also hands
 * back its "calculated on" text and leaves its images in the caller's list, while the sensitivity
 * page is a plain string.
 */
#include "desktop/report/solution_reports.hpp"

#include "desktop/target/formula_image.hpp"
#include "desktop/views/model_figures.hpp"
#include "desktop/views/solution_stats.hpp"
#include "evo/analysis/solution_info.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/expr/walkers.hpp"

#include <QPixmap>
#include <QTemporaryFile>

#include <cmath>
#include <exception>
#include <vector>

namespace {

// Takes a callable rather than a string, so that the text is made inside the try: a formula that
// throws while printing leaves its cell empty and the rest of the page is still built.
template <class Text>
QString escapedOrEmpty(Text&& text) {
  try {
    return QString::fromStdString(text()).toHtmlEscaped();
  } catch (const std::exception&) {
    return QString();
  }
}

// A label kept on one line of its own width: a long formula beside it takes the rest of the page
// and wraps there, instead of breaking the label into letters.
QString labelledRow(const QString& label, const QString& value) {
  // Both arguments go in as HTML, so callers escape plain text first. The two-argument arg()
  // replaces both places in one pass, so a "%1" inside the label or value is left as it is.
  return QStringLiteral("<tr><td style=\"white-space:nowrap\"><b>%1</b></td><td>%2</td></tr>").arg(label, value);
}
QString row(const char* label, const QString& value) { return labelledRow(QLatin1String(label), value); }

// The pieces are joined in this order with nothing between them. The paragraph opened by
// "Details:" runs through the pieces after it and is closed only in the last, so they can't be
// reordered or dropped singly.
const char* const explanation[] = {
    "<p><b>Sensitivity:</b> The relative impact within this model that a variable has on the target variable.</p>",
    "<p><b>% Positive:</b> The likelihood that increasing this variable will increase the target variable.  If % "
    "positive = 70%, then 70% of the time increases in this variable lead to increases in the target variable (but "
    "the remaining 30% of the time it either decreases it or has no impact). If % positive = 0%, increases in this "
    "variable will not increase the target variable.</p>",
    "<p><b>Positive Magnitude:</b> When increases in this variable lead to increases in the target variable, this is "
    "generally how big the positive impact is.</p>",
    "<p><b>% Negative:</b> The likelihood that increasing this variable will decrease the target variable. If % "
    "negative = 60%, then 60% of the time increases in this variable lead to decreases in the target variable (but "
    "the remaining 40% of the time it either increases it or has no impact). If % negative = 0%, increases in this "
    "variable will not decrease the target variable.</p>",
    "<p><b>Negative Magnitude:</b> When increases in this variable lead to decreases in the target variable, this is "
    "generally how big the negative impact is.</p>",
    "<p><b>Details:</b> Given a model equation of the form <tt>z = f(x,y....)</tt>, the influence metrics of "
    "<tt>x</tt> on <tt>z</tt> are defined as follows:<br/><br/>",
    "<b>Sensitivity:</b> <img src=\":/images/sensitivity.png\"/>, evaluated at all input data points.<br/>",
    "<b>% Positive:</b> The percent of data points where <img src=\":/images/dzdxgreater0.png\"/><br/>",
    "<b>% Negative:</b> The number of data points where <img src=\":/images/dzdxless0.png\"/><br/>",
    "<b>Positive magnitude:</b> <img src=\":/images/sensitivity.png\"/>, at all points where <img "
    "src=\":/images/dzdxgreater0.png\"/><br/>",
    "<b>Negative magnitude:</b> <img src=\":/images/sensitivity.png\"/>, at all points where <img "
    "src=\":/images/dzdxless0.png\"/><br/>",
    "where:<br/>",
    "<img src=\":/images/dzdx.png\"/> is the partial derivative of <i>z</i> with respect to <i>x</i>,<br/> <img "
    "src=\":/images/sigmax.png\"/> is the ",
    "standard deviation of <i>x</i> in the input data,<br/> <img src=\":/images/sigmaz.png\"/> is the standard ",
    "deviation of <i>z</i>,<br/> <img src=\":/images/absx.png\"/> denotes the absolute value of <i>x</i> and<br/> "
    "<img src=\":/images/xbar.png\"/> denotes the mean of <i>x</i>.</p>",
};

// Only the opening tag: whoever appends it must also append the rows and the closing tag.
const QString tableOpening = QStringLiteral(
    "<table cellspacing=\"0\" border=\"1\" width=\"60%\" style=\"border-style: solid; border-color: #8C9293;\">");

}  // namespace

// Five significant digits, with an exponent for very large or small values: 1234567 gives
// "1.2346e+06".
QString sensitivityNumber(double value) { return QString::asprintf("%.5g", value); }

// The fraction is scaled before it is rounded: 0.125 becomes 12.5 and then "13%". The cast to an
// integer keeps decimals and exponents out of the text.
QString sensitivityPercent(double fraction) {
  return QString::number(static_cast<long long>(std::round(100.0 * fraction))) + QLatin1Char('%');
}

// The page refers to the formula images by path only, so `images` has to stay filled for as long
// as the page is shown or copied.
ReportPage solutionDetailsHtml(const ReportSource& source, TemporaryFileList& images) {
  images.clear();
  const int n = source.modelCount();
  // Null without models; otherwise the one settings object is shared by the records of all models.
  const std::shared_ptr<evo::Report_settings> report = n > 0 ? source.reportSettings() : nullptr;
  ReportPage page;
  QString& html = page.html;
  html = source.noModelsNote();
  // The figures say their rows and weights as the results tab's details do, in the page itself,
  // so that a saved copy says them too.
  if (report && report->data_holder) {
    // Kept as plain text in the page's field and escaped only where it enters the HTML, so that
    // other users of the field don't see entities.
    page.calculatedOn = calculatedOnText(*report, *report->data_holder) + FigureLabels(*report).rowsText();
    html += QStringLiteral("<p><b>Figures:</b> ") + page.calculatedOn.toHtmlEscaped() + QStringLiteral("</p>");
  }
  for (int i = 0; i < n; ++i) {
    QTemporaryFile& file = addTemporaryImage(images);
    evo::Solution_info info;
    const bool built = buildRecord(info, report, *source.results, i);
    math::Expression display;
    QPixmap pixmap;
    if (built && info.display_expression(display, false))
      paintExpressionImage(display, info.context(), expressionNumberFormat(), pixmap, 16);
    // Opening is what gives a temporary file its name, so this must come before the "Rendered:"
    // row reads it. Closing writes the image out and keeps the name.
    if (file.open()) {
      pixmap.save(&file, "PNG");
      file.close();
    }
    html += QStringLiteral("<p><table cellpadding=4 cellspacing=0 border=1>");
    html += row("Size:", QString::number(info.get_complexity(), 'g', 6));
    html += row("Error:", QString::number(info.get_error(), 'g', 6));
    if (built) {
      const math::Expression& equation = *info.display_equation;
      const ModelFigure searched = searchedFigure(FigureLabels(*info.settings), equation.args[0], equation.args[1],
                                                  *info.settings->validation_view, *info.settings);
      // The label comes from the figure itself and is plain text, hence the escaping here that the
      // fixed labels of the other rows don't need.
      html += labelledRow(searched.text().toHtmlEscaped() + QLatin1Char(':'), QString::number(searched.value, 'g', 6));
    }
    html += row("Rendered:", QStringLiteral("<img src=\"%1\">").arg(file.fileName()));
    html += row("Text:", built ? escapedOrEmpty([&] { return info.display_text("%.15g"); }) : QString());
    // With a single equation the "Text:" row already says everything; only a model of several
    // equations gets them listed one by one.
    if (built && info.solution && info.solution->equations.size() > 1)
      html += row("Exploded:", escapedOrEmpty([&] { return info.equation_texts("%.15g"); }));
    html += QStringLiteral("</table></p>");
  }
  html += QStringLiteral("<hr><p>Plexadyne</p>");
  return page;
}

QString variableSensitivityHtml(const ReportSource& source) {
  const int n = source.modelCount();
  const std::shared_ptr<evo::Report_settings> report = n > 0 ? source.reportSettings() : nullptr;
  QString html = QStringLiteral(
      "<html><head><title>Variable Sensitivity</title></head><body style=\"font-family: Arial; font-size:12pt;\">"
      "<h1>Variable Sensitivity</h1>"
      "<table border=\"1\" width=\"35%\" cellspacing=\"0\" style=\"float:right; border-style: solid; border-color: "
      "#8C9293;\"><tr style=\"background-color:#00A4C9;\"><th>Explanation of terms</th></tr><tr><td>");
  for (const char* piece : explanation) html += QLatin1String(piece);
  html += QStringLiteral("</td></tr></table>");
  html += source.noModelsNote();

  for (int i = 0; i < n; ++i) {
    evo::Solution_info info;
    const bool built = buildRecord(info, report, *source.results, i);
    // Declared outside the `built` check because the heading and the note under an empty table
    // read them too.
    math::Expression display, left, right;
    if (built) {
      info.display_expression(display, false);
      info.split_display_expression(left, right);
    }
    html += QStringLiteral("<h3>") +
            (built ? QString::fromStdString(display.print_html(info.context(), "%.4g")) : QString()) +
            QStringLiteral("</h3>");
    html += tableOpening + QStringLiteral("<tr style=\"background-color:#FCD051;\">");
    // The order of these titles must match the order of the cells written for each entry below.
    for (const char* header : {"Variable", "Sensitivity", "% Positive", "Positive Magnitude", "% Negative",
                               "Negative Magnitude"})
      html += QStringLiteral("\t<th style=\"padding:4px;\">%1</th>").arg(QLatin1String(header));
    html += QStringLiteral("</tr>");

    std::vector<evo::Variable_influence> entries;
    if (built) {
      // A display expression that is no equation has no influence to report.
      try {
        entries = info.variable_influence(*report);
      } catch (const std::exception&) {
        entries.clear();
      }
    }
    // One branch is a temporary, so the conditional yields a copy of the names, which the const
    // reference keeps alive to the end of this pass of the loop.
    const std::vector<std::string>& names = report ? report->context.variable_names : std::vector<std::string>{};
    for (const evo::Variable_influence& entry : entries) {
      // An index outside the name list, negative or too large, gives a blank name; the row and its
      // figures are still written.
      const QString name = entry.variable >= 0 && static_cast<std::size_t>(entry.variable) < names.size()
                               ? QString::fromStdString(names[static_cast<std::size_t>(entry.variable)])
                               : QString();
      // Within this loop the name means the opening of a right-aligned cell and hides the
      // expression `right`, which the check after the loop uses again.
      const QString right = QStringLiteral("<td align=\"right\" style=\"padding:4px;\">");
      html += QStringLiteral("<tr><td style=\"padding:4px;\">") + name.toHtmlEscaped() + QStringLiteral("</td>");
      html += right + sensitivityNumber(entry.influence) + QStringLiteral("</td>");
      html += right + sensitivityPercent(entry.fraction_positive) + QStringLiteral("</td>");
      html += right + sensitivityNumber(entry.magnitude_positive) + QStringLiteral("</td>");
      html += right + sensitivityPercent(entry.fraction_negative) + QStringLiteral("</td>");
      html += right + sensitivityNumber(entry.magnitude_negative) + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
    if (entries.empty()) {
      // Looks at the right side only, so the target on the left doesn't count as a reference. With
      // no entries, y = 3 is said to contain no variables, while y = sin(x) gets the error text.
      const bool refersToVariables = built && !math::find_variables(right, info.context()).empty();
      html += tableOpening + QStringLiteral("<tr><td style=\"padding:4px;\">") +
              (refersToVariables
                   ? QStringLiteral("Error: the sensitivity for variables referenced in this model cannot be computed.")
                   : QStringLiteral("This model contains no variable references.")) +
              QStringLiteral("</td></tr></table>");
    }
  }
  html += QStringLiteral("<br/><div>Plexadyne") +
          QStringLiteral("</div></body></html>");
  return html;
}
