// The target tab's data options in a real main window: the data mode with its button and the
// "Data Settings" dialog (answered through the dialog seam), and the row weight expression.

#include "target_tab_fixture.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <string>

namespace {

// Forty rows: enough for a split to leave rows on both sides.
std::string fortyRows() {
  // Two header lines come first, then row i holds i, 2i + 1 and i % 3 + 1; the first data row is
  // 1,3,2. Column x therefore starts at 1, which the weight test counts on.
  std::string text = "d,d,d\nx,y,w\n";
  for (int i = 1; i <= 40; ++i)
    text += std::to_string(i) + "," + std::to_string(2 * i + 1) + "," + std::to_string(i % 3 + 1) + "\n";
  return text;
}

// What a test types into the dialog, in percent as the spin boxes show it: 20 here is stored as
// the fraction 0.2.
struct Entered {
  double training, validation, history;
  bool shuffle;
};

// Opens a window on the forty rows and scripts the settings dialog. An answer has to be queued
// before the click or combo change that opens the dialog, because the dialog is answered inside
// that call.
class DataSplitTab : public plx_test::TargetTabTest {
 protected:
  void SetUp() override { openWindow(fortyRows()); }

  // The next dialog: its percentages and check box recorded, then filled and accepted, or
  // cancelled when nothing is to be entered.
  void answerDialog(std::optional<Entered> entered) {
    // The handler runs after answerDialog has returned, so the values to enter are captured by
    // copy.
    prompt.queueDialog([this, entered](QDialog& dialog) {
      // Read before anything is entered, so these are the values the dialog opened with. The
      // strings are object names that findChild looks up, so a rename in the dialog must be
      // repeated here.
      for (const char* name : {"trainingFraction", "validationFraction", "historyFraction"})
        shownPercentages.push_back(dialog.findChild<QDoubleSpinBox*>(QString::fromLatin1(name))->value());
      auto* shuffle = dialog.findChild<QCheckBox*>(QStringLiteral("shuffleRows"));
      shownShuffle = shuffle->isChecked();
      auto* buttons = dialog.findChild<QDialogButtonBox*>();
      if (!entered) {
        // Clicking the real button runs the dialog's own handling, and the result it leaves is
        // handed back as the prompt's answer.
        buttons->button(QDialogButtonBox::Cancel)->click();
        return dialog.result();
      }
      dialog.findChild<QDoubleSpinBox*>(QStringLiteral("trainingFraction"))->setValue(entered->training);
      dialog.findChild<QDoubleSpinBox*>(QStringLiteral("validationFraction"))->setValue(entered->validation);
      dialog.findChild<QDoubleSpinBox*>(QStringLiteral("historyFraction"))->setValue(entered->history);
      shuffle->setChecked(entered->shuffle);
      buttons->button(QDialogButtonBox::Ok)->click();
      return dialog.result();
    });
  }

  // Training, validation, history, in that order; a second dialog appends three more values.
  std::vector<double> shownPercentages;
  bool shownShuffle = false;
};

// The rows of the view's first series.
std::vector<std::int32_t> viewRows(const math::Data_set_view& view) {
  // Rows are kept per series. A view without series gives an empty list, so a comparison fails
  // instead of reading past the end.
  return view.rows.empty() ? std::vector<std::int32_t>{} : view.rows.front();
}

// Turns a mask into ascending row indexes, the form a view keeps: true, false, true becomes 0, 2.
std::vector<std::int32_t> maskRows(const std::vector<bool>& mask) {
  std::vector<std::int32_t> rows;
  for (std::size_t r = 0; r < mask.size(); ++r)
    if (mask[r]) rows.push_back(static_cast<std::int32_t>(r));
  return rows;
}

TEST_F(DataSplitTab, ChoosingTheExtrapolatingSplitStoresItAndRebuildsTheViews) {
  EXPECT_EQ(ui().dataModeCombo->currentIndex(), 0);
  EXPECT_EQ(ui().dataModeSummary->text(), QStringLiteral("Set Custom..."));
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);

  ui().dataModeCombo->setCurrentIndex(1);
  EXPECT_EQ(settings().data_mode(), 1);
  ASSERT_EQ(modified.count(), 1);
  EXPECT_TRUE(modified.at(0).at(0).toBool());
  EXPECT_EQ(ui().dataModeSummary->text(), QStringLiteral("Set Custom..."));

