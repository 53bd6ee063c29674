/*
 * Turns the setting for significant digits into a printf format and renders an expression into a
 * pixmap sized from its box. The rendering lays the formula out twice: once on a scratch pixmap to
 * learn that box, then on the real one, shifted to allow for the margins.
 */
#include "desktop/target/formula_image.hpp"

#include "desktop/target/formula_layout.hpp"

#include <QPainter>
#include <QPixmap>
#include <QSettings>

#include <algorithm>
#include <array>

namespace {

constexpr int maximumSignificantDigits = 18;

}  // namespace

const char* expressionNumberFormat() {
  static constexpr std::array<const char*, maximumSignificantDigits> formats = {
      "%.1g",  "%.2g",  "%.3g",  "%.4g",  "%.5g",  "%.6g",  "%.7g",  "%.8g",  "%.9g",
      "%.10g", "%.11g", "%.12g", "%.13g", "%.14g", "%.15g", "%.16g", "%.17g", "%.18g"};
  // A value that is no number reads as 0.
  const int digits = QSettings().value(QStringLiteral("expressionSignificantDigits"), 3).toInt();
  if (digits < 1) return "k";
  // 3 digits pick index 2, "%.3g"; 25 is held to 18 and picks "%.18g".
  return formats[static_cast<std::size_t>(std::min(digits, maximumSignificantDigits) - 1)];
}

void paintExpressionImage(const math::Expression& expression, const math::Context& context,
                          const char* format, QPixmap& image, double size) {
  QRectF box;
  int centerLine = 0;
  {
    QPixmap scratch(10, 10);
    QPainter painter(&scratch);
    const QRect scratchRect = scratch.rect();
    box = layoutExpression(painter, QRectF(scratchRect), false, expression, context, size, format,
                           false);
    // QRect's bottom is top + height - 1, so this is (0 + 9) / 2 = 4.
    centerLine = (scratchRect.top() + scratchRect.bottom()) / 2;
  }
  const double mx = size / 2;
  const double my = size / 4;
  QPixmap rendered(static_cast<int>(box.width() + 2 * mx), static_cast<int>(box.height() + 2 * my));
  rendered.fill(Qt::white);
  {
    QPainter painter(&rendered);
    // With size 16 and a box centred at 5, the vertical shift is 4 + 4 - 5 = 3.
    const QRect target =
        rendered.rect().translated(static_cast<int>(mx),
                                   static_cast<int>(my + centerLine - (box.y() + box.height() / 2)));
    layoutExpression(painter, QRectF(target), true, expression, context, size, format, false);
  }
  image = rendered;
}
