/*
 * Lets the user edit the split in a modal dialog that shows percentages, while callers pass and
 * receive fractions. The stored choice fills the fields, and after OK the fields are turned back
 * into a new choice, which is checked for warnings and returned whatever they say. The button text
 * is made separately, from a mode and two fractions.
 */
#include "desktop/target/data_settings_dialog.hpp"

#include "desktop/shell/user_prompt.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* percentField(QWidget* parent, const QString& name, double fraction) {
  auto* field = new QDoubleSpinBox(parent);
  field->setObjectName(name);
  // The range must be set before the value: a spin box clamps what it is given, and Qt's default
  // maximum of 99.99 would cut a fraction of 1. With the default two decimals, 0.33333 shows as
  // 33.33 and comes back as 0.3333.
  field->setRange(0, 100);
  field->setSingleStep(5);
  field->setSuffix(QStringLiteral(" %"));
  field->setValue(100 * fraction);
  return field;
}

}  // namespace

std::optional<DataSplitChoice> askDataSettings(const DataSplitChoice& stored, QWidget* warningParent) {
  // No parent: the dialog is its own window, as the main window's other settings dialogs.
  QDialog dialog;
  dialog.setWindowTitle(QObject::tr("Data Settings"));
  dialog.setMinimumWidth(300);
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // Added after the still empty form layout, so the buttons stay below the rows that are filled in
  // later.
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  QDoubleSpinBox* training = percentField(&dialog, QStringLiteral("trainingFraction"), stored.training);
  QDoubleSpinBox* validation = percentField(&dialog, QStringLiteral("validationFraction"), stored.validation);
  QDoubleSpinBox* history = percentField(&dialog, QStringLiteral("historyFraction"), stored.history);
  auto* shuffle = new QCheckBox(&dialog);
  shuffle->setObjectName(QStringLiteral("shuffleRows"));
  shuffle->setChecked(stored.shuffle);

  const auto spacer = [&] { form->addRow(new QLabel(&dialog)); };
  form->addRow(new QLabel(QObject::tr("<b>Training Data</b>"), &dialog));
  form->addRow(QObject::tr("Fraction of first rows"), training);
  spacer();
  form->addRow(new QLabel(QObject::tr("<b>Validation Data</b>"), &dialog));
  form->addRow(QObject::tr("Fraction of last rows"), validation);
  spacer();
  form->addRow(QObject::tr("Shuffle rows before splitting"), shuffle);
  spacer();
  form->addRow(new QLabel(QObject::tr("<b>Maximum History Data</b>"), &dialog));
  form->addRow(QObject::tr("Fraction of first rows"), history);
  spacer();

  // The fields are children of the dialog, so they can still be read after it closes, until this
  // function returns.
  if (userPrompt().runDialog(dialog) != QDialog::Accepted) return std::nullopt;

  const DataSplitChoice choice{training->value() / 100, validation->value() / 100, history->value() / 100,
                               shuffle->isChecked()};
  for (const QString& warning : dataSplitWarnings(choice))
    userPrompt().warning(warningParent, QObject::tr("Warning"), warning);
  return choice;
}

QStringList dataSplitWarnings(const DataSplitChoice& choice) {
  QStringList warnings;
  if (choice.training < 0.25)
    warnings << QObject::tr("It's recommended to use at least 25% of the data for training.");
  if (choice.validation < 0.25)
    warnings << QObject::tr("It's recommended to use at least 25% of the data for validation.");
  if (choice.history > 0.25)
    warnings << QObject::tr("It's recommended to use at most 25% of the data for history.");
  return warnings;
}

QString dataModeSummaryText(int mode, double training, double validation) {
  switch (mode) {
    case 0:
    case 1:
      return QObject::tr("Set Custom...");
    case 2:
      // Both texts use the marker %1, so each is filled before they are joined; fractions 0.5 and
      // 0.3 give "50% training, 30% validation".
      return QObject::tr("%1% training, ").arg(100 * training) + QObject::tr("%1% validation").arg(100 * validation);
    default:
      return QStringLiteral("???");
  }
}
