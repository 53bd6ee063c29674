#pragma once
// Data files dropped onto a window: the filter accepts a drag that carries local files other
// than projects and hands the first one on. Projects are opened through Open, not by a drop.

#include <QObject>
#include <QString>

class QWidget;

class FileDropFilter : public QObject {
  Q_OBJECT

 public:
  // Filters the window's events and makes it accept drops; the window owns the filter.
  explicit FileDropFilter(QWidget* window);

  // The local file a drag carries that a drop would import; empty when it carries none.
  static QString importableFile(const class QMimeData* data);

 signals:
  void fileDropped(const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
