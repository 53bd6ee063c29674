// The account on the cloud tab: signing out or registering, the keys typed into the tab, and
// the cloud log.

#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/cloud_key_texts.hpp"
#include "desktop/cloud/cloud_register_wizard.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/ec2_endpoint.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "http/ec2_client.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <locale>
#include <sstream>

namespace {

using ptree = boost::property_tree::ptree;

// A time in the events' text form ("2014-Jun-15 08:05:09"); not_a_date_time when it does not
// read.
boost::posix_time::ptime readEventTime(const std::string& text) {
  // An istringstream starts with the global locale, so the classic one is imbued to keep the
  // user's regional settings from changing how log times read. The locale takes ownership of the
  // facet made with new and frees it.
  std::istringstream in(text);
  in.imbue(std::locale(std::locale::classic(),
                       new boost::posix_time::time_input_facet("%Y-%b-%d %H:%M:%S%F")));
  // Starting from not_a_date_time and testing the stream afterwards gives one result for empty,
  // malformed and partly read text, so callers need only one check.
  boost::posix_time::ptime time(boost::posix_time::not_a_date_time);
  in >> time;
  return in.fail() ? boost::posix_time::ptime(boost::posix_time::not_a_date_time) : time;
}

// Log fields and server errors go into rich text here, so each passes through this first; a "<" in
// a message would otherwise be read as markup.
QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

// The description of one cloud event in the log table.
QString cloudLogDescription(const ptree& event) {
  // An event without a type reads as an empty string and so also takes this branch, showing its
  // plain message.
  if (event.get("type", std::string()) != "cloud_session")
    return escaped(event.get("message", std::string()));
  const auto start = readEventTime(event.get("start_time", std::string()));
  const auto stop = readEventTime(event.get("stop_time", std::string()));
  long long hours = 0;
  if (!start.is_not_a_date_time() && !stop.is_not_a_date_time()) {
    const long long seconds = (stop - start).total_seconds();
    // Started hours count in full: 1 s gives 3600 / 3600 = 1 hour, 3600 s gives 7199 / 3600 = 1,
    // and 3601 s gives 7200 / 3600 = 2. A stop at or before the start, or a time that does not
    // read, leaves 0.
    hours = seconds > 0 ? (seconds + 3599) / 3600 : 0;
  }
  const std::string purpose = event.get("purpose", std::string());
  return QStringLiteral("<b>Used ") + escaped(event.get("product.name", std::string())) +
         QStringLiteral(" cloud for ") + QString::number(hours) + QStringLiteral(" hours") +
         (purpose.empty() ? QString() : QStringLiteral(" (") + escaped(purpose) + QStringLiteral(")")) +
         QStringLiteral("</b>");
}

QString cloudLogTable(const ptree& log) {
  QString table = QStringLiteral(
      "<table cellpadding=4 cellspacing=0 border=0 width=\"100%\"><tr><td><b><u>Event "
      "Time</u></b></td><td><b><u>Event Description</u></b></td></tr>");
  for (const auto& item : log) {
    // The time is escaped here, but the description is not: cloudLogDescription returns finished
    // HTML with its fields already escaped, and escaping it again would show its bold tags as
    // text.
    table += QStringLiteral("<tr><td>") + escaped(item.second.get("local_time", std::string())) +
             QStringLiteral("</td><td>") + cloudLogDescription(item.second) +
             QStringLiteral("</td></tr>");
  }
  return table + QStringLiteral("</table>");
}

// One button with two jobs, chosen by whether the record has keys: with keys it asks and then
// clears the account, without keys it runs the registration wizard. Both end in updateCloudView,
// also after Cancel.
void CloudTab::on_cloudResetAccountButton_clicked() {
  const auto shared = record();
  if (CloudState::hasKeys(*shared)) {
    if (userPrompt().question(window_, QStringLiteral("Reset Account Information"),
                              QStringLiteral("This will clear and reset your account information."),
                              QMessageBox::Ok | QMessageBox::Cancel,
                              QMessageBox::Cancel) == QMessageBox::Ok) {
      // The shutdown must come before clearAccount, because runShutdown reads the keys from the
      // record to list and terminate the servers.
      shutdownCloudInstances();
      CloudState::clearAccount(*shared);
      std::vector<ptree> none;
      CloudState::setServers(*shared, none);
      {
        // The edit is emptied by code and not by the user, so its change signals are held back for
        // this block.
        const QSignalBlocker blockAccess(ui_.cloudAccessKeyEdit);
        ui_.cloudAccessKeyEdit->clear();
        secretKeyField_->clear();
      }
    }
    updateCloudView();
    return;
  }
  selectCheckedProduct();
  const ptree product = CloudState::currentProduct(*shared);
  CloudRegisterWizard wizard(shared, product, window_);
  if (userPrompt().runDialog(wizard) == QDialog::Accepted) {
    const std::string accessKey = wizard.accessKey();
    // Reached only when the wizard was accepted. The product is registered under the same access
    // key that was just stored, and its code comes from the copy taken before the wizard opened.
    CloudState::assignKeys(*shared, accessKey, wizard.secretKey());
    CloudState::registerProduct(*shared, accessKey, product.get("product_code", std::string()));
    saveSettings();
  }
  updateCloudView();
}

// Compares the typed keys with the stored ones and acts on the difference: both empty clears the
// account, one empty only reports which is missing, and two new values go to EC2 for checking.
void CloudTab::cloudView_checkKeysAreValid() {
  const auto shared = record();
  const std::string accessKey = trimmedKeyText(ui_.cloudAccessKeyEdit->text());
  const WipedString secretKey = secretKeyField_->trimmedKey();
  // While updateCloudView fills in the form, or when the pair matches the record, there is nothing
  // to verify; this also spares a network call for unchanged keys.
  if (viewUpdating_ > 0 ||
      (accessKey == CloudState::accessKey(*shared) && secretKey == CloudState::secretKey(*shared))) {
    ui_.cloudKeysValidLabel->clear();
    return;
  }
  if (accessKey.empty() && secretKey.empty()) {
    // The test for stored keys matters because shutdownCloudInstances without keys would open the
    // registration instead. As in the reset, the servers go first, while the keys still exist.
    if (CloudState::hasKeys(*shared)) {
      shutdownCloudInstances();
      std::vector<ptree> none;
      CloudState::setServers(*shared, none);
    }
    CloudState::clearAccount(*shared);
    ui_.cloudKeysValidLabel->clear();
    updateCloudView();
    return;
  }
  if (accessKey.empty() || secretKey.empty()) {
    // An incomplete pair is never stored: the record keeps its former keys on this path, and only
    // the label tells the user what is missing.
    if (CloudState::hasKeys(*shared)) shutdownCloudInstances();
    ui_.cloudKeysValidLabel->setText(keysNotVerifiedText(
        accessKey.empty() ? QStringLiteral("Access Key ID is too short.")
                          : QStringLiteral("Secret Access Key is too short.")));
    updateCloudView();
    return;
  }
  const Ec2Endpoint endpoint = ec2Endpoint();
  std::string error;
  // The pair is tested against the endpoint before it reaches the record, so a rejected pair
  // leaves the stored keys and the saved settings as they were.
  if (hv::Ec2_client::verify_keys(endpoint.host, accessKey, secretKey, &error, endpoint.useHttps)) {
    CloudState::assignKeys(*shared, accessKey, secretKey);
    saveSettings();
    ui_.cloudKeysValidLabel->setText(keysVerifiedText());
  } else {
    ui_.cloudKeysValidLabel->setText(
        keysNotVerifiedText(QStringLiteral("Error, incorrect security keys.")) +
        (error.empty() ? QString() : QStringLiteral("<p>") + escaped(error) + QStringLiteral("</p>")));
  }
  updateCloudView();
}

void CloudTab::on_cloudViewLogButton_clicked() {
  const auto shared = record();
  ptree log;
  {
    // The log is copied under the record's lock and shown from the copy, so the lock is not held
    // while the dialog stays open.
    std::lock_guard<std::recursive_mutex> lock(shared->lock);
    log = shared->log;
  }
  QDialog dialog(window_);
  dialog.setWindowTitle(QStringLiteral("Cloud Log"));
  dialog.setMinimumWidth(500);
  auto* layout = new QVBoxLayout(&dialog);
  layout->setSpacing(12);
  layout->addWidget(makeRichLabel(
      QStringLiteral("<p>The report below attempts to summarize the cloud activity on this "
                     "computer and may not be complete. For the precise activity information, log "
                     "into the <br><a href=\"%1\">Amazon.com Account Activity Page</a>.</p><p>The "
                     "times values below are approximate.</p>")
          .arg(QString::fromUtf8(cloudAccountActivityUrl)),
      &dialog));
  auto* view = new QTextBrowser(&dialog);
  view->setObjectName(QStringLiteral("cloudLogView"));
  view->setReadOnly(true);
  view->setLineWrapMode(QTextEdit::WidgetWidth);
  view->setHtml(cloudLogTable(log));
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // The rows are in log order, so moving to the end opens the view on the last events.
  view->moveCursor(QTextCursor::End);
  view->ensureCursorVisible();
  userPrompt().runDialog(dialog);
}
