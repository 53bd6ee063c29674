/*
 * Turns the stored settings into what a connection to a search server is checked and identified
 * with. searchServerTrust gathers the CA file, the fingerprints and the client identity; the
 * identity comes from the chosen files or, when no certificate is chosen, from the settings
 * folder. Settings are read anew on each call, so a change counts from the next one.
 */
#include "desktop/shell/search_server_trust.hpp"

#include "utility/log.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

// An absent setting gives an empty list: its empty text splits into one blank line, which is
// dropped. "AA\n\n BB " gives AA and BB.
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

// Leaves the settings untouched when the fingerprint is already listed in either case; otherwise
// the whole list is stored again as one text, even if it was a string list before.
void addTrustedFingerprint(const QString& fingerprint) {
  QSettings settings;
  QStringList lines = storedFingerprintLines(settings);
  for (const QString& line : lines)
    if (line.compare(fingerprint.trimmed(), Qt::CaseInsensitive) == 0) return;
  lines << fingerprint.trimmed();
  settings.setValue(QStringLiteral("searchServerFingerprints"), lines.join(QLatin1Char('\n')));
}

std::string settingsFolder() { return QFile::encodeName(QFileInfo(QSettings().fileName()).absolutePath()).toStdString(); }

net::Client_identity ownClientIdentity() {
  try {
    return net::load_or_create_client_identity(settingsFolder());
  } catch (const std::exception& e) {
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::ERROR, "No client identity: %s", e.what());
    return {};
  }
}

// A blank certificate name selects the program's own identity and ignores keyFile. Errors in
// reading chosen files reach the caller, unlike those of ownClientIdentity.
net::Client_identity clientIdentityFor(const QString& certificateFile, const QString& keyFile) {
  if (certificateFile.trimmed().isEmpty()) return ownClientIdentity();
  return net::read_client_identity(QFile::encodeName(certificateFile.trimmed()).toStdString(),
                                   QFile::encodeName(keyFile.trimmed()).toStdString());
}

net::Client_identity desktopClientIdentity() {
  const QSettings settings;
  try {
    return clientIdentityFor(settings.value(QLatin1String(clientCertificateFileKey)).toString(),
                             settings.value(QLatin1String(clientKeyFileKey)).toString());
  } catch (const std::exception& e) {
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::ERROR, "The chosen client certificate is not used: %s",
            e.what());
    // No falling back on the program's own identity: a chosen certificate that fails yields an
    // empty one.
    return {};
  }
}

net::Peer_trust searchServerTrust() {
  const QSettings settings;
  net::Peer_trust trust;
  trust.ca_file = settings.value(QStringLiteral("searchServerCaFile")).toString().trimmed().toStdString();
  for (const QString& line : storedFingerprintLines(settings)) trust.fingerprints.push_back(line.toStdString());
  const net::Client_identity identity = desktopClientIdentity();
  trust.identity_file = identity.file;
  trust.identity_key_file = identity.key_file;
  trust.ticket_folder = settingsFolder();
  return trust;
}
