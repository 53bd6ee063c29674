/*
 * Checks how the reply to an update check becomes an offer, a message box or a list of cloud
 * products. Each reply is a property tree built in the test and handed straight to the code under
 * test, so no server is needed. The box tests install a scripted prompt that answers at once and
 * keeps what was shown for the checks that follow. The cloud test applies two replies in turn to
 * one record, so its second half depends on what the first left there.
 */
#include "desktop/shell/update_results.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/support/url_recorder.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using boost::property_tree::ptree;

// A null argument leaves its key out of the tree, so a missing field can be told from one holding
// unreadable text.
ptree reply(const char* version, const char* build) {
  ptree info;
  if (version) info.put("latest.version", version);
  if (build) info.put("latest.build", build);
  return info;
}

TEST(UpdateResults, TheNewerVersionRule) {
  struct Case {
    const char* version;
    const char* build;
    bool majorOnly;
    bool offered;
  };
  // The rows place the running program at version 1240, build 9367. Version 1241 is offered even
  // with build 1 or none. At 1240, build 9368 is offered unless major updates alone are wanted,
  // and 9367 is not. Build 99999 does not help the older 1239, while the unreadable "12a" does not
  // hold back build 9368.
  const Case cases[] = {
      {"1241", nullptr, false, true},  {"1241", "1", true, true},      {"1240", "9368", false, true},
      {"1240", "9368", true, false},   {"1240", "9367", false, false}, {"1239", "99999", false, false},
      {nullptr, nullptr, false, false}, {"12a", "9368", false, true},   {"1240", "x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.version ? c.version : "-") << " " << (c.build ? c.build : "-")
                                    << " major only " << c.majorOnly);
    // The reply is the sole argument, so this choice reaches the rule through the settings; each
    // row writes it afresh and does not depend on the row before.
    QSettings().setValue("majorUpdatesOnly", c.majorOnly);
    EXPECT_EQ(newerVersionOffered(reply(c.version, c.build)), c.offered);
  }
}

TEST(UpdateResults, DownloadLeadsToWebAddressesOnly) {
  const QString page;  // nothing to open
  const std::pair<const char*, QString> cases[] = {
      {"https://downloads.example.test/plexadyne-1241.deb", "https://downloads.example.test/plexadyne-1241.deb"},
      {"http://downloads.example.test/x", "http://downloads.example.test/x"},
      {"file:///etc/passwd", page},
      {"javascript:alert(1)", page},
      {"https://", page},
      {"", page},
  };
  for (const auto& [offered, expected] : cases) {
    ptree info;
    info.put("latest.download_url", offered);
    EXPECT_EQ(downloadAddress(info), expected) << offered;
  }
  EXPECT_EQ(downloadAddress(ptree()), page);
}

