#include "desktop/report/page_width_images.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QImage resourceImage(const QTextDocument& document, const QString& name) {
  const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
  if (resource.canConvert<QImage>()) return resource.value<QImage>();
  if (resource.canConvert<QPixmap>()) return resource.value<QPixmap>().toImage();
  return {};
}

// The room right of the picture's line start, to the page's right edge: the cell it sits in
// ends there at the latest, less the cell's padding and the table's border.
double roomFrom(const QTextDocument& document, const QTextBlock& block) {
  const double left = document.documentLayout()->blockBoundingRect(block).left();
  constexpr double cellEdges = 12;
  return document.textWidth() - document.documentMargin() - left - cellEdges;
}

// Marks a picture this fit scaled, so that only those are given back their sizes: a size the
// page itself sets stays.
constexpr int scaledHere = QTextFormat::UserProperty + 71;

class PageWidthWatcher : public QObject {
 public:
  explicit PageWidthWatcher(QTextEdit& view) : QObject(&view), view_(view) {
    setObjectName(QStringLiteral("pageWidthImages"));
    view.viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // After the view has laid its page out at the new width: the filter sees the event first.
    if (watched == view_.viewport() && event->type() == QEvent::Resize && !queued_ && keep_) {
      queued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            queued_ = false;
            if (keep_) fit();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

  // A new page: the pictures of the last one are forgotten.
  void keep(bool on) {
    keep_ = on;
    originals_.clear();
  }

  void fit() {
    QTextDocument& document = *view_.document();
    if (document.textWidth() <= 0) return;
    struct ImageAt {
      int position;
      QTextImageFormat format;
    };
    std::vector<ImageAt> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.charFormat().isImageFormat())
          images.push_back({fragment.position(), fragment.charFormat().toImageFormat()});
      }
    // Back to their own pictures and sizes first, so that the lines they start on are laid out
    // as without them; then each scaled to the room it has there.
    for (ImageAt& image : images) {
      const QString name = image.format.name();
      if (!originals_.contains(name)) originals_.insert(name, resourceImage(document, name));
      if (!image.format.hasProperty(scaledHere)) continue;
      document.addResource(QTextDocument::ImageResource, QUrl(name), originals_.value(name));
      image.format.clearProperty(scaledHere);
      image.format.clearProperty(QTextFormat::ImageWidth);
      image.format.clearProperty(QTextFormat::ImageHeight);
      setFormat(image.position, image.format);
    }
    for (const ImageAt& image : images) {
      const QImage original = originals_.value(image.format.name());
      if (original.isNull()) continue;
      const double width = image.format.hasProperty(QTextFormat::ImageWidth) ? image.format.width() : original.width();
      const double height =
          image.format.hasProperty(QTextFormat::ImageHeight) ? image.format.height() : original.height();
      const double room = std::floor(roomFrom(document, document.findBlock(image.position)));
      if (room <= 0 || width <= room) continue;
      // Drawn at its new size from a smooth reduction, not stretched by the painter.
      const QSize size(static_cast<int>(room), std::max(1, static_cast<int>(std::floor(height * room / width))));
      document.addResource(QTextDocument::ImageResource, QUrl(image.format.name()),
                           original.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      QTextImageFormat scaled = image.format;
      scaled.setWidth(size.width());
      scaled.setHeight(size.height());
      scaled.setProperty(scaledHere, true);
      setFormat(image.position, scaled);
    }
  }

 private:
  void setFormat(int position, const QTextImageFormat& format) {
    QTextCursor cursor(view_.document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  }

  QTextEdit& view_;
  bool keep_ = true;
  bool queued_ = false;
  // Each picture as the page first held it, by name.
  QHash<QString, QImage> originals_;
};

}  // namespace

void keepImagesWithinPage(QTextEdit& view, bool keep) {
  auto* watcher = view.findChild<PageWidthWatcher*>(QStringLiteral("pageWidthImages"), Qt::FindDirectChildrenOnly);
  if (watcher == nullptr) {
    if (!keep) return;
    watcher = new PageWidthWatcher(view);
  }
  watcher->keep(keep);
  if (keep) watcher->fit();
}
