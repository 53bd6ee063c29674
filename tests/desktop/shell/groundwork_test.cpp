// The services every interface part leans on: the private settings store, the refresh counter,
// the dialog seam (the Qt dialogs and the scripted double) and the replaceable clock.

#include "desktop/shell/local_clock.hpp"
#include "desktop/shell/main_window_pointer.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/shell/view_update.hpp"
#include "desktop/support/framed_window.hpp"
#include "desktop/support/manual_clock.hpp"
#include "desktop/support/qt_print.hpp"
#include "desktop/support/scripted_prompt.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The two run in this order in one process; each must start on an empty store.
TEST(SettingsStore, a_test_writes_a_value) {
  // Checked before the write, so a value left over from an earlier run or an earlier test fails
  // here and cannot pass as this test's own.
  EXPECT_FALSE(QSettings().contains(QStringLiteral("groundwork/marker")));
  // Each QSettings() is a temporary of its own. Qt shares pending values between objects of one
  // application in a process, so the next line sees the write without a sync.
  QSettings().setValue(QStringLiteral("groundwork/marker"), 1);
  EXPECT_TRUE(QSettings().contains(QStringLiteral("groundwork/marker")));
}

TEST(SettingsStore, the_next_test_does_not_see_it) {
  EXPECT_FALSE(QSettings().contains(QStringLiteral("groundwork/marker")));
  const QString file = QSettings().fileName();
  // Two checks on the place: the file is not under the user's own .config, and the configuration
  // directory lies under the temporary path. An unset XDG_CONFIG_HOME reads as an empty string and
  // fails the second.
  EXPECT_FALSE(file.startsWith(QDir::homePath() + QStringLiteral("/.config"))) << file.toStdString();
  EXPECT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(QDir::tempPath()));
}

