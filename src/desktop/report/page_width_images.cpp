#include "desktop/report/page_width_images.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMetaObject>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

QSizeF naturalSize(QTextDocument& document, const QTextImageFormat& format) {
  const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
  if (resource.canConvert<QImage>()) return resource.value<QImage>().size();
  if (resource.canConvert<QPixmap>()) return resource.value<QPixmap>().size();
  return {};
}

// The room right of the picture's line start, to the page's right edge: the cell it sits in
// ends there at the latest, less the cell's padding and the table's border.
double roomFrom(const QTextDocument& document, const QTextBlock& block) {
  const double left = document.documentLayout()->blockBoundingRect(block).left();
  constexpr double cellEdges = 12;
  return document.textWidth() - document.documentMargin() - left - cellEdges;
}

struct ImageAt {
  int position;
  QTextImageFormat format;
  QSizeF natural;
};

void fitImages(QTextEdit& view) {
  QTextDocument& document = *view.document();
  if (document.textWidth() <= 0) return;
  // Back to their own sizes first, so that the lines they start on are laid out as without
  // them, then each scaled to the room it has there.
  std::vector<ImageAt> images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      const QTextImageFormat format = fragment.charFormat().toImageFormat();
      const QSizeF natural = naturalSize(document, format);
      if (natural.isEmpty()) continue;
      images.push_back({fragment.position(), format, natural});
    }
  // Only pictures this fit scaled are given back their sizes: a size the page itself sets stays.
  constexpr int scaledHere = QTextFormat::UserProperty + 71;
  auto setFormat = [&](const ImageAt& image, const QTextImageFormat& format) {
    QTextCursor cursor(&document);
    cursor.setPosition(image.position);
    cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  };
  for (ImageAt& image : images) {
    if (!image.format.hasProperty(scaledHere)) continue;
    image.format.clearProperty(scaledHere);
    image.format.clearProperty(QTextFormat::ImageWidth);
    image.format.clearProperty(QTextFormat::ImageHeight);
    setFormat(image, image.format);
  }
  for (ImageAt& image : images) {
    const double width = image.format.hasProperty(QTextFormat::ImageWidth) ? image.format.width() : image.natural.width();
    const double room = roomFrom(document, document.findBlock(image.position));
    if (room <= 0 || width <= room) continue;
    const double height =
        image.format.hasProperty(QTextFormat::ImageHeight) ? image.format.height() : image.natural.height();
    QTextImageFormat scaled = image.format;
    scaled.setWidth(std::floor(room));
    scaled.setHeight(std::max(1.0, std::floor(height * room / width)));
    scaled.setProperty(scaledHere, true);
    setFormat(image, scaled);
  }
}

class PageWidthWatcher : public QObject {
 public:
  explicit PageWidthWatcher(QTextEdit& view) : QObject(&view), view_(view) {
    setObjectName(QStringLiteral("pageWidthImages"));
    view.viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // After the view has laid its page out at the new width: the filter sees the event first.
    if (watched == view_.viewport() && event->type() == QEvent::Resize && !queued_ && keep) {
      queued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            queued_ = false;
            if (keep) fitImages(view_);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

  bool keep = true;

 private:
  QTextEdit& view_;
  bool queued_ = false;
};

}  // namespace

void keepImagesWithinPage(QTextEdit& view, bool keep) {
  auto* watcher = view.findChild<PageWidthWatcher*>(QStringLiteral("pageWidthImages"), Qt::FindDirectChildrenOnly);
  if (watcher == nullptr) {
    if (!keep) return;
    watcher = new PageWidthWatcher(view);
  }
  watcher->keep = keep;
  if (keep) fitImages(view);
}