TEST(UpdateResults, TheOfferBoxAndItsDownloadButton) {
  plx_test::ScriptedPrompt prompt;
  plx_test::UrlRecorder urls;
  ptree info = reply("1241", "1");
  info.put("latest.version_string", "1.24.1");
  info.put("latest.release_date", "2026-12-01");
  info.put("latest.release_notes", "Faster <i>everything</i>.");
  const QString download = "https://downloads.example.test/plexadyne-1241.deb";
  info.put("latest.download_url", download.toStdString());

  // No answer is queued, so the prompt presses the default button, OK, which must return true and
  // open the download.
  EXPECT_TRUE(showUpdateOffer(nullptr, info));
  ASSERT_EQ(prompt.messages.size(), 1u);
  // This reference points into the prompt's vector, which the next box may reallocate, so its
  // checks must come before the second offer.
  const PromptMessage& shown = prompt.messages[0].shown;
  EXPECT_EQ(shown.title, "Update Check");
  EXPECT_EQ(shown.text, QStringLiteral("<p><b>A new version has been released.</b></p><p>Version 1.24.1<br>"
                                       "Released on 2026-12-01</p><p>Visit the download page, <a href=\"") +
                            download + "\">click here</a>.</p><p>Faster <i>everything</i>.</p><p>Download this update now?</p>");
  EXPECT_EQ(shown.defaultButton, QMessageBox::Ok);
  ASSERT_EQ(shown.buttonTexts.size(), 1u);
  EXPECT_EQ(shown.buttonTexts[0].second, "Download");
  EXPECT_EQ(shown.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  ASSERT_EQ(urls.opened.size(), 1u);
  EXPECT_EQ(urls.opened[0], QUrl(download));

  prompt.queueAnswer(QMessageBox::Cancel);
  EXPECT_FALSE(showUpdateOffer(nullptr, info));
  EXPECT_EQ(urls.opened.size(), 1u);

  // An address the browser must not open leaves only the news, with nothing to download.
  info.put("latest.download_url", "file:///etc/passwd");
  // The queued Cancel is used up by now, so false here comes from the missing download and not
  // from a refusal.
  EXPECT_FALSE(showUpdateOffer(nullptr, info));
  const PromptMessage& news = prompt.messages.back().shown;
  EXPECT_EQ(news.buttons, QMessageBox::Ok);
  EXPECT_TRUE(news.buttonTexts.empty());
  EXPECT_FALSE(news.text.contains("href")) << news.text.toStdString();
  EXPECT_TRUE(news.text.contains("Faster <i>everything</i>."));
  EXPECT_EQ(urls.opened.size(), 1u);
}

TEST(UpdateResults, TheLatestAndTheFailureBoxes) {
  plx_test::ScriptedPrompt prompt;
  showLatestVersion(nullptr);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text, "You are running the latest version.");
  EXPECT_EQ(prompt.messages[0].shown.title, "Update Check");

  prompt.queueAnswer(QMessageBox::Retry);
  EXPECT_TRUE(showUpdateFailure(nullptr, "line 1\nline 2\n"));
  prompt.queueAnswer(QMessageBox::Cancel);
  EXPECT_FALSE(showUpdateFailure(nullptr, "log"));
  // Index 0 holds the latest-version box. The reference is taken after the last box, as another
  // one could move the elements.
  const PromptMessage& failure = prompt.messages[1].shown;
  EXPECT_EQ(failure.icon, QMessageBox::Critical);
  EXPECT_EQ(failure.detailedText, "line 1\nline 2\n");
  EXPECT_EQ(failure.buttons, QMessageBox::Retry | QMessageBox::Cancel);
  EXPECT_EQ(failure.text, "<p>Unable to communicate with the update server.</p>");
}

TEST(UpdateResults, TheCloudOfferKeepsTheShownTypesAndChoosesTheFirst) {
  evo::Cloud_settings record;
  ptree info;
  info.put("ec2_info_description.title", "Cloud");
  info.put("ec2_info_description.text", "Fast servers");
  ptree types;
  // Types marked "false" or "0" are dropped; "yes", "1" and a missing mark keep theirs, which
  // leaves c, d and e.
  for (const auto& [name, show] : std::vector<std::pair<std::string, const char*>>{
           {"a", "false"}, {"b", "0"}, {"c", "yes"}, {"d", nullptr}, {"e", "1"}}) {
    ptree type;
    type.put("name", name);
    if (show) type.put("show", show);
    types.push_back({"", type});
  }
  info.put_child("ec2_instance_types", types);
  CloudState::applyCloudOffer(record, info);
  std::vector<std::string> names;
  for (const ptree& product : CloudState::products(record)) names.push_back(product.get<std::string>("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(record.current_product.get<std::string>("name"), "c");
  EXPECT_EQ(CloudState::descriptionTitle(record), "Cloud");
  EXPECT_EQ(CloudState::descriptionText(record), "Fast servers");

  // A chosen product stays; an empty reply empties the offer and the texts.
  CloudState::applyCloudOffer(record, ptree());
  EXPECT_TRUE(CloudState::products(record).empty());
  EXPECT_EQ(record.current_product.get<std::string>("name"), "c");
  EXPECT_EQ(CloudState::descriptionTitle(record), "");
}

}  // namespace

