#pragma once
// What the quick evaluate report says about the rows it could give no number for: a model it
// had no formula of, a row without enough rows before it, a variable a row gives no value for,
// or values outside the formula's domain.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace math {
class Context;
class Data_set_view;
class Expression;
}  // namespace math

// Whether `expression` reads further back than view row `row` of its series: the rows before
// it are fewer than its history reaches.
bool lacksHistory(const math::Expression& expression, std::int32_t row);

// Why `expression` (flattened, as evaluated) gives no number at row `row` of series `series`
// of `view`: too few rows before it for its history, else the variables it reads that have no
// value there, else the values it was given.
QString noNumberCause(const math::Expression& expression, const math::Data_set_view& view, std::int32_t series,
                      std::int32_t row, const math::Context& context);

// The note shown under the results: one line per row without a number ("Row 3: ..."), the
// first `shown` of them, then how many more there are. Empty for no lines.
QString noNumberNote(const QStringList& lines, int shown = 10);
