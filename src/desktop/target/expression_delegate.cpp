/*
 * Paints and measures table cells whose text is parsed as a formula on each paint, with plain text
 * as the fallback. Both paint and sizeHint hand a parsed formula to drawExpression, which
 * refreshes the shared display settings, runs the layout and records the box's size. Painting
 * takes two passes: one measures, the next draws at the shifted position. sizeHint looks in the
 * size cache first and measures only on a miss.
 */
#include "desktop/target/expression_delegate.hpp"

#include "desktop/target/formula_image.hpp"
#include "desktop/target/formula_layout.hpp"
#include "desktop/target/formula_text.hpp"
#include "math/expr/expression.hpp"
#include "math/parse/parse.hpp"

#include <QBrush>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStyle>

#include <cmath>
#include <optional>
#include <utility>

namespace {

constexpr double displayFactor = 0.94;

double scaleSetting() {
  return QSettings().value(QStringLiteral("expressionDisplayScale"), 1.0).toDouble();
}

// Counts from its own first call, so the first reading is about 0. That is a real time, which is
// why lastRefresh is an optional and does not use 0 for "never".
std::int64_t steadyClock() {
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.elapsed();
}

// Plain process-wide values: every delegate runs in the interface thread.
struct SharedDisplay {
  bool initialised = false;
  double scale = 1.0;
  double size = 0.0;
  std::optional<std::int64_t> lastRefresh;  // unset: counts as expired
  std::function<std::int64_t()> clock = steadyClock;
};

// The first use reads the scale from the settings, so displayScale() is right before anything is
// painted. The size stays 0 until a refresh, as it needs a cell's line height.
SharedDisplay& shared() {
  static SharedDisplay display;
  if (!display.initialised) {
    display.initialised = true;
    display.scale = scaleSetting();
  }
  return display;
}

int lineHeight(const QStyleOptionViewItem& option) { return option.fontMetrics.height(); }

// The margins are cut to whole pixels: with a line height of 20, paint passes 9.4 and 4.7, and the
// sides move in by 9 and 4.
QRectF shrunk(const QRect& rect, double m, double v) {
  const int mx = static_cast<int>(m);
  const int my = static_cast<int>(v);
  return QRectF(rect).adjusted(mx, my, -mx, -my);
}

// Answers the role's colour whether or not the cell is selected; the caller decides by the flag
// set in `selected`.
QColor selectionColour(const QStyleOptionViewItem& option, QPalette::ColorRole role,
                       bool& selected) {
  selected = option.state.testFlag(QStyle::State_Selected);
  const bool active = option.state.testFlag(QStyle::State_Active);
  return option.palette.color(active ? QPalette::Active : QPalette::Inactive, role);
}

// Models give colours as QColor or QBrush; anything else is the default brush (black, none).
QBrush brushValue(const QModelIndex& index, int role) {
  const QVariant data = index.data(role);
  if (data.typeId() == QMetaType::QColor) return QBrush(data.value<QColor>());
  return data.canConvert<QBrush>() ? data.value<QBrush>() : QBrush();
}

QFont fontValue(const QModelIndex& index) {
  const QVariant data = index.data(Qt::FontRole);
  return data.canConvert<QFont>() ? data.value<QFont>() : QFont();
}

}  // namespace

ExpressionDelegate::ExpressionDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

ExpressionDelegate::ExpressionDelegate(const math::Context& context, QObject* parent)
    : QStyledItemDelegate(parent), context_(context) {}

void ExpressionDelegate::setContext(const math::Context& context) { context_ = context; }

double ExpressionDelegate::displayScale() { return shared().scale; }
double ExpressionDelegate::displaySize() { return shared().size; }

void ExpressionDelegate::resetDisplaySettings(std::function<std::int64_t()> clock) {
  SharedDisplay& display = shared();
  // A fresh object has initialised false, so the next shared() reads the scale again. Cached sizes
  // in the delegates are left as they are.
  display = SharedDisplay{};
  if (clock) display.clock = std::move(clock);
}

std::string ExpressionDelegate::cacheKey(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
  // The height is written in digits only, so the last ";" always ends the text, even when the text
  // has one of its own: "x+1" at height 20 gives "x+1;20".
  std::string key = index.data(Qt::DisplayRole).toString().toUtf8().toStdString();
  key += ';';
  key += std::to_string(lineHeight(option));
  return key;
}

void ExpressionDelegate::refreshDisplaySettings(const QStyleOptionViewItem& option) const {
  SharedDisplay& display = shared();
  const std::int64_t now = display.clock();
  // At exactly 30000 ms the old values still hold. Until the next refresh, every delegate uses the
  // size worked out from the line height of the cell that caused this one.
  if (display.lastRefresh && now - *display.lastRefresh <= refreshIntervalMs) return;
  display.lastRefresh = now;
  const double scale = scaleSetting();
  // A line height of 20 and a scale of 1.5 give 0.94 * 20 * 1.5 = 28.2.
  display.size = displayFactor * lineHeight(option) * scale;
  // The scale is not part of the cache key, so sizes measured under the old one would still be
  // found.
  if (scale != display.scale) sizeCache.clear();
  display.scale = scale;
}

