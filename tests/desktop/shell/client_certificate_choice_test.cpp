// A client certificate of the user's own, as README.md's server section sets it up for a server
// started with --client-ca: the authority and the certificate made by the README's own openssl
// commands, chosen on the options page's Server Trust section with its file choosers, served by
// our server, and refused again once the program's own is back; the server's own certificate
// by the README's commands, reached by name and by address. Then what the checks refuse.

#include "desktop/shell/help_pages.hpp"
#include "desktop/shell/options_dialog.hpp"
#include "desktop/shell/options_dialog_form.hpp"
#include "desktop/shell/search_server_trust.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/test_output.hpp"
#include "net/probe.hpp"
#include "net/tls.hpp"
#include "support/fifo_guard.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace client_certificate_choice_test {

using plx_test::ScriptedPrompt;

const QString readmePath = QStringLiteral(PLX_TEST_DATA_DIR "/../../README.md");
const QString ownKeyInReadme = QStringLiteral("~/.config/Halvoran/plexadyne-client.pem");

QString readmeServerSection() {
  QFile file(readmePath);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << readmePath.toStdString();
  const QString text = QString::fromUtf8(file.readAll());
  const qsizetype start = text.indexOf(QStringLiteral("\n## Searching on a search server\n"));
  EXPECT_GE(start, 0);
  const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
  return text.mid(start, end < 0 ? -1 : end - start);
}

// The openssl commands of each code block of `lines` (its lines that begin with `indent`, each
// block up to the first that does not), one per entry (continued lines joined), as a user would
// paste them.
QList<QStringList> opensslBlocks(const QStringList& lines, const QString& indent) {
  QList<QStringList> blocks;
  QStringList commands;
  QString command;
  for (const QString& whole : lines) {
    if (!whole.startsWith(indent) || whole.trimmed().isEmpty()) {
      if (!commands.isEmpty()) blocks << commands;
      commands.clear();
      command.clear();
      continue;
    }
    QString line = whole.trimmed();
    const bool continued = line.endsWith(QLatin1Char('\\'));
    if (continued) line.chop(1);
    command += line.trimmed() + (continued ? QStringLiteral(" ") : QString());
    if (continued) continue;
    if (command.startsWith(QStringLiteral("openssl "))) commands << command;
    command.clear();
  }
  if (!commands.isEmpty()) blocks << commands;
  return blocks;
}

QList<QStringList> readmeOpensslBlocks() {
  return opensslBlocks(readmeServerSection().split(QLatin1Char('\n')), QStringLiteral("    "));
}

// The commands of the README's block that makes the authority.
QStringList readmeOpensslCommands() {
  for (const QStringList& block : readmeOpensslBlocks())
    if (block.front().contains(QStringLiteral("-keyout ca.key"))) return block;
  ADD_FAILURE() << "no block that makes an authority";
  return {};
}

// The README's blocks that make the server's own key and certificate.
QList<QStringList> readmeServerCertificateBlocks() {
  QList<QStringList> blocks;
  for (const QStringList& block : readmeOpensslBlocks())
    if (block.join(QLatin1Char('\n')).contains(QStringLiteral("server.key"))) blocks << block;
  return blocks;
}

// The same of the help page on search servers, from its preformatted blocks.
QList<QStringList> helpServerCertificateBlocks() {
  const QString page = helpPageHtml(QStringLiteral("search-servers"));
  QList<QStringList> blocks;
  for (qsizetype at = page.indexOf(QStringLiteral("<pre>")); at >= 0; at = page.indexOf(QStringLiteral("<pre>"), at + 1)) {
    const qsizetype end = page.indexOf(QStringLiteral("</pre>"), at);
    const QString text = page.mid(at + 5, end - at - 5);
    for (const QStringList& block : opensslBlocks(text.split(QLatin1Char('\n')), QString()))
      if (block.join(QLatin1Char('\n')).contains(QStringLiteral("server.key"))) blocks << block;
  }
  return blocks;
}

bool opensslInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(); }

// Runs a shell line in `folder`; its output when it failed.
void runShell(const QString& folder, const QString& line) {
  QProcess shell;
  shell.setWorkingDirectory(folder);
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
  ASSERT_TRUE(shell.waitForFinished(120000)) << line.toStdString();
  EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << line.toStdString();
  EXPECT_EQ(shell.exitCode(), 0) << line.toStdString() << "\n" << shell.readAll().toStdString();
}

QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

std::string fingerprintOf(const QString& pemFile) {
  QFile file(pemFile);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << pemFile.toStdString();
  return net::fingerprint_text(net::pem_fingerprint(file.readAll().toStdString()));
}

