/*
 * Builds two modal-style dialogs, one for an EC2 key pair and one for contact details. In both, OK
 * leads to a tryAccept slot rather than straight to accept(): the slot validates, then either
 * closes the dialog or shows a Retry message and leaves it open with the input intact. The key
 * dialog keeps its verdict in valid_ and errorText_, refreshed whenever a field changes and once
 * more on OK. The contact dialog validates only on OK and writes its settings only after the input
 * has passed.
 */
#include "desktop/cloud/cloud_dialogs.hpp"

#include "desktop/cloud/cloud_key_texts.hpp"
#include "desktop/cloud/ec2_endpoint.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "http/ec2_client.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The label and the edit are children of parent, which deletes them; the returned pointer is for
// access only. The caption is read as HTML, and a spaceBefore of 0 adds no gap.
QLineEdit* addField(QVBoxLayout* layout, QWidget* parent, const QString& caption, int spaceBefore) {
  if (spaceBefore > 0) layout->addSpacing(spaceBefore);
  layout->addWidget(makeRichLabel(caption, parent));
  auto* edit = new QLineEdit(parent);
  layout->addWidget(edit);
  return edit;
}

// Only Cancel is wired here. The caller must connect accepted() itself, so that OK can validate
// before the dialog closes.
QDialogButtonBox* addOkCancel(QVBoxLayout* layout, QDialog* dialog) {
  layout->addSpacing(12);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// The text is HTML, so callers escape whatever is not fixed markup. The parent must not be null,
// because its window title becomes the message's title. The answer is not used: Retry just returns
// to the dialog that is still open.
void showRetry(QWidget* parent, const QString& text) {
  PromptMessage message;
  message.icon = QMessageBox::Critical;
  message.title = parent->windowTitle();
  message.text = text;
  message.buttons = QMessageBox::Retry;
  userPrompt().showMessage(parent, message);
}

}  // namespace

// --- GetAccessKeysDialog --------------------------------------------------------------------

GetAccessKeysDialog::GetAccessKeysDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Enter Security Keys"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeRichLabel(securityKeysExplanation(), this));
  accessKey_ = addField(layout, this, QStringLiteral("<b>Access Key ID:</b>"), 12);
  secretKey_ = addField(layout, this, QStringLiteral("<b>Secret Access Key:</b>"), 6);
  secretKeyField_ = new SecretKeyField(secretKey_);  // in password echo mode
  layout->addSpacing(6);
  status_ = makeRichLabel(QString(), this);
  layout->addWidget(status_);
  QDialogButtonBox* buttons = addOkCancel(layout, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &GetAccessKeysDialog::tryAccept);
  connect(accessKey_, &QLineEdit::textChanged, this, &GetAccessKeysDialog::checkInputIsValid);
  connect(secretKeyField_, &SecretKeyField::keyChanged, this, &GetAccessKeysDialog::checkInputIsValid);
  // Sets the starting state. With the access key still empty this stops before the live request
  // and leaves valid_ false with a reason in errorText_.
  checkInputIsValid();
}

// Recomputes valid_, errorText_ and the status label from scratch, so nothing from an earlier
// check survives. Both fields' change signals and tryAccept lead here, and once neither field is
// empty each call sends a live request.
void GetAccessKeysDialog::checkInputIsValid() {
  errorText_.clear();
  status_->clear();
  valid_ = true;
  // The emptiness test looks at the text as typed, so a field of blanks goes on to the check.
  if (accessKey_->text().isEmpty()) {
    // Messages add up: with both fields empty, errorText_ holds the two "too short" sentences, one
    // after the other.
    errorText_ += QStringLiteral("Access Key ID is too short. \n");
    valid_ = false;
  }
  if (secretKeyField_->empty()) {
    errorText_ += QStringLiteral("Secret Access Key is too short. \n");
    valid_ = false;
  }
  // An empty field never reaches the service. The status label stays blank in this case, and the
  // reason is shown only when the user presses OK.
  if (!valid_) return;
  const Ec2Endpoint endpoint = ec2Endpoint();
  std::string error;
  valid_ = hv::Ec2_client::verify_keys(endpoint.host, trimmedKeyText(accessKey_->text()),
                                       secretKeyField_->trimmedKey(), &error,
                                       endpoint.useHttps);
  // errorText_ is still empty here, since a failed emptiness test has already returned, so it ends
  // up holding just the service's message.
  errorText_ += QString::fromStdString(error);
  status_->setText(valid_ ? keysVerifiedText()
                          : keysNotVerifiedText(QStringLiteral(
                                "Error, credentials could not be verified. Press OK for details.")));
}

