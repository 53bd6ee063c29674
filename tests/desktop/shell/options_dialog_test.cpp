/*
 * Checks the options dialog from loading to storing, mostly by walking the table of option keys,
 * in which a key is also the object name of its widget. A test fills the settings, opens a dialog,
 * calls loadSettings, changes widgets and then applies, accepts or rejects, and looks at the
 * settings, the secret store or a second dialog. The settings are shared by the dialogs of a test,
 * and the page last shown is static. The server tests press the dialog's test button against real
 * server processes and compare the whole report, with a scripted prompt catching the messages.
 * Some tests also save pictures of the dialog.
 */
#include "desktop/shell/options_dialog.hpp"
#include "desktop/shell/options_dialog_form.hpp"

#include "desktop/cloud/cloud_fakes.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "support/update_service.hpp"
#include "desktop/test_output.hpp"
#include "net/tls.hpp"
#include "utility/future.hpp"
#include "utility/system_info.hpp"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>


#include <gtest/gtest.h>

#include <set>

namespace {

using plx_test::MemorySecretStore;
using plx_test::ScriptedPrompt;
using plx_test::UnavailableSecretStore;

// Reads the raw file, to prove that a text is nowhere in it, under whatever key. The sync comes
// first because QSettings may hold changes back from the file. A file that cannot be opened gives
// an empty string.
QString settingsFileText() {
  QSettings settings;
  settings.sync();
  QFile file(settings.fileName());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// A value other than the key's default, of the widget's kind.
QVariant otherValue(const OptionKey& option) {
  switch (option.widget) {
    case OptionWidget::CheckBox: return !option.defaultValue.toBool();
    // A default of 3 becomes 10. The result has to stay within the spin box's range, since Qt
    // would clamp it and the value read back would differ from the one expected.
    case OptionWidget::SpinBox: return option.defaultValue.toInt() + 7;
    case OptionWidget::DoubleSpinBox: return option.defaultValue.toDouble() + 0.5;
    case OptionWidget::LineEdit: return QStringLiteral("typed 9");
    // An address, which the private server list takes.
    case OptionWidget::PlainTextEdit: return QStringLiteral("typed9.example:9");
  }
  return {};
}

// The casts are unchecked, so the widget kind in the table has to agree with the form. A missing
// widget ends only this helper, not the calling test.
void putValue(OptionsDialog& dialog, const OptionKey& option, const QVariant& value) {
  QWidget* widget = dialog.findChild<QWidget*>(QString::fromLatin1(option.key));
  ASSERT_NE(widget, nullptr) << option.key;
  switch (option.widget) {
    case OptionWidget::CheckBox: static_cast<QCheckBox*>(widget)->setChecked(value.toBool()); break;
    case OptionWidget::SpinBox: static_cast<QSpinBox*>(widget)->setValue(value.toInt()); break;
    case OptionWidget::DoubleSpinBox:
      static_cast<QDoubleSpinBox*>(widget)->setValue(value.toDouble());
      break;
    case OptionWidget::LineEdit: static_cast<QLineEdit*>(widget)->setText(value.toString()); break;
    case OptionWidget::PlainTextEdit:
      static_cast<QPlainTextEdit*>(widget)->setPlainText(value.toString());
      break;
  }
  // Marks the dialog as changed whichever kind of widget was set, so that the apply() that follows
  // does not depend on the signals a widget sends when code changes it.
  dialog.flagModified();
}

bool applyEnabled(OptionsDialog& dialog) {
  return dialog.form().buttonBox->button(QDialogButtonBox::Apply)->isEnabled();
}

class OptionsDialogTest : public testing::Test {
 protected:
  // lastPage is static and outlives a dialog; without the reset a test would open on the page the
  // previous one left.
  void SetUp() override { OptionsDialog::lastPage = 0; }
  // Applying a core count sets an override for the whole process, which would otherwise carry over
  // into later tests.
  void TearDown() override { hv::set_worker_thread_override(0); }

  // Shared by all dialogs of a test, so that a code stored through one can be loaded by the next.
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
};

TEST_F(OptionsDialogTest, TheTableHoldsEveryOptionWidgetOnceInTheFormsOrder) {
  OptionsDialog dialog(nullptr, secrets);
  std::set<std::string> seen;
  for (const OptionKey& option : optionKeys()) {
    // insert reports false for a key already in the set, which is how a duplicate row shows up.
    EXPECT_TRUE(seen.insert(option.key).second) << option.key;
    EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(option.key)), nullptr) << option.key;
  }
  // Wrapped in std::string so that the texts are compared and not the pointers.
  EXPECT_EQ(optionKeys().front().key, std::string("showSplashScreen"));
  EXPECT_EQ(optionKeys().back().key, std::string("useSmoothedDataForReports"));
}

