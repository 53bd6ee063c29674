#include "desktop/shell/search_server_trust.hpp"

#include "utility/log.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

QStringList storedFingerprintLines(const QSettings& settings) {
  // A list written by hand into the settings file reads back as a string list; one typed into
  // a text field as one text with line breaks. Both mean the same.
  const QVariant stored = settings.value(QStringLiteral("searchServerFingerprints"));
  QStringList lines;
  if (stored.typeId() == QMetaType::QStringList) {
    for (const QString& item : stored.toStringList()) lines += item.split(QLatin1Char('\n'));
  } else {
    lines = stored.toString().split(QLatin1Char('\n'));
  }
  QStringList kept;
  for (const QString& line : lines)
    if (!line.trimmed().isEmpty()) kept << line.trimmed();
  return kept;
}

}  // namespace

void addTrustedFingerprint(const QString& fingerprint) {
  QSettings settings;
  QStringList lines = storedFingerprintLines(settings);
  for (const QString& line : lines)
    if (line.compare(fingerprint.trimmed(), Qt::CaseInsensitive) == 0) return;
  lines << fingerprint.trimmed();
  settings.setValue(QStringLiteral("searchServerFingerprints"), lines.join(QLatin1Char('\n')));
}

net::Client_identity desktopClientIdentity() {
  const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
  try {
    return net::load_or_create_client_identity(QFile::encodeName(folder).toStdString());
  } catch (const std::exception& e) {
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::ERROR, "No client identity: %s", e.what());
    return {};
  }
}

net::Peer_trust searchServerTrust() {
  const QSettings settings;
  net::Peer_trust trust;
  trust.ca_file = settings.value(QStringLiteral("searchServerCaFile")).toString().trimmed().toStdString();
  for (const QString& line : storedFingerprintLines(settings)) trust.fingerprints.push_back(line.toStdString());
  trust.identity_file = desktopClientIdentity().file;
  return trust;
}
