// Draws the placeholder pictures of the program's resource tree (src/desktop/resources): plain
// shapes and letters in the interface's colours, until real artwork replaces them. Not part of
// the normal build; run it after adding a picture and commit what it writes:
//
//   cmake --build build --target plx_draw_placeholder_pictures
//   QT_QPA_PLATFORM=offscreen build/tools/plx_draw_placeholder_pictures src/desktop/resources

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor blue(0, 163, 204);
const QColor green(112, 189, 46);
const QColor yellow(237, 182, 25);
const QColor orange(233, 114, 0);
const QColor red(177, 35, 62);
const QColor grey(130, 130, 130);

using Drawing = std::function<void(QPainter&, double)>;  // draws into a square of that side

// One output file and how to fill it. An empty draw makes write() paint the splash screen instead,
// which needs both the width and the height.
struct Picture {
  QString path;  // below the resource folder
  int width;
  int height;
  Drawing draw;
};

// Returns a closure that write() runs later, so colour and letter are captured by value. Sizes are
// fractions of the side s, which lets one drawing serve several icon sizes: at 16 pixels the body
// is 14.08 wide and the letter 9 pixels high, 9.92 cut to an int.
Drawing badge(QColor colour, QString letter) {
  return [colour, letter](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.18, s * 0.18);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(s * 0.62));
    p.setFont(font);
    // Text is drawn with the pen, which was switched off above to keep the body free of an
    // outline.
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, letter);
  };
}

Drawing play(QColor colour) {
  return [colour](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The two left corners share x = 0.22 and the tip lies at half height, so the triangle points
    // right.
    p.drawPolygon(QPolygonF({QPointF(s * 0.22, s * 0.12), QPointF(s * 0.88, s * 0.5), QPointF(s * 0.22, s * 0.88)}));
  };
}

Drawing pause(QColor colour) {
  return [colour](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The bars span 0.18 to 0.40 and 0.60 to 0.82 of the side, which leaves equal margins of 0.18
    // on both sides and a gap of 0.20.
    p.drawRect(QRectF(s * 0.18, s * 0.14, s * 0.22, s * 0.72));
    p.drawRect(QRectF(s * 0.60, s * 0.14, s * 0.22, s * 0.72));
  };
}

Drawing stop(QColor colour) {
  return [colour](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRect(QRectF(s * 0.16, s * 0.16, s * 0.68, s * 0.68));
  };
}

Drawing sheet(QColor colour) {  // a small table: a data set
  return [colour](QPainter& p, double s) {
    // The line width grows with the icon: 1 pixel at 16 and 1.5 at 24.
    p.setPen(QPen(colour, s / 16));
    p.setBrush(Qt::white);
    const QRectF r(s * 0.12, s * 0.16, s * 0.76, s * 0.68);
    p.drawRect(r);
    // Lines at one and two thirds of the height give three rows; the upright line after them makes
    // two columns.
    for (int i = 1; i < 3; ++i) p.drawLine(QPointF(r.left(), r.top() + r.height() * i / 3), QPointF(r.right(), r.top() + r.height() * i / 3));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
  };
}

// With running set, a green dot is added in the upper right corner. It comes last because it
// overlaps the ring and has to cover it.
Drawing lens(QColor colour, bool running) {  // a magnifying glass: a search
  return [colour, running](QPainter& p, double s) {
    p.setPen(QPen(colour, s / 8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.5, s * 0.5));
    // The ring's lower right edge lies near 0.57 on the diagonal, so the handle starts at 0.58 and
    // the thick pen with its round cap closes the joint.
    p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.86, s * 0.86));
    if (running) {
      p.setPen(Qt::NoPen);
      p.setBrush(green);
      p.drawEllipse(QRectF(s * 0.56, s * 0.04, s * 0.4, s * 0.4));
    }
  };
}

