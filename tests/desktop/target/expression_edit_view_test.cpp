/*
 * Drives the expression editor widget with key, mouse, wheel and menu events, after checking the
 * free functions for zoom, size hint and text preparation. In display mode the view paints the
 * model's expression as a formula; startEditMode() turns it into a text editor. On a commit the
 * typed text is prepared and checked before it reaches the model, and a text with a problem stays
 * in the editor and leaves the model alone. Tests that look at pixels grab the viewport, which
 * paints it with the present text and size.
 */
#include "desktop/target/expression_edit_view.hpp"

#include "desktop/target/expression_edit_model.hpp"
#include "desktop/target/formula_layout.hpp"
#include "desktop/support/box_answer.hpp"
#include "expression_test_support.hpp"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using plx_test::BoxAnswer;

using expression_test::searchContext;

TEST(ZoomRule, steps_land_on_whole_sizes_of_at_least_six) {
  double size = 16;
  std::vector<double> sizes;
  // From 16 the size reaches 6 after five steps and then stays there.
  for (int i = 0; i < 8; ++i) sizes.push_back(size = zoomedDisplaySize(size, -2));
  EXPECT_EQ(sizes, (std::vector<double>{14, 12, 10, 8, 6, 6, 6, 6}));

  // The sum is rounded and then held at 6 or more: 16 + 0.5 gives 17, 16 - 9.4 = 6.6 gives 7, and
  // 16 - 10.4 = 5.6 gives 6.
  const struct {
    double step;
    double size;
  } cases[] = {{0.5, 17}, {0.4, 16}, {-9.4, 7}, {-9.6, 6}, {-10.4, 6}, {-10, 6}, {2, 18}};
  for (const auto& c : cases) EXPECT_EQ(zoomedDisplaySize(16, c.step), c.size) << c.step;
}