QRectF ExpressionDelegate::drawExpression(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index, const QRectF& rect, bool draw,
                                          const math::Expression& expression) const {
  std::string key = cacheKey(option, index);
  // Must come before the layout, which uses the shared size, and before the insert below, since a
  // refresh may empty the cache and would drop the new entry.
  refreshDisplaySettings(option);

  painter->save();
  bool selected = false;
  const QColor highlighted = selectionColour(option, QPalette::HighlightedText, selected);
  painter->setPen(selected ? highlighted : brushValue(index, Qt::ForegroundRole).color());
  painter->setFont(fontValue(index));
  painter->setBrush(Qt::NoBrush);
  const QRectF box = layoutExpression(*painter, rect, draw, expression, context_,
                                      shared().size, expressionNumberFormat(), false);
  painter->restore();

  sizeCache.insert(std::move(key), box.size());
  return box;
}

void ExpressionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const double s = displayFactor * lineHeight(option);
  // The margins follow the line height but not the display scale, so a larger scale enlarges the
  // formula and not the space around it.
  const QRectF target = shrunk(option.rect, s / 2, s / 4);

  painter->save();
  painter->setClipRect(option.rect, Qt::IntersectClip);

  const QString display = index.data(Qt::DisplayRole).toString();
  math::Expression expression;
  // The parser answers -1 for success; any other value means the text is no formula.
  if (math::parse_expression(display.toUtf8().toStdString(), context_, expression) != -1) {
    // Not a formula: plain text, vertically centred and left aligned, without highlight.
    const QRectF box = textBox(*painter, target, false, false, display, s);
    const double dy = (target.top() + target.height() / 2) - (box.top() + box.height() / 2);
    textBox(*painter, target.translated(0, dy), true, false, display, s);
  } else {
    expression.simplify_history_ops(context_);
    expression.flatten();

    bool selected = false;
    const QColor highlight = selectionColour(option, QPalette::Highlight, selected);
    // The background is filled before the formula is drawn, or it would cover it. A model that
    // gives no background yields a brush without a fill, which paints nothing.
    if (selected)
      painter->fillRect(option.rect, highlight);
    else
      painter->fillRect(option.rect, brushValue(index, Qt::BackgroundRole));

    const QRectF box = drawExpression(painter, option, index, target, false, expression);
    // Moves the box's centre onto the target's. A target from 4 to 44 has its centre at 24, a box
    // from 4 to 24 at 14, so the drawing pass starts 10 lower.
    const double dy = (target.top() + target.height() / 2) - (box.top() + box.height() / 2);
    const int alignment = index.data(Qt::TextAlignmentRole).toInt();
    // A cell without alignment data reads as 0 and stays at the left.
    const double dx = (alignment & Qt::AlignHCenter) != 0 ? (target.width() - box.width()) / 2 : 0.0;
    drawExpression(painter, option, index, target.translated(dx, dy), true, expression);
  }
  painter->restore();
}

QSize ExpressionDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const double h = lineHeight(option);
  const double m = h / 2;
  const double v = h / 4;

  QSizeF size;
  // A hit skips the parse, the layout and the settings refresh, so a changed scale shows here only
  // once drawExpression has emptied the cache.
  if (const QSizeF* cached = sizeCache.find(cacheKey(option, index))) {
    size = *cached;
  } else {
    // Measuring needs a painter on some device; nothing is drawn, so the pixmap's size does not
    // limit the result.
    QPixmap scratch(10, 10);
    QPainter painter(&scratch);
    const QRectF target = shrunk(option.rect, m, v);
    const QString display = index.data(Qt::DisplayRole).toString();
    math::Expression expression;
    QRectF box;
    if (math::parse_expression(display.toUtf8().toStdString(), context_, expression) == -1) {
      expression.flatten();
      box = drawExpression(&painter, option, index, target, false, expression);
    } else {
      box = textBox(painter, target, false, false, display, h);
    }
    size = box.size();
    // The only place where the size of plain text is cached; for a formula it repeats the entry
    // drawExpression has just made.
    sizeCache.insert(cacheKey(option, index), size);
  }
  // Adds the margin on both sides and rounds up so that no fraction is cut off: at line height 20
  // a box of 60 by 18 asks for 80 by 28.
  return QSize(static_cast<int>(std::ceil(size.width() + 2 * m)),
               static_cast<int>(std::ceil(size.height() + 2 * v)));
}