Drawing globe(QColor colour) {
  return [colour](QPainter& p, double s) {
    p.setPen(QPen(colour, s / 14));
    p.setBrush(Qt::white);
    const QRectF r(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
    p.drawEllipse(r);
    // A narrower ellipse with the same centre and height as the outline reads as two meridians;
    // the line below is the equator.
    p.drawEllipse(QRectF(s * 0.32, s * 0.1, s * 0.36, s * 0.8));
    p.drawLine(QPointF(r.left(), s * 0.5), QPointF(r.right(), s * 0.5));
  };
}

// Three overlapping ellipses, with a rectangle that fills the dips between them and gives a flat
// base at 0.78. There is no pen, as outlines would show inside the shape.
Drawing cloud(QColor colour) {
  return [colour](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(s * 0.08, s * 0.42, s * 0.4, s * 0.36));
    p.drawEllipse(QRectF(s * 0.28, s * 0.22, s * 0.44, s * 0.5));
    p.drawEllipse(QRectF(s * 0.52, s * 0.38, s * 0.4, s * 0.4));
    p.drawRect(QRectF(s * 0.26, s * 0.56, s * 0.5, s * 0.22));
  };
}

// A 996 × 700 sketch of a web page for the account wizard: a browser frame, a heading and the
// one button or message that the page's text points at.
Drawing webPage(QString heading, QString highlight) {
  // The second argument is the page's full width here, and the height follows from it: 996 gives
  // 700. Most other measures are fixed pixels, so a different width would not scale the page
  // evenly, and a picture with other proportions would not be filled properly.
  return [heading, highlight](QPainter& p, double w) {
    const double h = w * 700 / 996;
    p.fillRect(QRectF(0, 0, w, h), Qt::white);
    p.fillRect(QRectF(0, 0, w, 48), QColor(225, 225, 225));
    p.setPen(QPen(grey, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(120, 10, w - 240, 28), 6, 6);
    p.drawRect(QRectF(1, 1, w - 2, h - 2));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRectF(60, 90, w - 120, 80), Qt::AlignLeft | Qt::AlignVCenter, heading);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 210, 210));
    // Six bars stand for lines of text, each 40 pixels shorter than the one above: at width 996
    // they go from about 548 down to 348.
    for (int line = 0; line < 6; ++line) p.drawRect(QRectF(60, 210 + line * 44, w * 0.55 - line * 40, 18));
    p.setBrush(orange);
    // Placed from the lower right corner: 480 - 420 leaves 60 pixels on the right, like the
    // heading's left margin, and 150 - 80 leaves 70 below.
    const QRectF button(w - 480, h - 150, 420, 80);
    p.drawRoundedRect(button, 10, 10);
    font.setPixelSize(26);
    // The painter holds its own copy of the font, so a changed size takes effect only once the
    // font is set again.
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(button, Qt::AlignCenter, highlight);
  };
}

// Takes the width and height separately because the picture is not square, which a Drawing with
// its single size cannot express.
void drawSplash(QPainter& p, int w, int h) {
  p.fillRect(0, 0, w, h, Qt::white);
  p.fillRect(0, h - 12, w, 12, blue);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(64);
  p.setFont(font);
  p.setPen(QColor(100, 100, 100));
  // The box ends 40 pixels above the bottom, which lifts the name 20 pixels above the middle and
  // keeps it clear of the loading text: at height 300 their centres are at 130 and 230.
  p.drawText(QRectF(0, 0, w, h - 40), Qt::AlignCenter, QStringLiteral("Plexadyne"));
  font.setPixelSize(16);
  p.setFont(font);
  p.drawText(QRectF(0, h - 90, w, 40), Qt::AlignCenter, QStringLiteral("Loading..."));
}

