/*
 * Checks how ExpressionDelegate measures and paints formula cells, how it caches sizes by text and
 * line height, and when it picks up a changed display scale. The DelegateTest fixture holds a
 * one-column model, a delegate and a clock the tests move by hand. The layout cache and display
 * settings are shared by the whole process, so they are reset around the tests. Several tests seed
 * or read the delegate's sizeCache directly to tell a cached size from a measured one. PaintTest
 * adds painting into an image, whose pixels are then searched for ink.
 */
#include "desktop/target/expression_delegate.hpp"

#include "desktop/target/formula_layout.hpp"
#include "expression_test_support.hpp"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QStandardItemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using expression_test::searchContext;

// A font whose line height is exactly `height` pixels.
QFont fontOfLineHeight(int height) {
  QFont font(QStringLiteral("Times New Roman"));
  // Line height is not the pixel size and depends on the installed font, so sizes are tried
  // upwards until one matches. The exact height matters because the tests compute margins and
  // cache keys from it.
  for (int pixels = 4; pixels < 4 * height; ++pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() == height) return font;
  }
  // ASSERT_ macros cannot be used in a function that returns a value, so the failure is recorded
  // and the last font tried is returned.
  ADD_FAILURE() << "no font of line height " << height;
  return font;
}

class DelegateTest : public expression_test::PrivateSettings {
 protected:
  void SetUp() override {
    PrivateSettings::SetUp();
    FormulaLayoutCache::instance().reset();
    // The clock reads `now` through `this` at each call, so a test moves time by changing the
    // member. TearDown must replace it before the fixture is destroyed.
    ExpressionDelegate::resetDisplaySettings([this] { return now; });
    cells.setRowCount(4);
    cells.setColumnCount(1);
  }
  void TearDown() override {
    ExpressionDelegate::resetDisplaySettings();
    PrivateSettings::TearDown();
  }

  QModelIndex cell(int row, const QString& text) {
    // Overwrites the row's text: an index returned earlier for the same row then shows the new
    // text and gives another cache key.
    cells.setData(cells.index(row, 0), text);
    return cells.index(row, 0);
  }
  static QStyleOptionViewItem option(int lineHeight, const QRect& rect = QRect(0, 0, 300, 60)) {
    QStyleOptionViewItem o;
    o.fontMetrics = QFontMetrics(fontOfLineHeight(lineHeight));
    o.rect = rect;
    o.state = QStyle::State_Enabled | QStyle::State_Active;
    return o;
  }

  // Milliseconds: the scale test adds 30000 for thirty seconds.
  std::int64_t now = 1000;
  QStandardItemModel cells;
  ExpressionDelegate delegate{searchContext()};
};

TEST_F(DelegateTest, the_hint_adds_a_line_across_and_half_a_line_down) {
  const QModelIndex index = cell(0, QStringLiteral("x + y"));
  const QStyleOptionViewItem o = option(20);
  // A size planted in the cache makes the margins exact: 100.3 + 20 is rounded up to 121, and 30 +
  // 10 gives 40. It also shows that the cache holds sizes without margins.
  delegate.sizeCache.insert(ExpressionDelegate::cacheKey(o, index), QSizeF(100.3, 30));
  EXPECT_EQ(delegate.sizeHint(o, index), QSize(121, 40));

  // Measured: the formula's own size plus the margins, whole pixels.
  const QModelIndex other = cell(1, QStringLiteral("x/(y + 1)"));
  const QSize hint = delegate.sizeHint(o, other);
  // Asking for the hint has stored the measured size; find() gives null when the key is missing.
  const QSizeF* measured = delegate.sizeCache.find(ExpressionDelegate::cacheKey(o, other));
  ASSERT_NE(measured, nullptr);
  EXPECT_GT(measured->height(), 20);  // a fraction is taller than a line
  EXPECT_EQ(hint, QSize(int(std::ceil(measured->width() + 20)),
                        int(std::ceil(measured->height() + 10))));
}

TEST_F(DelegateTest, entries_are_keyed_by_text_and_line_height) {
  const QModelIndex a = cell(0, QStringLiteral("x^2"));
  const QModelIndex b = cell(1, QStringLiteral("x^2"));
  EXPECT_EQ(ExpressionDelegate::cacheKey(option(20), a), "x^2;20");
  delegate.sizeHint(option(20), a);
  delegate.sizeHint(option(20), b);
  // Two rows with the same text share one entry, since the key contains no row. Another line
  // height adds a second one.
  EXPECT_EQ(delegate.sizeCache.size(), 1u);
  delegate.sizeHint(option(24), b);
  EXPECT_EQ(delegate.sizeCache.size(), 2u);

  // Names of one length outside Latin-1 keep their own sizes.
  const QModelIndex alpha = cell(2, QStringLiteral("α1"));
  const QModelIndex beta = cell(3, QStringLiteral("β1"));
  // Both names have two characters and differ only in the Greek letter, so a key that kept just
  // the length or a Latin-1 form could not tell them apart.
  EXPECT_NE(ExpressionDelegate::cacheKey(option(20), alpha),
            ExpressionDelegate::cacheKey(option(20), beta));
  delegate.sizeHint(option(20), alpha);
  delegate.sizeHint(option(20), beta);
  EXPECT_EQ(delegate.sizeCache.size(), 4u);

  // Text that does not parse is measured as plain text at the line height.
  const QModelIndex bad = cell(0, QStringLiteral("x +"));
  const QSize hint = delegate.sizeHint(option(20), bad);
  // 20 is the margin alone, so a larger width means that the text itself was measured. The height
  // is at least one line plus half a line, 20 + 10.
  EXPECT_GT(hint.width(), 20);
  EXPECT_GE(hint.height(), 30);
}