TEST(ViewUpdateGuard, raises_the_counter_and_lowers_it_on_every_way_out) {
  // The counter is global, so a guard leaked by an earlier test would shift every number below.
  // The test stops here in that case.
  ASSERT_EQ(viewUpdateDepth, 0);
  {
    ViewUpdateGuard outer;
    EXPECT_EQ(viewUpdateDepth, 1);
    try {
      ViewUpdateGuard inner;
      EXPECT_EQ(viewUpdateDepth, 2);
      // Unwinding destroys the inner guard before the handler is entered. The count is therefore
      // back at 1 after the catch, though the block was not left normally.
      throw std::runtime_error("refresh failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(viewUpdateDepth, 1);
  }
  EXPECT_EQ(viewUpdateDepth, 0);
}

TEST(MainWindowPointer, is_null_until_main_sets_it) {
  // Both pointers are globals, so this holds only while nothing earlier in the process has left
  // them set.
  EXPECT_EQ(theMainWindow, nullptr);
  EXPECT_EQ(theMainWindowWidget, nullptr);
}

TEST(ScriptedPrompt, answers_records_and_restores_the_prompt_before_it) {
  // Kept by address, to show at the end that the very same prompt is back and not merely another
  // one of its kind.
  UserPrompt* const qtPrompt = &userPrompt();
  QWidget parent;
  {
    plx_test::ScriptedPrompt prompt;
    EXPECT_EQ(&userPrompt(), &prompt);
    userPrompt().critical(&parent, QStringLiteral("Error"), QStringLiteral("<b>x"), Qt::PlainText);
    // Nothing is queued yet, so the double answers with the default button, No.
    EXPECT_EQ(userPrompt().question(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::No);
    // Yes differs from the default No, so the next answer can only have come from the queue.
    prompt.queueAnswer(QMessageBox::Yes);
    EXPECT_EQ(userPrompt().question(nullptr, QStringLiteral("Q"), QStringLiteral("?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::Yes);
    ASSERT_EQ(prompt.messages.size(), 3u);
    const auto& first = prompt.messages[0];
    EXPECT_EQ(first.parent, &parent);
    EXPECT_EQ(first.shown.icon, QMessageBox::Critical);
    EXPECT_EQ(first.shown.title, QStringLiteral("Error"));
    EXPECT_EQ(first.shown.text, QStringLiteral("<b>x"));
    EXPECT_EQ(first.shown.format, Qt::PlainText);
    // The call to critical names no buttons. It is recorded with Ok alone, and Ok is also its
    // answer.
    EXPECT_EQ(first.shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(first.answer, QMessageBox::Ok);
    EXPECT_EQ(prompt.messages[1].shown.icon, QMessageBox::Question);
    EXPECT_EQ(prompt.messages[1].shown.defaultButton, QMessageBox::No);
  }
  EXPECT_EQ(&userPrompt(), qtPrompt);
}

TEST(ScriptedPrompt, progress_dialogs_cancel_and_appear_when_told) {
  plx_test::ScriptedPrompt prompt;
  // Both numbers count calls: the third wasCanceled() is the first to say true, and the second
  // processEvents() makes the dialog visible. The checks below walk up to each number and stop on
  // it.
  prompt.cancelAtCheck = 3;
  prompt.visibleAtEvents = 2;
  ProgressSetup setup;
  setup.title = QStringLiteral("Working");
  setup.maximum = 10;
  {
    const std::unique_ptr<ProgressPrompt> dialog = userPrompt().openProgress(nullptr, setup);
    EXPECT_FALSE(dialog->isVisible());
    dialog->processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    EXPECT_FALSE(dialog->isVisible());
    dialog->processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->wasCanceled());
    EXPECT_FALSE(dialog->wasCanceled());
    EXPECT_TRUE(dialog->wasCanceled());
    // Raised from 10 to 20 first, so that 5 is an ordinary step and 20 is the value that reaches
    // the maximum and hides the dialog.
    dialog->setMaximum(20);
    dialog->setValue(5);
    dialog->setValue(20);
    EXPECT_FALSE(dialog->isVisible());  // the maximum hides it, as in Qt
  }
  // The dialog is gone by now. The prompt's record outlives it, and its open flag has turned
  // false.
  ASSERT_EQ(prompt.progresses.size(), 1u);
  const auto& record = *prompt.progresses[0];
  EXPECT_EQ(record.setup.title, QStringLiteral("Working"));
  EXPECT_EQ(record.values, (std::vector<int>{5, 20}));
  EXPECT_EQ(record.maximum, 20);
  ASSERT_EQ(record.eventFlags.size(), 2u);
  EXPECT_EQ(record.eventFlags[0], QEventLoop::ProcessEventsFlags(QEventLoop::ExcludeUserInputEvents));
  EXPECT_TRUE(record.canceled);
  EXPECT_FALSE(record.open);
}

// The Qt prompt shows a real box; a timer answers it as a user would.
TEST(QtPrompt, message_box_shows_title_text_format_and_default_and_answers_the_click) {
  QWidget parent;
  PromptMessage seen;
  bool found = false;
  // Queued before showMessage blocks, and run by the event loop of the box itself, when the box is
  // the active modal widget. The captured locals stay alive because showMessage returns only after
  // the click.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    found = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.format = box->textFormat();
    seen.icon = box->icon();
    seen.defaultButton = box->standardButton(box->defaultButton());
    // Everything is copied out before this click, which closes the box. Yes is not the default, so
    // the result must come from the click.
    box->button(QMessageBox::Yes)->click();
  });
  PromptMessage message;
  message.icon = QMessageBox::Warning;
  message.title = QStringLiteral("Truncate?");
  message.text = QStringLiteral("<b>x</b>");
  message.format = Qt::PlainText;
  message.buttons = QMessageBox::Yes | QMessageBox::No;
  message.defaultButton = QMessageBox::No;
  EXPECT_EQ(userPrompt().showMessage(&parent, message), QMessageBox::Yes);
  // Without a box, the fields compared below would be those of an untouched PromptMessage.
  ASSERT_TRUE(found);
  EXPECT_EQ(seen.title, QStringLiteral("Truncate?"));
  EXPECT_EQ(seen.text, QStringLiteral("<b>x</b>"));
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.defaultButton, QMessageBox::No);
}

TEST(QtPrompt, progress_dialog_is_a_child_of_its_parent_for_as_long_as_the_prompt_lives) {
  QWidget parent;
  ProgressSetup setup;
  setup.title = QStringLiteral("Setting Data");
  setup.label = QStringLiteral("Parsing values...");
  setup.cancelText = QStringLiteral("Cancel");
  std::unique_ptr<ProgressPrompt> dialog = userPrompt().openProgress(&parent, setup);
  // The search goes through the parent, so finding the dialog also proves whose child it is.
  auto* qt = parent.findChild<QProgressDialog*>();
  ASSERT_NE(qt, nullptr);
  EXPECT_EQ(qt->windowTitle(), QStringLiteral("Setting Data"));
  EXPECT_EQ(qt->labelText(), QStringLiteral("Parsing values..."));
  EXPECT_EQ(qt->windowModality(), Qt::WindowModal);
  // The setup gives no range, and 0 to 100 is what results.
  EXPECT_EQ(qt->minimum(), 0);
  EXPECT_EQ(qt->maximum(), 100);
  dialog->setMaximum(400);
  dialog->setValue(7);
  EXPECT_EQ(dialog->maximum(), 400);
  EXPECT_EQ(dialog->value(), 7);
  EXPECT_FALSE(dialog->wasCanceled());
  // Cancelled on the Qt dialog itself, as its button would do, and then read back through the
  // prompt.
  qt->cancel();
  EXPECT_TRUE(dialog->wasCanceled());
  dialog.reset();
  // No events run in between, so the Qt dialog has to be deleted at once with the prompt and not
  // by a deferred delete.
  EXPECT_EQ(parent.findChild<QProgressDialog*>(), nullptr);
}

// A frame's title bar is as wide as the dialog. A progress dialog with a short label, or none
// yet (as it first shows when its work starts slowly), cut "Run Benchmark" to "Run B...hmark".
TEST(QtPrompt, progress_dialog_is_wide_enough_for_its_whole_title) {
  QWidget parent;
  parent.show();
  for (const char* title : {"Run Benchmark", "Stop Search", "Testing Private Servers", "Setting Data"}) {
    SCOPED_TRACE(title);
    ProgressSetup setup;
    setup.title = QString::fromLatin1(title);
    setup.cancelText = QStringLiteral("Cancel");
    std::unique_ptr<ProgressPrompt> dialog = userPrompt().openProgress(&parent, setup);
    // Shown at once, without waiting for the delay a progress dialog otherwise keeps before it
    // appears.
    dialog->show();
    auto* qt = parent.findChild<QProgressDialog*>();
    ASSERT_NE(qt, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    const QString file = QStringLiteral("progress_title_%1.png").arg(QString::fromLatin1(title).replace(' ', '_'));
    // A title cut to fit its bar reads differently from the one set, so equality means that it was
    // shown whole.
    EXPECT_EQ(plx_test::writeFramedWindow(*qt, file).shownTitle, setup.title) << "at a width of " << qt->width();
    // A label wider than the title keeps the dialog as wide as the label.
    dialog->setLabelText(QStringLiteral("A label much wider than any of the titles of these dialogs"));
    EXPECT_GE(qt->width(), qt->sizeHint().width());
  }
}

TEST(LocalClock, a_manual_clock_drives_both_clocks_until_it_goes) {
  const auto before = localNow();
  {
    plx_test::ManualClock clock;
    const auto start = localNow();
    const auto steadyStart = localClocks().monotonic();
    EXPECT_EQ(start, clock.now());
    // One advance has to move the local time and the monotonic time by the same hour.
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(localNow() - start, boost::posix_time::hours(1));
    EXPECT_EQ(localClocks().monotonic() - steadyStart, std::chrono::hours(1));
  }
  EXPECT_GE(localNow(), before);  // the system's clock again
  // The advanced hour, had it stayed on top of the system's time, would break this bound.
  EXPECT_LT(localNow() - before, boost::posix_time::hours(1));
}

}  // namespace