TEST(SizeHintRule, the_hint_grows_at_once_and_shrinks_below_nine_tenths) {
  // Nine tenths of this are 180 by 90. One dimension is enough to replace the hint: a height of 85
  // is below 90 though the width is unchanged, while 95 is kept.
  const QSize stored(200, 100);
  const struct {
    QSize computed;
    bool replaces;
  } cases[] = {
      {{200, 100}, false}, {{190, 100}, false},  // 5 % narrower: kept
      {{170, 100}, true},                        // 15 % narrower
      {{201, 100}, true},  {{200, 101}, true},   {{200, 95}, false},
      {{200, 85}, true},   {{180, 90}, false},   // exactly nine tenths: kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(replacesSizeHint(stored, c.computed), c.replaces) << c.computed.width() << "x"
                                                                 << c.computed.height();
  EXPECT_TRUE(replacesSizeHint(QSize(), QSize(1, 1)));  // the first paint always sets it
}

TEST(ParseProblem, reason_and_position_in_characters) {
  math::Context context;
  context.variable_names = {"<row>", "x", "\xC3\xA4"};  // "ä": two bytes, one character
  context.num_inputs = 3;
  int position = 0;
  EXPECT_EQ(parseProblem("x + 1", context, &position), QString());
  EXPECT_EQ(position, -1);
  // The missing bracket is noticed at the end of the text, after six characters; counted in bytes
  // it would be 7.
  EXPECT_EQ(parseProblem("\xC3\xA4 + (x", context, &position), QStringLiteral("missing ')' at 6"));
  EXPECT_EQ(position, 6);
  EXPECT_EQ(parseProblem("x +", context), QStringLiteral("missing operand at 3"));
}

TEST(PrepareExpressionText, pasted_rows_and_variable_lists) {
  // Numbers separated by blanks or commas in front of a quoted text are dropped together with the
  // quotes. Each "..." becomes the list of input names without "<row>" and without the variable
  // left of the equals sign: y = f(...) lists x and z, a bare f(...) lists y, x and z. The last
  // row needs both steps.
  const struct {
    const char* document;
    const char* prepared;
  } cases[] = {
      {"  x + 1 \n", "x + 1"},
      {"1.5, 2, \"y = x\"", "y = x"},
      {"-1e5 , +2E3 \"y = x + z\"  ", "y = x + z"},
      {"\"\"", "\"\""},              // nothing between the quotes: left alone
      {"a, \"y = x\"", "a, \"y = x\""},  // a letter before the quote: no pasted row
      {"y = f(...)", "y = f(x, z)"},
      {"f(...)", "f(y, x, z)"},
      {"z=g(...) + h(...)", "z=g(y, x) + h(y, x)"},
      {"1, \"y = f(...)\"", "y = f(x, z)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prepareExpressionText(QString::fromUtf8(c.document), searchContext()).toStdString(),
              c.prepared)
        << c.document;
}

TEST(PrepareExpressionText, the_list_stays_within_the_inputs) {
  math::Context context = searchContext();
  // num_inputs counts "<row>" too, so 3 covers the indexes 0 to 2 and leaves y and x.
  context.num_inputs = 3;  // z is no input
  EXPECT_EQ(prepareExpressionText(QStringLiteral("f(...)"), context), QStringLiteral("f(y, x)"));
  // Only "<row>" and y still have names, so the list must stop before index 2.
  context.variable_names.resize(2);  // fewer names than inputs
  EXPECT_EQ(prepareExpressionText(QStringLiteral("f(...)"), context), QStringLiteral("f(y)"));
}

// Shows a fresh view for each test, with the context of the tests installed. If the window is not
// exposed in time, SetUp fails and GoogleTest skips the test body.
class ViewTest : public expression_test::PrivateSettings {
 protected:
  void SetUp() override {
    PrivateSettings::SetUp();
    // The cache is one shared instance, so without the reset an earlier test's layouts could be
    // found again here.
    FormulaLayoutCache::instance().reset();
    view.model->setContext(searchContext());
    view.resize(320, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Replaces the document as the user would: edit mode, all selected, typed over.
  void typeDocument(const QString& text) {
    // Entering edit mode loads the model's text, so the new text has to go in afterwards or it
    // would be overwritten.
    view.startEditMode();
    view.setPlainText(text);
  }

  ExpressionEditView view;
};

TEST_F(ViewTest, keys_by_mode) {
  view.model->setText("x + 1");
  // Display mode: an arrow key does nothing, a letter opens the editor and is not typed.
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_FALSE(view.isEditing());
  QTest::keyClick(&view, Qt::Key_A);
  ASSERT_TRUE(view.isEditing());
  EXPECT_EQ(view.toPlainText(), QStringLiteral("x + 1"));
  EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("x + 1"));

  // Edit mode: typing replaces the selection; Shift+Return breaks the line.
  QTest::keyClicks(&view, "z");
  QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_TRUE(view.isEditing());
  EXPECT_EQ(view.toPlainText(), QStringLiteral("z\n"));

  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } commits[] = {{Qt::Key_Return, Qt::NoModifier},
                 {Qt::Key_Enter, Qt::KeypadModifier},
                 {Qt::Key_Escape, Qt::NoModifier}};
  // Each key commits a text of its own, for instance y*16777220 for Return, so that a key which
  // does nothing cannot pass on the text left by the one before it. Escape commits here as well,
  // since the text has no problem.
  for (const auto& c : commits) {
    view.startEditMode();
    view.setPlainText(QStringLiteral("y*%1").arg(int(c.key)));
    QTest::keyClick(&view, c.key, c.modifiers);
    EXPECT_FALSE(view.isEditing()) << c.key;
    EXPECT_EQ(view.model->text(), QStringLiteral("y*%1").arg(int(c.key)).toStdString());
  }
}

TEST_F(ViewTest, mouse_enters_edit_mode) {
  QTest::mouseClick(view.viewport(), Qt::RightButton);
  EXPECT_FALSE(view.isEditing());
  QTest::mouseClick(view.viewport(), Qt::LeftButton);
  EXPECT_TRUE(view.isEditing());
  view.stopEditMode();
  QTest::mouseDClick(view.viewport(), Qt::LeftButton);
  EXPECT_TRUE(view.isEditing());
}

TEST_F(ViewTest, zoom_slots_and_the_wheel) {
  view.zoomIn();
  EXPECT_EQ(view.displaySize(), 18);
  // 18 - 3.4 = 14.6, which rounds to 15.
  view.zoomOut(3.4);
  EXPECT_EQ(view.displaySize(), 15);
  view.resetView();
  EXPECT_EQ(view.displaySize(), 16);

  const QPointF at(20, 20);
  // An angle of 120 is one notch of a common wheel; downwards it takes 1 off the size, from 16 to
  // 15.
  QWheelEvent down(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.viewport(), &down);
  EXPECT_EQ(view.displaySize(), 15);

  // While editing, the same wheel event must leave the display size alone, so it stays at 15.
  view.startEditMode();
  QWheelEvent again(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.viewport(), &again);
  EXPECT_EQ(view.displaySize(), 15);
}

TEST_F(ViewTest, a_pasted_row_commits_the_quoted_relation) {
  typeDocument(QStringLiteral("1.5, 2, \"y = x\""));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_FALSE(view.isEditing());
  EXPECT_EQ(view.model->text(), "y = x");
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // The next edit starts from the canonical text, all of it selected.
  view.startEditMode();
  EXPECT_EQ(view.toPlainText(), QStringLiteral("y = x"));
  EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("y = x"));
}

TEST_F(ViewTest, commits_go_through_the_preparation) {
  math::Context context = searchContext();
  // One function, so that the f in the text can be parsed.
  context.num_functions = 1;
  view.model->setContext(context);
  typeDocument(QStringLiteral("y = f(...)"));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(view.model->text(), "y = f(x, z)");

  // Two quotes alone are no quoted relation: the text reaches the parser and is refused.
  typeDocument(QStringLiteral("\"\""));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(view.isEditing());
  EXPECT_EQ(view.problemText(), QStringLiteral("unexpected '\"' at 0"));
  EXPECT_EQ(view.model->text(), "y = f(x, z)");
}

TEST_F(ViewTest, a_problem_keeps_editing_the_text_with_the_rest_selected) {
  view.model->setText("y = x");
  QSignalSpy spy(view.model, &ExpressionEditModel::expressionChanged);
  typeDocument(QStringLiteral("x +"));
  view.stopEditMode();
  // Nothing reached the model: there is nothing to restore.
  EXPECT_TRUE(view.isEditing());
  EXPECT_EQ(view.problemText(), QStringLiteral("missing operand at 3"));
  EXPECT_EQ(view.toPlainText(), QStringLiteral("x +"));
  EXPECT_EQ(view.model->text(), "y = x");
  EXPECT_EQ(spy.count(), 0);
  typeDocument(QStringLiteral("x + (z"));
  view.stopEditMode();
  // "x + (z" is six characters long and the problem lies at its end, so the selection from there
  // on is empty: cursor and anchor both stand at 6.
  EXPECT_EQ(view.textCursor().position(), 6);
  EXPECT_EQ(view.textCursor().anchor(), 6);

  // A fix commits and takes the problem away; Escape after a mistake restores the display.
  typeDocument(QStringLiteral("x + z"));
  view.stopEditMode();
  EXPECT_FALSE(view.isEditing());
  EXPECT_TRUE(view.problemText().isEmpty());
  EXPECT_EQ(view.model->text(), "x + z");
  typeDocument(QStringLiteral("x +"));
  QTest::keyClick(&view, Qt::Key_Return);
  ASSERT_FALSE(view.problemText().isEmpty());
  // In keys_by_mode Escape commits a good text; here, after a refused Return, it drops "x +" and
  // the model keeps "x + z".
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_FALSE(view.isEditing());
  EXPECT_TRUE(view.problemText().isEmpty());
  EXPECT_EQ(view.model->text(), "x + z");
}

TEST_F(ViewTest, the_problem_names_the_place_in_the_prepared_text) {
  math::Context context;
  context.variable_names = {"<row>", "alpha", "beta"};
  context.num_inputs = 3;
  view.model->setContext(context);
  // "atan2(alpha, beta) +" stops at 20, beyond the 12 characters typed: the editor shows the
  // expanded text, so that the place is there.
  typeDocument(QStringLiteral("atan2(...) +"));
  view.stopEditMode();
  EXPECT_TRUE(view.isEditing());
  EXPECT_EQ(view.toPlainText(), QStringLiteral("atan2(alpha, beta) +"));
  EXPECT_EQ(view.problemText(), QStringLiteral("missing operand at 20"));
  EXPECT_EQ(view.textCursor().position(), 20);

  // A check of the caller's refuses with its own reason, or rewrites the text.
  view.commitCheck = [](std::string& text) {
    if (text == "alpha") return QStringLiteral("not alone");
    text = "beta";
    return QString();
  };
  typeDocument(QStringLiteral("alpha"));
  view.stopEditMode();
  EXPECT_EQ(view.problemText(), QStringLiteral("not alone"));
  typeDocument(QStringLiteral("alpha + 1"));
  view.stopEditMode();
  EXPECT_FALSE(view.isEditing());
  EXPECT_EQ(view.model->text(), "beta");
}

TEST_F(ViewTest, the_editor_menu_does_not_end_editing) {
  view.startEditMode();
  // The editor holds the focus first, so that the popup can take it away; that must not count as
  // leaving the editor.
  view.setFocus();
  bool shownWhileEditing = false;
  // Polls with zero timers until the popup is up, then closes it. It captures itself by reference,
  // so it must outlive the pending timer.
  std::function<void()> close = [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return void(QTimer::singleShot(0, close));
    shownWhileEditing = view.isEditing() && !menu->actions().isEmpty();
    menu->close();
  };
  // Armed before the event is sent: the menu runs inside sendEvent(), so code after that call
  // would come too late to close it.
  QTimer::singleShot(0, close);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                          view.viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view.viewport(), &event);
  EXPECT_TRUE(shownWhileEditing);
  EXPECT_TRUE(view.isEditing());
}