// Renders one picture and saves it below folder, replacing a file already there. Returns false,
// with a message on stderr, when the image cannot be saved.
bool write(const QString& folder, const Picture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  // A new QImage has undefined pixels; without the fill, the parts that a drawing leaves open
  // would show garbage instead of being transparent.
  image.fill(Qt::transparent);
  {
    // Lives in its own block so that painting has ended before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (picture.draw) {
      // Only the width is passed on, so the icon drawings rely on square pictures.
      picture.draw(painter, picture.width);
    } else {
      drawSplash(painter, picture.width, picture.height);
    }
  }
  const QString path = QDir(folder).filePath(picture.path);
  // The result is not looked at: if the folder cannot be made, the save below fails and reports
  // it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Qt picks the file format from the suffix, which is how the one .ico entry differs from the
  // .png ones.
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any text is painted, since Qt's fonts depend on it. It also takes Qt's own
  // options out of argc and argv, so the argument count is checked after it.
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RESOURCE_FOLDER\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // Each size is drawn afresh from the same function and not scaled from another picture. The
  // entry with nullptr is the splash screen.
  const std::vector<Picture> pictures = {
      {"icons/16x16/plexadyne.ico", 16, 16, badge(blue, "P")},
      {"icons/16x16/forums.png", 16, 16, badge(orange, "?")},
      {"icons/16x16/report.png", 16, 16, badge(grey, "R")},
      {"icons/16x16/play.png", 16, 16, play(green)},
      {"icons/16x16/pause.png", 16, 16, pause(yellow)},
      {"icons/16x16/stop.png", 16, 16, stop(red)},
      {"icons/16x16/check-updates.png", 16, 16, badge(green, "U")},
      {"icons/16x16/edit-copy.png", 16, 16, badge(grey, "C")},
      {"icons/16x16/project-delete.png", 16, 16, badge(red, "-")},
      {"icons/16x16/project-new-data.png", 16, 16, sheet(blue)},
      {"icons/16x16/project-new-search.png", 16, 16, lens(blue, false)},
      {"icons/16x16/tree_dataset_grey_icon.png", 16, 16, sheet(grey)},
      {"icons/16x16/tree_search_grey_icon.png", 16, 16, lens(grey, false)},
      {"icons/16x16/tree_search_grey_running_icon.png", 16, 16, lens(grey, true)},
      {"icons/16x16/world-link.png", 16, 16, globe(blue)},
      {"icons/24x24/data_icon.png", 24, 24, sheet(blue)},
      {"icons/24x24/prep_icon.png", 24, 24, badge(green, "P")},
      {"icons/24x24/search_icon.png", 24, 24, lens(blue, false)},
      {"icons/24x24/start_icon.png", 24, 24, play(green)},
      {"icons/24x24/results_icon.png", 24, 24, badge(yellow, "R")},
      {"icons/24x24/reports_icon.png", 24, 24, badge(orange, "A")},
      {"icons/24x24/cloud_icon.png", 24, 24, cloud(blue)},
      {"icons/32x32/play.png", 32, 32, play(green)},
      {"icons/32x32/pause.png", 32, 32, pause(yellow)},
      {"icons/32x32/stop.png", 32, 32, stop(red)},
      {"images/splash.png", 480, 300, nullptr},
      {"images/amazon_login.png", 996, 700, webPage("Sign In or Create an Account", "Sign in")},
      {"images/amazon_ec2_signup.png", 996, 700, webPage("Amazon Elastic Compute Cloud", "Sign up for Amazon EC2")},
      {"images/amazon_activating.png", 996, 700, webPage("Activating your account", "\"Activating\"")},
      {"images/amazon_plexadyne_product.png", 996, 700, webPage("Plexadyne Cloud Service", "Continue")},
      {"images/amazon_security_keys.png", 996, 700, webPage("Your Security Keys", "Access Keys")},
  };
  bool ok = true;
  // write() stands before && so that it runs even after an earlier failure; the other way round,
  // the first failure would skip all the remaining pictures.
  for (const Picture& picture : pictures) ok = write(folder, picture) && ok;
  return ok ? 0 : 1;
}