std::string settingsFileText() {
  QSettings settings;
  settings.sync();
  QFile file(settings.fileName());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

class ClientCertificateChoiceTest : public testing::Test {
 protected:
  void SetUp() override { OptionsDialog::lastPage = 0; }

  // The dialog on its Private Cloud page, shown as a user sees it.
  void open(OptionsDialog& dialog) {
    dialog.loadSettings();
    dialog.resize(704, 640);
    dialog.form().optionsViewList->setCurrentRow(4);
    dialog.show();
  }

  // Presses Use Certificate From Files... and answers its two file choosers.
  void choose(OptionsDialog& dialog, const QString& certificate, const QString& key) {
    prompt.queueFile(certificate);
    prompt.queueFile(key);
    QTest::mouseClick(dialog.form().chooseClientCertificateButton, Qt::LeftButton);
  }

  // Test Connectivity on one server; its report.
  QString test(OptionsDialog& dialog, const QString& server) {
    dialog.form().privateServers->setPlainText(server);
    const std::size_t before = prompt.messages.size();
    QTest::mouseClick(dialog.form().testServersButton, Qt::LeftButton);
    if (prompt.messages.size() != before + 1) return {};
    return prompt.messages.back().shown.text;
  }

  void saveSection(OptionsDialog& dialog, const char* name) {
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.form().trustGroup->grab().save(QDir(plx_test::testOutputDirectory()).filePath(name)));
  }

  std::shared_ptr<plx_test::MemorySecretStore> secrets = std::make_shared<plx_test::MemorySecretStore>();
  ScriptedPrompt prompt;
};

const QString online = QStringLiteral("<span style=\"color:green; font-weight:bold;\">Online</span>");
const QString refused = QStringLiteral("client certificate refused by the server");

