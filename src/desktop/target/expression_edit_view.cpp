/*
 * Switches one text widget between a typeset formula and a plain-text editor. A click or a
 * printing key starts an edit; Return, Escape or loss of focus sends the text through
 * prepareExpressionText, parseProblem and commitCheck, and the model receives it only if neither
 * of the last two objects. Otherwise the edit stays open with the problem shown below the text. In
 * display mode a paint measures the formula, draws it centred vertically and may renew the size
 * hint. The flags editing, menuOpen, checking_ and showingProblem_ keep nested focus and text
 * signals from acting twice.
 */
#include "desktop/target/expression_edit_view.hpp"

#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/formula_image.hpp"
#include "desktop/target/formula_layout.hpp"
#include "desktop/target/formula_text.hpp"
#include "math/expr/context.hpp"
#include "math/parse/parse.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <optional>
#include <cmath>

namespace {

constexpr double smallestDisplaySize = 6.0;

// A key that writes a character (Control combinations write control codes and do not count).
bool producesText(const QKeyEvent* event) {
  const QString text = event->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

bool commitsEdit(const QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  // Meta and the keypad flag do not block: the keypad's Enter is Enter.
  return (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
         Qt::NoModifier;
}

// Set while it lives, however the scope ends.
class RaisedFlag {
 public:
  explicit RaisedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  // Lowers the flag to false rather than to its earlier value, so two of these on the same flag
  // must not nest.
  ~RaisedFlag() { flag_ = false; }
  RaisedFlag(const RaisedFlag&) = delete;
  RaisedFlag& operator=(const RaisedFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

double zoomedDisplaySize(double size, double step) {
  const double s = size + step;
  // Halves round up: 16 + 0.5 gives 17. A step from 7 by -2 gives 5, which is not above the limit,
  // so 6 comes back.
  return s > smallestDisplaySize ? std::floor(s + 0.5) : smallestDisplaySize;
}

bool replacesSizeHint(const QSize& stored, const QSize& computed) {
  // With a stored width of 100 the limit is 90: 101 and 89 replace it, 90 to 100 do not. The
  // initial hint of -1 by -1 loses to any real size.
  return computed.width() > stored.width() || computed.width() < 9 * stored.width() / 10 ||
         computed.height() > stored.height() || computed.height() < 9 * stored.height() / 10;
}

QString parseProblem(const std::string& text, const math::Context& context, int* position) {
  const std::optional<math::Parse_error> error = math::find_parse_error(text, context);
  if (position != nullptr) *position = -1;
  if (!error) return QString();
  // The parser counts bytes; the editor counts characters.
  const std::size_t bytes = std::min(static_cast<std::size_t>(std::max<std::int64_t>(error->position, 0)), text.size());
  // An é is two bytes in UTF-8 but one character here, so byte 2 in "é+(" becomes position 1, the
  // plus sign.
  const int at = static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)).length());
  if (position != nullptr) *position = at;
  return QString::fromStdString(error->reason) + QObject::tr(" at %1").arg(at);
}

QString prepareExpressionText(const QString& document, const math::Context& context) {
  QString text = document.trimmed();

  // A spreadsheet row or a results line pasted whole: numbers, then the relation in quotes.
  static const QRegularExpression quoted(
      QRegularExpression::anchoredPattern(QStringLiteral(R"([\d\.\,eE\s\-\+]*["].*["][\s]*)")),
      QRegularExpression::DotMatchesEverythingOption |
          QRegularExpression::UseUnicodePropertiesOption);
  // Such as 1.5, 2 "y = a + b", which becomes y = a + b. The anchored pattern has to match the
  // whole text, so a quote after other words leaves it alone.
  if (quoted.match(text).hasMatch()) {
    const qsizetype a = text.indexOf(QLatin1Char('"'));
    const qsizetype b = text.lastIndexOf(QLatin1Char('"'));
    if (a >= 0 && b >= 0 && b - a > 1) text = text.mid(a + 1, b - a - 1);
  }

  const QString ellipsis = QStringLiteral("...");
  if (text.contains(ellipsis)) {
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    const QString left = (equals < 0 ? text : text.left(equals)).trimmed();
    // Bounded by both counts, so the loop never indexes past the names even when num_inputs is
    // larger or negative.
    const std::size_t count = std::min(
        static_cast<std::size_t>(std::max(context.num_inputs, 0)), context.variable_names.size());
    QStringList names;
    for (std::size_t i = 0; i < count; ++i) {
      const QString name = QString::fromStdString(context.variable_names[i]);
      // With inputs x, y and z, "y = f(...)" becomes "y = f(x, z)": the left side is not offered
      // as its own input. Only a left side that is exactly a name is skipped, so "g(y) = ..."
      // keeps y.
      if (name == QLatin1String("<row>") || name == left) continue;
      names << name;
    }
    text.replace(ellipsis, names.join(QStringLiteral(", ")));
  }
  return text;
}

ExpressionEditView::ExpressionEditView(QWidget* parent)
    : QPlainTextEdit(parent), model(new ExpressionEditModel(this)), storedSizeHint(-1, -1) {
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QPlainTextEdit::textChanged, this, &ExpressionEditView::followProblem);
}

void ExpressionEditView::followProblem() {
  if (!editing || showingProblem_ || problemText().isEmpty()) return;
  // Once a problem shows, it follows the text: a fix takes it away at once, another mistake
  // replaces it, without waiting for Return or the focus to leave. The caller's check (which
  // may ask the user something) waits for the commit.
  const std::string text = prepareExpressionText(toPlainText(), model->context()).toStdString();
  const QString problem = parseProblem(text, model->context());
  if (problem.isEmpty()) {
    // A refusal by commitCheck also goes away here once the changed text parses; the check itself
    // has its say again at the next commit.
    hideProblem();
    return;
  }
  problem_->setText(problem);
  problem_->setToolTip(problem);
}

QSize ExpressionEditView::sizeHint() const { return storedSizeHint; }

QRectF ExpressionEditView::paintExpression(QPainter& painter, const QRectF& rect, bool draw) {
  const double scale =
      QSettings().value(QStringLiteral("expressionDisplayScale"), 1.0).toDouble();
  // No expression is shown as nothing, not as the "(nan)" that stands for it; the box keeps a
  // line's height so that the widget does not collapse.
  if (model->isEmpty()) return QRectF(rect.topLeft(), QSizeF(0, displaySize_ * scale));
  painter.save();
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  const char* format = expressionNumberFormat();
  const math::Expression expression = model->expression();
  const QRectF box = layoutExpression(painter, rect, draw, expression, model->context(),
                                      displaySize_ * scale, format, false);
  painter.restore();
  return box;
}

QString ExpressionEditView::editText() const {
  return model->isEmpty() ? QString() : QString::fromStdString(model->text());
}

void ExpressionEditView::startEditMode() {
  // mouseReleaseEvent calls this during an edit too; returning here keeps the typed text and the
  // cursor.
  if (editing) return;
  editing = true;
  refusedText_.reset();
  hideProblem();
  setPlainText(editText());
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  update();
  viewport()->update();
  selectAll();
}

void ExpressionEditView::stopEditMode() {
  // The check may ask the user, and the question's window takes the focus, which comes here
  // again: that is no second commit.
  if (menuOpen || !editing || checking_) return;

  std::string text = prepareExpressionText(toPlainText(), model->context()).toStdString();
  // Nothing written where there was nothing: the edit ends as it began.
  if (text.empty() && model->isEmpty()) {
    hideProblem();
    finishEditing();
    return;
  }
  int position = -1;
  QString problem = parseProblem(text, model->context(), &position);
  if (problem.isEmpty() && commitCheck) {
    // parseProblem left -1 for a text that parses; a refusal names no place, so the selection will
    // start at the beginning.
    position = 0;
    if (refusedText_ && refusedText_->first == text) {
      // Refused already in this edit (the user said no): the answer stands until the text
      // changes, however often the focus leaves.
      problem = refusedText_->second;
    } else {
      const std::string asked = text;
      {
        const RaisedFlag checking(checking_);
        problem = commitCheck(text);
      }
      if (!problem.isEmpty()) refusedText_.emplace(asked, problem);
    }
  }
  if (!problem.isEmpty()) {
    // The user's text stays for correction: nothing reaches the model, so nothing reverts.
    showProblem(problem, QString::fromStdString(text), position);
    return;
  }
  hideProblem();
  // The model stores its canonical print, so the next edit may start with a text that differs from
  // the one typed.
  model->setText(text);
  finishEditing();
}

QString ExpressionEditView::problemText() const {
  // isHidden, unlike isVisible, stays false for a label that was shown while its window is not on
  // screen, so the problem is still reported then.
  return problem_ != nullptr && !problem_->isHidden() ? problem_->text() : QString();
}

void ExpressionEditView::showProblem(const QString& problem, const QString& text, int position) {
  // The position refers to the prepared text, which replaces the document when a quoted part
  // was taken or "..." expanded, so that the selection marks the place the problem names.
  {
    const RaisedFlag replacing(showingProblem_);
    // setPlainText drops the undo history and the cursor, so it runs only when the text differs.
    if (toPlainText() != text) setPlainText(text);
  }
  if (problem_ == nullptr) {
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("expressionProblem"));
    problem_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; background: #fff0f0; padding: 0 4px; }"));
  }
  problem_->setText(problem);
  problem_->setToolTip(problem);
  problem_->show();
  // Has to follow show(), since placeProblem returns at once for a hidden label.
  placeProblem();
  QTextCursor cursor(document());
  // characterCount includes the final block separator: "a+(" counts 4, so the last cursor position
  // is 3. An empty document counts 1 and gives 0.
  const int last = std::max(document()->characterCount() - 1, 0);
  cursor.setPosition(std::clamp(position, 0, last));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
  viewport()->update();
}