// The options that cannot work without an update service or a sound file, which a test store
// has neither of.
bool offHere(const char* key) {
  return qstrcmp(key, "checkForUpdates") == 0 || qstrcmp(key, "majorUpdatesOnly") == 0 ||
         qstrcmp(key, "enableSounds") == 0;
}

// A store in which every option can take effect: an update service named and a sound file there.
void makeEveryOptionWork(const QString& soundFile) {
  // An empty file is enough: the sound option becomes available because the file is there,
  // whatever it holds.
  QFile sound(soundFile);
  ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
  QSettings settings;
  settings.setValue("updateServiceHost", "updates.invalid");
  settings.setValue("solutionUpdatedSound", soundFile);
}

TEST_F(OptionsDialogTest, AnEmptyStoreShowsTheDefaultsAndOkWritesNothing) {
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  for (const OptionKey& option : optionKeys()) {
    SCOPED_TRACE(option.key);
    if (offHere(option.key)) {
      // These boxes show false whatever their default is, because they cannot take effect in an
      // empty store.
      EXPECT_EQ(dialog.widgetValue(option), QVariant(false));
      EXPECT_FALSE(dialog.findChild<QWidget*>(QString::fromLatin1(option.key))->isEnabled());
    } else if (qstrcmp(option.key, "maxLocalCpuCores") == 0)
      EXPECT_EQ(dialog.widgetValue(option).toString(), "0");
    else
      EXPECT_EQ(dialog.widgetValue(option), option.defaultValue);
  }
  EXPECT_TRUE(dialog.form().useHttpsEc2Requests->isChecked());
  EXPECT_FALSE(applyEnabled(dialog));
  dialog.accept();
  // Accepting must not write the defaults, nor the false shown by the boxes that are greyed out.
  // Either would leave a key behind here.
  EXPECT_TRUE(QSettings().allKeys().isEmpty()) << QSettings().allKeys().join(' ').toStdString();
  EXPECT_TRUE(secrets->secrets().empty());
}

// Every key: a changed value is stored, the default again removes it, and a stored value is
// what the next dialog shows.
TEST_F(OptionsDialogTest, EveryKeyIsStoredLoadedAndRemovedAtItsDefault) {
  QTemporaryDir folder;
  // Without this the update and sound boxes would be greyed and shown off, and a change to them
  // could not go through the cycle below.
  makeEveryOptionWork(folder.filePath("ding.wav"));
  for (const OptionKey& option : optionKeys()) {
    SCOPED_TRACE(option.key);
    const QString key = QString::fromLatin1(option.key);
    // The feature code is the one option kept in the secret store, so its key must stay out of the
    // settings in both halves of the cycle.
    const bool secret = key == "featurePassword";
    {
      OptionsDialog dialog(nullptr, secrets);
      dialog.loadSettings();
      // The first dialog stores the changed value. It is destroyed at the end of its block, so the
      // second has nothing but the stored value to show.
      putValue(dialog, option, otherValue(option));
      dialog.apply();
      EXPECT_FALSE(applyEnabled(dialog));
      if (secret) {
        EXPECT_FALSE(QSettings().contains(key));
        EXPECT_EQ(secrets->lookup(featureCodeService, featureCodeAccount), "typed 9");
      } else {
        EXPECT_TRUE(QSettings().contains(key));
      }
    }
    {
      OptionsDialog dialog(nullptr, secrets);
      dialog.loadSettings();
      // Compared as text, since a value read back from the settings need not have the type it was
      // stored with.
      EXPECT_EQ(dialog.widgetValue(option).toString(), otherValue(option).toString());
      // Going back to the default has to remove the key, not store the default under it.
      putValue(dialog, option, option.defaultValue);
      dialog.apply();
      EXPECT_FALSE(QSettings().contains(key));
      if (secret) {
        EXPECT_FALSE(secrets->lookup(featureCodeService, featureCodeAccount));
      }
    }
  }
}