TEST_F(ViewTest, the_display_menu_offers_copy_zoom_reset_and_edit) {
  QStringList entries;
  // Runs while sendEvent() below is still inside the menu. It writes an entry as its text, a blank
  // and its shortcut, and a separator as "|".
  std::function<void()> pick = [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return void(QTimer::singleShot(0, pick));
    for (QAction* action : menu->actions())
      entries << (action->isSeparator() ? QStringLiteral("|")
                                        : action->text() + QLatin1Char(' ') +
                                              action->shortcut().toString());
    // "Zoom In" runs its slot like a user's choice.
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Zoom In")) action->trigger();
    menu->close();
  };
  QTimer::singleShot(0, pick);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                          view.viewport()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view.viewport(), &event);
  // Standard keys differ between platforms, so the expected texts are built from them. "Edit
  // Expression " ends in a blank because it has no shortcut.
  const auto key = [](QKeySequence::StandardKey k) { return QKeySequence(k).toString(); };
  EXPECT_EQ(entries, (QStringList{QStringLiteral("Copy Image ") + key(QKeySequence::Copy),
                                  QStringLiteral("|"),
                                  QStringLiteral("Zoom In ") + key(QKeySequence::ZoomIn),
                                  QStringLiteral("Zoom Out ") + key(QKeySequence::ZoomOut),
                                  QStringLiteral("Reset View ") + key(QKeySequence::Back),
                                  QStringLiteral("|"), QStringLiteral("Edit Expression ")}));
  EXPECT_EQ(view.displaySize(), 18);
  EXPECT_FALSE(view.isEditing());
}

