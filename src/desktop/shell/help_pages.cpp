/*
 * Turns a help address into HTML and shows it in one window. An address opened through
 * QDesktopServices reaches HelpWindow::open, which sets the browser's source; the browser then
 * calls loadResource, which cuts the page name out of the address and either builds the page from
 * a catalogue or reads it from the resource tree. Links with the help scheme go round the same
 * way, while other links are handed to the desktop. installHelpPages must run before such
 * addresses can arrive, and after the application object exists, because it makes the window.
 */
#include "desktop/shell/help_pages.hpp"

#include "desktop/shell/program_icon.hpp"
#include "desktop/target/building_blocks.hpp"
#include "evo/metrics/metric_catalogue.hpp"
#include "math/expr/op_catalog.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString helpScheme = QStringLiteral("help");

QString escaped(const char* text) { return QString::fromUtf8(text).toHtmlEscaped(); }

// Both arguments must already be HTML, since nothing is escaped here. The two-argument arg() fills
// the places in one pass, so a "%1" inside the body stays as it is.
QString framed(const QString& title, const QString& body) {
  return QStringLiteral("<html><head><title>%1</title></head><body><h1>%1</h1>%2"
                        "<hr><p><a href=\"help:/\">All help pages</a></p></body></html>")
      .arg(title, body);
}

// Written from the table the target tab shows, so the page lists exactly what a user can pick.
QString buildingBlocksPage() {
  QString body = QStringLiteral(
      "<p>The building blocks are the operators a formula may contain. Check the fewest that can describe "
      "the data: every extra block widens the search. The complexity of a block is what it adds to a "
      "formula's size; double-click it on the Define Search tab to change it.</p>");
  // Tells whether a table still waits for its end tag. A row with a negative id is a group
  // heading: it closes the previous group's table, if there is one, and starts the next.
  bool open = false;
  for (const BuildingBlockRow& row : buildingBlockRows()) {
    if (row.id < 0) {
      if (open) body += QStringLiteral("</table>");
      body += QStringLiteral("<h2>%1</h2><table border=\"1\" cellpadding=\"4\" cellspacing=\"0\">"
                             "<tr><th>Building block</th><th>Written</th><th>Arguments</th></tr>")
                  .arg(escaped(row.caption));
      open = true;
      continue;
    }
    body += QStringLiteral("<tr><td>%1</td><td><tt>%2</tt></td><td>%3</td></tr>")
                .arg(escaped(math::op::long_name(row.id)), escaped(math::op::symbol(row.id)))
                .arg(math::op::arity(row.id));
  }
  if (open) body += QStringLiteral("</table>");
  return framed(QStringLiteral("Building Blocks"), body);
}

QString errorMetricsPage() {
  QString body = QStringLiteral(
      "<p>The error metric decides which of two formulas fits the data better. The search keeps, for each "
      "formula size, the formula with the lowest error. Choose it on the Define Search tab.</p>"
      "<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\"><tr><th>Error metric</th><th>Short name</th></tr>");
  // The upper bound is itself a valid id to ask for. Ids without an entry, or whose entry has no
  // solution_error, are left out of the list.
  for (std::int32_t id = 0; id <= evo::max_fitness_metric; ++id) {
    const evo::Fitness_metric_entry* entry = evo::fitness_metric_entry(id);
    if (entry == nullptr || entry->solution_error == nullptr) continue;
    body += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(escaped(entry->name), escaped(entry->short_name));
  }
  body += QStringLiteral("</table>");
  return framed(QStringLiteral("Error Metrics"), body);
}

}  // namespace

// Only the path counts, so a query or fragment drops out. "help:/error-metrics/" gives
// "error-metrics", and "help:/" gives the empty name of the home page.
QString helpPageName(const QUrl& address) {
  QString path = address.path();
  while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

// The two generated pages are matched first, so a resource file of the same name would not be
// shown. An unknown name, a refused one and an empty file all give the same empty result, which
// loadResource turns into its "Page Not Found" page.
QString helpPageHtml(const QString& page) {
  if (page == QLatin1String("building-blocks")) return buildingBlocksPage();
  if (page == QLatin1String("error-metrics")) return errorMetricsPage();
  // Page names come from addresses, which a link in any text could hold: only plain names
  // reach the resource tree.
  for (const QChar c : page)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('-'))) return {};
  // The empty name passes the loop above, having no character to refuse, and becomes index.html
  // here.
  QFile file(QStringLiteral(":/help/%1.html").arg(page.isEmpty() ? QStringLiteral("index") : page));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent) {
  setObjectName(QStringLiteral("helpBrowser"));
  // Help links stay here; any other goes to the user's browser (anchorClicked below).
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // The resource type is given outright so that the request reaches the page branch of
    // loadResource.
    if (url.scheme() == helpScheme) setSource(url, QTextDocument::HtmlResource);
    else QDesktopServices::openUrl(url);
  });
}

