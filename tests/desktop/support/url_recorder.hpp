#pragma once
// Stands in for the web browser and the mail program: every address the code asks the desktop
// to open is recorded instead. Creating one installs it for "http", "https" and "mailto";
// destroying it removes it.

#include <QObject>
#include <QUrl>

#include <vector>

namespace plx_test {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;

  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace plx_test