TEST_F(DelegateTest, the_least_recently_used_key_goes_first_and_a_lookup_protects) {
  const QStyleOptionViewItem o = option(20);
  const QModelIndex index = cell(0, QString());
  // Asking for a key also changes the cell's text, so the index shows the last number asked for.
  // That is why the text is set back to x*0 before the size request below.
  auto keyOf = [&](int i) {
    cells.setData(index, QStringLiteral("x*%1").arg(i));
    return ExpressionDelegate::cacheKey(o, index);
  };
  // The width carries the number, so each entry can be recognised by its size. 500 entries fill
  // the cache without pushing any out.
  for (int i = 0; i < 500; ++i) delegate.sizeCache.insert(keyOf(i), QSizeF(i, 10));
  ASSERT_EQ(delegate.sizeCache.size(), 500u);

  // A size request for the oldest key makes it the newest.
  cells.setData(index, QStringLiteral("x*0"));
  // The planted size (0, 10) plus margins: the hint came from the cache, and that lookup made x*0
  // the newest.
  EXPECT_EQ(delegate.sizeHint(o, index), QSize(20, 20));
  // One key must now go. x*0 has just been used, which leaves x*1 as the oldest.
  delegate.sizeCache.insert(keyOf(500), QSizeF(1, 1));  // the 501st key
  EXPECT_EQ(delegate.sizeCache.size(), 500u);
  EXPECT_TRUE(delegate.sizeCache.contains(keyOf(0)));
  EXPECT_FALSE(delegate.sizeCache.contains(keyOf(1)));
  EXPECT_TRUE(delegate.sizeCache.contains(keyOf(2)));
}

TEST_F(DelegateTest, a_new_context_keeps_the_sizes) {
  const QModelIndex index = cell(0, QStringLiteral("x + y"));
  const QSize before = delegate.sizeHint(option(20), index);
  math::Context other = searchContext();
  // x and y are no longer variable names here, yet the cached size is still used because the key
  // ignores the context.
  other.variable_names = {"<row>", "a", "b"};
  other.num_inputs = 3;
  delegate.setContext(other);
  EXPECT_EQ(delegate.sizeCache.size(), 1u);
  EXPECT_EQ(delegate.sizeHint(option(20), index), before);  // until it is painted again
}

TEST_F(DelegateTest, a_new_scale_takes_effect_after_thirty_seconds) {
  const QModelIndex index = cell(0, QStringLiteral("x + y"));
  // Shares the static display scale with `delegate` but has its own sizeCache.
  ExpressionDelegate second(searchContext());
  QPixmap device(300, 60);
  QPainter painter(&device);
  const QStyleOptionViewItem o = option(20);

  delegate.paint(&painter, o, index);  // the first use refreshes
  EXPECT_DOUBLE_EQ(ExpressionDelegate::displaySize(), 0.94 * 20);
  second.paint(&painter, o, index);
  ASSERT_EQ(delegate.sizeCache.size(), 1u);
  ASSERT_EQ(second.sizeCache.size(), 1u);
  const QSizeF small = *delegate.sizeCache.find(ExpressionDelegate::cacheKey(o, index));

  QSettings().setValue(QStringLiteral("expressionDisplayScale"), 2.0);
  // A marker that painting this cell never touches: if it disappears, the whole cache was dropped
  // and not just one entry replaced.
  delegate.sizeCache.insert("other;20", QSizeF(1, 1));
  now += 30000;  // exactly 30 s: not yet
  delegate.paint(&painter, o, index);
  // The stored setting is already 2, but the delegate still uses the value read at the first
  // paint. The refresh needs more than 30000 ms, hence the extra millisecond below.
  EXPECT_DOUBLE_EQ(ExpressionDelegate::displayScale(), 1.0);
  EXPECT_EQ(delegate.sizeCache.size(), 2u);

  now += 1;
  delegate.paint(&painter, o, index);
  EXPECT_DOUBLE_EQ(ExpressionDelegate::displayScale(), 2.0);
  EXPECT_DOUBLE_EQ(ExpressionDelegate::displaySize(), 0.94 * 20 * 2);
  // The refreshing delegate dropped its sizes and measured again, larger; the other kept its.
  EXPECT_FALSE(delegate.sizeCache.contains("other;20"));
  const QSizeF large = *delegate.sizeCache.find(ExpressionDelegate::cacheKey(o, index));
  // Twice the scale should give about twice the width; 1.8 leaves room for glyph widths that do
  // not scale exactly.
  EXPECT_GT(large.width(), 1.8 * small.width());
  // Only the delegate whose paint triggered the refresh clears its sizes, so the other still holds
  // the one measured at the old scale.
  EXPECT_EQ(*second.sizeCache.find(ExpressionDelegate::cacheKey(o, index)), small);
}