TEST_F(ClientCertificateChoiceTest, ACertificateTheServersAuthoritySignedIsChosenAndServed) {
  ASSERT_TRUE(opensslInstalled()) << "scripts/install-deps installs openssl";
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  QSettings().setValue("searchServerCaFile", QString::fromStdString(files.write("servers-ca.pem", pki.ca.certificate)));
  const QString folder = QString::fromStdString(files.path());

  OptionsDialog dialog(nullptr, secrets);
  open(dialog);
  const auto& form = dialog.form();
  const QString ownKey = QString::fromStdString(ownClientIdentity().file);
  const QString ownFingerprint = form.clientFingerprint->text();
  ASSERT_FALSE(ownFingerprint.isEmpty());
  EXPECT_EQ(ownFingerprint.toStdString(), fingerprintOf(ownKey));
  EXPECT_TRUE(form.searchClientCertificateFile->text().isEmpty());
  EXPECT_TRUE(form.clientCertificateInUse->text().startsWith("In use: the program's own certificate (self-signed), "))
      << form.clientCertificateInUse->text().toStdString();
  EXPECT_TRUE(form.clientCertificateInUse->text().endsWith(ownKey));
  EXPECT_FALSE(form.useOwnClientCertificateButton->isEnabled());

  // The authority and the certificate for the program's key, by the README's own commands.
  const QStringList commands = readmeOpensslCommands();
  ASSERT_EQ(commands.size(), 3) << commands.join('\n').toStdString();
  for (QString command : commands) {
    EXPECT_TRUE(command.contains(ownKeyInReadme) || !command.contains(QStringLiteral("-key ")))
        << command.toStdString();
    runShell(folder, command.replace(ownKeyInReadme, quoted(ownKey)));
  }
  const QString certificate = QDir(folder).filePath("client.crt");
  ASSERT_TRUE(QFile::exists(certificate));
  plx_test::Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--client-ca", files.path() + "/ca.pem"});
  const QString address = QStringLiteral("127.0.0.1:%1").arg(server.port());

  // As it was reported: the program's own, self-signed, is refused.
  QString report = test(dialog, address);
  EXPECT_TRUE(report.contains(refused)) << report.toStdString();
  EXPECT_TRUE(server.wait_for_output("self-signed certificate", std::chrono::seconds(20))) << server.output();

  choose(dialog, certificate, ownKey);
  EXPECT_TRUE(prompt.messages.size() == 1) << prompt.messages.back().shown.text.toStdString();
  ASSERT_EQ(prompt.fileChoices.size(), 2u);
  EXPECT_EQ(prompt.fileChoices[0].caption, "Choose the Client Certificate");
  EXPECT_EQ(prompt.fileChoices[1].caption, "Choose the Certificate's Private Key");
  EXPECT_EQ(prompt.fileChoices[1].directory, folder);  // the key is looked for beside the certificate
  EXPECT_EQ(form.searchClientCertificateFile->text(), certificate);
  EXPECT_EQ(form.searchClientKeyFile->text(), ownKey);
  const std::string signedFingerprint = fingerprintOf(certificate);
  EXPECT_EQ(form.clientFingerprint->text().toStdString(), signedFingerprint);
  EXPECT_NE(form.clientFingerprint->text(), ownFingerprint);
  EXPECT_EQ(form.clientCertificateInUse->text().toStdString(), "In use: CN=My laptop, issued by CN=My search servers");
  EXPECT_TRUE(form.useOwnClientCertificateButton->isEnabled());
  EXPECT_TRUE(form.buttonBox->button(QDialogButtonBox::Apply)->isEnabled());

  // The test presents what the dialog shows, before it is applied.
  report = test(dialog, address);
  EXPECT_TRUE(report.contains(online)) << report.toStdString();
  saveSection(dialog, "options_client_certificate_chosen.png");

  // Applied: the settings hold the two paths and nothing of the key, and every search presents it.
  dialog.apply();
  EXPECT_EQ(QSettings().value("searchClientCertificateFile").toString(), certificate);
  EXPECT_EQ(QSettings().value("searchClientKeyFile").toString(), ownKey);
  EXPECT_EQ(settingsFileText().find("PRIVATE KEY"), std::string::npos);
  const net::Peer_trust trust = searchServerTrust();
  EXPECT_EQ(trust.identity_file, certificate.toStdString());
  EXPECT_EQ(trust.identity_key_file, ownKey.toStdString());
  EXPECT_EQ(desktopClientIdentity().fingerprint, signedFingerprint);
  const net::Probe_result probed = net::probeSearchServer("127.0.0.1", server.port(), trust);
  EXPECT_TRUE(probed.online) << probed.cause;
  {
    OptionsDialog next(nullptr, secrets);
    next.loadSettings();
    EXPECT_EQ(next.form().searchClientCertificateFile->text(), certificate);
    EXPECT_EQ(next.form().clientFingerprint->text().toStdString(), signedFingerprint);
  }

  // Back to the program's own: refused again, and its files are as they were.
  QTest::mouseClick(form.useOwnClientCertificateButton, Qt::LeftButton);
  EXPECT_TRUE(form.searchClientCertificateFile->text().isEmpty());
  EXPECT_TRUE(form.searchClientKeyFile->text().isEmpty());
  EXPECT_EQ(form.clientFingerprint->text(), ownFingerprint);
  EXPECT_FALSE(form.useOwnClientCertificateButton->isEnabled());
  report = test(dialog, address);
  EXPECT_TRUE(report.contains(refused)) << report.toStdString();
  saveSection(dialog, "options_client_certificate_own.png");
  dialog.apply();
  EXPECT_FALSE(QSettings().contains("searchClientCertificateFile"));
  EXPECT_FALSE(QSettings().contains("searchClientKeyFile"));
  EXPECT_EQ(desktopClientIdentity().fingerprint, ownFingerprint.toStdString());
  EXPECT_EQ(searchServerTrust().identity_file, ownKey.toStdString());
  dialog.hide();
}