void ExpressionEditView::hideProblem() {
  if (problem_ == nullptr || problem_->isHidden()) return;
  problem_->hide();
  setViewportMargins(0, 0, 0, 0);
}

void ExpressionEditView::placeProblem() {
  if (problem_ == nullptr || problem_->isHidden()) return;
  const int h = problem_->sizeHint().height();
  const int f = frameWidth();
  // The bottom margin shrinks the viewport by the label's height, so the label covers no text.
  setViewportMargins(0, 0, 0, h);
  problem_->setGeometry(f, height() - f - h, width() - 2 * f, h);
}

void ExpressionEditView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  placeProblem();
}

void ExpressionEditView::finishEditing() {
  // Must be false before clearFocus: that call delivers focusOutEvent, which enters stopEditMode
  // and would commit again.
  editing = false;
  refusedText_.reset();
  clearFocus();
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  update();
  viewport()->update();
}

void ExpressionEditView::execContextMenu(const QPoint& globalPosition) {
  QMenu menu;
  const auto entry = [&menu](const char* icon, const QString& text, QKeySequence::StandardKey key) {
    QAction* action = menu.addAction(QIcon::fromTheme(QString::fromLatin1(icon)), text);
    if (key != QKeySequence::UnknownKey) action->setShortcut(QKeySequence(key));
    return action;
  };
  connect(entry("edit-copy", tr("Copy Image"), QKeySequence::Copy), &QAction::triggered, this,
          [this] { copy(); });
  menu.addSeparator();
  connect(entry("zoom-in", tr("Zoom In"), QKeySequence::ZoomIn), &QAction::triggered, this,
          [this] { zoomIn(); });
  connect(entry("zoom-out", tr("Zoom Out"), QKeySequence::ZoomOut), &QAction::triggered, this,
          [this] { zoomOut(); });
  connect(entry("edit-undo", tr("Reset View"), QKeySequence::Back), &QAction::triggered, this,
          [this] { resetView(); });
  menu.addSeparator();
  connect(entry("document-edit", tr("Edit Expression"), QKeySequence::UnknownKey),
          &QAction::triggered, this, [this] { startEditMode(); });
  menu.exec(globalPosition);
}

