/*
 * A QPainter opened on the device gets its engine, reports pen, brush and hint changes to it, and
 * then sends its drawing calls. Each primitive is appended, in drawing order, with a copy of the
 * state in effect at that moment. Tests read the list directly or filter it by kind. Starting
 * another painter does not clear the list, so records add up over the device's life.
 */
#pragma once
// A paint device that records what a painter draws on it (lines, rectangles, ellipses, texts)
// with the pen, brush and antialiasing in effect, so that tests can check the drawing itself
// rather than pixels that depend on the rasteriser.

#include <QBrush>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextItem>

#include <functional>
#include <vector>

namespace plx_test {

// Only the fields named for a kind are filled in; the others keep their defaults. Other covers
// paths, polygons, points and pixmaps, for which no geometry is kept.
struct Drawn {
  enum Kind { Line, Rect, Ellipse, Text, Image, Other };
  Kind kind = Other;
  QLineF line;  // Line
  QRectF rect;  // Rect, Ellipse, Image; Text: from the baseline start, the item's width
  QString text;
  QPen pen;
  QBrush brush;
  bool antialiased = false;
};

class RecordingEngine : public QPaintEngine {
 public:
  std::vector<Drawn> drawn;

  // Claiming every feature keeps QPainter from replacing primitives it thinks unsupported by
  // emulated ones.
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  // The state carries only what changed, so values without a dirty flag must be left as last seen.
  // Transforms and clips are not kept: coordinates are recorded just as they arrive.
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & DirtyPen) pen_ = state.pen();
    if (state.state() & DirtyBrush) brush_ = state.brush();
    if (state.state() & DirtyHints) antialiased_ = state.renderHints().testFlag(QPainter::Antialiasing);
  }

  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) add(Drawn::Line).line = lines[i];
  }
  void drawLines(const QLine* lines, int count) override {
    for (int i = 0; i < count; ++i) add(Drawn::Line).line = QLineF(lines[i]);
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) add(Drawn::Rect).rect = rects[i];
  }
  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) add(Drawn::Rect).rect = QRectF(rects[i]);
  }
  void drawEllipse(const QRectF& r) override { add(Drawn::Ellipse).rect = r; }
  void drawEllipse(const QRect& r) override { add(Drawn::Ellipse).rect = QRectF(r); }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    Drawn& d = add(Drawn::Text);
    d.text = item.text();
    // The height is zero because y is the baseline, not the top of the text.
    d.rect = QRectF(p.x(), p.y(), item.width(), 0);
  }
  void drawPath(const QPainterPath&) override { add(Drawn::Other); }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override { add(Drawn::Other); }
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override { add(Drawn::Other); }
  void drawPoints(const QPointF*, int) override { add(Drawn::Other); }
  void drawPoints(const QPoint*, int) override { add(Drawn::Other); }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { add(Drawn::Other); }
  void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    add(Drawn::Image).rect = r;
  }
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { add(Drawn::Other); }

  // An empty filter accepts every record of the kind. The result holds copies, so it stays valid
  // when more is drawn.
  std::vector<Drawn> of(Drawn::Kind kind, const std::function<bool(const Drawn&)>& keep = {}) const {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn)
      if (d.kind == kind && (!keep || keep(d))) out.push_back(d);
    return out;
  }

 private:
  // The reference is good only until the next call, as growing the vector may move its elements;
  // callers fill in the record at once.
  Drawn& add(Drawn::Kind kind) {
    Drawn& d = drawn.emplace_back();
    d.kind = kind;
    d.pen = pen_;
    d.brush = brush_;
    d.antialiased = antialiased_;
    return d;
  }

  QPen pen_;
  QBrush brush_;
  bool antialiased_ = false;
};

// A device of the given pixel size at 96 dots per inch.
class RecordingDevice : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : size_(size) {}
  ~RecordingDevice() override = default;

  RecordingEngine engine;

  // Qt asks for a mutable engine from a const method, hence the cast. The engine is a member, so
  // the device must outlive any painter on it.
  QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine); }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      // An inch is 25.4 mm and 96 pixels, so 960 pixels give 254 mm. Multiplying first limits the
      // loss from integer division: 200 pixels give 52.
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
      case PdmDevicePixelRatio: return 1;
      // Qt expects this ratio multiplied by its fixed scale, so the bare scale means 1, in
      // agreement with the case above.
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  QSize size_;
};

}  // namespace plx_test
