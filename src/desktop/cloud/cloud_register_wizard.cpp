/*
 * Builds the wizard's pages and decides which of them the user sees, depending on whether the
 * record already holds keys. Two pages share PurchasePageOpener, whose validatePage opens the
 * subscription address when Next is pressed and holds the user back if the address is unusable.
 * The key page fills itself from the record, checks the keys with a live request and allows Next
 * only once they are verified. The wizard itself writes nothing to the record; its accessors read
 * the entered keys straight from the key page.
 */
#include "desktop/cloud/cloud_register_wizard.hpp"

#include "desktop/cloud/cloud_key_texts.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/ec2_endpoint.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/program_icon.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "http/ec2_client.hpp"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using ptree = boost::property_tree::ptree;

// The screenshots are shown 300 pixels high; the wizard leaves room for a 996 × 770 one.
constexpr int imageHeight = 300;

// A page of one text and a stretch.
void addTextPage(QWizardPage* page, const QString& title, const QString& text) {
  page->setTitle(title);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(makeRichLabel(text, page));
  layout->addStretch();
}

// A page of a text, a stretch, a screenshot and a second text.
void addScreenshotPage(QWizardPage* page, const QString& title, const QString& first,
                       const QString& image, const QString& second) {
  page->setTitle(title);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(makeRichLabel(first, page));
  layout->addStretch();
  auto* picture = new QLabel(page);
  // Scaling to a height keeps the proportions: a 996 × 770 screenshot becomes about 388 × 300.
  picture->setPixmap(QPixmap(image).scaledToHeight(imageHeight, Qt::SmoothTransformation));
  picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture);
  layout->addWidget(makeRichLabel(second, page));
}

// First page of the full path, shown when the record lacks keys.
class IntroductionPage : public QWizardPage {
 public:
  explicit IntroductionPage(QWidget* parent) : QWizardPage(parent) {
    addTextPage(this, QStringLiteral("Enable the Cloud for the First Time"),
                QStringLiteral("<p>The Plexadyne Cloud Service is operated through Amazon.com. This "
                               "wizard will guide you through the Amazon registration "
                               "process.</p><p>You can repeat this process at any time.</p>"));
  }
};

// Takes the place of the introduction and the account pages when both keys are already stored.
class VerifyIntroPage : public QWizardPage {
 public:
  explicit VerifyIntroPage(QWidget* parent) : QWizardPage(parent) {
    addTextPage(this, QStringLiteral("Verify Your Account"),
                QStringLiteral("<p>We need to quickly verify your Amazon account. Follow the "
                               "following steps to approve this cloud type and re-enter your "
                               "security keys.</p>"));
  }
};

// Pressing Next runs the inherited validatePage, so the web page opens as the user leaves this
// page, not when it appears.
class CreateAmazonAccountPage : public PurchasePageOpener {
 public:
  CreateAmazonAccountPage(const ptree& product, QWidget* parent)
      : PurchasePageOpener(product, parent) {
    addScreenshotPage(this, QStringLiteral("Website Registration Part 1 of 2"),
                      QStringLiteral("<p>This step opens a <b>webpage at Amazon.com</b> to "
                                     "register for the Amazon cloud service.</p>"),
                      QStringLiteral(":/images/amazon_login.png"),
                      QStringLiteral("<p>You may use your <b>existing Amazon.com account</b>, or "
                                     "<b>create a new account</b>.</p>"));
    // Set on the page, not on the wizard, so the other pages keep their usual Next button.
    setButtonText(QWizard::NextButton, QStringLiteral("    Open Webpage 1 of 2 >    "));
  }
};

// Describes what the user should see in the browser after the previous page has opened it; it
// opens nothing itself.
class SignUpAccountForEc2 : public QWizardPage {
 public:
  explicit SignUpAccountForEc2(QWidget* parent) : QWizardPage(parent) {
    addScreenshotPage(this, QStringLiteral("Continue: Sign up for Amazon EC2"),
                      QStringLiteral("<p>After signing in to Amazon.com, you should see a page "
                                     "about enabling the Amazon EC2 like below:</p>"),
                      QStringLiteral(":/images/amazon_ec2_signup.png"),
                      QStringLiteral("Click the <b>Sign up for Amazon EC2</b> button in the "
                                     "bottom right of the page.</p>"));
  }
};

class FinishedAmazonAccountPage : public QWizardPage {
 public:
  explicit FinishedAmazonAccountPage(QWidget* parent) : QWizardPage(parent) {
    addScreenshotPage(this, QStringLiteral("Finished Website Registration Part 1 of 2"),
                      QStringLiteral("<p>After registering at Amazon.com for the EC2 cloud "
                                     "service, you should see an \"Activating\" message like "
                                     "below. The account will activate automatically.</p>"),
                      QStringLiteral(":/images/amazon_activating.png"),
                      QStringLiteral("<p>You can begin the next step immediately.</p>"));
  }
};