TEST_F(OptionsDialogTest, ACheckBoxAndTheCoreCountAsTheUserChangesThem) {
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.form().showSplashScreen->setChecked(false);
  EXPECT_TRUE(applyEnabled(dialog));
  dialog.apply();
  EXPECT_EQ(QSettings().value("showSplashScreen"), QVariant(false));
  dialog.form().showSplashScreen->setChecked(true);
  dialog.apply();
  EXPECT_FALSE(QSettings().contains("showSplashScreen"));

  struct Typed {
    const char* text;
    const char* stored;  // nullptr: removed
    int override;
  };
  // Text that is no number is stored as typed but sets no override, and 100000 is stored in full
  // while the worker count stops at 300. The 0 follows a stored value on purpose: there is then a
  // key for it to remove.
  for (const Typed& t : {Typed{"4", "4", 4}, Typed{"abc", "abc", 0}, Typed{"0", nullptr, 0},
                         Typed{"100000", "100000", 300}}) {
    SCOPED_TRACE(t.text);
    // Clears what the previous row applied, so a count left over from it cannot satisfy this one.
    hv::set_worker_thread_override(0);
    // Typing replaces the selection. Without it the second row would add to the 4 already there
    // instead of giving abc.
    dialog.form().maxLocalCpuCores->selectAll();
    QTest::keyClicks(dialog.form().maxLocalCpuCores, QString::fromLatin1(t.text));
    EXPECT_TRUE(applyEnabled(dialog));  // a user's typing counts as a change
    dialog.apply();
    if (t.stored) {
      EXPECT_EQ(QSettings().value("maxLocalCpuCores").toString(), t.stored);
    } else {
      EXPECT_FALSE(QSettings().contains("maxLocalCpuCores"));
    }
    // A row with 0 expects no override and checks only what was stored.
    if (t.override) {
      EXPECT_EQ(hv::worker_thread_count(), t.override);
    }
  }
}

TEST_F(OptionsDialogTest, AStoredTextBooleanIsReadAndNotRewritten) {
  QTemporaryDir folder;
  makeEveryOptionWork(folder.filePath("ding.wav"));
  {
    QSettings settings;
    settings.setValue("enableSounds", "false");
    settings.setValue("trainPointColor", "#66AAFF");
  }
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  EXPECT_FALSE(dialog.form().enableSounds->isChecked());
  // Nothing was changed by hand, so the dialog is flagged to make apply() go through all options
  // and show which stored values it touches.
  dialog.flagModified();
  dialog.apply();
  EXPECT_EQ(QSettings().value("enableSounds").toString(), "false");
  // A colour stored at the dialog's default goes, and the plots' own default governs again.
  EXPECT_FALSE(QSettings().contains("trainPointColor"));
}

// Update checks without an update service and the solution sound without its file do nothing:
// their boxes show off and greyed with the reason, and what the user chose before stays stored
// through Apply and Restore Defaults, to return once the option can work.
TEST_F(OptionsDialogTest, OptionsThatCannotWorkHereAreOffGreyedAndKeepTheirStoredChoice) {
  {
    // The two update boxes are stored on and the sound box off, so the test covers both a choice
    // that differs from the greyed display and one that equals it.
    QSettings settings;
    settings.setValue("checkForUpdates", true);
    settings.setValue("majorUpdatesOnly", true);
    settings.setValue("enableSounds", false);
  }
  {
    OptionsDialog dialog(nullptr, secrets);
    dialog.loadSettings();
    // isVisible is true only for a widget whose parents are shown too, so the labels cannot be
    // checked before this.
    dialog.show();
    Ui_OptionsDialog& form = dialog.form();
    for (QCheckBox* box : {form.checkForUpdates, form.majorUpdatesOnly, form.enableSounds}) {
      SCOPED_TRACE(box->objectName().toStdString());
      EXPECT_FALSE(box->isChecked());
      EXPECT_FALSE(box->isEnabled());
      EXPECT_FALSE(box->toolTip().isEmpty());
    }
    EXPECT_TRUE(form.updatesUnavailableLabel->isVisible());
    EXPECT_TRUE(form.updatesUnavailableLabel->text().contains("updateServiceHost"));
    EXPECT_TRUE(form.soundsUnavailableLabel->isVisible());
    EXPECT_TRUE(form.soundsUnavailableLabel->text().contains("solutionUpdatedSound"));
    EXPECT_FALSE(applyEnabled(dialog));
    // Tries both ways in which the false on display could overwrite the stored choice: restoring
    // the defaults, then accepting a dialog flagged as changed.
    dialog.restoreDefaults();
    EXPECT_FALSE(form.checkForUpdates->isChecked());
    dialog.flagModified();
    dialog.accept();
  }
  QSettings stored;
  EXPECT_EQ(stored.value("checkForUpdates").toBool(), true);
  EXPECT_EQ(stored.value("majorUpdatesOnly").toBool(), true);
  EXPECT_EQ(stored.value("enableSounds").toBool(), false);

  // With a service and a sound file the same store shows the user's choices, free to change.
  QTemporaryDir folder;
  makeEveryOptionWork(folder.filePath("ding.wav"));
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.show();
  Ui_OptionsDialog& form = dialog.form();
  EXPECT_TRUE(form.checkForUpdates->isChecked());
  EXPECT_TRUE(form.checkForUpdates->isEnabled());
  EXPECT_TRUE(form.majorUpdatesOnly->isChecked());
  EXPECT_TRUE(form.majorUpdatesOnly->isEnabled());
  EXPECT_FALSE(form.enableSounds->isChecked());
  EXPECT_TRUE(form.enableSounds->isEnabled());
  EXPECT_FALSE(form.updatesUnavailableLabel->isVisible());
  EXPECT_FALSE(form.soundsUnavailableLabel->isVisible());
  // The box for major updates depends on this one: switching checks off greys it at once, before
  // anything is applied.
  form.checkForUpdates->setChecked(false);
  EXPECT_FALSE(form.majorUpdatesOnly->isEnabled());
  dialog.apply();
  EXPECT_EQ(QSettings().value("checkForUpdates").toBool(), false);
}

