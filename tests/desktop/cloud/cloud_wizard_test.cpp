// The account wizard and the two key and user dialogs, driven headless as a user meets them:
// pages moved on with next(), fields typed into, boxes answered and opened addresses recorded
// by the scripted prompt, key checks sent to our EC2 stand-in.

#include "desktop/cloud/cloud_dialogs.hpp"
#include "desktop/cloud/cloud_register_wizard.hpp"

#include "desktop/cloud/ec2_fixture.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/test_output.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plx_test::Loopback_cloud;
using plx_test::ScriptedPrompt;
using ptree = boost::property_tree::ptree;

// QWizard::pageIds() returns the ids in ascending order, so the titles come in id order whether or
// not a page has been visited yet.
std::vector<QString> pageTitles(const QWizard& wizard) {
  std::vector<QString> titles;
  for (int id : wizard.pageIds()) titles.push_back(wizard.page(id)->title());
  return titles;
}

// Moves on until the page with that title is current.
void nextTo(QWizard& wizard, const QString& title) {
  // next() leaves the page where it is when the page refuses, so the cap of ten steps turns a
  // stuck wizard into a failed assertion instead of an endless loop. The key page of the
  // eight-page wizard is six steps from the first, well inside the cap. currentPage() is null
  // until restart() or show(), so callers restart first.
  for (int step = 0; step < 10 && wizard.currentPage()->title() != title; ++step) wizard.next();
  ASSERT_EQ(wizard.currentPage()->title(), title);
}

// Null when the current page is of another type. A failed ASSERT in nextTo returns from that
// helper alone and the test runs on, so callers check this pointer before they use it.
EnterSecurityKeysPage* keysPage(QWizard& wizard) {
  return qobject_cast<EnterSecurityKeysPage*>(wizard.currentPage());
}

// gtest builds a new fixture for each test, so logs and recorded prompts start empty. Members are
// destroyed in reverse order: the prompt goes before the cloud, whose constructor has set the
// certificate variables and the endpoint.
struct CloudWizardTest : ::testing::Test {
  Loopback_cloud cloud;
  ScriptedPrompt prompt;
  evo::Cloud_settings::ptree product = plx_test::cloud_product(2, "prod-1");
  // No keys are assigned here, unlike cloud.record, whose keys the Loopback_cloud constructor
  // fills in. A wizard given this record takes the longer path through the first sign-up.
  std::shared_ptr<evo::Cloud_settings> noKeys = std::make_shared<evo::Cloud_settings>();
};

