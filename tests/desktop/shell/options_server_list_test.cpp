// The private server list as the user types it on the options dialog: a line that is no address
// is refused there, by OK, Apply and the server test alike, with the line and the reason, and
// nothing is stored or probed until it is put right.

#include "desktop/shell/options_dialog.hpp"
#include "desktop/shell/options_dialog_form.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/data/tab_screenshot.hpp"
#include "desktop/support/scripted_prompt.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace options_server_list_test {

class OptionsServerList : public testing::Test {
 protected:
  void SetUp() override {
    OptionsDialog::lastPage = 0;
    dialog.loadSettings();
    dialog.resize(640, 640);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void TearDown() override { dialog.hide(); }

  QPushButton& button(QDialogButtonBox::StandardButton which) { return *dialog.form().buttonBox->button(which); }
  // Types into the server list as a user does, after what it holds.
  void type(const QString& text) {
    QPlainTextEdit& field = *dialog.form().privateServers;
    field.setFocus();
    field.moveCursor(QTextCursor::End);
    QTest::keyClicks(&field, text);
  }

  plx_test::ScriptedPrompt prompt;
  OptionsDialog dialog{nullptr, std::make_shared<plx_test::MemorySecretStore>()};
};

TEST_F(OptionsServerList, ALineThatIsNoAddressIsRefusedByOkApplyAndTheTest) {
  type(QStringLiteral("good.example.com:8443"));
  QTest::keyClick(dialog.form().privateServers, Qt::Key_Return);
  type(QStringLiteral("127.0.0.1:17592127.0.0.1:17593"));
  ASSERT_TRUE(button(QDialogButtonBox::Apply).isEnabled());
  dialog.form().optionsViewList->setCurrentRow(0);

  const QString refusal = QStringLiteral(
      "This server line is no address; correct or remove it:\n"
      "Line 2, \"127.0.0.1:17592127.0.0.1:17593\": it holds more than one colon, as two addresses with no "
      "separator between them would.");
  const auto refusedOnce = [&](const char* by) {
    SCOPED_TRACE(by);
    ASSERT_EQ(prompt.messages.size(), 1u);
    const PromptMessage& shown = prompt.messages[0].shown;
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.title, "Private Servers");
    EXPECT_EQ(shown.text, refusal);
    EXPECT_EQ(shown.format, Qt::PlainText);  // the user's own text, never markup
    EXPECT_FALSE(QSettings().contains(QStringLiteral("privateServers")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.form().optionsViewStack->currentWidget()->isAncestorOf(dialog.form().privateServers));
    prompt.messages.clear();
  };

  QTest::mouseClick(&button(QDialogButtonBox::Ok), Qt::LeftButton);
  refusedOnce("OK");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  QTest::mouseClick(&button(QDialogButtonBox::Apply), Qt::LeftButton);
  refusedOnce("Apply");
  EXPECT_TRUE(button(QDialogButtonBox::Apply).isEnabled()) << "the edit still waits to be applied";
  QTest::mouseClick(dialog.form().testServersButton, Qt::LeftButton);
  refusedOnce("Test");
  EXPECT_TRUE(prompt.progresses.empty()) << "no server was probed";

  // The box as the dialog shows it.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Private Servers"), refusal, QMessageBox::Ok, &dialog);
  box.setTextFormat(Qt::PlainText);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  plx_test::writeTabImage(box, QStringLiteral("options_server_line_refused.png"));
  box.hide();

  // The two addresses on lines of their own: taken.
  QPlainTextEdit& field = *dialog.form().privateServers;
  field.setPlainText(QStringLiteral("good.example.com:8443\n127.0.0.1:17592\n127.0.0.1:17593"));
  QTest::mouseClick(&button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(QSettings().value(QStringLiteral("privateServers")).toString(),
            "good.example.com:8443\n127.0.0.1:17592\n127.0.0.1:17593");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Several lines at once, one of them holding two entries: each bad entry is named with its line.
TEST_F(OptionsServerList, EveryBadEntryIsNamedWithItsLine) {
  dialog.form().privateServers->setPlainText(QStringLiteral("alpha:80a\n# spare ones\nbeta:9000 gamma: 8443"));
  dialog.flagModified();
  dialog.apply();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "These server lines are no addresses; correct or remove them:\n"
            "Line 1, \"alpha:80a\": the port \"80a\" is not a number.\n"
            "Line 3, \"8443\" in \"beta:9000 gamma: 8443\": \"8443\" is no IPv4 address (four numbers from 0 to 255 "
            "between dots).");
  EXPECT_FALSE(QSettings().contains(QStringLiteral("privateServers")));
}

// A host name typed with a space in it: the list would read two servers, "my" and "server", so
// the line is refused as the others are, saying that it holds a space.
TEST_F(OptionsServerList, AHostNameWithASpaceIsRefused) {
  type(QStringLiteral("my server"));
  QTest::mouseClick(&button(QDialogButtonBox::Ok), Qt::LeftButton);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "This server line is no address; correct or remove it:\n"
            "Line 1, \"my server\": \"my server\" is no host name: it holds a space (a host name is made of letters, "
            "digits, '-' and '.'); put each server on a line of its own.");
  EXPECT_FALSE(QSettings().contains(QStringLiteral("privateServers")));
  EXPECT_TRUE(dialog.isVisible());
  prompt.messages.clear();

  // Two servers on one line, with a comma between them: taken.
  dialog.form().privateServers->setPlainText(QStringLiteral("my-server, server"));
  QTest::mouseClick(&button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_EQ(QSettings().value(QStringLiteral("privateServers")).toString(), "my-server, server");
}

// A host name with a character that no host name holds is refused with the words that say
// what a host name is made of.
TEST_F(OptionsServerList, AHostNameWithAnUnderscoreIsRefused) {
  type(QStringLiteral("exa_mple.org"));
  QTest::mouseClick(&button(QDialogButtonBox::Ok), Qt::LeftButton);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.text,
            "This server line is no address; correct or remove it:\n"
            "Line 1, \"exa_mple.org\": \"exa_mple.org\" is no host name: it holds \"_\" (a host name is made of "
            "letters, digits, '-' and '.').");
  EXPECT_FALSE(QSettings().contains(QStringLiteral("privateServers")));
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace options_server_list_test
