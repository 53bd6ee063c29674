#pragma once
// An item delegate that draws a cell's text as a typeset formula, or plainly in the formula
// font when the text is no valid expression, and answers size requests from a cache of
// measured formula sizes keyed by the text and the line height.
//
// The display scale and size are shared by every delegate of the process and refreshed from
// the settings at most every 30 s, so that painting never reads the settings store.

#include "math/expr/context.hpp"
#include "utility/lru_cache.hpp"

#include <QRectF>
#include <QSizeF>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <string>

namespace math {
class Expression;
}

class ExpressionDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr std::size_t cacheCapacity = 500;
  static constexpr std::int64_t refreshIntervalMs = 30000;

  explicit ExpressionDelegate(QObject* parent = nullptr);
  explicit ExpressionDelegate(const math::Context& context, QObject* parent = nullptr);

  // Replaces the context; cached sizes stay until their cells are painted again.
  void setContext(const math::Context& context);
  const math::Context& context() const { return context_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The one call of the formula layout (draw false: measure only). Records the box's size in
  // the cache and returns the box.
  QRectF drawExpression(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index, const QRectF& rect, bool draw,
                        const math::Expression& expression) const;

  // The display text in UTF-8, ";" and the line height in decimal.
  static std::string cacheKey(const QStyleOptionViewItem& option, const QModelIndex& index);

  // Measured formula sizes, most recently used first; this delegate's own.
  mutable hv::Lru_cache<std::string, QSizeF> sizeCache{cacheCapacity};

  // The shared display settings as the last refresh left them.
  static double displayScale();
  static double displaySize();
  // Forgets the shared settings (read again at the next use, the timer unset) and installs
  // the clock the refresh timer reads, in milliseconds; an empty clock is the steady one.
  static void resetDisplaySettings(std::function<std::int64_t()> clock = {});

 private:
  // Reads the scale again and recomputes the display size when the timer has run out; a new
  // scale empties this delegate's cache.
  void refreshDisplaySettings(const QStyleOptionViewItem& option) const;

  math::Context context_;
};