  // Computed afresh from the settings just stored, so the masks kept in the settings must match
  // the new mode and not the one before it.
  const auto expected = settings().compute_split_masks(*settings().data_holder);
  ASSERT_EQ(settings().split_mask.size(), expected.size());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(settings().split_mask[0].in_training, expected[0].in_training);
  EXPECT_EQ(settings().split_mask[0].in_validation, expected[0].in_validation);
  // Extrapolating: the first rows train and the later ones validate.
  const std::vector<std::int32_t> training = maskRows(expected[0].in_training);
  ASSERT_FALSE(training.empty());
  EXPECT_LT(training.size(), 40u);
  // The rows ascend without repeats, so a last index of size - 1 proves they are 0 to n - 1
  // without a gap: 0, 1, 2 passes, 0, 1, 3 does not.
  EXPECT_EQ(training.back(), static_cast<std::int32_t>(training.size()) - 1);
  EXPECT_EQ(viewRows(*settings().training_view), training);
  EXPECT_EQ(viewRows(*settings().validation_view), maskRows(expected[0].in_validation));
}

TEST_F(DataSplitTab, ACancelledDialogLeavesTheModeAndPutsTheComboBack) {
  ui().dataModeCombo->setCurrentIndex(1);
  // Choosing mode 1 marked the project modified. The flag is cleared before the spy exists, so the
  // spy counts just what the cancelled dialog causes.
  model().clearModified();
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);
  answerDialog(std::nullopt);
  ui().dataModeCombo->setCurrentIndex(2);
  ASSERT_EQ(prompt.dialogTitles, std::vector<QString>{QStringLiteral("Data Settings")});
  EXPECT_EQ(settings().data_mode(), 1);
  // The combo already stood at 2 when the dialog opened; putting it back must neither store a mode
  // nor mark the project modified.
  EXPECT_EQ(ui().dataModeCombo->currentIndex(), 1);
  EXPECT_EQ(modified.count(), 0);
}

TEST_F(DataSplitTab, TheButtonOpensTheDialogOnTheStoredFractions) {
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);
  answerDialog(std::nullopt);
  QTest::mouseClick(ui().dataModeSummary, Qt::LeftButton);
  ASSERT_EQ(prompt.dialogTitles.size(), 1u);
  EXPECT_EQ(shownPercentages, (std::vector<double>{50, 50, 20}));
  EXPECT_TRUE(shownShuffle);
  // Opening the dialog from the button does not switch to the custom mode; accepting it does, as
  // the second part shows.
  EXPECT_EQ(settings().data_mode(), 0);
  EXPECT_EQ(modified.count(), 0);

  // Accepted with a small training part: one warning, then everything is stored.
  answerDialog(Entered{20, 50, 20, true});
  QTest::mouseClick(ui().dataModeSummary, Qt::LeftButton);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].shown.title, QStringLiteral("Warning"));
  EXPECT_EQ(prompt.messages[0].shown.text,
            QStringLiteral("It's recommended to use at least 25% of the data for training."));
  EXPECT_EQ(prompt.messages[0].parent, window.get());
  EXPECT_EQ(settings().data_mode(), 2);
  // Exact comparison holds because 20.0 / 100 rounds to the same double as the literal 0.2.
  EXPECT_EQ(settings().data_custom_train_fraction(), 0.2);
  EXPECT_EQ(settings().data_custom_validation_fraction(), 0.5);
  EXPECT_EQ(settings().data_custom_split_mode(), 0);
  EXPECT_EQ(settings().data_custom_history_fraction(), 0.2);
  EXPECT_EQ(ui().dataModeSummary->text(), QStringLiteral("20% training, 50% validation"));
  EXPECT_EQ(ui().dataModeCombo->currentIndex(), 2);
  // Accepting stores several values, so the number of signals is left open; the last one must
  // report the project as modified.
  ASSERT_GE(modified.count(), 1);
  EXPECT_TRUE(modified.last().at(0).toBool());
  const auto expected = settings().compute_split_masks(*settings().data_holder);
  EXPECT_EQ(settings().split_mask[0].in_training, expected[0].in_training);
  EXPECT_EQ(maskRows(expected[0].in_training).size(), 8u);  // a fifth of forty

  // Unshuffled: split mode 1.
  answerDialog(Entered{50, 50, 25, false});
  QTest::mouseClick(ui().dataModeSummary, Qt::LeftButton);
  // The count still includes the warning from the first acceptance; 50% training is above the 25%
  // limit and adds none.
  EXPECT_EQ(prompt.messages.size(), 1u);  // no new warning
  EXPECT_EQ(settings().data_custom_split_mode(), 1);
}