// Pixels that are not white.
int inkedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != QColor(Qt::white)) ++count;
  return count;
}

// The leftmost and rightmost columns holding ink.
std::pair<int, int> inkedColumns(const QImage& image) {
  // Without ink the result is the image width and -1, a left beyond the right. Both columns are
  // inclusive.
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != QColor(Qt::white)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

QImage viewportImage(ExpressionEditView& view, const char* name) {
  // grab() paints the viewport at once, so a size hint read afterwards belongs to the present text
  // and size. The saved file is only for looking at; the tests use the returned image.
  const QImage image = view.viewport()->grab().toImage();
  image.save(QDir::temp().filePath(QString::fromLatin1(name)), "PNG");
  return image;
}

TEST_F(ViewTest, display_mode_typesets_on_white_and_sets_the_hint) {
  EXPECT_FALSE(ExpressionEditView().sizeHint().isValid());  // until the first paint
  view.model->setText("y = (x + 1)/(2*z^2)");
  const QImage left = viewportImage(view, "expression_view_left.png");
  EXPECT_GT(inkedPixels(left), 100);
  EXPECT_EQ(left.pixelColor(1, 1), QColor(Qt::white));
  const QSize hint = view.sizeHint();
  EXPECT_TRUE(hint.isValid());
  EXPECT_GT(hint.height(), 2 * view.frameWidth() + 8);

  // The formula starts at the whole part of half the size (an italic y leans a little left).
  const auto [first, last] = inkedColumns(left);
  EXPECT_GE(first, 5);
  EXPECT_LE(first, 10);
  EXPECT_LT(last, left.width() / 2);

  view.setCenterHorizontally(true);
  const QImage centred = viewportImage(view, "expression_view_centred.png");
  const auto [cFirst, cLast] = inkedColumns(centred);
  // Compares the free columns left and right. With 320 columns and ink from 120 to 199, both are
  // 120.
  EXPECT_NEAR(cFirst, left.width() - 1 - cLast, 2);

  // A larger size needs more room: the hint grows at once.
  view.setDisplaySize(32);
  viewportImage(view, "expression_view_large.png");
  EXPECT_GT(view.sizeHint().width(), hint.width());
  EXPECT_GT(view.sizeHint().height(), hint.height());
}

// No expression at all is an empty view; a text kept without parsing stands for no usable
// expression and shows as "(nan)".
TEST_F(ViewTest, no_expression_shows_nothing_and_text_that_does_not_parse_shows_nan) {
  ASSERT_EQ(view.model->text(), "(nan)");
  EXPECT_EQ(inkedPixels(viewportImage(view, "expression_view_empty.png")), 0);
  // Goes straight to the model, because a commit through the view would refuse this text.
  view.model->setText("+++");
  EXPECT_EQ(view.model->text(), "+++");
  EXPECT_GT(inkedPixels(viewportImage(view, "expression_view_unparsed.png")), 20);
}

TEST_F(ViewTest, copy_puts_the_formula_image_on_the_clipboard) {
  view.model->setText("x^2 + z");
  // Something other than an image goes in first, so an image found later must come from the copy.
  QApplication::clipboard()->setText(QStringLiteral("old"));
  // Ctrl+C has to be caught as a shortcut; a plain letter in display mode would open the editor.
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(view.isEditing());
  const QImage image = qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData());
  ASSERT_FALSE(image.isNull());
  image.save(QDir::temp().filePath(QStringLiteral("expression_view_copy.png")), "PNG");
  EXPECT_GT(inkedPixels(image), 50);
  // Margins of half the size left and right, a quarter at the top and the bottom.
  const auto [first, last] = inkedColumns(image);
  // Half of size 16 is 8, so the bounds let the ink pass its box by one pixel on the left and two
  // on the right.
  EXPECT_GE(first, 7);
  EXPECT_GE(image.width() - 1 - last, 6);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
}

}  // namespace
