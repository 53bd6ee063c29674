// Draws the eight small formulas that the variable sensitivity report's explanation box shows
// (src/desktop/resources/images): the sensitivity |dz/dx| sx/sz, the slope conditions, the
// slope, the two standard deviations, the absolute value and the mean. Black on white in the
// formula font, fractions stacked. Not part of the normal build; run it after changing a
// formula and commit what it writes:
//
//   cmake --build build --target plx_draw_sensitivity_formulas
//   QT_QPA_PLATFORM=offscreen build/tools/plx_draw_sensitivity_formulas src/desktop/resources

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QChar partial(0x2202);
const QChar sigma(0x03C3);
const QChar dot(0x00B7);

// One piece of a formula on its base line: a text, a fraction or a subscripted symbol.
struct Piece {
  enum Kind { Text, Fraction, Subscript, Overline } kind;
  QString a;  // the text, the numerator or the symbol
  QString b;  // the denominator or the subscript
};

struct Layout {
  QFont font{QStringLiteral("Times New Roman"), 15};
  QFont small{QStringLiteral("Times New Roman"), 11};

  Layout() {
    font.setPixelSize(18);
    small.setPixelSize(13);
  }

  double width(const Piece& p) const {
    const QFontMetricsF m(font), s(small);
    switch (p.kind) {
      case Piece::Fraction: return std::max(m.horizontalAdvance(p.a), m.horizontalAdvance(p.b)) + 6;
      case Piece::Subscript: return m.horizontalAdvance(p.a) + s.horizontalAdvance(p.b) + 1;
      default: return m.horizontalAdvance(p.a);
    }
  }

  // Draws the pieces left to right around the middle line `axis`; answers the width used.
  double draw(QPainter* painter, const std::vector<Piece>& pieces, double x, double axis) const {
    const QFontMetricsF m(font), s(small);
    const double base = axis + m.ascent() * 0.35;
    for (const Piece& p : pieces) {
      const double w = width(p);
      if (painter != nullptr) {
        painter->setFont(font);
        switch (p.kind) {
          case Piece::Text: painter->drawText(QPointF(x, base), p.a); break;
          case Piece::Overline:
            painter->drawText(QPointF(x, base), p.a);
            painter->drawLine(QPointF(x + 1, base - m.xHeight() - 4), QPointF(x + w - 1, base - m.xHeight() - 4));
            break;
          case Piece::Subscript:
            painter->drawText(QPointF(x, base), p.a);
            painter->setFont(small);
            painter->drawText(QPointF(x + m.horizontalAdvance(p.a) + 1, base + s.ascent() * 0.4), p.b);
            break;
          case Piece::Fraction:
            painter->drawText(QPointF(x + (w - m.horizontalAdvance(p.a)) / 2, axis - 4 - m.descent()), p.a);
            painter->drawText(QPointF(x + (w - m.horizontalAdvance(p.b)) / 2, axis + 3 + m.ascent()), p.b);
            painter->drawLine(QPointF(x + 1, axis), QPointF(x + w - 1, axis));
            break;
        }
      }
      x += w + 2;
    }
    return x;
  }
};

struct Formula {
  const char* file;
  std::vector<Piece> pieces;
};

bool write(const Formula& formula, const QString& folder) {
  const Layout layout;
  const QFontMetricsF m(layout.font);
  bool tall = false;
  for (const Piece& p : formula.pieces) tall |= p.kind == Piece::Fraction;
  const double half = tall ? m.height() + 4 : m.height() * 0.7;
  const int width = static_cast<int>(layout.draw(nullptr, formula.pieces, 3, half)) + 2;
  QImage image(width, static_cast<int>(2 * half), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QPen(Qt::black, 1));
  layout.draw(&painter, formula.pieces, 3, half);
  painter.end();
  const QString path = QDir(folder).filePath(QStringLiteral("images/") + QLatin1String(formula.file));
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s %dx%d\n", path.toLocal8Bit().constData(), image.width(), image.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RESOURCE_FOLDER\n", argv[0]);
    return 2;
  }
  const QString dz = QString(partial) + "z";
  const QString dx = QString(partial) + "x";
  const QString s(sigma);
  const std::vector<Formula> formulas = {
      {"sensitivity.png",
       {{Piece::Text, "|"}, {Piece::Fraction, dz, dx}, {Piece::Text, "|"}, {Piece::Text, QString(dot)},
        {Piece::Fraction, s + "x", s + "z"}}},
      {"dzdxgreater0.png", {{Piece::Fraction, dz, dx}, {Piece::Text, "> 0"}}},
      {"dzdxless0.png", {{Piece::Fraction, dz, dx}, {Piece::Text, "< 0"}}},
      {"dzdx.png", {{Piece::Fraction, dz, dx}}},
      {"sigmax.png", {{Piece::Subscript, s, "x"}}},
      {"sigmaz.png", {{Piece::Subscript, s, "z"}}},
      {"absx.png", {{Piece::Text, "|x|"}}},
      {"xbar.png", {{Piece::Overline, "x"}}},
  };
  bool ok = true;
  for (const Formula& formula : formulas) ok &= write(formula, QString::fromLocal8Bit(argv[1]));
  return ok ? 0 : 1;
}
