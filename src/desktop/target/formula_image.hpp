#pragma once
// The number format of typeset constants and the rendering of one formula into an image.

class QPixmap;

namespace math {
class Context;
class Expression;
}  // namespace math

// The printf format of constants from the setting "expressionSignificantDigits" (default 3):
// "%.1g" to "%.18g", capped at 18; "k" below 1 (also for a value that is no number), which
// writes every finite constant as the letter k. Reads the settings store on every call; the
// text is static.
const char* expressionNumberFormat();

// Replaces `image` by the formula drawn black on white, with margins of about size/2 left and
// right; the formula sits size/2 - 1 below the top and 1 above the bottom when symmetric about
// its axis.
void paintExpressionImage(const math::Expression& expression, const math::Context& context,
                          const char* format, QPixmap& image, double size);