// Checks again rather than relying on the last edit's verdict, so the keys accepted are the ones
// just verified.
void GetAccessKeysDialog::tryAccept() {
  checkInputIsValid();
  if (valid_) {
    accept();
    return;
  }
  showRetry(this, QStringLiteral("<p>There was an error validating your security keys. Please "
                                 "try again.</p><p>") +
                      errorText_.toHtmlEscaped() + QStringLiteral("</p>"));
}

// --- GetUserInfoDialog ----------------------------------------------------------------------

GetUserInfoDialog::GetUserInfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Enter User Information"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeRichLabel(QStringLiteral("<p>Your information below helps us to generate "
                                                 "reports, manage your account, and provide "
                                                 "support.</p>"),
                                  this));
  title_ = addField(layout, this, QStringLiteral("<b>Title describing what you use Plexadyne for:</b>"), 12);
  name_ = addField(layout, this, QStringLiteral("<b>Your Full Name:</b>"), 6);
  email_ = addField(layout, this, QStringLiteral("<b>Your Email Address:</b>"), 6);
  company_ = addField(layout, this,
                      QStringLiteral("<b>Your Company, University, or Organization Name:</b>"), 6);
  title_->setPlaceholderText(QStringLiteral("e.g. Modeling chemical reaction data"));
  name_->setPlaceholderText(QStringLiteral("e.g. Dana Whitfield"));
  email_->setPlaceholderText(QStringLiteral("e.g. dana.whitfield@example.com"));
  company_->setPlaceholderText(QStringLiteral("e.g. Halvoran Inc."));
  // Fills the fields from the last accepted entry. A value that was never saved reads as an empty
  // string, which leaves the placeholder visible.
  QSettings settings;
  settings.beginGroup(QStringLiteral("ClientInfo"));
  title_->setText(settings.value(QStringLiteral("purpose")).toString());
  name_->setText(settings.value(QStringLiteral("name")).toString());
  email_->setText(settings.value(QStringLiteral("email")).toString());
  company_->setText(settings.value(QStringLiteral("company")).toString());
  QDialogButtonBox* buttons = addOkCancel(layout, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &GetUserInfoDialog::tryAccept);
}

// Reports only the first problem, in the order title, name, email. The company is not checked and
// may stay empty.
bool GetUserInfoDialog::checkInput() {
  errorText_.clear();
  static const QRegularExpression emailForm(QStringLiteral("^\\S+@\\S+\\.\\S+$"));
  if (title_->text().isEmpty()) {
    errorText_ = QStringLiteral("Description title is empty. ");
  } else if (name_->text().isEmpty()) {
    errorText_ = QStringLiteral("Name is empty. ");
  } else if (email_->text().isEmpty()) {
    errorText_ = QStringLiteral("Email address is empty. ");
  } else if (!emailForm.match(email_->text()).hasMatch()) {
    errorText_ = QStringLiteral("Email address is not valid. ");
  }
  return errorText_.isEmpty();
}

void GetUserInfoDialog::tryAccept() {
  if (!checkInput()) {
    showRetry(this, QStringLiteral("<p>There was an error:</p><p>") + errorText_ +
                        QStringLiteral("</p><p>Please try again.</p>"));
    return;
  }
  // Reached only with valid input, so a rejected entry leaves the saved values as they were. The
  // keys must match those the constructor reads.
  QSettings settings;
  settings.beginGroup(QStringLiteral("ClientInfo"));
  settings.setValue(QStringLiteral("purpose"), title_->text());
  settings.setValue(QStringLiteral("email"), email_->text());
  settings.setValue(QStringLiteral("name"), name_->text());
  settings.setValue(QStringLiteral("company"), company_->text());
  accept();
}