// Cancel drops only what came after the last Apply: the project option stays stored, and the sound
// option changed later never gets a key.
TEST_F(OptionsDialogTest, CancelAfterApplyKeepsWhatWasApplied) {
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.form().autoSaveProjects->setChecked(true);
  dialog.apply();
  dialog.form().enableSounds->setChecked(false);
  dialog.reject();
  EXPECT_EQ(QSettings().value("autoSaveProjects"), QVariant(true));
  EXPECT_FALSE(QSettings().contains("enableSounds"));
}

TEST_F(OptionsDialogTest, TheNextDialogOpensOnThePageTheLastOneClosedOn) {
  {
    OptionsDialog dialog(nullptr, secrets);
    EXPECT_EQ(dialog.form().optionsViewList->currentRow(), 0);
    EXPECT_EQ(dialog.form().optionViewLabel->text(), "General");
    EXPECT_EQ(dialog.windowTitle(), "Options");
    // No button is pressed. Selecting the row and letting the dialog go out of scope is enough for
    // the next one to open there.
    dialog.form().optionsViewList->setCurrentRow(3);
  }
  OptionsDialog dialog(nullptr, secrets);
  EXPECT_EQ(dialog.form().optionsViewList->currentRow(), 3);
  EXPECT_EQ(dialog.form().optionViewLabel->text(), "Cloud");
  // The names of the pages do not follow the rows: row 3, Cloud, shows page_1.
  EXPECT_EQ(dialog.form().optionsViewStack->currentWidget(), dialog.form().page_1);
}

TEST_F(OptionsDialogTest, RestoreDefaultsResetsOnlyTheShownPage) {
  QTemporaryDir folder;
  // The sound file matters for the last check. Without it the sound box would be off in any case,
  // and the check could not tell a kept choice from a greyed box.
  makeEveryOptionWork(folder.filePath("ding.wav"));
  {
    QSettings settings;
    settings.setValue("defaultPointSize", 9);
    settings.setValue("trainPointColor", "red");
    settings.setValue("enableSounds", false);
  }
  // Set before the dialog is constructed, as that is when the page to open on is taken from it.
  OptionsDialog::lastPage = 1;
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.show();
  dialog.restoreDefaults();
  // Both options are on the shown page and go back to their defaults: the point size from 9 to 3,
  // the colour from red to #66AAFF.
  EXPECT_EQ(dialog.form().defaultPointSize->value(), 3);
  EXPECT_EQ(dialog.form().trainPointColor->text(), "#66AAFF");
  EXPECT_TRUE(applyEnabled(dialog));  // the spin box changed
  EXPECT_FALSE(dialog.form().enableSounds->isChecked());  // General is not shown
}