// The ink of one row of cells painted into a white image.
class PaintTest : public DelegateTest {
 protected:
  QImage paintCell(const QString& text, QStyle::State state, int alignment, const char* name) {
    QImage image(300, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QModelIndex index = cell(0, text);
    cells.setData(index, alignment, Qt::TextAlignmentRole);
    QStyleOptionViewItem o = option(20, image.rect());
    o.state = state;
    // Colours that occur nowhere else in the image, so a pixel tells whether it was fill or text.
    // They are set for the Active group, which the states passed here select.
    o.palette.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    o.palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::yellow);
    {
      // The inner scope ends the painter before the image is saved and read.
      QPainter painter(&image);
      delegate.paint(&painter, o, index);
    }
    image.save(QDir::temp().filePath(QString::fromLatin1(name)), "PNG");
    return image;
  }
  // First and last column with a pixel that differs from the background, blended edge pixels
  // included. An image without ink gives {width, -1}, here {300, -1}.
  static std::pair<int, int> inkColumns(const QImage& image, QColor background) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) != background) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return {left, right};
  }
};

TEST_F(PaintTest, formulas_fill_the_selection_and_plain_text_does_not) {
  const QStyle::State selected =
      QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
  const QImage formula =
      paintCell(QStringLiteral("x^2/y"), selected, Qt::AlignLeft, "delegate_selected.png");
  // A corner pixel lies in the margin where no glyph reaches, so it shows the fill alone.
  EXPECT_EQ(formula.pixelColor(1, 1), QColor(Qt::blue));
  // 0.47 × 20 is 9.4 pixels; the tolerance covers the blank edge of the first glyph.
  EXPECT_NEAR(inkColumns(formula, Qt::blue).first, 9, 2);  // 0.47 line heights in
  bool highlightedText = false;  // drawn in the highlighted-text colour
  // Looks for yellow: much red and little blue. The blue fill has no red, and white has full blue,
  // so neither can match.
  for (int y = 0; y < formula.height(); ++y)
    for (int x = 0; x < formula.width(); ++x)
      highlightedText |= formula.pixelColor(x, y).red() > 200 && formula.pixelColor(x, y).blue() < 100;
  EXPECT_TRUE(highlightedText);

  const QImage plain =
      paintCell(QStringLiteral("x +"), selected, Qt::AlignHCenter, "delegate_plain.png");
  // The same selected state, but text that does not parse takes the plain path, which paints no
  // fill.
  EXPECT_EQ(plain.pixelColor(1, 1), QColor(Qt::white));
  const auto [first, last] = inkColumns(plain, Qt::white);
  EXPECT_LE(first, 12);  // left aligned whatever the alignment role
  // Centred text would lie around column 150 of 300, so ink ending before 60 rules out that the
  // role was followed.
  EXPECT_LT(last, 60);
}

TEST_F(PaintTest, a_centred_role_centres_the_formula_and_right_counts_as_left) {
  const QStyle::State state = QStyle::State_Enabled | QStyle::State_Active;
  const auto left = inkColumns(
      paintCell(QStringLiteral("x + 1"), state, Qt::AlignLeft, "delegate_left.png"), Qt::white);
  const auto right = inkColumns(
      paintCell(QStringLiteral("x + 1"), state, Qt::AlignRight, "delegate_right.png"), Qt::white);
  EXPECT_EQ(left, right);
  const auto centred = inkColumns(
      paintCell(QStringLiteral("x + 1"), state, Qt::AlignHCenter, "delegate_centred.png"),
      Qt::white);
  // Centred means equal gaps: the columns before the first ink against those after the last,
  // counted from column 299.
  EXPECT_NEAR(centred.first, 300 - 1 - centred.second, 3);
}

TEST_F(DelegateTest, a_table_sizes_its_rows_by_the_formulas) {
  cell(0, QStringLiteral("y = x^2"));
  cell(1, QStringLiteral("(x + 1)/(z - 2)"));
  cell(2, QStringLiteral("not a formula +"));
  cell(3, QStringLiteral("sqrt(x)"));
  QTableView table;
  table.setModel(&cells);
  // The view does not take ownership of the model or the delegate; both belong to the fixture and
  // outlive the table.
  table.setItemDelegate(&delegate);
  table.resize(320, 240);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
  // Sizing rows and columns asks the delegate for hints, which fills its cache.
  table.resizeRowsToContents();
  table.resizeColumnsToContents();
  EXPECT_GT(table.rowHeight(1), table.rowHeight(0));  // the fraction needs two lines
  table.grab().save(QDir::temp().filePath(QStringLiteral("delegate_table.png")), "PNG");
  // Four different texts at one line height make four entries, and the repeated requests for rows
  // and columns add none.
  EXPECT_EQ(delegate.sizeCache.size(), 4u);
}

}  // namespace