QByteArray helpImage(const QString& name) {
  // As for pages: only a plain file name under images/ reaches the resource tree.
  static const QString folder = QStringLiteral("images/");
  if (!name.startsWith(folder) || !name.endsWith(QLatin1String(".png"))) return {};
  const QString file = name.mid(folder.size());
  // A slash is not among the accepted characters, so a name such as "images/../x.png" ends here
  // and cannot climb out of the folder.
  for (const QChar c : file)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.'))) return {};
  // "images/.png" satisfies both the folder and the suffix test and leaves ".png", which has no
  // name before the dot.
  if (file.startsWith(QLatin1Char('.'))) return {};
  QFile resource(QStringLiteral(":/help/") + name);
  if (!resource.open(QIODevice::ReadOnly)) return {};
  return resource.readAll();
}

// The browser calls this for the page itself and for each picture in it. A missing picture gives
// an empty value, a missing page a readable one; other schemes and types go to the base class.
QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource && name.scheme() == helpScheme) {
    const QByteArray bytes = helpImage(helpPageName(name));
    if (!bytes.isEmpty()) return bytes;
    return {};
  }
  if (type == QTextDocument::HtmlResource && name.scheme() == helpScheme) {
    const QString html = helpPageHtml(helpPageName(name));
    if (!html.isEmpty()) return html;
    // The name comes from the address, so it is escaped before it becomes part of the page.
    return framed(tr("Page Not Found"), tr("<p>There is no help page named \"%1\".</p>")
                                            .arg(helpPageName(name).toHtmlEscaped()));
  }
  return QTextBrowser::loadResource(type, name);
}

QString helpWindowTitle(const QString& pageTitle) {
  // A free function has no tr() of its own; this borrows HelpWindow's translation context.
  const QString help = HelpWindow::tr("Plexadyne Help");
  // The home page is called what the window is called: its name once is enough.
  if (pageTitle.isEmpty() || pageTitle == help) return help;
  return pageTitle + QStringLiteral(" - ") + help;
}

HelpWindow::HelpWindow()
    : QWidget(nullptr, Qt::Window), browser_(new HelpBrowser(this)), toolBar_(new QToolBar(this)) {
  setObjectName(QStringLiteral("helpWindow"));
  // An open help window does not keep the program running once the last ordinary window has
  // closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowIcon(programIcon());
  toolBar_->setObjectName(QStringLiteral("helpToolBar"));
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  backAction_ = toolBar_->addAction(QIcon::fromTheme(QStringLiteral("go-previous")), tr("Back"));
  backAction_->setObjectName(QStringLiteral("helpBackAction"));
  backAction_->setShortcuts(QKeySequence::Back);
  backAction_->setEnabled(false);
  forwardAction_ = toolBar_->addAction(QIcon::fromTheme(QStringLiteral("go-next")), tr("Forward"));
  forwardAction_->setObjectName(QStringLiteral("helpForwardAction"));
  forwardAction_->setShortcuts(QKeySequence::Forward);
  forwardAction_->setEnabled(false);
  homeAction_ = toolBar_->addAction(QIcon::fromTheme(QStringLiteral("go-home")), tr("All Help Pages"));
  homeAction_->setObjectName(QStringLiteral("helpHomeAction"));
  connect(backAction_, &QAction::triggered, browser_, &QTextBrowser::backward);
  connect(forwardAction_, &QAction::triggered, browser_, &QTextBrowser::forward);
  connect(homeAction_, &QAction::triggered, this,
          [this] { browser_->setSource(QUrl(QStringLiteral("help:/")), QTextDocument::HtmlResource); });
  // Both buttons start disabled and from here on follow the browser's history. The home action
  // also goes through setSource, so Back returns from it.
  connect(browser_, &QTextBrowser::backwardAvailable, backAction_, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forwardAction_, &QAction::setEnabled);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar_);
  layout->addWidget(browser_);
  resize(760, 600);
  setWindowTitle(helpWindowTitle(QString()));
  // The signal comes after the new page is loaded, so documentTitle() is already that of the new
  // page.
  connect(browser_, &QTextBrowser::sourceChanged, this,
          [this] { setWindowTitle(helpWindowTitle(browser_->documentTitle())); });
}

HelpWindow& HelpWindow::instance() {
  // The window lives on the heap and is not deleted at static destruction, which would run after
  // the application object is gone.
  static HelpWindow* window = new HelpWindow;
  return *window;
}

// QDesktopServices finds this slot by its name, so a new name here needs the same change in
// installHelpPages.
void HelpWindow::open(const QUrl& address) {
  browser_->setSource(address, QTextDocument::HtmlResource);
  show();
  // A window that is already open behind others would not come forward by show() alone.
  raise();
  activateWindow();
}

void installHelpPages() { QDesktopServices::setUrlHandler(helpScheme, &HelpWindow::instance(), "open"); }