TEST_F(OptionsDialogTest, TheFeatureCodeOpensTheHiddenGroupsAndStaysOutOfTheSettingsFile) {
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  auto& form = dialog.form();
  // The two groups start out differently, one hidden and one shown. From the first code entered on
  // they open and close together.
  EXPECT_TRUE(form.excursionGroup->isHidden());
  EXPECT_FALSE(form.reportGroup->isHidden());
  // The match is exact: a missing letter, a capital, a trailing blank and an empty text each close
  // the groups again. The list ends on the matching code because that is the one stored below.
  for (const char* text : {"plimbadot", "plimbado", "Plimbadot", "plimbadot ", "", "plimbadot"}) {
    SCOPED_TRACE(text);
    form.featurePassword->setText(QString::fromLatin1(text));
    const bool open = QString::fromLatin1(text) == "plimbadot";
    // isHidden tells whether the group itself was hidden, which works although this dialog is
    // never shown; isVisible would be false throughout.
    EXPECT_EQ(!form.excursionGroup->isHidden(), open);
    EXPECT_EQ(!form.reportGroup->isHidden(), open);
  }
  dialog.flagModified();
  dialog.apply();
  EXPECT_FALSE(settingsFileText().contains("plimbadot"));
  EXPECT_EQ(secrets->lookup(featureCodeService, featureCodeAccount), "plimbadot");

  OptionsDialog next(nullptr, secrets);
  next.loadSettings();  // a stored matching code opens both at once
  EXPECT_FALSE(next.form().excursionGroup->isHidden());
  EXPECT_FALSE(next.form().reportGroup->isHidden());
}

TEST_F(OptionsDialogTest, WithoutASecretStoreTheCodeLivesInMemoryAndAnOldStoredOneMoves) {
  auto none = std::make_shared<UnavailableSecretStore>();
  QSettings().setValue("featurePassword", "plimbadot");  // as an older installation kept it
  {
    OptionsDialog dialog(nullptr, none);
    dialog.loadSettings();
    // Loading alone takes the old code out of the settings, before anything is applied.
    EXPECT_FALSE(QSettings().contains("featurePassword"));
    EXPECT_EQ(dialog.form().featurePassword->text(), "plimbadot");
    dialog.flagModified();
    dialog.apply();
  }
  EXPECT_FALSE(settingsFileText().contains("featurePassword"));
  // Neither the settings nor the secret store holds the code now, so this dialog can only get it
  // from memory that outlives the first one.
  OptionsDialog again(nullptr, none);
  again.loadSettings();
  EXPECT_EQ(again.form().featurePassword->text(), "plimbadot");
  // Applying an empty code has to clear that memory too, or the next dialog would show the old
  // code again.
  again.form().featurePassword->clear();
  again.flagModified();
  again.apply();
  OptionsDialog emptied(nullptr, none);
  emptied.loadSettings();
  EXPECT_EQ(emptied.form().featurePassword->text(), "");
}

// Presses the dialog's server test button and returns the report it shows. runTest uses a fresh
// dialog for each list, while runTestWith takes the caller's dialog, so that settings typed into
// it but not yet applied take part in the probes.
class ServerTest : public OptionsDialogTest {
 protected:
  QString runTest(const QString& servers) {
    OptionsDialog dialog(nullptr, secrets);
    dialog.loadSettings();
    return runTestWith(dialog, servers);
  }

  QString runTestWith(OptionsDialog& dialog, const QString& servers) {
    dialog.form().privateServers->setPlainText(servers);  // not applied: the text as it stands
    dialog.on_testServersButton_clicked();
    // No message at all means the test was cancelled, which the caller sees as an empty string.
    if (prompt.messages.empty()) return {};
    // Messages pile up over a test, so the newest one is the report just produced. It has to
    // belong to this dialog, not to some other window.
    EXPECT_EQ(prompt.messages.back().shown.title, "Test Private Servers");
    EXPECT_EQ(prompt.messages.back().parent, &dialog);
    return prompt.messages.back().shown.text;
  }

  ScriptedPrompt prompt;
};

// Reports are compared as a whole, so this header and the rows below have to match the dialog's
// markup character for character, blanks included.
const QString header = QStringLiteral(
    "<table cellpadding=1 cellspacing=1><tr><td><b>Status &nbsp; &nbsp; &nbsp; &nbsp;</b></td>"
    "<td><b>Server &nbsp; &nbsp; &nbsp; &nbsp;</b></td><td><b>Cause</b></td></tr>");
