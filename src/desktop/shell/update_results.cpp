/*
 * Reads the update service's reply and turns it into a decision and a message box. Version and
 * build numbers are compared with this build's own, and the download address is filtered before it
 * is shown or opened. The boxes go through userPrompt(), so an installed replacement prompt
 * receives them instead of Qt. Whether a version is newer is a separate question: the offer box
 * shows what the reply holds without asking it again.
 */
#include "desktop/shell/update_results.hpp"

#include "desktop/shell/user_prompt.hpp"
#include "utility/build_record.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

namespace {

using boost::property_tree::ptree;

// The whole text must be a number once blanks are trimmed: " 12 " gives 12, while "12b", empty
// text or a value too large for an int gives `own`. Falling back to `own` makes the comparison
// come out equal, so a damaged reply offers nothing.
int replyNumber(const ptree& info, const char* path, int own) {
  const auto text = info.get_optional<std::string>(path);
  if (!text) return own;
  bool ok = false;
  const int number = QString::fromStdString(*text).trimmed().toInt(&ok, 10);
  return ok ? number : own;
}

QString replyText(const ptree& info, const char* path) {
  return QString::fromStdString(info.get<std::string>(path, ""));
}

const QString title = QStringLiteral("Update Check");

}  // namespace

bool newerVersionOffered(const ptree& info) {
  const int version = hv::version_number();
  const int build = hv::build_number();
  const int latestVersion = replyNumber(info, "latest.version", version);
  const int latestBuild = replyNumber(info, "latest.build", build);
  // The version decides before the build is looked at. For version 5 build 200, a reply of 6 and
  // 10 is an offer and 4 and 900 is none; 5 and 201 is one unless the user wants major updates
  // only.
  if (latestVersion != version) return latestVersion > version;
  if (latestBuild <= build) return false;
  return !QSettings().value(QStringLiteral("majorUpdatesOnly"), false).toBool();
}

QString downloadAddress(const ptree& info) {
  // Strict parsing rejects a malformed address instead of repairing it. A relative path has no
  // scheme and fails the test below, as does a file address or a web address without a host.
  const QUrl offered(replyText(info, "latest.download_url"), QUrl::StrictMode);
  const QString scheme = offered.scheme().toLower();
  if (offered.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
      !offered.host().isEmpty())
    return offered.toString();
  return {};
}

// To be called once newerVersionOffered has said yes.
bool showUpdateOffer(QWidget* parent, const ptree& info) {
  const QString address = downloadAddress(info);
  PromptMessage message;
  message.icon = QMessageBox::Information;
  message.title = title;
  message.format = Qt::RichText;
  // Each value is put into its own piece before the pieces are joined, so a "%1" inside a reply's
  // text is not taken for a place to fill.
  message.text = QStringLiteral("<p><b>A new version has been released.</b></p>") + QStringLiteral("<p>") +
                 QStringLiteral("Version %1<br>").arg(replyText(info, "latest.version_string")) +
                 QStringLiteral("Released on %1").arg(replyText(info, "latest.release_date")) +
                 QStringLiteral("</p>");
  // Escaped for the attribute it stands in: an ampersand or a quote in the address would otherwise
  // be read as markup.
  if (!address.isEmpty())
    message.text += QStringLiteral("<p>Visit the download page, ") +
                    QStringLiteral("<a href=\"%1\">click here</a>").arg(address.toHtmlEscaped()) + QStringLiteral(".</p>");
  message.text += QStringLiteral("<p>%1</p>").arg(replyText(info, "latest.release_notes"));
  // Without a download address there is nothing to open: the offer is only news.
  if (address.isEmpty()) {
    message.buttons = QMessageBox::Ok;
    message.defaultButton = QMessageBox::Ok;
    userPrompt().showMessage(parent, message);
    return false;
  }
  message.text += QStringLiteral("<p>Download this update now?</p>");
  message.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  message.defaultButton = QMessageBox::Ok;
  // The button is still Ok underneath and just reads "Download", which is why the answer is
  // compared with Ok.
  message.buttonTexts = {{QMessageBox::Ok, QStringLiteral("Download")}};
  if (userPrompt().showMessage(parent, message) != QMessageBox::Ok) return false;
  QDesktopServices::openUrl(QUrl(address));
  // Reports the user's choice, not whether a browser could be started.
  return true;
}

void showLatestVersion(QWidget* parent) {
  userPrompt().information(parent, title, QStringLiteral("You are running the latest version."));
}

// Only asks; starting another check after true is up to the caller.
bool showUpdateFailure(QWidget* parent, const QString& log) {
  PromptMessage message;
  message.icon = QMessageBox::Critical;
  message.title = title;
  message.format = Qt::RichText;
  message.text = QStringLiteral("<p>Unable to communicate with the update server.</p>");
  // An empty log gives a box without a details section, since setUpMessageBox leaves empty details
  // out.
  message.detailedText = log;
  message.buttons = QMessageBox::Retry | QMessageBox::Cancel;
  return userPrompt().showMessage(parent, message) == QMessageBox::Retry;
}