// The server's own certificate and key by the README's commands (the help page gives the first
// way in the same words), the server's names put in as the README says, here localhost and
// 127.0.0.1: a real server started with them is reached by that name and by that address,
// whether the program trusts server.pem itself or the authority (made by the README's own
// command) that signed it. One made for the README's names as they stand is refused by name.
TEST_F(ClientCertificateChoiceTest, TheServersOwnCertificateByTheReadmesCommandsIsReachedByNameAndAddress) {
  ASSERT_TRUE(opensslInstalled()) << "scripts/install-deps installs openssl";
  const QList<QStringList> ways = readmeServerCertificateBlocks();
  ASSERT_EQ(ways.size(), 2) << "the README gives no self-signed and signed server certificate";
  EXPECT_EQ(helpServerCertificateBlocks(), QList<QStringList>{ways.front()});
  plx_test::Pem_directory files;
  const QString folder = QString::fromStdString(files.path());
  const QStringList authority = readmeOpensslCommands();
  ASSERT_FALSE(authority.isEmpty());
  runShell(folder, authority.front());
  auto named = [](QString command) {
    EXPECT_TRUE(command.contains(QStringLiteral("DNS:searchbox.local,IP:192.168.1.20")) ||
                !command.startsWith(QStringLiteral("openssl req")))
        << command.toStdString();
    return command.replace(QStringLiteral("searchbox.local"), QStringLiteral("localhost"))
        .replace(QStringLiteral("192.168.1.20"), QStringLiteral("127.0.0.1"));
  };
  // Started with the server.pem and server.key the commands left in `in`.
  auto serve = [](const QString& in) {
    return std::make_unique<plx_test::Server_process>(
        PLX_SERVER_PATH, std::vector<std::string>{"--workers", "1", "--cert", QDir(in).filePath("server.pem").toStdString(),
                                                  "--key", QDir(in).filePath("server.key").toStdString()});
  };
  const std::vector<std::pair<const char*, QString>> trusted = {{"self-signed, server.pem trusted", "server.pem"},
                                                                {"signed by the authority, ca.pem trusted", "ca.pem"}};
  for (std::size_t way = 0; way < trusted.size(); ++way) {
    SCOPED_TRACE(trusted[way].first);
    for (const QString& command : ways[static_cast<qsizetype>(way)]) runShell(folder, named(command));
    const auto server = serve(folder);
    const net::Peer_trust trust{QDir(folder).filePath(trusted[way].second).toStdString(), {}};
    for (const char* host : {"localhost", "127.0.0.1"}) {
      const net::Probe_result probed = net::probeSearchServer(host, server->port(), trust);
      EXPECT_TRUE(probed.online) << host << ": " << probed.cause << "\n" << server->output();
    }
  }
  const QString asWritten = QDir(folder).filePath(QStringLiteral("as-written"));
  ASSERT_TRUE(QDir().mkpath(asWritten));
  for (const QString& command : ways.front()) runShell(asWritten, command);
  const auto server = serve(asWritten);
  const net::Probe_result probed = net::probeSearchServer(
      "127.0.0.1", server->port(), net::Peer_trust{QDir(asWritten).filePath(QStringLiteral("server.pem")).toStdString(), {}});
  EXPECT_FALSE(probed.online);
  EXPECT_EQ(probed.cause, net::cause::wrong_name);
}