TEST_F(CloudWizardTest, PagesFollowWhetherKeysAreStored) {
  // With keys in the record the three pages of part 1 and its sign-up step drop out and another
  // opening page is used, which leaves five pages instead of eight.
  CloudRegisterWizard verify(cloud.record, product);
  EXPECT_EQ(verify.windowTitle(), "Enable the Cloud");
  EXPECT_EQ(pageTitles(verify),
            (std::vector<QString>{"Verify Your Account", "Website Registration Part 2 of 2",
                                  "Finished Website Registration Part 2 of 2",
                                  "Enter Security Keys", "Cloud Activation Complete"}));
  CloudRegisterWizard first(noKeys, product);
  EXPECT_EQ(pageTitles(first),
            (std::vector<QString>{"Enable the Cloud for the First Time",
                                  "Website Registration Part 1 of 2",
                                  "Continue: Sign up for Amazon EC2",
                                  "Finished Website Registration Part 1 of 2",
                                  "Website Registration Part 2 of 2",
                                  "Finished Website Registration Part 2 of 2",
                                  "Enter Security Keys", "Cloud Activation Complete"}));
  // The ids must run from 0 without gaps, because the checks below look pages up by number: 1 and
  // 4 are the two pages that open a web page, and 1 to 5 carry the screenshots.
  EXPECT_EQ(first.pageIds(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(first.page(1)->buttonText(QWizard::NextButton), "    Open Webpage 1 of 2 >    ");
  EXPECT_EQ(first.page(4)->buttonText(QWizard::NextButton), "    Open Webpage 2 of 2 >    ");
  EXPECT_EQ(first.wizardStyle(), QWizard::ModernStyle);
  EXPECT_TRUE(first.testOption(QWizard::IndependentPages));
  EXPECT_EQ(first.pixmap(QWizard::LogoPixmap).size(), QSize(64, 64));
  // Lower bounds rather than exact sizes, since the size hint also depends on the fonts and the
  // style in use.
  for (const CloudRegisterWizard* wizard : {&verify, &first}) {
    EXPECT_GE(wizard->sizeHint().width(), 404);
    EXPECT_GE(wizard->sizeHint().height(), 420);
  }
  // Every screenshot is in the resources and shown 300 pixels high.
  for (int id : {1, 2, 3, 4, 5}) {
    const auto pictures = first.page(id)->findChildren<QLabel*>();
    int shown = 0;
    // findChildren also returns the labels that hold text; their pixmap is null and they are
    // skipped. The count afterwards catches a page whose picture failed to load, which the height
    // check alone would let pass.
    for (const QLabel* label : pictures) {
      if (label->pixmap().isNull()) continue;
      EXPECT_EQ(label->pixmap().height(), 300) << id;
      ++shown;
    }
    EXPECT_EQ(shown, 1) << first.page(id)->title().toStdString();
  }
}

TEST_F(CloudWizardTest, StoredKeysAreCheckedOnTheKeyPageAndNextIsEnabled) {
  CloudRegisterWizard wizard(cloud.record, product);
  // Makes the first page current; before this there is no current page for nextTo to read.
  wizard.restart();
  nextTo(wizard, "Enter Security Keys");
  EnterSecurityKeysPage* page = keysPage(wizard);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->accessKeyEdit()->text(), plx_test::cloud_access_key);
  EXPECT_EQ(page->secretKeyEdit()->echoMode(), QLineEdit::Password);
  // The field shows a mask in place of the stored secret, yet the check below succeeds, so the
  // page must test the stored key and not the text on display.
  EXPECT_EQ(page->secretKeyEdit()->text(), SecretKeyField::storedKeyMask());
  EXPECT_EQ(page->statusLabel()->text(),
            "<p style=\"color: DarkGreen;\"><b>Success! Credentials verified.</b></p>");
  EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
  // Arriving with both fields filled in costs one request, not one for each field.
  EXPECT_EQ(cloud.count("DescribeInstances"), 1);
  // The product page opened the product's own subscription page.
  ASSERT_EQ(prompt.openedUrls.size(), 1u);
  EXPECT_EQ(prompt.openedUrls[0].toString(), "https://example.invalid/subscribe");

  wizard.resize(wizard.sizeHint());
  wizard.show();
  const QString shot = QDir(plx_test::testOutputDirectory()).filePath("cloud_wizard_keys.png");
  ASSERT_TRUE(wizard.grab().save(shot));
  // Reads the file back, so a picture that was written but cannot be decoded fails as well.
  EXPECT_FALSE(QPixmap(shot).isNull());
}

TEST_F(CloudWizardTest, KeyPageChecksTrimmedKeysAndShowsTheServicesError) {
  CloudRegisterWizard wizard(noKeys, product);
  wizard.restart();
  nextTo(wizard, "Enter Security Keys");
  EnterSecurityKeysPage* page = keysPage(wizard);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->statusLabel()->text(), "");
  EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());

  // Three blanks trim to nothing, so the access key counts as missing and filling in the secret
  // sends no request.
  page->accessKeyEdit()->setText("   ");
  page->secretKeyEdit()->setText(plx_test::cloud_secret_key);
  EXPECT_FALSE(page->isComplete());
  EXPECT_TRUE(cloud.ec2.log().empty());

  page->accessKeyEdit()->setText("AKIDUNKNOWN");
  const QString status = page->statusLabel()->text();
  EXPECT_TRUE(status.startsWith("<p style=\"color: DarkRed;\"><b>Error, credentials could not be "
                                "verified.</b></p><p>AuthFailure: "))
      << status.toStdString();
  // The status repeats text from the service, and the secret must not be shown along with it.
  EXPECT_FALSE(status.contains(plx_test::cloud_secret_key));
  EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());

  page->accessKeyEdit()->setText(QString(" ") + plx_test::cloud_access_key + "\t");
  EXPECT_TRUE(page->isComplete());
  EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
  EXPECT_EQ(wizard.accessKey(), plx_test::cloud_access_key);
  EXPECT_EQ(wizard.secretKey(), plx_test::cloud_secret_key);
  EXPECT_EQ(cloud.count("DescribeInstances"), 2);  // one per change with both fields filled
}

TEST_F(CloudWizardTest, OnlyWebAddressesAreOpenedFromTheProduct) {
  struct Case {
    const char* purchaseUrl;
    const char* opened;  // nullptr: refused
  };
  // Kept in a local string because a row below stores its c_str(); the string has to outlive the
  // table.
  const std::string configured = cloudProductSubscriptionUrl;
  const std::vector<Case> cases = {
      {"https://example.invalid/p", "https://example.invalid/p"},
      {"http://example.invalid/p", "http://example.invalid/p"},
      {"", configured.c_str()},
      {"file:notes.txt", nullptr},
      {"smb://h/x", nullptr},
      {"javascript:alert(1)", nullptr},
      {"not a url at all", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purchaseUrl);
    // The prompt is shared by the whole loop, so without clearing it the counts below would
    // include earlier rows.
    prompt.openedUrls.clear();
    prompt.messages.clear();
    ptree p = product;
    p.put("purchase_url", c.purchaseUrl);
    CloudRegisterWizard wizard(cloud.record, p);
    wizard.restart();
    // The first next() leaves the opening page. The second is the one that opens the address, and
    // a refused address keeps the wizard on the same page with one error box.
    wizard.next();
    ASSERT_EQ(wizard.currentPage()->title(), "Website Registration Part 2 of 2");
    wizard.next();
    if (c.opened) {
      ASSERT_EQ(prompt.openedUrls.size(), 1u);
      EXPECT_EQ(prompt.openedUrls[0].toString().toStdString(), c.opened);
      EXPECT_EQ(wizard.currentPage()->title(), "Finished Website Registration Part 2 of 2");
      EXPECT_TRUE(prompt.messages.empty());
    } else {
      EXPECT_TRUE(prompt.openedUrls.empty());
      EXPECT_EQ(wizard.currentPage()->title(), "Website Registration Part 2 of 2");
      ASSERT_EQ(prompt.messages.size(), 1u);
      EXPECT_EQ(prompt.messages[0].shown.icon, QMessageBox::Critical);
      EXPECT_EQ(prompt.messages[0].shown.title, "Website Registration Part 2 of 2");
      EXPECT_EQ(prompt.messages[0].shown.text,
                QString("<p>The cloud product URL is invalid.</p><p>") + c.purchaseUrl +
                    "<p>Check your internet connection and restart the program.</p>");
    }
  }
}

