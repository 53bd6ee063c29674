// The "Data Settings" dialog of a custom split, filled and answered through the dialog seam,
// its warnings, and the split button's text.

#include "desktop/support/scripted_prompt.hpp"
#include "desktop/target/data_settings_dialog.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// What the script saw in the open dialog. The defaults differ from what the first test expects (a
// parent, no shuffle, limits of -1), so a script that never ran cannot pass for a correct dialog.
struct Shown {
  QString title;
  int minimumWidth = 0;
  bool hasParent = true;
  std::vector<QString> labels;  // the form's rows: a label's text, or "|" for a spanning empty row
  std::vector<double> values;   // training, validation, history
  bool shuffle = false;
  QString suffix;
  double minimum = -1, maximum = -1, step = -1;
  QDialogButtonBox::StandardButtons buttons;
};

// Finds a spin box by its object name, which ties these tests to the names the dialog gives its
// fields; findChild returns null for an unknown name.
QDoubleSpinBox* field(QDialog& dialog, const char* name) {
  return dialog.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
}

// A script that records the dialog, enters the given percentages and presses OK or Cancel.
std::function<int(QDialog&)> answer(Shown& shown, std::optional<DataSplitChoice> entered) {
  // `shown` is captured by reference and must outlive the dialog run, while `entered` is copied
  // into the script.
  return [&shown, entered](QDialog& dialog) {
    shown.title = dialog.windowTitle();
    shown.minimumWidth = dialog.minimumWidth();
    shown.hasParent = dialog.parentWidget() != nullptr;
    auto* form = dialog.findChild<QFormLayout*>();
    for (int row = 0; form != nullptr && row < form->rowCount(); ++row) {
      // A widget that spans both columns has no item under LabelRole, so the spanning role is
      // tried next. In a row with a label and a field, only the label is recorded.
      QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
      if (item == nullptr) item = form->itemAt(row, QFormLayout::SpanningRole);
      auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
      // "?" marks a row whose item is not a label, which keeps the recorded list aligned with the
      // form's rows.
      shown.labels.push_back(label != nullptr ? label->text() : QStringLiteral("?"));
    }
    // This order defines the meaning of the positions in Shown::values.
    for (const char* name : {"trainingFraction", "validationFraction", "historyFraction"})
      shown.values.push_back(field(dialog, name)->value());
    QDoubleSpinBox* training = field(dialog, "trainingFraction");
    shown.suffix = training->suffix();
    shown.minimum = training->minimum();
    shown.maximum = training->maximum();
    shown.step = training->singleStep();
    auto* shuffle = dialog.findChild<QCheckBox*>(QStringLiteral("shuffleRows"));
    shown.shuffle = shuffle->isChecked();
    auto* box = dialog.findChild<QDialogButtonBox*>();
    shown.buttons = box->standardButtons();
    // Without an entry the dialog is left through its own Cancel button, so the result comes from
    // the dialog's button wiring and not from the script.
    if (!entered) {
      box->button(QDialogButtonBox::Cancel)->click();
      return dialog.result();
    }
    // The choice holds fractions and the fields hold percent: 0.25 is entered as 25.
    training->setValue(100 * entered->training);
    field(dialog, "validationFraction")->setValue(100 * entered->validation);
    field(dialog, "historyFraction")->setValue(100 * entered->history);
    shuffle->setChecked(entered->shuffle);
    box->button(QDialogButtonBox::Ok)->click();
    return dialog.result();
  };
}