// The cause is left empty for a server that is online, but its cell is still there.
QString row(bool online, const QString& label, const QString& cause = QString()) {
  return QStringLiteral("<tr><td>") +
         (online ? QStringLiteral("<span style=\"color:green; font-weight:bold;\">Online</span>")
                 : QStringLiteral("<span style=\"color:red; font-weight:bold;\">Offline</span>")) +
         QStringLiteral(" &nbsp; </td><td>") + label + QStringLiteral(" &nbsp; </td><td>") + cause +
         QStringLiteral("</td></tr>");
}

TEST_F(ServerTest, AnEmptyListReportsTheHeaderAlone) {
  EXPECT_EQ(runTest(""), header + "</table>");
  // A line starting with # is a comment, and blanks, semicolons and commas only separate entries,
  // so this list names no server, just like the empty one. Each run still opens its progress
  // window, which makes two.
  EXPECT_EQ(runTest("#127.0.0.1:1\n  ; ,"), header + "</table>");
  ASSERT_EQ(prompt.progresses.size(), 2u);
  EXPECT_EQ(prompt.progresses[0]->setup.title, "Testing Private Servers");
  EXPECT_EQ(prompt.progresses[0]->setup.modality, Qt::WindowModal);
  EXPECT_EQ(prompt.progresses[0]->shows, 1);
}

TEST_F(ServerTest, ServersAreReportedOnlineOrOfflineInListOrder) {
  plx_test::Pem_directory files;
  // The server's certificate is accepted through this CA; without it the rows below would not come
  // out online.
  QSettings().setValue("searchServerCaFile",
                       QString::fromStdString(files.write("ca.pem", plx_test::test_pki().ca.certificate)));
  plx_test::Server_process server(PLX_SERVER_PATH);
  // Nothing listens on this port, so the connection is refused at once instead of timing out.
  const QString down = QStringLiteral("127.0.0.1:%1").arg(plx_test::closed_port());
  const QString up = QStringLiteral("127.0.0.1:%1").arg(server.port());
  // The same server listed twice is probed and reported twice; duplicates are not merged.
  EXPECT_EQ(runTest(down + "\n" + up + "\n" + up),
            header + row(false, down, "connection refused") + row(true, up) + row(true, up) + "</table>");
  const auto& progress = *prompt.progresses.back();
  EXPECT_EQ(progress.labels, (std::vector<QString>{down, up, up}));
  // Progress is the share of servers already done when a probe begins, rounded down: 0 of 3 is 0,
  // 1 of 3 is 33 and 2 of 3 is 66.
  EXPECT_EQ(progress.values, (std::vector<int>{0, 33, 66}));
}

// A server text that is no host name is refused before any probe, as plain text; one that is
// gets the default port.
TEST_F(ServerTest, AServerTextIsNeverMarkupAndAMissingPortIsTheDefault) {
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  // The button is pressed directly here, because runTest expects the title of a report and this
  // refusal has another one.
  dialog.form().privateServers->setPlainText(QStringLiteral("<b>x"));
  dialog.on_testServersButton_clicked();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, "Private Servers");
  // As plain text the entry appears literally; as rich text its tag would be taken for markup.
  EXPECT_EQ(prompt.messages[0].shown.format, Qt::PlainText);
  EXPECT_TRUE(prompt.messages[0].shown.text.contains(QStringLiteral("Line 1, \"<b>x\": \"<b>x\" is no host name")))
      << prompt.messages[0].shown.text.toStdString();
  EXPECT_TRUE(prompt.progresses.empty());
  prompt.messages.clear();
  // The invalid domain is reserved and never resolves, so the lookup fails on any network. The
  // label shows the port filled in, 443.
  EXPECT_EQ(runTest("nowhere.invalid"), header + row(false, "nowhere.invalid:443", "host not found") + "</table>");
}

TEST_F(ServerTest, CancellingWhileAProbeRunsShowsNoReport) {
  prompt.cancelAtCheck = 3;
  {
    plx_test::Server_process server(PLX_SERVER_PATH);  // the cancel comes first
    // An empty result means that no message was shown, so the cancelled run produced no report,
    // not even a partial one.
    EXPECT_EQ(runTest(QStringLiteral("127.0.0.1:%1").arg(server.port())), QString());
    EXPECT_TRUE(prompt.messages.empty());
  }
  // The cancelled probe goes on on the pool; it must be over before the test's process ends
  // and takes the I/O service with it.
  hv::reset_future_pool();
}

