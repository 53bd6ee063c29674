// Turning the cloud on and off: the sequences behind the Turn On / Turn Off button, a newly
// registered cloud type and the start and end of a cloud search.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/ec2_endpoint.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "http/ec2_client.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace {

using ptree = boost::property_tree::ptree;

const QString turnOnTitle = QStringLiteral("Turn On the Cloud");
const QString shutdownTitle = QStringLiteral("Shutdown Cloud");
constexpr const char* groupDescription = "Plexadyne Cloud Server Group";

// EC2 error texts, exception texts and product fields are put into HTML messages, so their special
// characters must be escaped first.
QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The hint appended to every failure of a shutdown.
QString manualShutdownHint() {
  // Both addresses go into one arg call, which replaces %1 and %2 in a single pass; with two
  // chained calls, a percent sequence inside the first address could be taken for a placeholder.
  return QStringLiteral("<p>You can also shutdown instances manually through Amazon.com by using "
                        "the AWS Management Console</p><p><a href=\"%1\">AWS Management "
                        "Console</a></p><p><a href=\"%2\">How to Shutdown Cloud Servers</a></p>")
      .arg(QString::fromUtf8(cloudInstanceConsoleUrl),
           QString::fromUtf8(helpBaseUrl) + QStringLiteral("cloud-shutdown"));
}

// "hh:mm:ss", with ".ffffff" when the time is not whole seconds.
QString elapsedText(const boost::posix_time::time_duration& elapsed) {
  return QString::fromStdString(boost::posix_time::to_simple_string(elapsed));
}

// The confirmation before a search starts on the cloud: the question and the check box that
// keeps asking.
bool confirmForSearch(QWidget* parent, const QString& text) {
  // Returns true only on Ok. The check box starts checked each time, and its state is stored only
  // with Ok, so cancelling leaves the saved preference alone.
  QDialog dialog(parent);
  dialog.setWindowTitle(turnOnTitle);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setSpacing(6);
  auto* label = new QLabel(text, &dialog);
  label->setWordWrap(true);
  layout->addWidget(label, 0, Qt::AlignHCenter);
  auto* ask = new QCheckBox(QStringLiteral("Always ask before starting a search"), &dialog);
  ask->setChecked(true);
  layout->addWidget(ask, 0, Qt::AlignHCenter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons, 0, Qt::AlignHCenter);
  if (userPrompt().runDialog(dialog) != QDialog::Accepted) return false;
  QSettings().setValue(QStringLiteral("confirmCloudStart"), ask->isChecked());
  return true;
}

}  // namespace

// Turns every standard exception from startInstances into a message and a false result. One source
// is a product without a required field, whose property tree read throws; none of these may escape
// into Qt's event loop.
bool CloudTab::startCloudInstances(bool blocking, bool confirm, bool startingSearch) {
  try {
    return startInstances(blocking, confirm, startingSearch);
  } catch (const std::exception& e) {
    userPrompt().critical(window_, turnOnTitle,
                          QStringLiteral("<p>Could not launch the cloud servers. Check your "
                                         "connection and try again.</p><p>") +
                              escaped(e.what()) + QStringLiteral("</p>"));
  }
  return false;
}