TEST(DataSettingsDialog, ShowsTheStoredSplitAndCancelChangesNothing) {
  plx_test::ScriptedPrompt prompt;
  Shown shown;
  prompt.queueDialog(answer(shown, std::nullopt));
  // A default DataSplitChoice is the stored split here; it appears below as 50, 50 and 20 percent
  // with shuffling on.
  EXPECT_FALSE(askDataSettings(DataSplitChoice{}, nullptr).has_value());
  EXPECT_EQ(shown.title, QStringLiteral("Data Settings"));
  EXPECT_GE(shown.minimumWidth, 300);
  EXPECT_FALSE(shown.hasParent);
  // The empty strings are rows whose label has no text. They are compared too, so a change of
  // spacing in the form also shows up.
  const std::vector<QString> rows = {
      "<b>Training Data</b>", "Fraction of first rows", "", "<b>Validation Data</b>",
      "Fraction of last rows", "", "Shuffle rows before splitting", "", "<b>Maximum History Data</b>",
      "Fraction of first rows", ""};
  EXPECT_EQ(shown.labels, rows);
  EXPECT_EQ(shown.values, (std::vector<double>{50, 50, 20}));
  EXPECT_TRUE(shown.shuffle);
  EXPECT_EQ(shown.suffix, QStringLiteral(" %"));
  EXPECT_EQ(shown.minimum, 0);
  EXPECT_EQ(shown.maximum, 100);
  EXPECT_EQ(shown.step, 5);
  EXPECT_EQ(shown.buttons, QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_TRUE(prompt.messages.empty());
}

TEST(DataSettingsDialog, AcceptedFractionsWarnOutsideTheRecommendedRangeAndStillCount) {
  struct Case {
    DataSplitChoice entered;
    std::vector<QString> warnings;
  };
  // Training and validation have a lower limit and history an upper one, all at 25 %.
  const QString training = "It's recommended to use at least 25% of the data for training.";
  const QString validation = "It's recommended to use at least 25% of the data for validation.";
  const QString history = "It's recommended to use at most 25% of the data for history.";
  // The third case sits exactly on all three limits and must stay silent, so the limits are
  // inclusive. The last one breaks all three and fixes the order of the warnings: training,
  // validation, history.
  const std::vector<Case> cases = {
      {{0.2, 0.5, 0.2, true}, {training}},
      {{0.5, 0.5, 0.3, false}, {history}},
      {{0.25, 0.25, 0.25, false}, {}},
      {{0.1, 0.05, 1.0, true}, {training, validation, history}},
  };
  QWidget parent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings.size());
    // A new prompt for each case, so that messages holds only the warnings of this one.
    plx_test::ScriptedPrompt prompt;
    Shown shown;
    prompt.queueDialog(answer(shown, c.entered));
    // The starting split differs from each case's entry, so a result equal to the entry must have
    // come from the fields and not from the values passed in.
    const std::optional<DataSplitChoice> chosen = askDataSettings(DataSplitChoice{0.3, 0.3, 0.1, false}, &parent);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, c.entered);
    EXPECT_EQ(shown.values, (std::vector<double>{30, 30, 10}));
    EXPECT_FALSE(shown.shuffle);
    // Stops the test on a different count, because the loop below indexes messages by the expected
    // warnings.
    ASSERT_EQ(prompt.messages.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(prompt.messages[i].shown.title, QStringLiteral("Warning"));
      EXPECT_EQ(prompt.messages[i].shown.text, c.warnings[i]);
      EXPECT_EQ(prompt.messages[i].shown.icon, QMessageBox::Warning);
      EXPECT_EQ(prompt.messages[i].shown.buttons, QMessageBox::Ok);
      // The warnings belong to the widget the caller passed, not to the settings dialog.
      EXPECT_EQ(prompt.messages[i].parent, &parent);
    }
  }
}

TEST(DataSettingsDialog, TheButtonTextFollowsTheMode) {
  // Modes 0 and 1 ignore the fractions; mode 2 turns them into text.
  EXPECT_EQ(dataModeSummaryText(0, 0.5, 0.5), QStringLiteral("Set Custom..."));
  EXPECT_EQ(dataModeSummaryText(1, 0.5, 0.5), QStringLiteral("Set Custom..."));
  EXPECT_EQ(dataModeSummaryText(2, 0.5, 0.5), QStringLiteral("50% training, 50% validation"));
  // A third is 33.3333...%, cut to six significant digits, while whole percentages show no
  // decimals.
  EXPECT_EQ(dataModeSummaryText(2, 1.0 / 3, 1.0 / 3), QStringLiteral("33.3333% training, 33.3333% validation"));
  EXPECT_EQ(dataModeSummaryText(2, 0.2, 0.5), QStringLiteral("20% training, 50% validation"));
  // Modes outside the known ones, on either side of the range, give a visible placeholder.
  EXPECT_EQ(dataModeSummaryText(7, 0.5, 0.5), QStringLiteral("???"));
  EXPECT_EQ(dataModeSummaryText(-1, 0.5, 0.5), QStringLiteral("???"));
}

}  // namespace