// Uses the same product and the same inherited validatePage as CreateAmazonAccountPage, so both
// open the same address. On the verify-only path this is the one page that opens the browser.
class RegisterPlexadyneProductPage : public PurchasePageOpener {
 public:
  RegisterPlexadyneProductPage(const ptree& product, QWidget* parent)
      : PurchasePageOpener(product, parent) {
    addScreenshotPage(this, QStringLiteral("Website Registration Part 2 of 2"),
                      QStringLiteral("<p>This step opens a <b>webpage at Amazon.com</b> to "
                                     "enable the Plexadyne Cloud Service product.</p>"),
                      QStringLiteral(":/images/amazon_plexadyne_product.png"),
                      QStringLiteral("<p>If prompted, login using the same Amazon.com account "
                                     "that you created earlier.</p>"));
    setButtonText(QWizard::NextButton, QStringLiteral("    Open Webpage 2 of 2 >    "));
  }
};

// Carries a direct link to the credentials page, for the case that the browser did not forward the
// user there.
class FinishedPlexadyneProductPage : public QWizardPage {
 public:
  explicit FinishedPlexadyneProductPage(QWidget* parent) : QWizardPage(parent) {
    addScreenshotPage(
        this, QStringLiteral("Finished Website Registration Part 2 of 2"),
        QStringLiteral("<p>After registering at Amazon.com for the Plexadyne Cloud Service, you "
                       "should see instructions for copying and pasting your <b>Security "
                       "Keys</b>.</p>"),
        QStringLiteral(":/images/amazon_security_keys.png"),
        QStringLiteral("<p>In case your internet browser blocks forwarding, <a href=\"%1\">open "
                       "the page directly here</a>.</p>")
            .arg(QString::fromUtf8(cloudSecurityCredentialsUrl)));
  }
};

class FinishedPage : public QWizardPage {
 public:
  explicit FinishedPage(QWidget* parent) : QWizardPage(parent) {
    addTextPage(this, QStringLiteral("Cloud Activation Complete"),
                QStringLiteral("<p>Finished! You are now ready to use the Plexadyne Cloud "
                               "Service.</p>"));
  }
};

}  // namespace

// --- the wizard -----------------------------------------------------------------------------

CloudRegisterWizard::CloudRegisterWizard(std::shared_ptr<evo::Cloud_settings> record,
                                         const ptree& product, QWidget* parent)
    : QWizard(parent), record_(std::move(record)), product_(product) {
  // Pages appear in the order they are added, so the order of the addPage calls below is the order
  // of the steps.
  setWindowTitle(QStringLiteral("Enable the Cloud"));
  // Kept in a member because accessKey() and secretKey() read from it later. Both paths below must
  // add it.
  keysPage_ = new EnterSecurityKeysPage(record_, this);
  // A null record counts as having no keys and gives the full path.
  const bool verifyOnly = record_ && CloudState::hasKeys(*record_);
  if (verifyOnly) {
    addPage(new VerifyIntroPage(this));
  } else {
    addPage(new IntroductionPage(this));
    addPage(new CreateAmazonAccountPage(product_, this));
    addPage(new SignUpAccountForEc2(this));
    addPage(new FinishedAmazonAccountPage(this));
  }
  // From here on both paths share the same four pages.
  addPage(new RegisterPlexadyneProductPage(product_, this));
  addPage(new FinishedPlexadyneProductPage(this));
  addPage(keysPage_);
  addPage(new FinishedPage(this));
  setWizardStyle(QWizard::ModernStyle);
  // With independent pages Qt initializes a page only on its first showing and does not clean it
  // up on Back. Keys already typed therefore survive moving back and forth, and the stored keys
  // are not filled in again.
  setOption(QWizard::IndependentPages, true);
  const QPixmap logo = programIcon().pixmap(64, 64, QIcon::Normal, QIcon::Off);
  setPixmap(QWizard::LogoPixmap, logo);
}

// Reads the field's present text, so the wizard must still exist when the caller asks, which means
// after it is accepted and before it is destroyed.
std::string CloudRegisterWizard::accessKey() const {
  return trimmedKeyText(keysPage_->accessKeyEdit()->text());
}

// Goes through SecretKeyField rather than the line edit, whose text may be a mask instead of the
// key.
WipedString CloudRegisterWizard::secretKey() const {
  return keysPage_->secretKeyField()->trimmedKey();
}

QSize CloudRegisterWizard::sizeHint() const {
  const QSize hint = QWizard::sizeHint();
  // Keeps room for a scaled screenshot and the text around it. Multiplying before dividing matters
  // in integers: 300 * 996 / 770 is 388, plus 16 gives a width of at least 404, whereas 996 / 770
  // taken first would give 1. The height is at least 420.
  return QSize(std::max(hint.width(), imageHeight * 996 / 770 + 16),
               std::max(hint.height(), imageHeight + 120));
}

// --- opening the subscription page ----------------------------------------------------------

PurchasePageOpener::PurchasePageOpener(const ptree& product, QWidget* parent)
    : QWizardPage(parent), product_(product) {}

