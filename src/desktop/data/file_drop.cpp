/*
 * Lets a window take data files by drag and drop: the filter asks the same helper on enter, on
 * move and on drop, so a drag is accepted on the terms the drop applies. The path found at the
 * drop leaves through the signal.
 */
#include "desktop/data/file_drop.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDropFilter::FileDropFilter(QWidget* window) : QObject(window) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

QString FileDropFilter::importableFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return QString();
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    const QString suffix = QFileInfo(path).suffix();
    // suffix() gives what follows the last dot, so "a.qpj.gz" yields "gz" and a compressed project
    // has to be told by the end of its name.
    const bool project = suffix.compare(QLatin1String("qpj"), Qt::CaseInsensitive) == 0 ||
                         suffix.compare(QLatin1String("gp4"), Qt::CaseInsensitive) == 0 ||
                         name.endsWith(QLatin1String(".qpj.gz"), Qt::CaseInsensitive);
    if (!project && QFileInfo(path).isFile()) return path;
  }
  return QString();
}

bool FileDropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Returning false lets the event go on to the window itself.
      if (importableFile(drag->mimeData()).isEmpty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString path = importableFile(drop->mimeData());
      if (path.isEmpty()) return false;
      drop->acceptProposedAction();
      emit fileDropped(path);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}