void ExpressionEditView::copy() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear(QClipboard::Clipboard);
  // Ownership passes to the clipboard with setMimeData, so it is not deleted here.
  auto* mime = new QMimeData;

  QPixmap scratch(10, 10);
  QRectF box;
  {
    QPainter painter(&scratch);
    box = paintExpression(painter, QRectF(scratch.rect()), false);
  }
  box = symmetricAbout(box, QRectF(scratch.rect()));

  const double f = displaySize_;
  // Leaves half the display size on the left and right and a quarter above and below: at size 16 a
  // box of 100.2 by 30 gives 117 by 38 pixels.
  QPixmap image(static_cast<int>(std::ceil(box.width() + f)),
                static_cast<int>(std::ceil(box.height() + f / 2)));
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    paintExpression(painter, QRectF(f / 2, f / 4, box.width(), box.height()), true);
  }
  mime->setImageData(QVariant(image));
  clipboard->setMimeData(mime, QClipboard::Clipboard);
}

void ExpressionEditView::zoom(double d) {
  displaySize_ = zoomedDisplaySize(displaySize_, d);
  viewport()->update();
}

void ExpressionEditView::resetView() {
  displaySize_ = homeDisplaySize_;
  viewport()->update();
}

void ExpressionEditView::mousePressEvent(QMouseEvent* event) {
  QPlainTextEdit::mousePressEvent(event);
}

