/*
 * Builds the newline-separated server list a search is started on: first the cloud instances that
 * fit the current product, then the private servers that answered a probe. gatherSearchServers
 * drives it, and its only empty optional comes from the user declining to go on when cloud servers
 * are not ready. Testing private servers takes time and may ask about certificates, so its outcome
 * is kept in QSettings and reused while the list text is unchanged and the last test left nothing
 * offline or untested. The prompts and the progress dialog run events here, so call it on the
 * interface thread. serverListProblems stands apart and only turns the faults found in a typed
 * list into text for the user.
 */
#include "desktop/views/search_servers.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/instance_cores.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "net/host_list.hpp"
#include "net/probe.hpp"
#include "utility/future.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QCoreApplication>
#include <QSettings>

#include <chrono>
#include <exception>
#include <iostream>
#include <mutex>

using boost::property_tree::ptree;

namespace {

QString tr(const char* text) { return QCoreApplication::translate("SearchServers", text); }

// Stands in for the core limit when the product has no total_cores entry.
constexpr int unlimitedCores = 999999;

// The first key holds the list to use and is only read here. The other three are written together
// after each gathering and describe one test, so they must stay in step.
const QString privateServersKey = QStringLiteral("privateServers");
const QString lastPrivateServersKey = QStringLiteral("lastPrivateServers");
const QString lastEffectiveKey = QStringLiteral("lastEffectivePrivateServers");
const QString lastHadOfflineKey = QStringLiteral("lastPrivateServersHadOffline");

// The cloud step: false when the user abandoned the start.
bool appendCloudServers(const SearchServerSources& sources, QString& result) {
  // Without a cloud record or any instances there is nothing to add, and the start goes on with
  // private servers alone.
  if (!sources.cloud) return true;
  const int instances = CloudState::currentProduct(*sources.cloud).get<int>("instances", 0);
  if (instances <= 0) return true;
  const bool confirm = QSettings().value(QStringLiteral("confirmCloudStart"), true).toBool();
  // A missing start function counts as not online, so the user is asked below instead of the cloud
  // being passed over silently.
  const bool online = sources.startCloudInstances && sources.startCloudInstances(true, confirm, true);
  if (!online) {
    const QMessageBox::StandardButton answer = userPrompt().question(
        sources.parent, tr("Continue?"),
        tr("Some cloud servers may not be ready. Do you want to attempt to search anyway??"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Closing the question without choosing Yes also abandons the whole start, private servers
    // included.
    if (answer != QMessageBox::Yes) return false;
  }
  result += QString::fromUtf8(cloudServerList(*sources.cloud)) + QLatin1Char('\n');
  return true;
}

// `effective` has one "host:port" line per server that answered, in the order of the user's list.
// `hadOffline` makes the next start test again even when the list is the same.
struct PrivateTest {
  QString effective;
  bool hadOffline = false;
};

void reportProbeFailure(const SearchServerSources& sources, const QString& server,
                        const char* error) {
  // The line goes to the error stream in any case, as the log function is optional.
  const QString line = tr("Testing the server %1 failed: %2").arg(server, QString::fromUtf8(error));
  std::cerr << line.toStdString() << std::endl;
  if (sources.log) sources.log(line);
}

// Whether the user chose to trust the certificate; when so, its fingerprint is stored.
bool offerTrust(const SearchServerSources& sources, const QString& server, const net::Server_certificate& certificate) {
  PromptMessage message;
  message.icon = QMessageBox::Warning;
  message.title = tr("Untrusted Server Certificate");
  message.format = Qt::PlainText;  // the subject is the server's own text
  // All five values go into one arg() call, which fills the places in a single pass: a subject
  // that contains "%4" is shown as it is, not replaced by a date.
  message.text = tr("The server %1 presented a certificate this program does not trust.\n\n"
                    "Fingerprint (SHA-256): %2\nSubject: %3\nValid from %4 to %5\n\n"
                    "Trust it only when this is the fingerprint of your own server.")
                     .arg(server, QString::fromStdString(certificate.fingerprint),
                          QString::fromStdString(certificate.subject), QString::fromStdString(certificate.not_before),
                          QString::fromStdString(certificate.not_after));
  message.buttons = QMessageBox::Yes | QMessageBox::No;
  // Pressing Enter out of habit must not trust a server.
  message.defaultButton = QMessageBox::No;
  message.buttonTexts = {{QMessageBox::Yes, tr("Trust this server")}, {QMessageBox::No, tr("Skip")}};
  if (userPrompt().showMessage(sources.parent, message) != QMessageBox::Yes) return false;
  // Stored before returning, because the caller probes again at once and that probe reads the
  // trust anew.
  addTrustedFingerprint(QString::fromStdString(certificate.fingerprint));
  return true;
}

// Starts the probes first and then awaits them in list order, so a cancel keeps the servers that
// had answered up to then.
PrivateTest testPrivateServers(const SearchServerSources& sources, const QString& list) {
  PrivateTest outcome;
  const net::Host_list servers = net::parse_host_list(list.toStdString(), 443);
  const int n = static_cast<int>(servers.size());
  if (n == 0) return outcome;

  ProgressSetup setup;
  setup.title = tr("Testing Private Servers");
  setup.cancelText = tr("Cancel");
  // Events run while the probes are awaited; a modal dialog keeps Run and the project
  // commands from starting a second search meanwhile.
  setup.modality = Qt::WindowModal;
  const std::unique_ptr<ProgressPrompt> dialog = userPrompt().openProgress(sources.parent, setup);

  std::function<net::Probe_result(const std::string&, int)> probe = sources.probe;
  if (!probe)
    // The trust is read at each probe: a server trusted during this test counts at once.
    probe = [](const std::string& host, int port) { return net::probeSearchServer(host, port, searchServerTrust()); };
  // Each task holds its own copies of the probe, host and port, so it does not depend on this
  // function's locals.
  const auto launch = [&probe](const std::string& host, int port) {
    return hv::future<net::Probe_result>(hv::future_launch_queued,
                                         std::function<net::Probe_result()>([probe, host, port] { return probe(host, port); }));
  };

  // Filled in list order and cut short only at the end, so probes[i] belongs to servers[i].
  std::vector<std::shared_ptr<hv::Future_task<net::Probe_result>>> probes;
  for (const auto& [host, port] : servers) {
    if (dialog->wasCanceled()) break;
    probes.push_back(launch(host, port));
  }

  bool canceled = false;
  for (int i = 0; i < static_cast<int>(probes.size()) && !canceled; ++i) {
    if (dialog->wasCanceled()) {
      canceled = true;
      break;
    }
    const QString server =
        QStringLiteral("%1:%2").arg(QString::fromStdString(servers[i].first)).arg(servers[i].second);
    dialog->setLabelText(server);
    // With three servers the bar shows 0, 33 and 66; n is not zero after the early return above.
    dialog->setValue(100 * i / n);
    // Short waits alternate with event handling, which keeps the dialog alive and lets a cancel be
    // noticed while a server is slow.
    while (!probes[i]->wait_for(std::chrono::milliseconds(10))) {
      if (dialog->wasCanceled()) {
        canceled = true;
        break;
      }
      // Until the dialog shows it cannot hold user input back itself.
      dialog->processEvents(
          dialog->isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 100);
    }
    // Leaves before get(), which is meant only for a probe that has finished.
    if (canceled) break;
    bool answered = false;
    try {
      net::Probe_result result = probes[i]->get();
      // Trust is offered only when the certificate was the cause of the failure; other failures go
      // straight to the log. The progress dialog is hidden meanwhile so that it does not compete
      // with the question.
      if (!result.online && result.certificate && result.cause == net::cause::untrusted) {
        dialog->hide();
        const bool trusted = offerTrust(sources, server, *result.certificate);
        dialog->show();
        if (trusted) {
          const auto again = launch(servers[i].first, servers[i].second);
          while (!again->wait_for(std::chrono::milliseconds(10))) dialog->processEvents(QEventLoop::AllEvents, 100);
          result = again->get();
        }
      }
      answered = result.online;
      if (!answered && !result.cause.empty() && sources.log)
        sources.log(tr("The server %1 is offline: %2").arg(server, QString::fromStdString(result.cause)));
    } catch (const std::exception& error) {
      // One failing probe counts as an offline server and the remaining ones are still awaited.
      reportProbeFailure(sources, server, error.what());
    }
    if (answered)
      outcome.effective += server + QLatin1Char('\n');
    else
      outcome.hadOffline = true;
  }
  // The servers never awaited are untested: the next start must test the list again rather
  // than run without them for as long as the list stays the same.
  if (canceled || static_cast<int>(probes.size()) < n) outcome.hadOffline = true;
  return outcome;
}

}  // namespace

// Lists addresses without a port, one per line, until the product's core limit is used up. A limit
// of zero or less gives an empty list, a missing one means practically no limit.
std::string cloudServerList(const ptree& product, const std::vector<ptree>& instances) {
  const auto totalCores = product.get_optional<int>("total_cores");
  if ((totalCores && *totalCores <= 0) || instances.empty()) return {};
  const int limit = totalCores ? *totalCores : unlimitedCores;
  const std::string type = product.get<std::string>("instance_type", "");
  const std::string image = product.get<std::string>("ami_id", "");

  std::string list;
  long long count = 0;
  for (const ptree& instance : instances) {
    if (count >= limit) break;
    // An instance without a state code is skipped, like one with any code other than these two.
    const auto code = instance.get_optional<int>("instanceState.code");
    if (!code || (*code != 16 && *code != 0)) continue;
    const std::string instanceType = instance.get<std::string>("instanceType", "");
    // Missing values read as empty on both sides, so a product without a type matches only
    // instances without one.
    if (instanceType != type || instance.get<std::string>("imageId", "") != image) continue;
    std::string address = instance.get<std::string>("ipAddress", "");
    if (address.empty()) address = instance.get<std::string>("dnsName", "");
    if (address.empty()) continue;
    const int cores = instanceTypeCores(instanceType, serverListUnknownTypeCores);
    // With a limit of 10 and 4 cores each, two instances are listed (8); a third would make 12 and
    // is left out.
    if (count + cores > limit) continue;
    list += address;
    list += '\n';
    count += cores;
  }
  return list;
}

std::string cloudServerList(const evo::Cloud_settings& cloud) {
  // Held for the whole call, so the product and the instances are read from the same state of the
  // record.
  std::lock_guard<std::recursive_mutex> guard(cloud.lock);
  return cloudServerList(cloud.current_product, cloud.servers);
}

std::optional<QString> gatherSearchServers(const SearchServerSources& sources) {
  QString result;
  if (!appendCloudServers(sources, result)) return std::nullopt;

  QSettings settings;
  const QString privateServers = settings.value(privateServersKey, QString()).toString();
  PrivateTest outcome;
  // A list whose servers all answered is not probed again until its text changes; one offline
  // server brings the test back at every start. The cloud part is gathered anew each time.
  if (privateServers == settings.value(lastPrivateServersKey, QString()).toString() &&
      !settings.value(lastHadOfflineKey, false).toBool()) {
    outcome.effective = settings.value(lastEffectiveKey, QString()).toString();
  } else {
    outcome = testPrivateServers(sources, privateServers);
  }
  result += outcome.effective;

  settings.setValue(lastPrivateServersKey, privateServers);
  settings.setValue(lastEffectiveKey, outcome.effective);
  settings.setValue(lastHadOfflineKey, outcome.hadOffline);
  return result;
}

// Returns an empty string when the list has no faults, otherwise a heading and one line per fault.
QString serverListProblems(const QString& text) {
  const std::vector<net::Host_list_problem> problems = net::check_host_list(text.toStdString());
  if (problems.empty()) return QString();
  QStringList lines;
  lines << (problems.size() == 1 ? tr("This server line is no address; correct or remove it:")
                                 : tr("These server lines are no addresses; correct or remove them:"));
  for (const net::Host_list_problem& p : problems) {
    const QString entry = QString::fromStdString(p.entry);
    const QString line = QString::fromStdString(p.line_text);
    // The whole line is quoted as well only when the faulty entry is just a part of it.
    const QString where = entry == line ? tr("Line %1, \"%2\"").arg(p.line).arg(line)
                                        : tr("Line %1, \"%2\" in \"%3\"").arg(p.line).arg(entry, line);
    lines << where + QStringLiteral(": ") + QString::fromStdString(p.reason) + QLatin1Char('.');
  }
  return lines.join(QLatin1Char('\n'));
}