// Each refusal names the file and what is wrong with it, and leaves the choice as it was; a
// choice that was fine once and is no longer is shown so and presents nothing.
TEST_F(ClientCertificateChoiceTest, TheChecksRefuseWithTheirReason) {
  ASSERT_TRUE(opensslInstalled()) << "scripts/install-deps installs openssl";
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  const QString folder = QString::fromStdString(files.path());
  const auto write = [&](const char* name, const std::string& text, mode_t mode) {
    const std::string path = files.write(name, text);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return QString::fromStdString(path);
  };
  const QString certificate = write("client.crt", pki.client.certificate, 0644);
  const QString key = write("client.key", pki.client.private_key, 0600);
  const plx_test::Fifo_guard fifo(files.path() + "/fifo.key");
  ASSERT_TRUE(fifo.made());
  const QString fifoPath = QString::fromStdString(fifo.path());
  runShell(folder, "openssl pkey -in client.key -aes256 -passout pass:secret -out locked.key");
  ::chmod((files.path() + "/locked.key").c_str(), 0600);
  struct Case {
    const char* what;
    QString certificate;
    QString key;
    QString reason;
  };
  const std::vector<Case> cases = {
      {"a key of another certificate", certificate, write("server.key", pki.server.private_key, 0600),
       "The key file " + folder + "/server.key is not the key of the certificate " + certificate},
      {"a certificate that does not parse", write("broken.crt", "-----BEGIN CERTIFICATE-----\nnot base64\n", 0644), key,
       "The certificate file " + folder + "/broken.crt holds no PEM certificate"},
      {"a key as the certificate", key, key, "The certificate file " + key + " holds no PEM certificate"},
      {"a group-readable key", certificate, write("group.key", pki.client.private_key, 0640),
       "The key file " + folder + "/group.key is open to other users (mode 0640): make it readable by you alone "
       "first, with chmod 600 " + folder + "/group.key"},
      {"a world-readable key", certificate, write("world.key", pki.client.private_key, 0604),
       "The key file " + folder + "/world.key is open to other users (mode 0604)"},
      {"a key behind a passphrase", certificate, folder + "/locked.key",
       "The key file " + folder + "/locked.key holds no private key that can be read (a PEM key without a passphrase)"},
      {"no key file", certificate, folder + "/missing.key",
       "Cannot read the key file " + folder + "/missing.key: No such file or directory"},
      // Read at once or refused: before, a FIFO was waited on for ever and /dev/zero read until
      // memory ran out.
      {"a FIFO as the key", certificate, fifoPath, "The key file " + fifoPath + " is not a regular file (a FIFO)"},
      {"a device as the certificate", QStringLiteral("/dev/zero"), key,
       "The certificate file /dev/zero is not a regular file (a character device)"},
      {"a directory as the certificate", folder, key, "The certificate file " + folder + " is not a regular file (a directory)"},
      {"a certificate past 1 MiB", write("large.crt", pki.client.certificate + std::string(std::size_t{2} << 20, '\n'), 0644), key,
       "The certificate file " + folder + "/large.crt is larger than 1 MiB"},
  };
  OptionsDialog dialog(nullptr, secrets);
  open(dialog);
  const auto& form = dialog.form();
  const QString ownFingerprint = form.clientFingerprint->text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = prompt.messages.size();
    choose(dialog, c.certificate, c.key);
    ASSERT_EQ(prompt.messages.size(), before + 1);
    const PromptMessage& shown = prompt.messages.back().shown;
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_EQ(shown.title, "Client Certificate");
    EXPECT_EQ(shown.format, Qt::PlainText);  // paths are the user's text
    EXPECT_TRUE(shown.text.startsWith("This certificate and key cannot be used.\n\n")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains(c.reason)) << shown.text.toStdString();
    EXPECT_TRUE(form.searchClientCertificateFile->text().isEmpty());
    EXPECT_EQ(form.clientFingerprint->text(), ownFingerprint);
    EXPECT_FALSE(form.buttonBox->button(QDialogButtonBox::Apply)->isEnabled());
  }
  // A cancelled chooser changes nothing and says nothing.
  const std::size_t before = prompt.messages.size();
  QTest::mouseClick(form.chooseClientCertificateButton, Qt::LeftButton);
  EXPECT_EQ(prompt.messages.size(), before);

  // A new key of the README's own making, readable by others until the user makes it private;
  // one file holding both the certificate and its key is taken too.
  runShell(folder, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out new.key && "
                   "openssl req -x509 -new -key new.key -subj /CN=New -days 2 -out new.crt && chmod 640 new.key");
  choose(dialog, folder + "/new.crt", folder + "/new.key");
  EXPECT_TRUE(prompt.messages.back().shown.text.contains("is open to other users (mode 0640)"));
  ::chmod((files.path() + "/new.key").c_str(), 0600);
  choose(dialog, folder + "/new.crt", folder + "/new.key");
  EXPECT_EQ(form.clientFingerprint->text().toStdString(), fingerprintOf(folder + "/new.crt"));
  const QString both = write("both.pem", pki.client.private_key + pki.client.certificate, 0600);
  choose(dialog, both, both);
  EXPECT_EQ(form.clientFingerprint->text().toStdString(), net::fingerprint_text(pki.client.sha256));
  EXPECT_EQ(form.clientCertificateInUse->text().toStdString(),
            "In use: CN=Plexadyne test client,O=Plexadyne tests, issued by CN=Plexadyne test CA,O=Plexadyne tests");
  dialog.apply();

  // The key file opened to others after it was chosen: not presented, and shown so.
  ::chmod(both.toLocal8Bit().constData(), 0644);
  EXPECT_EQ(searchServerTrust().identity_file, "");
  EXPECT_EQ(desktopClientIdentity().fingerprint, "");
  OptionsDialog later(nullptr, secrets);
  open(later);
  EXPECT_EQ(later.form().searchClientCertificateFile->text(), both);
  EXPECT_TRUE(later.form().clientFingerprint->text().isEmpty());
  EXPECT_FALSE(later.form().copyClientFingerprintButton->isEnabled());
  EXPECT_EQ(later.form().clientCertificateInUse->text().toStdString(),
            ("None presented: The key file " + both +
                " is open to other users (mode 0644): make it readable by you alone first, with chmod 600 " + both)
                .toStdString());
  saveSection(later, "options_client_certificate_unusable.png");
  later.hide();

  // A FIFO in the settings: the page opens at once and says why nothing is presented.
  QSettings().setValue("searchClientKeyFile", fifoPath);
  OptionsDialog fifoChosen(nullptr, secrets);
  open(fifoChosen);
  EXPECT_EQ(fifoChosen.form().clientCertificateInUse->text(),
            "None presented: The key file " + fifoPath + " is not a regular file (a FIFO)");
  EXPECT_EQ(searchServerTrust().identity_file, "");
  saveSection(fifoChosen, "options_client_certificate_fifo.png");
  fifoChosen.hide();
  dialog.hide();
  EXPECT_FALSE(fifo.had_to_unblock()) << "the FIFO was waited on";
}

}  // namespace client_certificate_choice_test