// Our server with a self-signed certificate, as a user first starts it: untrusted, shown with its
// certificate, trusted with one press, then online.
TEST_F(ServerTest, AnUntrustedServerIsShownAndTrustedFromTheDialog) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  // Port 0 lets the system pick a free port, so the address has to be read from the server's
  // output.
  plx_test::Server_process server(PLX_SERVER_PATH,
                                  {"--listen", "127.0.0.1:0", "--cert", files.write("own.pem", pki.self_signed.certificate),
                                   "--key", files.write("own.key", pki.self_signed.private_key), "--workers", "1",
                                   "--allow-any-client"},
                                  true);
  // Waits for the line break, so that the first line is complete before the address is cut out of
  // it.
  ASSERT_TRUE(server.wait_for_output("\n", std::chrono::seconds(20))) << server.output();
  const std::string first = server.output().substr(0, server.output().find('\n'));
  const QString address = QString::fromStdString(first.substr(std::string("Listening on ").size()));
  const QString fingerprint = QString::fromStdString(net::fingerprint_text(pki.self_signed.sha256));

  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.resize(640, 640);
  dialog.form().optionsViewList->setCurrentRow(4);
  dialog.show();
  dialog.form().privateServers->setPlainText(address);
  dialog.on_testServersButton_clicked();
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages.back().shown.text,
            header + row(false, address, "certificate not trusted") + "</table>");
  const auto& form = dialog.form();
  EXPECT_FALSE(form.untrustedGroup->isHidden());
  const QString shown = form.untrustedCertificate->text();
  EXPECT_TRUE(shown.contains(address)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Fingerprint (SHA-256): ") + fingerprint)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Subject: "))) << shown.toStdString();
  // Only the start of the year is compared, since the exact date depends on the certificate.
  EXPECT_TRUE(shown.contains(QStringLiteral("Valid from 20"))) << shown.toStdString();
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog.grab().save(QDir(plx_test::testOutputDirectory()).filePath("options_untrusted_server.png")));

  // Trusting takes effect at once: the fingerprint is in the settings and in the form's list
  // without Apply being pressed, and the group closes.
  QTest::mouseClick(form.trustServerButton, Qt::LeftButton);
  EXPECT_EQ(QSettings().value(QStringLiteral("searchServerFingerprints")).toString(), fingerprint);
  EXPECT_EQ(form.searchServerFingerprints->toPlainText(), fingerprint);
  EXPECT_TRUE(form.untrustedGroup->isHidden());

  // The same address is tested again in the same dialog, and the trusted fingerprint alone turns
  // the row from offline to online.
  dialog.on_testServersButton_clicked();
  EXPECT_EQ(prompt.messages.back().shown.text, header + row(true, address) + "</table>");
  EXPECT_TRUE(form.untrustedGroup->isHidden());
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog.grab().save(QDir(plx_test::testOutputDirectory()).filePath("options_trusted_server.png")));

  // Both trust settings are the dialog's own, loaded and applied like every option.
  form.searchServerCaFile->setText(QStringLiteral("/etc/own-ca.pem"));
  dialog.flagModified();
  dialog.apply();
  EXPECT_EQ(QSettings().value(QStringLiteral("searchServerCaFile")).toString(), "/etc/own-ca.pem");
  // A list stored in the settings is shown with one entry to a line.
  QSettings().setValue(QStringLiteral("searchServerFingerprints"), QStringList{"AA:BB", "CC:DD"});
  OptionsDialog next(nullptr, secrets);
  next.loadSettings();
  EXPECT_EQ(next.form().searchServerFingerprints->toPlainText(), "AA:BB\nCC:DD");
  EXPECT_EQ(next.form().searchServerCaFile->text(), "/etc/own-ca.pem");
  dialog.hide();
  // Takes the trust settings made here out of the store again.
  QSettings().remove(QStringLiteral("searchServerCaFile"));
  QSettings().remove(QStringLiteral("searchServerFingerprints"));
}

