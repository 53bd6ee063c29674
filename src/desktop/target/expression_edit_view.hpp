#pragma once
// The widget in which the user sees and writes an expression: in display mode the model's
// expression typeset on white, with zoom, copying as an image and a menu of its own; in edit
// mode a plain-text editor holding the expression's text. No expression (the model's "(nan)")
// is shown and edited as an empty text.
//
// The view does not watch its model: whoever changes the model repaints the view (resetView
// or an update of the viewport).

#include <QPlainTextEdit>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class ExpressionEditModel;
class QLabel;
class QPainter;

namespace math {
class Context;
}

// The display size after a zoom step: the whole number nearest to size + step, or 6 when that
// sum is not above 6.
double zoomedDisplaySize(double size, double step);

// The text a finished edit hands to the model: trimmed; a pasted row of numbers followed by a
// quoted relation reduced to the part between the quotes; every "..." replaced by the inputs
// of the context other than "<row>" and the relation's left side, separated by ", ".
QString prepareExpressionText(const QString& document, const math::Context& context);

// What the view says of a text that does not parse whole: the reason and the position in
// characters ("missing ')' at 12", "unknown variable zz at 10"), or an empty text when it
// parses. `position` receives that position (-1 when it parses).
QString parseProblem(const std::string& text, const math::Context& context, int* position = nullptr);

// Whether display painting replaces the stored size hint by the computed one: at once when the
// formula needs more room, but only below nine tenths of the stored size when it needs less,
// so that the widget does not jitter.
bool replacesSizeHint(const QSize& stored, const QSize& computed);

class ExpressionEditView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ExpressionEditView(QWidget* parent = nullptr);

  // The model shown and edited: the view's own child at first. An owner may point the view at
  // a model of its own, which the view never deletes.
  ExpressionEditModel* model;

  QSize sizeHint() const override;

  // Asked on every commit of a text that parses whole, before the model takes it; may
  // rewrite the text. An empty answer lets the text through; any other is shown in place
  // as the problem and editing goes on. A text refused once is not checked again in the same
  // edit (its problem stays), so that a question the check asks comes once per text.
  std::function<QString(std::string& text)> commitCheck;

  // The problem shown under the text, empty when none is.
  QString problemText() const;

  bool isEditing() const { return editing; }
  double displaySize() const { return displaySize_; }
  double homeDisplaySize() const { return homeDisplaySize_; }
  bool centerHorizontally() const { return centerHorizontally_; }
  void setDisplaySize(double size) { displaySize_ = size; }
  void setCenterHorizontally(bool center) { centerHorizontally_ = center; }

  // The one call of the formula layout: the model's expression at the display size times the
  // setting "expressionDisplayScale", in black. Returns the formula's box.
  QRectF paintExpression(QPainter& painter, const QRectF& rect, bool draw);

 public slots:
  void startEditMode();
  void stopEditMode();
  void execContextMenu(const QPoint& globalPosition);
  void copy();
  void zoom(double d);
  void zoomIn(double d) { zoom(d); }
  void zoomIn() { zoom(2); }
  void zoomOut(double d) { zoom(-d); }
  void zoomOut() { zoom(-2); }
  void resetView();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The model's text as the editor starts with it: empty for no expression.
  QString editText() const;
  // Display-mode painting of the formula over the editor's own.
  void paintDisplay();
  // Leaves edit mode: focus cleared, scroll bars off, repainted.
  void finishEditing();
  // Keeps editing the prepared text with the problem under it and the text from `position`
  // (characters) to the end of its line selected.
  void showProblem(const QString& problem, const QString& text, int position);
  void hideProblem();
  // While a problem shows: parses the text as it now stands and updates or hides the problem.
  void followProblem();
  void resizeEvent(QResizeEvent* event) override;
  void placeProblem();

  QLabel* problem_ = nullptr;
  bool showingProblem_ = false;
  bool checking_ = false;
  // The prepared text that the commit check refused in this edit, and its problem.
  std::optional<std::pair<std::string, QString>> refusedText_;

  bool editing = false;
  bool menuOpen = false;
  double displaySize_ = 16.0;
  double homeDisplaySize_ = 16.0;
  QSize storedSizeHint;
  bool centerHorizontally_ = false;
};
