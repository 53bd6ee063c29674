/*
 * Turns a row for which a formula gave no number into a short reason, and a list of such reasons
 * into an HTML note. The causes are tried in a fixed order, too little history, then inputs
 * without a value, then the values given, and the first that applies is the one told.
 */
#include "desktop/report/quick_evaluate.hpp"

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/expr/walkers.hpp"

#include <QObject>

#include <cmath>
#include <string>

namespace {

QString variableName(const math::Context& context, int index) {
  const auto& names = context.variable_names;
  if (index >= 0 && static_cast<std::size_t>(index) < names.size())
    return QString::fromStdString(names[static_cast<std::size_t>(index)]);
  return QStringLiteral("variable %1").arg(index);
}

}  // namespace

// Rows count from 0: with a history depth of 3, rows 0 to 2 lack history and row 3 is the first
// with enough.
bool lacksHistory(const math::Expression& expression, std::int32_t row) { return row < expression.history_depth(); }

QString noNumberCause(const math::Expression& expression, const math::Data_set_view& view, std::int32_t series,
                      std::int32_t row, const math::Context& context) {
  if (lacksHistory(expression, row)) return QObject::tr("not enough history");
  QStringList missing, given;
  for (const auto& [index, occurrences] : math::variables_used(expression, context)) {
    (void)occurrences;
    // A one-operation expression reads the variable through the evaluator itself, at the same row
    // and in the same context as the formula.
    math::Expression variable;
    variable.op = math::Op(math::op::INPUT_VARIABLE);
    variable.op.x_index = index;
    const double value = variable.evaluate_row_at_double(view, series, row, context);
    const QString name = variableName(context, index);
    // Only NaN counts as missing, so an infinite input is listed among the given values.
    if (std::isnan(value))
      missing << name;
    else if (name != QLatin1String("<row>"))
      given << QStringLiteral("%1 = %2").arg(name, QString::number(value, 'g', 6));
  }
  if (!missing.isEmpty())
    return QObject::tr("no value for %1").arg(missing.join(QStringLiteral(", ")));
  if (given.isEmpty()) return QObject::tr("the expression gives no number for any value");
  if (given.size() == 1) return QObject::tr("%1 lies outside the formula's domain").arg(given.front());
  return QObject::tr("%1 lie outside the formula's domain").arg(given.join(QStringLiteral(", ")));
}

QString noNumberNote(const QStringList& lines, int shown) {
  if (lines.isEmpty()) return {};
  QString note = QObject::tr("<p>No number (nan) for these rows:</p><ul>");
  // Escaped because a line can hold a variable name such as "<row>". Twelve lines with `shown` 10
  // give ten items and "and 2 more".
  for (int i = 0; i < lines.size() && i < shown; ++i)
    note += QStringLiteral("<li>") + lines[i].toHtmlEscaped() + QStringLiteral("</li>");
  note += QStringLiteral("</ul>");
  if (lines.size() > shown) note += QObject::tr("<p>and %1 more.</p>").arg(lines.size() - shown);
  return note;
}
