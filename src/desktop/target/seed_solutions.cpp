/*
 * Converts between the seed box's text and one vector of expression strings per line. Parsing
 * splits a line into segments, finds each segment's function slot and strips its left side;
 * formatting writes the slots back in a form that parsing reads again. Neither looks inside an
 * expression: only the separate check parses them, against the context of the function each one
 * fills.
 */
#include "desktop/target/seed_solutions.hpp"

#include "math/expr/context.hpp"
#include "math/parse/parse.hpp"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The parts of a line between commas at parenthesis depth 0, trimmed; empty parts dropped.
QStringList splitSegments(const QString& line) {
  // Depth keeps a call's own commas inside its segment: "f0 = max(x, y), f1 = 0" gives "f0 =
  // max(x, y)" and "f1 = 0".
  QStringList segments;
  QString current;
  int depth = 0;
  const auto flush = [&] {
    const QString segment = current.trimmed();
    if (!segment.isEmpty()) segments << segment;
    current.clear();
  };
  for (const QChar c : line) {
    if (c == u'(') ++depth;
    if (c == u')') --depth;
    if (c == u',' && depth == 0) {
      flush();
      continue;
    }
    current += c;
  }
  // The last segment has no comma after it to flush it.
  flush();
  return segments;
}

// The position after the run of '=' that starts at `at`.
qsizetype skipEquals(const QString& text, qsizetype at) {
  while (at < text.size() && text[at] == u'=') ++at;
  return at;
}

// The right side of a segment with a left side: the text after its first '=' at depth 0 that
// is no part of "<=" or ">=" ("==" counts as one '='). A segment without one is the expression
// itself: "if(x <= 1, a, b)" must not lose its beginning.
QString dropLeftSide(const QString& segment) {
  int depth = 0;
  for (qsizetype i = 0; i < segment.size(); ++i) {
    const QChar c = segment[i];
    if (c == u'(') ++depth;
    if (c == u')') --depth;
    if (c != u'=' || depth != 0) continue;
    if (i > 0 && (segment[i - 1] == u'<' || segment[i - 1] == u'>')) {
      // Stops on the run's last '=', so that the loop's own increment lands on the character after
      // it.
      i = skipEquals(segment, i) - 1;
      continue;
    }
    return segment.mid(skipEquals(segment, i)).trimmed();
  }
  return segment;
}

}  // namespace

SeedList parseSeedSolutions(const QString& text, int numFunctions) {
  static const QRegularExpression functionName(QStringLiteral("^[\\s]*f[\\d]*[\\s]*[\\=]"));
  SeedList seeds;
  if (numFunctions < 1) return seeds;
  for (const QString& line : text.split(u'\n')) {
    std::vector<std::string> seed(static_cast<std::size_t>(numFunctions), "0");
    int count = 0;
    for (const QString& segment : splitSegments(line)) {
      // A segment without a number, "f = x" included, goes to the slot equal to the number of
      // segments placed so far on this line.
      long long index = count;
      QString expression;
      if (segment.contains(functionName)) {
        const qsizetype f = segment.indexOf(u'f');
        const qsizetype equals = segment.indexOf(u'=', f);
        const QString digits = segment.mid(f + 1, equals - f - 1).trimmed();
        if (!digits.isEmpty()) {
          bool ok = false;
          index = digits.toLongLong(&ok);
          // Digits too large for the type become an index that the range check below drops, as it
          // does "f5 = x" when there are two functions.
          if (!ok) index = -1;
        }
        expression = segment.mid(skipEquals(segment, equals)).trimmed();
      } else {
        expression = dropLeftSide(segment);
      }
      if (expression.isEmpty() || index < 0 || index >= numFunctions) continue;
      seed[static_cast<std::size_t>(index)] = expression.toStdString();
      ++count;
    }
    // Blank lines end here too, since the "0" filling alone does not count as a placed expression.
    if (count > 0) seeds.push_back(std::move(seed));
  }
  return seeds;
}

QString formatSeedSolutions(const SeedList& seeds, int numFunctions) {
  QString text;
  for (const std::vector<std::string>& seed : seeds) {
    for (std::size_t i = 0; i < seed.size(); ++i) {
      if (i != 0) text += QStringLiteral(", ");
      text += u'f';
      // A lone function is written without its number; parsing then puts it in slot 0, the first
      // free place.
      if (numFunctions > 1) text += QString::number(i);
      text += QStringLiteral(" = ") + QString::fromStdString(seed[i]);
    }
    text += u'\n';
  }
  return text;
}

QString seedProblem(const SeedList& seeds, const math::Context& context) {
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    for (std::size_t k = 0; k < seeds[i].size() && k < context.function_context.size(); ++k) {
      math::Expression e;
      // Text that does not parse to its end is passed over here, so an empty answer does not mean
      // that every seed is readable.
      if (math::parse_expression(seeds[i][k], context.function_context[k], e) != -1 || !e.uses_history()) continue;
      return QObject::tr("Seed %1 refused: delays and moving windows (delay, sma, wma, mma, smm) cannot seed a search")
          .arg(i + 1);
    }
  }
  return QString();
}
