#pragma once
// The plot widget: shows its model's series inside a rectangle of data coordinates that the
// user zooms and pans. Commands move a target rectangle; the rectangle shown glides towards it
// over a few paints. Rectangles are in data coordinates with y the bottom (smallest) edge;
// pixel y grows downwards, so a bottom edge maps to the larger pixel y.

#include "desktop/plot/plot_model.hpp"
#include "desktop/plot/plot_series.hpp"

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class QPixmap;
class QWheelEvent;

class PlotView : public QFrame, public PlotMapping {
  Q_OBJECT

 public:
  enum InteractionMode { Idle = 0, ZoomBox = 1, Pan = 2, Wheel = 3 };

  PlotModel* model;  // a child of the view
  QRectF viewRect{0, 0, 21.123, 51.123};  // shown now; the first paint replaces it by the target
  QRectF targetRect{-1, -3, 8, 6};        // where the view moves to
  QRectF homeRect{-1, -3, 8, 6};          // all data with margins, recomputed at every paint
  QRectF dataRect{0, 0, 1, 1};            // the model's data bounds at the last paint
  QRectF plotArea{0, 0, 1, 1};            // pixels, set by each paint
  QPointF anchorPos;   // start of a zoom box; while panning, the previous mouse position
  QPointF currentPos;  // latest mouse position of the current or last gesture
  QPointF pressPos;    // press that started the gesture
  InteractionMode mode = Idle;
  InteractionMode previousMode = Idle;
  // Assigned by callers; drawn at the next paint when not empty.
  QString title;
  QString xLabel;
  QString yLabel;
  bool animated = true;
  bool legendShown = true;
  // Where the legend goes: over the plot area's top right corner, or on a line of its own above
  // the plot area, where it hides no data (small images whose data may fill any corner).
  enum class LegendPlace { TopRight, Above };
  LegendPlace legendPlace = LegendPlace::TopRight;
  bool axesShown = true;
  bool jumpToTarget = true;  // the next paint sets the view to the target at once
  bool logX = false;         // requested; in effect only over positive ranges
  bool logY = false;
  int idleCursor = Qt::CrossCursor;

  explicit PlotView(QWidget* parent = nullptr);
  ~PlotView() override;

  // A logarithmic axis is in effect while its flag is set and the view and the target both
  // lie right of (above) zero.
  bool logXActive() const;
  bool logYActive() const;

  // Between data and pixels over viewRect and plotArea; NaN stays NaN.
  double toPixelX(double x) const override;
  double toPixelY(double y) const override;
  double fromPixelX(double px) const override;
  double fromPixelY(double py) const;
  QPointF toPixel(const QPointF& p) const;
  // Anchored at the data rectangle's bottom-left corner, so its height is negative.
  QRectF toPixelRect(const QRectF& r) const;

  // Widens extents below the minimum, keeps logarithmic ranges positive, and replaces a
  // non-finite or empty extent by the interval from 1 to 2.
  void normalizeRect(QRectF& r) const;
  void normalizeRects();  // view, target, home, in this order
  // Whether the target is the home rectangle (within rounding): the view follows the data.
  bool targetAtHome() const;
  // The data bounds with a margin of 5 % of the plot area on each side.
  QRectF homeForBounds(const QRectF& bounds) const;
  // One step of `from` towards `to`, in pixels; no edge moves away from its target edge.
  QRectF stepTowards(const QRectF& from, const QRectF& to, double factor) const;
  // Some edge of the target lies more than a pixel from the view's.
  bool isAnimating() const;
  // Moves each pair of target edges towards each other by factor / 2 of the target's pixel
  // size (a negative factor away from each other).
  void zoomTarget(double factor);
  // Draws the whole plot and advances the animation by one frame; leaves a clip set on the
  // painter.
  void paint(QPainter& painter);

  // Tick values: decades on a logarithmic axis of at least two decades, else steps of 1, 2 or
  // 5 times a power of ten; at least low and high for a finite range.
  static QList<double> axisTicks(bool logarithmic, double low, double high);
  // On a logarithmic axis, 1 to 9 times each decade, strictly inside the range; else none.
  static QList<double> minorAxisTicks(bool logarithmic, double low, double high);
  // The largest width and height of the tick labels as the painter draws them.
  static QSizeF maxLabelSize(QPainter& painter, const QList<double>& values);

  // The drawing passes of one paint, with the painter clipped to the plot area.
  void paintLegend(QPainter& painter);
  // The legend on one line, its entries (sample, name) right-aligned in `line`.
  void paintLegendLine(QPainter& painter, const QRectF& line);
  void paintDiscreteSeries(QPainter& painter, const AbstractSeries& series);
  void paintFunctionSeries(QPainter& painter, const AbstractSeries& series);
  // A new context menu for the view's state and series; the caller owns it.
  QMenu* createContextMenu();

 public slots:
  // Virtual, so that a caller can take the menu request without a modal loop.
  virtual void execContextMenu(QPoint globalPos);
  void copyImage();
  void copyImage(QPixmap& pixmap);  // without animation, at the pixmap's size
  void toggleAnimation();
  void toggleLegend();
  void toggleShowSeries(int index);
  void toggleAxes();
  void toggleLogScaleX();
  void toggleLogScaleY();
  // After a log flag or the data changed: normalises, and moves a view at home into the log
  // range its data allow.
  void applyLogScales();
  void enableAnimation(bool on);
  void showLegend(bool on);
  void zoom(double factor);  // |factor| < 1, else nothing
  void zoomIn(double factor = 0.25);
  void zoomOut(double factor = 0.25);
  // By step.x target widths and step.y target heights.
  void pan(QPointF step);
  void panUp(double step = 0.125);
  void panDown(double step = 0.125);
  void panLeft(double step = 0.125);
  void panRight(double step = 0.125);
  void resetZoom();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // paint, answering whether this paint's layout moved home on screen.
  bool paintFrame(QPainter& painter);
  void paintSeriesList(QPainter& painter);
  void paintZoomBox(QPainter& painter);
  // Antialiasing for a drawing pass of `count` elements.
  bool smoothFor(int count) const;
  // The view with its pixel edges moved by `pixels`.
  QRectF viewMovedBy(const QPointF& pixels) const;

  // Set while an image is laid out: the frame, axes and labels are drawn, no series.
  bool layoutOnly_ = false;
};

// f(x) = x: the diagonal reference line of a solution plot.
double identityFunction(double x);
