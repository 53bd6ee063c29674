#pragma once
// The error figures of one model as every place that shows them labels them: the results tab's
// details, the model statistics report and the solution details report. One path, so that they
// cannot differ: where the search weighs its rows, each figure says whether the weights weigh
// it and by what, and the largest error in the target's own units stands beside the weighted
// one; the metric the search was asked for is named with its value.
// Interface thread only.

#include <QString>
#include <QStringList>

#include <vector>

namespace evo {
class Base_settings;
class Engine_settings;
}  // namespace evo

namespace math {
class Data_set_view;
class Expression;
}  // namespace math

// One row of a table of figures: its label and the metric that fills it.
struct StatisticsRow {
  const char* label;
  int metric;
};

// The metric of a figure row that is the largest absolute error with the weights left out.
inline constexpr int largestAbsoluteErrorFigure = -1;

// What the settings' row weights add to the labels of the figures. The notes are plain text
// that may hold the weight expression as the user typed it: a page escapes them.
class FigureLabels {
 public:
  explicit FigureLabels(const evo::Base_settings& settings);

  // The weight expression's text when the weights weigh the rows ("w"), else empty.
  const QString& weightText() const { return weightText_; }
  // Nothing without weights; with them " (weighted by w)" for a metric the weights weigh and
  // " (unweighted)" for one that counts rows, as the largest absolute error does.
  QString note(int metric) const;
  // " (searched for)", with the weighting as note() adds it: " (searched for, weighted by w)".
  QString searchedNote(int metric) const;
  // What the rows' weights add to the words saying what the figures were calculated on:
  // "; rows weighted by w", or nothing.
  QString rowsText() const;

 private:
  QString weightText_;
};

// A figure: its label (the row's own text; a page's rows may hold markup), the note on its
// weighting and its value.
struct ModelFigure {
  QString label;
  QString note;
  double value = 0.0;

  QString text() const { return label + note; }
  QString html() const { return label + note.toHtmlEscaped(); }
};

// The figures of the model `lhs` = `rhs` over the view in display form: a figure per row in
// order, with the largest absolute error, "Maximum Absolute Error", right after metric 4 (the
// maximum error) when the rows are weighted.
std::vector<ModelFigure> modelFigures(const std::vector<StatisticsRow>& rows, const FigureLabels& labels,
                                      const math::Expression& lhs, const math::Expression& rhs,
                                      const math::Data_set_view& view, evo::Engine_settings& settings);
// The figure of the metric the settings search for, under the metric's name and with its
// searchedNote: "Maximum Classification Accuracy (searched for)".
ModelFigure searchedFigure(const FigureLabels& labels, const math::Expression& lhs, const math::Expression& rhs,
                           const math::Data_set_view& view, evo::Engine_settings& settings);
// The labels modelFigures and searchedFigure give, without computing a figure.
QStringList modelFigureTexts(const std::vector<StatisticsRow>& rows, const FigureLabels& labels);
QString searchedFigureText(const FigureLabels& labels, int metric);