TEST_F(DataSplitTab, StoredModesReadOnTheButton) {
  // Written straight to the settings, past the widgets, so the tab shows it after
  // updateTargetView().
  settings().set_data_mode(2);
  settings().set_data_custom_train_fraction(1.0 / 3);
  settings().set_data_custom_validation_fraction(1.0 / 3);
  window->updateTargetView();
  // The fractions appear as percentages with six significant digits.
  EXPECT_EQ(ui().dataModeSummary->text(), QStringLiteral("33.3333% training, 33.3333% validation"));
  EXPECT_EQ(ui().dataModeCombo->currentIndex(), 2);

  settings().set_data_mode(7);
  window->updateTargetView();
  EXPECT_EQ(ui().dataModeSummary->text(), QStringLiteral("???"));
  // The unknown mode 7 leaves the combo at the index it had before.
  EXPECT_EQ(ui().dataModeCombo->currentIndex(), 2);
  EXPECT_TRUE(ui().dataModeSummary->isEnabled());
}

TEST_F(DataSplitTab, EachValidWeightTextIsStoredAndListedWhileTheUserTypes) {
  QComboBox& combo = *ui().dataWeightCombo;
  // Taken before any typing: the error colour is appended to this style, and a valid text must
  // bring back exactly this string.
  const QString ownStyle = combo.styleSheet();
  QStandardItemModel& list = model().weightVariableModel;
  EXPECT_EQ(combo.model(), &list);
  QSignalSpy modified(&model(), &ProjectModel::modifiedChanged);
  // New entries go to the end of the list, so this count is also the row index of the first one
  // added.
  const int rowsBefore = list.rowCount();

  combo.setEditText(QStringLiteral("x"));
  EXPECT_EQ(settings().weight_expression(), "x");
  EXPECT_EQ(modified.count(), 1);
  EXPECT_EQ(list.rowCount(), rowsBefore);  // "x" is a variable's entry

  combo.setEditText(QStringLiteral("x +"));
  // An incomplete expression leaves the last valid one stored and the project untouched; the red
  // text is its one visible effect.
  EXPECT_EQ(settings().weight_expression(), "x");
  EXPECT_EQ(combo.styleSheet(), ownStyle + QStringLiteral("QComboBox { color: red; }"));
  EXPECT_EQ(modified.count(), 1);

  combo.setEditText(QStringLiteral("x + 1"));
  EXPECT_EQ(settings().weight_expression(), "x + 1");
  EXPECT_EQ(combo.styleSheet(), ownStyle);
  EXPECT_EQ(modified.count(), 2);
  EXPECT_TRUE(modified.last().at(0).toBool());
  ASSERT_EQ(list.rowCount(), rowsBefore + 1);
  EXPECT_EQ(list.item(rowsBefore, 0)->text(), QStringLiteral("x + 1"));
  EXPECT_GE(ui().smoothWeightCombo->findText(QStringLiteral("x + 1")), 0);  // the prepare tab's
  // The entry was added to the combo's own model while the user was typing, which must not replace
  // the text in the edit field.
  EXPECT_EQ(combo.currentText(), QStringLiteral("x + 1"));

  // The stored text shown again by a refresh is not listed twice.
  window->updateTargetView();
  EXPECT_EQ(list.rowCount(), rowsBefore + 1);
  EXPECT_EQ(modified.count(), 2);

  // The data are weighted by it.
  const math::Data_series& series = settings().data_holder->series.front();
  ASSERT_FALSE(series.w.empty());
  // The first row has x = 1, so x + 1 weighs it 2.
  EXPECT_EQ(series.w[0], 2.0);
}

TEST_F(DataSplitTab, NoneIsStoredAsItIsAndWeighsEveryRowOne) {
  QComboBox& combo = *ui().dataWeightCombo;
  combo.setEditText(QStringLiteral("x"));
  combo.setEditText(QStringLiteral("<none>"));
  EXPECT_EQ(settings().weight_expression(), "<none>");
  for (const math::Data_series& series : settings().data_holder->series)
    for (const double w : series.w) EXPECT_EQ(w, 1.0);

  // "1.0" reads as "<none>".
  settings().set_weight_expression("1.0");
  window->updateTargetView();
  EXPECT_EQ(combo.currentText(), QStringLiteral("<none>"));
}

}  // namespace
