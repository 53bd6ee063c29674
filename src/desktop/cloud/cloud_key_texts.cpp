/*
 * Holds the HTML wording and small helpers that keep the key-entry screens alike in look and in
 * how they trim a key.
 */
#include "desktop/cloud/cloud_key_texts.hpp"

#include "desktop/shell/configuration_values.hpp"

#include <QLabel>

#include <string>

QLabel* makeRichLabel(const QString& html, QWidget* parent) {
  auto* label = new QLabel(html, parent);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setOpenExternalLinks(true);
  return label;
}

QString securityKeysExplanation() {
  // The two-argument arg() fills both places in one pass, so a percent sign inside the first
  // address is not mistaken for a place marker.
  return QStringLiteral(
             "<p>The final step is to enter your Amazon.com EC2 security keys. These are found "
             "on your <br><a href=\"%1\">Amazon.com Security Credentials page</a></p>"
             "<p>For help, see <br><a href=\"%2\">How to Find your Security Keys</a></p>")
      .arg(QString::fromUtf8(cloudSecurityCredentialsUrl),
           QString::fromUtf8(helpBaseUrl) + QStringLiteral("use-the-cloud#keys"));
}

QString keysVerifiedText() {
  return QStringLiteral("<p style=\"color: DarkGreen;\"><b>Success! Credentials verified.</b></p>");
}

// The argument goes in as markup, unescaped, so pass fixed text or escape it first.
QString keysNotVerifiedText(const QString& bold) {
  return QStringLiteral("<p style=\"color: DarkRed;\"><b>") + bold + QStringLiteral("</b></p>");
}

std::string trimmedKeyText(const QString& text) { return text.trimmed().toUtf8().toStdString(); }