// The fingerprint a user copies for a server's --client-fingerprints file is the one that server
// sees, and the connectivity test presents that certificate as every search does: a server that
// lists it is online, one that lists another names the refusal (and logs what it was shown), and
// an out-of-date server certificate is named as such.
TEST_F(ServerTest, TheOwnClientFingerprintIsShownCopiedAndServed) {
  const auto& pki = plx_test::test_pki();
  plx_test::Pem_directory files;
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.resize(640, 720);
  dialog.form().optionsViewList->setCurrentRow(4);
  dialog.show();
  const auto& form = dialog.form();
  const QString shown = form.clientFingerprint->text();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(form.clientFingerprint->isReadOnly());
  EXPECT_TRUE(form.clientFingerprint->isVisible());

  // The identity lives beside this test's own settings file, never the user's.
  QFile pem(QDir(QFileInfo(QSettings().fileName()).absolutePath()).filePath("plexadyne-client.pem"));
  ASSERT_TRUE(pem.open(QIODevice::ReadOnly)) << pem.fileName().toStdString();
  // The fingerprint is worked out again from the identity file, so the text shown has to belong to
  // the certificate on disk.
  EXPECT_EQ(shown.toStdString(), net::fingerprint_text(net::pem_fingerprint(pem.readAll().toStdString())));

  // Emptied first, so that an earlier text on the clipboard cannot pass for the copy.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(form.copyClientFingerprintButton, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);

  const std::string ca = files.write("ca.pem", pki.ca.certificate);
  // The server's list is made from the clipboard, just as a user would paste it, so copying the
  // wrong text would turn this server's row offline.
  const std::string listed = files.write("listed.txt", QGuiApplication::clipboard()->text().toStdString() + "\n");
  // Holds the fingerprint of a different client certificate, so the server using it has a valid
  // list on which this dialog's identity is missing.
  const std::string others = files.write("others.txt", net::fingerprint_text(pki.client.sha256) + "\n");
  plx_test::Server_process serving(PLX_SERVER_PATH, {"--workers", "1", "--client-fingerprints", listed});
  plx_test::Server_process refusing(PLX_SERVER_PATH, {"--workers", "1", "--client-fingerprints", others});
  // Accepts any client, so the only reason left for its row to be offline is its own expired
  // certificate.
  plx_test::Server_process expired(PLX_SERVER_PATH, {"--workers", "1", "--allow-any-client", "--cert",
                                                     files.write("expired.pem", pki.expired_server.certificate),
                                                     "--key", files.write("expired.key", pki.expired_server.private_key)});
  const auto address = [](const plx_test::Server_process& server) {
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
  };
  // Typed into the form but not applied. runTestWith uses this same dialog, so the probes work
  // with the unapplied CA file.
  form.searchServerCaFile->setText(QString::fromStdString(ca));
  EXPECT_EQ(runTestWith(dialog, address(serving) + "\n" + address(refusing) + "\n" + address(expired)),
            header + row(true, address(serving)) + row(false, address(refusing), "client certificate refused by the server") +
                row(false, address(expired), "expired") + "</table>");
  // The server writes its log in its own time, which may be after the report is up, so the line is
  // waited for.
  EXPECT_TRUE(refusing.wait_for_output("certificate SHA-256 " + shown.toStdString(), std::chrono::seconds(20)))
      << refusing.output();
  // Trusting by fingerprint is offered for an untrusted certificate; neither a refused client nor
  // an expired server brings up that group.
  EXPECT_TRUE(form.untrustedGroup->isHidden());
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog.grab().save(QDir(plx_test::testOutputDirectory()).filePath("options_client_fingerprint.png")));
  dialog.hide();
}

TEST_F(OptionsDialogTest, EveryPageIsDrawn) {
  OptionsDialog dialog(nullptr, secrets);
  dialog.loadSettings();
  dialog.show();
  // Rows 0 to 5, one for each page. Failed checks do not stop the loop, so later pages are still
  // drawn and saved.
  for (int page = 0; page < 6; ++page) {
    dialog.form().optionsViewList->setCurrentRow(page);
    QCoreApplication::processEvents();  // the page laid out, as it shows
    const QImage image = dialog.grab().toImage();
    // Holds at a device pixel ratio of 1, where the picture has one pixel for each unit of the
    // dialog's size.
    EXPECT_EQ(image.size(), dialog.size());
    std::set<QRgb> colours;
    // Sampling each seventh pixel both ways is enough to tell a drawn page from one of a single
    // colour.
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 1u) << page;
    image.save(QDir(plx_test::testOutputDirectory()).filePath(QStringLiteral("options_page_%1.png").arg(page)));
  }
}

}  // namespace
