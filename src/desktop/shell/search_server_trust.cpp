#include "desktop/shell/search_server_trust.hpp"

#include <QSettings>
#include <QStringList>

net::Peer_trust searchServerTrust() {
  const QSettings settings;
  net::Peer_trust trust;
  trust.ca_file = settings.value(QStringLiteral("searchServerCaFile")).toString().trimmed().toStdString();
  // A list written by hand into the settings file reads back as a string list; one typed into
  // a text field as one text with line breaks. Both mean the same.
  const QVariant stored = settings.value(QStringLiteral("searchServerFingerprints"));
  QStringList lines;
  if (stored.typeId() == QMetaType::QStringList) {
    for (const QString& item : stored.toStringList()) lines += item.split(QLatin1Char('\n'));
  } else {
    lines = stored.toString().split(QLatin1Char('\n'));
  }
  for (const QString& line : lines) {
    const QString fingerprint = line.trimmed();
    if (!fingerprint.isEmpty()) trust.fingerprints.push_back(fingerprint.toStdString());
  }
  return trust;
}
