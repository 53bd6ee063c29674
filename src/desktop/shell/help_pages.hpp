#pragma once
// The help that ships with the program. Help addresses are "help:/" followed by a page name
// (configuration_values.hpp's helpBaseUrl); the pages live in the resource tree (":/help/"),
// except the lists of building blocks and error metrics, which are written from the operator
// and metric catalogues each time they are shown so that they cannot fall behind the code.
// Every place that opens an address (F1, menus, the form's labels, the About box) goes through
// QDesktopServices, where installHelpPages() routes the help scheme to one help window.

#include <QByteArray>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

class QAction;
class QToolBar;

// The page's HTML; empty when no page of that name exists. The help home is "".
QString helpPageHtml(const QString& page);

// The bytes of a picture of the help ("images/results-tab.png", in a page as
// <img src="help:/images/results-tab.png">); empty when there is none of that name.
QByteArray helpImage(const QString& name);

// The page name of a help address ("help:/error-metrics#x" names "error-metrics").
QString helpPageName(const QUrl& address);

// Shows help pages and follows their links between each other.
class HelpBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit HelpBrowser(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
};

// The help window's title for a page of this title: "<page> - Plexadyne Help", and the
// window's own name alone for the home page, which bears it.
QString helpWindowTitle(const QString& pageTitle);

// The one help window of the process, created on first use: the page, and above it Back,
// Forward and the way home to the list of pages.
class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  static HelpWindow& instance();
  HelpBrowser* browser() const { return browser_; }
  QAction* backAction() const { return backAction_; }
  QAction* forwardAction() const { return forwardAction_; }
  QAction* homeAction() const { return homeAction_; }

 public slots:
  // Shows the page in the window and brings it forward.
  void open(const QUrl& address);

 private:
  HelpWindow();
  HelpBrowser* browser_;
  QToolBar* toolBar_;
  QAction* backAction_ = nullptr;
  QAction* forwardAction_ = nullptr;
  QAction* homeAction_ = nullptr;
};

// Routes the help scheme of QDesktopServices to the help window. Safe to call more than once.
void installHelpPages();