// True means that the caller may go on, not that every server runs: it is also returned for a
// product that needs no servers and after a wait that failed with a warning. `confirm` allows the
// question before a launch, `startingSearch` picks which dialog asks it, and `blocking` decides
// whether the wait for the servers happens here or is left to the wait thread.
bool CloudTab::startInstances(bool blocking, bool confirm, bool startingSearch) {
  const auto shared = record();
  // 1-3: the product and its registration.
  selectCheckedProduct();
  ptree product = CloudState::currentProduct(*shared);
  // A product with a missing, zero or negative instance count needs no servers, so the start
  // succeeds without registration or any EC2 request.
  if (product.get("instances", 0) <= 0) return true;
  if (!CloudState::isProductActivated(*shared, product.get("product_code", std::string()))) {
    if (!registerForCurrentCloudProduct()) return false;
    // `product` is a copy, so it is read again after the registration, which may have changed the
    // record.
    product = CloudState::currentProduct(*shared);
  }

  // 4: the progress dialog and what the sequence works with.
  const Ec2Endpoint endpoint = ec2Endpoint();
  const QString header =
      QStringLiteral("<p>The cloud is turning on. This takes approximately 2 to 5 minutes.</p>") +
      QString::fromStdString(product.get("cloud_message", std::string()));
  ProgressSetup setup;
  setup.title = turnOnTitle;
  setup.label = header + QStringLiteral("<p> </p>");
  setup.cancelText = QStringLiteral("Cancel");
  setup.maximum = 100;
  setup.modality = Qt::WindowModal;
  // Held by a unique_ptr, so the dialog goes away on every return below and also when an exception
  // leaves the method.
  const std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(window_, setup);
  const auto show = [&](const QString& paragraph) { progress->setLabelText(header + paragraph); };
  // The EC2 calls block this thread and cannot be interrupted from here, so a Cancel takes effect
  // at the next test between two steps.
  const auto cancelled = [&] { return progress->wasCanceled(); };
  // The reads from here on have no default: a product without one of these fields throws before
  // the security group is touched or a server is launched, and startCloudInstances shows the
  // error.
  const int requested = product.get<int>("instances");
  (void)product.get<std::string>("product_code");
  const std::string imageId = product.get<std::string>("ami_id");
  const std::string instanceType = product.get<std::string>("instance_type");
  const std::string accessKey = CloudState::accessKey(*shared);
  const auto secretKey = CloudState::secretKey(*shared);
  const std::string group = CloudState::serverGroupName;

  // 5: the security group.
  std::string error;
  show(QStringLiteral("<p>Checking the cloud security group...</p>"));
  // An existing group gets the port 443 rule requested again. Failure only warns here and the
  // start goes on, since the group was there before; for a group created below, the same failure
  // ends the start, because without the rule no client could reach the new servers.
  if (hv::Ec2_client::security_group_exists(endpoint.host, accessKey, secretKey, group, &error,
                                            endpoint.useHttps)) {
    std::string ruleError;
    if (!hv::Ec2_client::authorize_security_group_ingress(endpoint.host, accessKey, secretKey,
                                                          group, "tcp", 443, 443, &ruleError,
                                                          endpoint.useHttps)) {
      // The progress dialog is hidden around messages and questions, and shown again only on the
      // paths where the start continues.
      progress->hide();
      userPrompt().warning(window_, turnOnTitle,
                           QStringLiteral("<p>Could not set Amazon.com security group.</p><p>") +
                               escaped(ruleError) + QStringLiteral("</p>"));
      progress->show();
    }
  } else {
    if (cancelled()) return false;
    show(QStringLiteral("<p>Creating the cloud security group...</p>"));
    // The failed existence check may have left its text in `error`; clearing it keeps the message
    // below to this call alone.
    error.clear();
    if (!hv::Ec2_client::create_security_group(endpoint.host, accessKey, secretKey, group,
                                               groupDescription, &error, endpoint.useHttps)) {
      progress->hide();
      userPrompt().critical(window_, turnOnTitle,
                            QStringLiteral("<p>Could not create Amazon.com security group. Check "
                                           "your connection and try again.</p><p>") +
                                escaped(error) + QStringLiteral("</p>"));
      return false;
    }
    if (cancelled()) return false;
    show(QStringLiteral("<p>Authorizing network access...</p>"));
    error.clear();
    if (!hv::Ec2_client::authorize_security_group_ingress(endpoint.host, accessKey, secretKey,
                                                          group, "tcp", 443, 443, &error,
                                                          endpoint.useHttps)) {
      progress->hide();
      userPrompt().critical(window_, turnOnTitle,
                            QStringLiteral("<p>Could not set Amazon.com security group. Check "
                                           "your connection and try again.</p><p>") +
                                escaped(error) + QStringLiteral("</p>"));
      return false;
    }
  }
  if (cancelled()) return false;

  // 7: a start of another product still being waited for.
  if (waitThread_ && !CloudState::isSameProduct(waitThread_->currentProduct(), product)) {
    // Members of the tab change on this thread, so waitThread_ can turn null only while events are
    // handled. The loop therefore has to process events, and it tests the pointer again before
    // each use of the thread.
    while (waitThread_ && !cancelled()) {
      show(QStringLiteral("<p>Waiting for previous cloud start to complete:<br>") +
           waitThread_->statusText().toHtmlEscaped() + QStringLiteral("</p>"));
      // The thread reports a fraction, scaled here to the dialog's range: 0.4 of a maximum of 100
      // shows as 40.
      progress->setValue(static_cast<int>(progress->maximum() * waitThread_->progress()));
      progress->processEvents(QEventLoop::AllEvents, 1000);
      // processEvents returns early once no events are left, so this short sleep keeps the loop
      // from taking a whole processor core.
      QThread::msleep(1);
    }
    if (cancelled()) {
      // The thread may have ended while the Cancel was handled, hence the second null test. The
      // stop is only requested; this method does not wait for it.
      if (waitThread_) waitThread_->requestStop();
      return false;
    }
  }

  // 8: the first look.
  const auto look = [&](const char* failure, int& pending, int& running) {
    // Used before and after the confirmation. It lists the active servers of this product's image
    // and instance type, puts them in the record and counts them; on failure it shows the message
    // itself, so the caller only has to return. `failure` ends with an open paragraph, which is
    // closed here after the error text.
    show(QStringLiteral("<p>Checking for previous cloud instances...</p>"));
    std::vector<ptree> listed;
    std::string lookError;
    if (!hv::Ec2_client::describe_active_instances(endpoint.host, accessKey, secretKey, imageId,
                                                   instanceType, listed, &lookError,
                                                   endpoint.useHttps)) {
      progress->hide();
      userPrompt().critical(window_, turnOnTitle,
                            QString::fromUtf8(failure) + escaped(lookError) +
                                QStringLiteral("</p>"));
      return false;
    }
    // This replaces the whole server list in the record with the filtered one; the listing at the
    // end of a blocking start puts the unfiltered list back.
    CloudState::setServers(*shared, listed);
    hv::Ec2_client::count_instance_states(listed, pending, running);
    return true;
  };
  int pending = 0;
  int running = 0;
  if (!look("<p>Could not update the current cloud server list. Check your connection and "
            "try again.</p><p>",
            pending, running))
    return false;
  if (cancelled()) return false;
  // Enough servers run and the last wait did not fail, so there is nothing to do. With a failed
  // last wait the method goes on even with all servers running, so that they are waited for again.
  if (requested <= running && waitResult_) return true;

  // 10-11: the confirmation.
  show(QStringLiteral("<p>Turning on the cloud...</p>"));
  if (pending + running < requested && confirm) {
    // Asked only when a launch is needed. Pending servers count as started: with 4 requested, 3
    // running and 1 pending, there is no question.
    const QString text =
        QStringLiteral("<p>The cloud is currently waiting offline. The selected cloud is:</p>"
                       "<p style=\"text-indent: 32px;\">") +
        escaped(product.get("total_cores", std::string("0"))) + QStringLiteral("-core cloud (") +
        escaped(product.get("core_price", std::string("$0.31 per core-hour"))) +
        QStringLiteral(")</p><p>Would you like to turn it on now?</p>");
    progress->hide();
    if (startingSearch) {
      if (!confirmForSearch(window_, text)) return false;
    } else if (userPrompt().question(window_, turnOnTitle, text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes) {
      return false;
    }
    progress->show();
  }

  // 12: the second look.
  pending = running = 0;
  // The question may have stayed open for a long time, and servers may have started or ended
  // meanwhile. The number to launch must come from a fresh count, or the cloud could end up with
  // too many or too few servers.
  if (!look("<p>Could not update the current cloud server list. Check your connection and try "
            "again.</p><p>",
            pending, running))
    return false;
  if (cancelled()) return false;
  if (requested <= running && waitResult_) return true;

  // 13: the launch.
  const int total = pending + running;
  // Only the difference is launched: with 4 requested, 1 pending and 1 running, total is 2 and 2
  // more are started. `total` stays unchanged after the launch, so the wait step below can still
  // tell from it that a launch took place.
  if (total < requested) {
    std::vector<ptree> launched;
    error.clear();
    // The servers serve this user's client only: their image hands the user data to the
    // server as its list of client fingerprints.
    const std::string clients = desktopClientIdentity().fingerprint;
    // An empty fingerprint sends empty user data instead of a lone line break, which would make a
    // list with one blank entry.
    if (!hv::Ec2_client::run_instances(endpoint.host, accessKey, secretKey, imageId, instanceType,
                                       requested - total, group, launched, &error,
                                       endpoint.useHttps, clients.empty() ? "" : clients + "\n")) {
      progress->hide();
      // An account not yet subscribed to the image is recognised by the error text alone: either
      // both words "Subscription" and "required", or the code "OptInRequired: ". Matching is case
      // sensitive.
      const bool subscription =
          (error.find("Subscription") != std::string::npos &&
           error.find("required") != std::string::npos) ||
          error.find("OptInRequired: ") != std::string::npos;
      if (subscription) {
        userPrompt().information(
            window_, turnOnTitle,
            QStringLiteral("<p>It looks like you have created a cloud account, but have not yet "
                           "enabled the Plexadyne Cloud Service.</p><p>Follow the directions on the "
                           "next window to fix.</p>"));
        // The registration's result is not used: this start ends with false either way, and the
        // user turns the cloud on again afterwards.
        registerForCurrentCloudProduct();
      } else {
        userPrompt().critical(window_, turnOnTitle,
                              QStringLiteral("<p>Could not launch the cloud servers. Check your "
                                             "connection and try again.</p><p>") +
                                  escaped(error) + QStringLiteral("</p>"));
      }
      return false;
    }
    // Logged only after a successful launch, so a start that finds enough servers, or joins a
    // wait, adds no session to the log.
    CloudState::logSessionStart(*shared);
  }

  // 14-15: the wait.
  show(QStringLiteral("<p>Waiting for cores to come online...</p>"));
  bool waitLoop = false;
  bool closingRefresh = false;
  if (total < requested || (!waitThread_ && !waitResult_)) {
    // A new wait is needed after a launch, or when no wait runs and the last one failed. Without
    // `blocking` the thread carries on by itself and this method returns at once.
    startWaitForCloudOnline();
    waitLoop = blocking;
  } else if (!waitThread_) {
    // No launch, no wait and no earlier failure, for example 3 running and 1 pending of 4: the
    // servers are already on their way, so only the list is refreshed.
    closingRefresh = blocking;
  } else {
    // A wait for the same product is already running, since step 7 dealt with other products; this
    // start joins it instead of starting a second one.
    waitLoop = blocking;
  }
  if (waitLoop) {
    // Ends when the wait thread is gone or the user cancels. Cancel leaves only this loop: the
    // thread is not asked to stop, and the method returns false at the end.
    while (waitThread_ && !cancelled()) {
      show(QStringLiteral("<p>") + waitThread_->statusText().toHtmlEscaped() +
           QStringLiteral("</p><p>Elapsed: ") + elapsedText(waitThread_->elapsed()) +
           QStringLiteral("</p>"));
      progress->setValue(static_cast<int>(progress->maximum() * waitThread_->progress()));
      progress->processEvents(QEventLoop::AllEvents, 1000);
      QThread::msleep(1);
    }
  }
  if (waitLoop || closingRefresh) {
    // Unlike `look`, this lists without the image and type filter, so the record again holds the
    // servers of other products too. A failure is not reported and keeps the previous list.
    std::vector<ptree> listed;
    std::string listError;
    if (hv::Ec2_client::describe_instances(endpoint.host, accessKey, secretKey, listed, &listError,
                                           endpoint.useHttps))
      CloudState::setServers(*shared, listed);
  }

  // 16-17: the outcome.
  if (!waitThread_ && !waitResult_) {
    // Reached only when no wait is left running and the last one failed. It warns without changing
    // the result, so a search can still try the servers that did come up.
    progress->hide();
    userPrompt().warning(window_, turnOnTitle,
                         QStringLiteral("<p>Warning: An error occurred while waiting for the "
                                        "cloud to start.</p><p>") +
                             waitMessage_.toHtmlEscaped() +
                             QStringLiteral("</p><p>The current operation will attempt to "
                                            "continue, but you may need to stop and retry.</p>"));
  }
  return !cancelled();
}

// --- turning off ----------------------------------------------------------------------------

std::vector<std::string> cloudInstancesToTerminate(const std::vector<ptree>& instances) {
  std::vector<std::string> ids;
  for (const ptree& instance : instances) {
    // Servers outside our security group, or without an id, are passed over, which keeps the
    // user's other EC2 servers in the same account from being terminated.
    const std::string id = instance.get("instanceId", std::string());
    const auto code = instance.get_optional<int>("instanceState.code");
    if (instance.get("groupSet.item.groupName", std::string()) != CloudState::serverGroupName ||
        id.empty())
      continue;
    // A missing state code counts as live, so a server in an unclear state is terminated and not
    // left running at a cost. Codes 16, 48 and none give the first and third server; 48 is already
    // terminated.
    if (!code || *code == 0 || *code == 16 || *code == 272) ids.push_back(id);
  }
  return ids;
}

// Without keys the user is first taken through registration, because nothing can be listed without
// them. Callers that only want to clean up must therefore test hasKeys before calling.
void CloudTab::shutdownCloudInstances() {
  const auto shared = record();
  if (!CloudState::hasKeys(*shared)) {
    // With the first product selected and others available, the second is selected, so that the
    // registration below runs for that one.
    if (CloudState::currentProductIndex(*shared) == 0 && CloudState::products(*shared).size() > 1)
      CloudState::selectProduct(*shared, 1);
    if (!registerForCurrentCloudProduct()) return;
  }
  try {
    runShutdown();
  } catch (const std::exception& e) {
    userPrompt().critical(window_, shutdownTitle,
                          QStringLiteral("<p>Could not terminate the cloud servers.</p><p>") +
                              escaped(e.what()) + QStringLiteral("</p>") + manualShutdownHint());
  }
}

// Works from a fresh listing and not from the record's server list, which may be out of date. The
// order is: list, ask, signal the searches, terminate, list again, and last wait for the searches
// to stop.
void CloudTab::runShutdown() {
  const auto shared = record();
  const Ec2Endpoint endpoint = ec2Endpoint();
  // The keys are copied once, so listing and termination use the same account even if the record
  // changes while the question is open.
  const std::string accessKey = CloudState::accessKey(*shared);
  const auto secretKey = CloudState::secretKey(*shared);
  std::vector<ptree> listed;
  std::string error;
  if (!hv::Ec2_client::describe_instances(endpoint.host, accessKey, secretKey, listed, &error,
                                          endpoint.useHttps)) {
    userPrompt().critical(window_, shutdownTitle,
                          QStringLiteral("<p>Could not update the current cloud server list. "
                                         "Check your connection and try again.</p><p>") +
                              escaped(error) + QStringLiteral("</p>") + manualShutdownHint());
    return;
  }
  const std::vector<std::string> ids = cloudInstancesToTerminate(listed);
  CloudState::setServers(*shared, listed);
  // With nothing to terminate, the method ends without a question or a message; the record has
  // still received the new list.
  if (ids.empty()) return;
  if (userPrompt().question(window_, shutdownTitle,
                            QStringLiteral("<p>The cloud is currently online.</p><p>Do you want to "
                                           "stop all searches and shutdown the cloud now?</p>"),
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  // Done only after the user agreed, and before the servers go, so that running searches already
  // know they are to stop when their connections drop.
  hooks_.signalStopRunningSearches();
  std::vector<ptree> reply;
  error.clear();
  if (!hv::Ec2_client::terminate_instances(endpoint.host, accessKey, secretKey, ids, reply, &error,
                                           endpoint.useHttps)) {
    userPrompt().critical(window_, shutdownTitle,
                          QStringLiteral("<p>Could not shutdown the cloud servers. Check your "
                                         "connection and try again.</p><p>") +
                              escaped(error) + QStringLiteral("</p>") + manualShutdownHint());
    return;
  }
  std::vector<ptree> after;
  // A failed listing is ignored here, since the termination itself succeeded; the record then
  // keeps the list from before it.
  if (hv::Ec2_client::describe_instances(endpoint.host, accessKey, secretKey, after, &error,
                                         endpoint.useHttps))
    CloudState::setServers(*shared, after);
  // Terminated servers pass through further states after the request returns, so a background
  // listing follows the direct one.
  startUpdateCloudServerList();
  hooks_.stopAllSearches();
}