// QWizard calls this when the user presses Next; false keeps the page open. A missing or empty
// purchase_url falls back to the built-in address, a web address with a host is opened, and
// anything else, such as a file: address, ends in the error message.
bool PurchasePageOpener::validatePage() {
  QString address = QString::fromUtf8(product_.get("purchase_url", std::string()));
  if (address.isEmpty()) address = QString::fromUtf8(cloudProductSubscriptionUrl);
  // The address comes from the update service; only a web page may be opened from it, never a
  // local file or another program's scheme.
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The host is tested too, because an address can carry a web scheme and still name no server.
  if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
      !url.host().isEmpty()) {
    userPrompt().openUrl(url);
    return true;
  }
  // The address is shown inside HTML, so it is escaped to appear as plain characters.
  userPrompt().critical(this, title(),
                        QStringLiteral("<p>The cloud product URL is invalid.</p><p>") +
                            address.toHtmlEscaped() +
                            QStringLiteral("<p>Check your internet connection and restart the "
                                           "program.</p>"));
  return false;
}

// --- the key page ---------------------------------------------------------------------------

EnterSecurityKeysPage::EnterSecurityKeysPage(std::shared_ptr<evo::Cloud_settings> record,
                                             QWidget* parent)
    : QWizardPage(parent), record_(std::move(record)) {
  setTitle(QStringLiteral("Enter Security Keys"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeRichLabel(securityKeysExplanation(), this));
  layout->addSpacing(12);
  layout->addWidget(makeRichLabel(QStringLiteral("<b>Access Key ID:</b>"), this));
  accessKey_ = new QLineEdit(this);
  layout->addWidget(accessKey_);
  layout->addSpacing(6);
  layout->addWidget(makeRichLabel(QStringLiteral("<b>Secret Access Key:</b>"), this));
  secretKey_ = new QLineEdit(this);
  secretKeyField_ = new SecretKeyField(secretKey_);  // in password echo mode
  layout->addWidget(secretKey_);
  layout->addSpacing(6);
  status_ = makeRichLabel(QString(), this);
  layout->addWidget(status_);
  layout->addStretch();
  // Each change to a field starts a new check. Connected after the widgets are built, so the first
  // check comes from initializePage.
  connect(accessKey_, &QLineEdit::textChanged, this, &EnterSecurityKeysPage::checkInputIsValid);
  connect(secretKeyField_, &SecretKeyField::keyChanged, this, &EnterSecurityKeysPage::checkInputIsValid);
}

// QWizard asks this to enable Next. The value changes only in checkInputIsValid, so an unverified
// pair cannot get past this page.
bool EnterSecurityKeysPage::isComplete() const { return complete_; }

// Offers the stored keys for verification. Only empty fields are filled, so text the user has
// typed is not overwritten, and a null record leaves both fields alone.
void EnterSecurityKeysPage::initializePage() {
  // Each filled field checks by itself; block them so that the stored keys send one check.
  {
    // Lasts until the end of the inner block, so later typing triggers checks again.
    const QSignalBlocker accessBlock(accessKey_);
    if (record_ && accessKey_->text().isEmpty())
      accessKey_->setText(QString::fromStdString(CloudState::accessKey(*record_)));
    // The stored secret key is shown as a fixed mask, never as its characters.
    if (record_ && secretKeyField_->empty()) {
      const SecretText stored = CloudState::secretKeyText(*record_);
      // With no stored secret the field stays empty, and the check below then sends no request.
      if (!stored.empty()) secretKeyField_->showStoredKey(stored);
    }
  }
  // Called directly because the blocked signal does not start it. It also sets the page to
  // incomplete when there is nothing to verify.
  checkInputIsValid();
}

// Trims both keys first and tests them afterwards, so a field of blanks counts as empty and sends
// no request. The same trimmed values are what the wizard's accessors return.
void EnterSecurityKeysPage::checkInputIsValid() {
  status_->clear();
  const std::string accessKey = trimmedKeyText(accessKey_->text());
  const WipedString secretKey = secretKeyField_->trimmedKey();
  bool verified = false;
  // With either key missing the status stays blank rather than showing an error, and the page is
  // left incomplete.
  if (!accessKey.empty() && !secretKey.empty()) {
    const Ec2Endpoint endpoint = ec2Endpoint();
    std::string error;
    verified = hv::Ec2_client::verify_keys(endpoint.host, accessKey, secretKey, &error,
                                           endpoint.useHttps);
    // The service's message is added only on failure, and escaped because the label shows rich
    // text.
    status_->setText(verified ? keysVerifiedText()
                              : keysNotVerifiedText(QStringLiteral(
                                    "Error, credentials could not be verified.")) +
                                    QStringLiteral("<p>") +
                                    QString::fromStdString(error).toHtmlEscaped() +
                                    QStringLiteral("</p>"));
  }
  // Must be stored before the signal: QWizard answers completeChanged by calling isComplete(),
  // which would otherwise return the previous verdict.
  complete_ = verified;
  emit completeChanged();
}