// --- the stand-alone dialogs ------------------------------------------------------------

TEST_F(CloudWizardTest, KeyDialogTestsEmptinessBeforeTrimmingAndRetriesOnFailure) {
  GetAccessKeysDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Enter Security Keys");
  // Both fields are reported in one text, one line for each, and nothing is sent while either is
  // empty.
  EXPECT_EQ(dialog.errorText(), "Access Key ID is too short. \nSecret Access Key is too short. \n");
  EXPECT_TRUE(cloud.ec2.log().empty());

  dialog.secretKeyEdit()->setText(plx_test::cloud_secret_key);
  EXPECT_EQ(dialog.errorText(), "Access Key ID is too short. \n");
  // The wizard's key page trims first and would send nothing for this input. Here the two blanks
  // go to the service, which refuses them, so the log grows to one entry.
  dialog.accessKeyEdit()->setText("  ");  // blanks pass the emptiness test
  EXPECT_EQ(cloud.ec2.log().size(), 1u);
  EXPECT_FALSE(dialog.isValid());
  EXPECT_EQ(dialog.statusLabel()->text(),
            "<p style=\"color: DarkRed;\"><b>Error, credentials could not be verified. Press OK "
            "for details.</b></p>");

  // A failed check shows the details in a box with Retry as its one button and leaves the dialog
  // unaccepted, so the same dialog can be corrected below.
  dialog.tryAccept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.buttons, QMessageBox::Retry);
  EXPECT_EQ(prompt.messages[0].shown.title, "Enter Security Keys");
  EXPECT_TRUE(prompt.messages[0].shown.text.startsWith(
      "<p>There was an error validating your security keys. Please try again.</p><p>"));

  // The change of text alone repeats the check, which is why isValid() holds before tryAccept() is
  // called again.
  dialog.accessKeyEdit()->setText(plx_test::cloud_access_key);
  EXPECT_TRUE(dialog.isValid());
  dialog.tryAccept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(CloudUserInfoDialog, ChecksItsFieldsAndStoresThemOnOk) {
  ScriptedPrompt prompt;
  struct Case {
    const char* title;
    const char* name;
    const char* email;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"", "Dana", "d@x.org", "Description title is empty. "},
      {"Fits", "", "d@x.org", "Name is empty. "},
      {"Fits", "Dana", "", "Email address is empty. "},
      {"Fits", "Dana", "d@xorg", "Email address is not valid. "},
      {"Fits", "Dana", "d @x.org", "Email address is not valid. "},
      {"Fits", "Dana", "d@x.org", ""},
      {"Fits", "Dana", "a.b@c.d.e", ""},
  };
  for (const Case& c : cases) {
    // A new dialog for each row, so no text carries over from the row before.
    GetUserInfoDialog dialog;
    dialog.titleEdit()->setText(c.title);
    dialog.nameEdit()->setText(c.name);
    dialog.emailEdit()->setText(c.email);
    EXPECT_EQ(dialog.checkInput(), std::string(c.error).empty()) << c.email;
    EXPECT_EQ(dialog.errorText(), c.error) << c.email;
  }

  GetUserInfoDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Enter User Information");
  // Neither name nor email has been typed, yet the box below names the name alone: the check stops
  // at the first fault, in the order title, name, email.
  dialog.titleEdit()->setText("Fits");
  dialog.tryAccept();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "<p>There was an error:</p><p>Name is empty. </p><p>Please try again.</p>");
  dialog.nameEdit()->setText("Dana");
  dialog.emailEdit()->setText("d@x.org");
  dialog.tryAccept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  QSettings settings;
  settings.beginGroup("ClientInfo");
  // The title is stored under the key "purpose", not under its own name.
  EXPECT_EQ(settings.value("purpose").toString(), "Fits");
  EXPECT_EQ(settings.value("name").toString(), "Dana");
  EXPECT_EQ(settings.value("email").toString(), "d@x.org");
  // No company was entered. A missing key also reads as an empty string, so this holds whether or
  // not the key was written.
  EXPECT_EQ(settings.value("company").toString(), "");
  // A new dialog starts from the stored values, so the user need not type them again.
  EXPECT_EQ(GetUserInfoDialog().emailEdit()->text(), "d@x.org");
}

}  // namespace