void ExpressionEditView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) startEditMode();
  QPlainTextEdit::mouseReleaseEvent(event);
}

void ExpressionEditView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!editing) startEditMode();
  QPlainTextEdit::mouseDoubleClickEvent(event);
}

void ExpressionEditView::wheelEvent(QWheelEvent* event) {
  if (editing) {
    QPlainTextEdit::wheelEvent(event);
    return;
  }
  // A usual wheel notch reports 120, so it zooms by 1, while the menu entries zoom by 2.
  zoom(event->angleDelta().y() / 120.0);
  event->accept();
}

void ExpressionEditView::keyPressEvent(QKeyEvent* event) {
  if (editing) {
    // Escape commits like Return unless a problem is showing; only then does it discard the text.
    if (event->key() == Qt::Key_Escape && commitsEdit(event) && !problemText().isEmpty()) {
      // Escape from a text with a problem gives the edit up: the model's text shows again.
      hideProblem();
      // Comes after hideProblem, so that the textChanged it raises finds no problem to follow.
      setPlainText(editText());
      finishEditing();
      event->accept();
      return;
    }
    if (commitsEdit(event)) {
      stopEditMode();
      event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))
    copy();
  else if (producesText(event))
    startEditMode();
  // Keys that arrive here in display mode are all taken, so nothing is typed into the editor's
  // covered document. The key that starts an edit is not entered either.
  event->accept();
}

void ExpressionEditView::keyReleaseEvent(QKeyEvent* event) {
  if (!editing && producesText(event)) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyReleaseEvent(event);
}

void ExpressionEditView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  viewport()->update();
}

void ExpressionEditView::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // Losing focus commits like Return. With a problem the edit stays open without focus; during a
  // menu or a running check stopEditMode returns at once.
  stopEditMode();
  viewport()->update();
}

void ExpressionEditView::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (!editing) paintDisplay();
}

void ExpressionEditView::paintDisplay() {
  // A scroll area's paint events belong to its viewport, so the painter has to open there and not
  // on the view.
  QPainter painter(viewport());
  const QRect area = viewport()->rect();
  painter.fillRect(area, Qt::white);

  const double f = displaySize_;
  const int m = static_cast<int>(f / 2);
  const int v = static_cast<int>(f / 4);
  const QRectF target = QRectF(area).adjusted(m, v, -m, -v);
  // Measures only; the shift below depends on the size of the box, so the formula is laid out
  // twice.
  QRectF box = paintExpression(painter, target, false);
  // Lines up the two centres: a target with top 4 and height 42 has centre 25, a box with top 4
  // and height 20 has 14, so dy is 11.
  const double dy = (target.top() + target.height() / 2) - (box.top() + box.height() / 2);
  const double dx = centerHorizontally_ ? (target.width() - box.width()) / 2 : 0.0;
  box = paintExpression(painter, target.translated(dx, dy), true);

  const QSize computed(static_cast<int>(std::ceil(box.width() + f + 2 * frameWidth())),
                       static_cast<int>(std::ceil(box.height() + f / 2 + 2 * frameWidth())));
  // updateGeometry may bring a resize and another paint. The same size computed again replaces
  // nothing, so the cycle ends.
  if (replacesSizeHint(storedSizeHint, computed)) {
    storedSizeHint = computed;
    updateGeometry();
  }
}

void ExpressionEditView::contextMenuEvent(QContextMenuEvent* event) {
  // Raised before exec, because the menu takes the focus and focusOutEvent would otherwise commit
  // the edit.
  menuOpen = true;
  if (editing) {
    // The editor's own menu, but shown modally: a popup would return at once, and the focus
    // it takes would end editing.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->exec(event->globalPos());
    delete menu;
  } else
    execContextMenu(event->globalPos());
  menuOpen = false;
}
