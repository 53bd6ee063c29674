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
  auto setSize = [&](const ImageAt& image, const QSizeF& size) {
    QTextImageFormat format = image.format;
    if (format.width() == size.width() && format.height() == size.height()) return;
    format.setWidth(size.width());
    format.setHeight(size.height());
    QTextCursor cursor(&document);
    cursor.setPosition(image.position);
    cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  };
  for (ImageAt& image : images) {
    setSize(image, image.natural);
    image.format.setWidth(image.natural.width());
    image.format.setHeight(image.natural.height());
  }
  for (ImageAt& image : images) {
    const double room = roomFrom(document, document.findBlock(image.position));
    if (room <= 0 || image.natural.width() <= room) continue;
    const double scale = room / image.natural.width();
    setSize(image, QSizeF(std::floor(room), std::max(1.0, std::floor(image.natural.height() * scale))));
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
    if (watched == view_.viewport() && event->type() == QEvent::Resize && !queued_) {
      queued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            queued_ = false;
            fitImages(view_);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QTextEdit& view_;
  bool queued_ = false;
};

}  // namespace

void keepImagesWithinPage(QTextEdit& view) {
  if (view.findChild<QObject*>(QStringLiteral("pageWidthImages"), Qt::FindDirectChildrenOnly) == nullptr)
    new PageWidthWatcher(view);
  fitImages(view);
}
