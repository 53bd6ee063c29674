/*
 * Builds the default relation's text from a list of variable names, and reads such names from the
 * second row of a typed table.
 */
#include "desktop/views/automatic_relation.hpp"

#include "utility/sheet/spreadsheet_data.hpp"

QStringList typedColumnNames(const hv::Spreadsheet_data& typed) {
  const hv::CSV_data& table = typed.csv;
  QStringList names;
  for (int c = 0; c < table.column_count(); ++c) {
    QString name;
    // A table without a second row still yields one name per column, such as "_3" for the third.
    if (table.row_count() > 1) {
      const std::string text = hv::cell_to_string(table.columns[static_cast<std::size_t>(c)][1]);
      name = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    }
    if (name.isEmpty()) name = QStringLiteral("_%1").arg(c + 1);
    names.push_back(name);
  }
  return names;
}

QString automaticRelationText(const QStringList& variables) {
  const qsizetype n = variables.size();
  if (n < 1) return QStringLiteral("(nan)");
  qsizetype target = n - 1;
  // The last name needs no test, being the target already: x, y, z gives "y = f(x, z)", while a, b
  // gives "b = f(a)".
  for (qsizetype i = 0; i + 1 < n; ++i) {
    if (variables[i] == QLatin1String("y")) {
      target = i;
      break;
    }
  }
  QStringList others;
  for (qsizetype i = 0; i < n; ++i)
    if (i != target && !variables[i].trimmed().isEmpty()) others.push_back(variables[i]);
  return variables[target] + QStringLiteral(" = f(") + others.join(QStringLiteral(", ")) + QLatin1Char(')');
}
