/*
 * Moves the options between the settings and the dialog's widgets, and tests the private servers
 * with the trust and client identity on display. The table in optionKeys() drives loading, storing
 * and resetting. exec() loads the widgets before the dialog appears; after that the enabled state
 * of the Apply button is the record of unsaved edits, which flagModified sets, applyChanges reads
 * and clearModified resets. Values equal to their default are removed from the settings, and the
 * feature code goes to the secret store or to memory instead of the settings file.
 */
#include "desktop/shell/options_dialog.hpp"

#include "desktop/cloud/secret_store.hpp"
#include "desktop/shell/configuration_values.hpp"
#include "desktop/shell/options_dialog_form.hpp"
#include "desktop/shell/search_server_trust.hpp"
#include "desktop/shell/slot_guard.hpp"
#include "desktop/shell/update_check_thread.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "desktop/views/search_servers.hpp"
#include "desktop/views/solution_sound.hpp"
#include "desktop/shell/worker_override.hpp"
#include "net/host_list.hpp"
#include "net/probe.hpp"
#include "utility/future.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalBlocker>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <optional>
#include <stdexcept>

// The page to open on, shared by the dialogs of one run: the destructor notes the current row and
// the next constructor selects it.
int OptionsDialog::lastPage = 0;

namespace {

// Where the feature code lives when there is no secret store: this run's memory only.
std::optional<QString>& featureCodeInMemory() {
  // Static, so that the code outlives the dialog it was typed into.
  static std::optional<QString> code;
  return code;
}

// Must stay equal to the key in optionKeys(): loadSettings and storeSetting compare with it to
// keep this option out of the ordinary path through the settings file.
const QString featureKey = QStringLiteral("featurePassword");

// Returns the 32 raw bytes of the digest, or an empty array if OpenSSL reports a failure. The
// buffer starts at the largest size of any digest and is cut to the length that was written.
QByteArray sha256(const QByteArray& bytes) {
  QByteArray digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()),
                 reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_sha256(), nullptr) != 1)
    return {};
  digest.resize(static_cast<int>(length));
  return digest;
}

// A value and the default compared through the default's type. A text counts as a number only
// when it reads as one, so "abc" is not the default 0, while "0" is.
bool equalAs(const QVariant& value, const QVariant& reference) {
  // The reference decides the type, because the two sides often differ: a line edit gives text for
  // a numeric option, and a settings file may give text for a number or a flag.
  switch (reference.typeId()) {
    case QMetaType::Bool:
      if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // The text "true" matches a reference of true, and "false" one of false. Other texts fall
        // through to Qt's conversion, where "0" is false and "yes" is true.
        if (text == QLatin1String("true")) return reference.toBool();
        if (text == QLatin1String("false")) return !reference.toBool();
      }
      return value.canConvert<bool>() && value.toBool() == reference.toBool();
    case QMetaType::Int: {
      bool ok = false;
      const int number = value.toInt(&ok);
      return ok && number == reference.toInt();
    }
    case QMetaType::Double: {
      bool ok = false;
      const double number = value.toDouble(&ok);
      // An exact comparison without tolerance; the text "0.05" parses to the same double as the
      // literal 0.05 and so equals it.
      return ok && number == reference.toDouble();
    }
    default:
      // Texts compare with their case: "#66aaff" is not the default "#66AAFF" and would be stored.
      return value.toString() == reference.toString();
  }
}

}  // namespace

// Each key is both the name in the settings and the object name of the widget, and the widget kind
// must be the widget's real class, as it selects an unchecked cast. The type of the default
// matters too: it decides how equalAs compares, so the 0 of maxLocalCpuCores makes a typed "0"
// count as the default.
const std::vector<OptionKey>& optionKeys() {
  using W = OptionWidget;
  static const std::vector<OptionKey> keys = {
      {"showSplashScreen", W::CheckBox, true},
      {"checkForUpdates", W::CheckBox, true},
      {"majorUpdatesOnly", W::CheckBox, false},
      {"enableSounds", W::CheckBox, true},
      {"autoSaveProjects", W::CheckBox, false},
      {"maxLocalCpuCores", W::LineEdit, 0},
      {"showDataWarnings", W::CheckBox, true},
      {"simpleResultsDisplay", W::CheckBox, false},
      {"defaultPointSize", W::SpinBox, 3},
      {"defaultLineSize", W::SpinBox, 1},
      {"trainPointColor", W::LineEdit, QStringLiteral("#66AAFF")},
      {"validationPointColor", W::LineEdit, QStringLiteral("#0000CC")},
      {"trainLineColor", W::LineEdit, QStringLiteral("none")},
      {"validationLineColor", W::LineEdit, QStringLiteral("none")},
      {"solutionLineSize", W::SpinBox, 2},
      {"expressionDisplayScale", W::DoubleSpinBox, 1.0},
      {"expressionSignificantDigits", W::SpinBox, 3},
      {"solutionsFormSimplified", W::CheckBox, true},
      {"solutionsDisplaySimplified", W::CheckBox, true},
      {"solutionsExpandingSimplifications", W::CheckBox, true},
      {"confirmCloudStart", W::CheckBox, true},
      {"askToShutdownCloud", W::CheckBox, true},
      // The secure default: plain HTTP lets whoever answers in EC2's place choose where the
      // user's data goes. Unchecking it is the user's own choice.
      {"useHttpsEc2Requests", W::CheckBox, true},
      {"enableLocalSearch", W::CheckBox, false},
      {"privateServers", W::PlainTextEdit, QString()},
      {"searchServerFingerprints", W::PlainTextEdit, QString()},
      {"searchServerCaFile", W::LineEdit, QString()},
      // Paths only: the key itself stays in its own file, readable by the user alone.
      {"searchClientCertificateFile", W::LineEdit, QString()},
      {"searchClientKeyFile", W::LineEdit, QString()},
      {"featurePassword", W::LineEdit, QString()},
      {"excursionMinDuration", W::SpinBox, 20},
      {"excursionSwitchPenalty", W::DoubleSpinBox, 0.05},
      {"excursionUpWeight", W::DoubleSpinBox, 1.0},
      {"excursionDownWeight", W::DoubleSpinBox, 1.0},
      {"useSmoothedDataForReports", W::CheckBox, false},
  };
  return keys;
}

// Hashes the salt followed by the typed text and compares the digest with the expected one, so the
// code itself need not be in the program.
bool isFeatureCode(const QString& text) {
  if (text.isEmpty()) return false;
  const QByteArray typed = sha256(QByteArray(featureCodeSalt) + text.toUtf8());
  const QByteArray expected = QByteArray::fromHex(QByteArray(featureCodeSha256));
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides. An empty digest, left by a failed hash or an unreadable constant, never matches. The
  // comparison takes the same time wherever the first difference lies.
  return typed.size() == expected.size() && !expected.isEmpty() &&
         CRYPTO_memcmp(typed.constData(), expected.constData(), static_cast<size_t>(typed.size())) == 0;
}

// secrets may be null, and the feature code then lives in memory only. The options are not read
// here but in exec().
OptionsDialog::OptionsDialog(QWidget* parent, std::shared_ptr<SecretStore> secrets)
    : QDialog(parent), ui_(std::make_unique<Ui_OptionsDialog>()), secrets_(std::move(secrets)) {
  ui_->setupUi(this);
  connect(ui_->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
          &OptionsDialog::apply);
  connect(ui_->buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          &OptionsDialog::restoreDefaults);
  // Hidden until there is a reason to show them: a valid feature code opens the first group, and a
  // server test that meets an untrusted certificate opens the second.
  ui_->excursionGroup->hide();
  ui_->untrustedGroup->hide();
  ui_->optionsViewList->setCurrentRow(lastPage);
}

OptionsDialog::~OptionsDialog() { lastPage = ui_->optionsViewList->currentRow(); }

// The settings are read at each call, so a dialog run twice shows the stored values again and not
// its abandoned edits.
int OptionsDialog::exec() {
  loadSettings();
  return QDialog::exec();
}

// A refused server list keeps the dialog open, with the edits still in it.
void OptionsDialog::accept() {
  if (applyChanges()) QDialog::accept();
}

// Unsaved edits are dropped, but a fingerprint accepted through on_trustServerButton_clicked was
// stored at that moment and stays.
void OptionsDialog::reject() { QDialog::reject(); }

// Gives null when no child has that name, and the callers do not test for it, so a new row in
// optionKeys() needs its widget in the form.
QWidget* OptionsDialog::optionWidget(const char* key) const {
  return findChild<QWidget*>(QString::fromLatin1(key));
}

// The type of the result follows the widget and not the default: maxLocalCpuCores comes back as
// text. storeSetting relies on equalAs to bridge the difference.
QVariant OptionsDialog::widgetValue(const OptionKey& option) const {
  QWidget* widget = optionWidget(option.key);
  switch (option.widget) {
    case OptionWidget::CheckBox: return static_cast<QCheckBox*>(widget)->isChecked();
    case OptionWidget::SpinBox: return static_cast<QSpinBox*>(widget)->value();
    case OptionWidget::DoubleSpinBox: return static_cast<QDoubleSpinBox*>(widget)->value();
    case OptionWidget::LineEdit: return static_cast<QLineEdit*>(widget)->text();
    case OptionWidget::PlainTextEdit: return static_cast<QPlainTextEdit*>(widget)->toPlainText();
  }
  return {};
}

void OptionsDialog::setWidgetValue(const OptionKey& option, const QVariant& value) {
  QWidget* widget = optionWidget(option.key);
  switch (option.widget) {
    case OptionWidget::CheckBox:
      // Comparing with true makes this the reading of a flag: a stored text "true" checks the box,
      // "false" or an invalid value leaves it unchecked.
      static_cast<QCheckBox*>(widget)->setChecked(equalAs(value, true));
      break;
    case OptionWidget::SpinBox: static_cast<QSpinBox*>(widget)->setValue(value.toInt()); break;
    case OptionWidget::DoubleSpinBox:
      static_cast<QDoubleSpinBox*>(widget)->setValue(value.toDouble());
      break;
    case OptionWidget::LineEdit: static_cast<QLineEdit*>(widget)->setText(value.toString()); break;
    case OptionWidget::PlainTextEdit:
      // A list written by hand into the settings file reads back as a string list.
      static_cast<QPlainTextEdit*>(widget)->setPlainText(value.typeId() == QMetaType::QStringList
                                                             ? value.toStringList().join(QLatin1Char('\n'))
                                                             : value.toString());
      break;
  }
}

// Settles any old entry first, then asks the secret store, then this run's memory; with none of
// them the code is empty.
QString OptionsDialog::loadFeatureCode(QSettings& settings) {
  // A code that an older installation kept in the settings file moves to the secret store.
  if (settings.contains(featureKey)) {
    const QString old = settings.value(featureKey).toString();
    settings.remove(featureKey);
    storeFeatureCode(old);
  }
  if (secrets_ && secrets_->available())
    if (const auto code = secrets_->lookup(featureCodeService, featureCodeAccount))
      return QString::fromStdString(*code);
  // Also reached when the store is available but holds no code, for instance after it refused to
  // take one.
  return featureCodeInMemory().value_or(QString());
}

void OptionsDialog::storeFeatureCode(const QString& code) {
  auto& memory = featureCodeInMemory();
  // An empty code means forget it, so both places are cleared; a copy left in either would come
  // back at the next load.
  if (code.isEmpty()) {
    memory.reset();
    if (secrets_ && secrets_->available()) secrets_->remove(featureCodeService, featureCodeAccount);
    return;
  }
  if (secrets_ && secrets_->available()) {
    // Looking first avoids writing a code that is already filed.
    const auto filed = secrets_->lookup(featureCodeService, featureCodeAccount);
    if ((filed && *filed == code.toStdString()) ||
        secrets_->store(featureCodeService, featureCodeAccount, code.toStdString())) {
      // Once the store holds the code, the copy in memory is dropped, so that an older one cannot
      // surface later.
      memory.reset();
      return;
    }
  }
  // Reached when there is no usable store or it refused the code: the code then works until the
  // program ends.
  memory = code;
}

// Fills the widgets, then settles what depends on their contents: the unavailable options, the
// certificate display and last the Apply button. exec() may run this more than once on the same
// dialog.
void OptionsDialog::loadSettings() {
  QSettings settings;
  for (const OptionKey& option : optionKeys()) {
    const QString key = QString::fromLatin1(option.key);
    // storeSetting and restoreDefaults read this map, so it has to be filled before either runs.
    defaults.insert(key, option.defaultValue);
    const QVariant value =
        key == featureKey ? QVariant(loadFeatureCode(settings)) : settings.value(key, option.defaultValue);
    setWidgetValue(option, value);
    // The connections are made on the first load only; repeated ones would call flagModified
    // several times for one change.
    if (connected_) continue;
    QWidget* widget = optionWidget(option.key);
    switch (option.widget) {
      case OptionWidget::CheckBox:
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::stateChanged, this,
                &OptionsDialog::flagModified);
        break;
      case OptionWidget::SpinBox:
        connect(static_cast<QSpinBox*>(widget), &QSpinBox::valueChanged, this,
                &OptionsDialog::flagModified);
        break;
      case OptionWidget::DoubleSpinBox:
        connect(static_cast<QDoubleSpinBox*>(widget), &QDoubleSpinBox::valueChanged, this,
                &OptionsDialog::flagModified);
        break;
      case OptionWidget::LineEdit:
        // textEdited reports typing but not setText, so filling a line edit from code does not
        // count as an edit.
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited, this,
                &OptionsDialog::flagModified);
        break;
      case OptionWidget::PlainTextEdit:
        connect(static_cast<QPlainTextEdit*>(widget), &QPlainTextEdit::textChanged, this,
                &OptionsDialog::flagModified);
        break;
    }
  }
  connected_ = true;
  markUnavailableOptions();
  showClientCertificate();
  // Has to come last: on a second load the widgets are already connected, and setting their values
  // enables Apply.
  clearModified();
}

// Checks the certificate and key named in the two fields, keeps the resulting identity in
// clientIdentity_ for the server test, and shows which one is in use. An empty certificate field
// stands for the program's own certificate. It has to be called again whenever code changes those
// fields.
void OptionsDialog::showClientCertificate() {
  const QString certificate = ui_->searchClientCertificateFile->text().trimmed();
  QString shown;
  bool usable = true;
  try {
    clientIdentity_ = clientIdentityFor(certificate, ui_->searchClientKeyFile->text());
    if (certificate.isEmpty()) {
      shown = tr("In use: the program's own certificate (self-signed), %1")
                  .arg(QFile::decodeName(QByteArray::fromStdString(clientIdentity_.file)));
      // A line edit shows its placeholder only while it is empty, so this text appears just when
      // the identity has no fingerprint.
      ui_->clientFingerprint->setPlaceholderText(tr("No client certificate could be read or made (see the log)"));
    } else {
      shown = tr("In use: %1, issued by %2")
                  .arg(QString::fromStdString(clientIdentity_.subject), QString::fromStdString(clientIdentity_.issuer));
    }
  } catch (const std::exception& e) {
    // As the searches do: a choice that fails its checks presents nothing in its place.
    clientIdentity_ = {};
    // Turns the line red below, so that a failed choice does not look like a certificate in use.
    usable = false;
    shown = tr("None presented: %1").arg(QString::fromStdString(e.what()));
    ui_->clientFingerprint->setPlaceholderText(tr("none"));
  }
  ui_->clientCertificateInUse->setText(shown);
  ui_->clientCertificateInUse->setStyleSheet(usable ? QString() : QStringLiteral("QLabel { color: rgb(170,0,0); }"));
  const QString fingerprint = QString::fromStdString(clientIdentity_.fingerprint);
  ui_->clientFingerprint->setText(fingerprint);
  ui_->clientFingerprint->setCursorPosition(0);  // its start in view, as it is read out
  ui_->copyClientFingerprintButton->setEnabled(!fingerprint.isEmpty());
  // Either path is enough to enable the button, so a key left without its certificate can be
  // cleared too.
  ui_->useOwnClientCertificateButton->setEnabled(!certificate.isEmpty() ||
                                                 !ui_->searchClientKeyFile->text().trimmed().isEmpty());
}

// Asks for the certificate and then its key. Both fields stay as they were until both files are
// chosen and have passed the check, so cancelling the second step changes nothing.
void OptionsDialog::on_chooseClientCertificateButton_clicked() {
  const QString current = ui_->searchClientCertificateFile->text().trimmed();
  FileChoice choice;
  choice.kind = FileChoice::Open;
  choice.caption = tr("Choose the Client Certificate");
  choice.directory = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
  choice.filter = tr("Certificates (*.pem *.crt *.cer);;All files (*)");
  const QString certificate = userPrompt().chooseFile(this, choice);
  if (certificate.isEmpty()) return;
  choice.caption = tr("Choose the Certificate's Private Key");
  // The search for the key starts in the certificate's folder.
  choice.directory = QFileInfo(certificate).absolutePath();
  choice.filter = tr("Private keys (*.key *.pem);;All files (*)");
  const QString key = userPrompt().chooseFile(this, choice);
  if (key.isEmpty()) return;
  try {
    // Called for its checks alone: it throws if the pair cannot be used, and the result is not
    // needed because showClientCertificate below obtains it again.
    clientIdentityFor(certificate, key);
  } catch (const std::exception& e) {
    userPrompt().warning(this, tr("Client Certificate"),
                         tr("This certificate and key cannot be used.\n\n%1").arg(QString::fromStdString(e.what())),
                         Qt::PlainText);
    return;
  }
  ui_->searchClientCertificateFile->setText(certificate);
  ui_->searchClientKeyFile->setText(key);
  // setText does not send textEdited, so without this call Apply would stay disabled and the new
  // paths would not be stored.
  flagModified();
  showClientCertificate();
}

void OptionsDialog::on_useOwnClientCertificateButton_clicked() {
  if (ui_->searchClientCertificateFile->text().isEmpty() && ui_->searchClientKeyFile->text().isEmpty()) return;
  // The button greys out: the focus, left to itself, would go on to the fingerprint and select
  // it, scrolled to its end.
  ui_->chooseClientCertificateButton->setFocus();
  // Two empty paths select the program's own certificate. As with setText, clear() is not reported
  // as typing, hence the explicit flagModified.
  ui_->searchClientCertificateFile->clear();
  ui_->searchClientKeyFile->clear();
  flagModified();
  showClientCertificate();
}

// An empty result means that updates can work; markUnavailableOptions takes any other text as the
// reason to switch the boxes off. The test is the one checkForUpdates makes before it starts a
// thread.
QString updatesUnavailableReason() {
  if (!updateServiceHost().empty()) return {};
  return OptionsDialog::tr("Off: no update service is set, so the program never looks for updates. The setting "
                           "\"updateServiceHost\" names one.");
}

// Follows the same convention: empty while the sound file exists, otherwise the reason to show.
QString soundsUnavailableReason() {
  if (solutionSoundFileExists()) return {};
  return OptionsDialog::tr("Off: there is no sound file to play. The setting \"solutionUpdatedSound\" names it; "
                           "\"%1\" does not exist.")
      .arg(solutionSoundFile());
}

void OptionsDialog::markUnavailableOptions() {
  unavailable_.clear();
  // With an empty reason this only clears the tooltips and hides the label. With a reason the
  // boxes are unchecked and disabled as well.
  const auto mark = [this](std::initializer_list<QCheckBox*> boxes, QLabel* label, const QString& reason) {
    label->setText(reason);
    label->setVisible(!reason.isEmpty());
    for (QCheckBox* box : boxes) {
      box->setToolTip(reason);
      if (reason.isEmpty()) continue;
      // applyChanges and restoreDefaults skip the names in this set; without it, the forced
      // unchecking below would be stored over the user's own choice.
      unavailable_.insert(box->objectName());
      // Unchecking here is not an edit by the user, so the box's signal must not reach
      // flagModified.
      const QSignalBlocker quiet(box);
      box->setChecked(false);
      box->setEnabled(false);
    }
  };
  mark({ui_->checkForUpdates, ui_->majorUpdatesOnly}, ui_->updatesUnavailableLabel, updatesUnavailableReason());
  mark({ui_->enableSounds}, ui_->soundsUnavailableLabel, soundsUnavailableReason());
  // Whatever the stored values were, the choice of updates follows the box above it.
  ui_->majorUpdatesOnly->setEnabled(ui_->checkForUpdates->isEnabled() && ui_->checkForUpdates->isChecked());
}

// Decides between storing, removing and leaving alone. With the default 0 for maxLocalCpuCores, a
// typed "0" reads as 0 and removes the key, while "4" is stored as text. An option left at its
// default therefore follows the default should that change.
void OptionsDialog::storeSetting(QSettings& settings, const QString& key, const QVariant& value) {
  if (key == featureKey) {
    storeFeatureCode(value.toString());
    return;
  }
  const QVariant reference = defaults.value(key);
  if (reference.isValid() && equalAs(value, reference)) {
    settings.remove(key);
    return;
  }
  if (!value.isValid() || value.isNull()) {
    settings.remove(key);
    return;
  }
  // An unchanged value is not written again, even if its type differs: a stored text "5" equals a
  // spin box value of 5, because equalAs reads it as a number.
  const QVariant stored = settings.value(key);
  if (stored.isValid() && equalAs(stored, value) && (value.typeId() != QMetaType::QString ||
                                                     stored.toString() == value.toString()))
    return;
  settings.setValue(key, value);
}

// The result is not needed here, since the dialog stays open whether or not the changes were
// accepted.
void OptionsDialog::apply() { applyChanges(); }

// Returns true if the server list can be used. Otherwise it brings the field into view, names the
// problems and returns false; applying and testing both stop there.
bool OptionsDialog::privateServersAccepted() {
  // Refused where it is typed: a line that is no address would otherwise be read as some
  // other address (a host with the default port) and probed or searched on as that.
  const QString problems = serverListProblems(ui_->privateServers->toPlainText());
  if (problems.isEmpty()) return true;
  // Finds the page that holds the field and selects the row of the same index, so the list and the
  // stack must keep the same order. The page has to be showing before the field can take the
  // focus.
  for (int page = 0; page < ui_->optionsViewStack->count(); ++page)
    if (ui_->optionsViewStack->widget(page)->isAncestorOf(ui_->privateServers)) ui_->optionsViewList->setCurrentRow(page);
  ui_->privateServers->setFocus();
  userPrompt().critical(this, tr("Private Servers"), problems, Qt::PlainText);
  return false;
}

// Returns false only for a refused server list, and then nothing at all has been stored, as the
// check comes before the first write.
bool OptionsDialog::applyChanges() {
  // A disabled Apply button means there are no edits, so OK can close the dialog without writing.
  if (!ui_->buttonBox->button(QDialogButtonBox::Apply)->isEnabled()) return true;
  if (!privateServersAccepted()) return false;
  QSettings settings;
  for (const OptionKey& option : optionKeys()) {
    // What the user chose for an option that cannot work here stays stored for the day it can.
    if (unavailable_.contains(QString::fromLatin1(option.key))) continue;
    storeSetting(settings, QString::fromLatin1(option.key), widgetValue(option));
    if (qstrcmp(option.key, "maxLocalCpuCores") == 0) {
      // The call below takes no value from here, so the new number of cores is written out first.
      settings.sync();
      applyWorkerThreadOverride();
    }
  }
  clearModified();
  return true;
}

// Puts the defaults into the widgets only; the settings stay as they are until the changes are
// applied.
void OptionsDialog::restoreDefaults() {
  for (const OptionKey& option : optionKeys()) {
    QWidget* widget = optionWidget(option.key);
    // Widgets on the other pages and in hidden groups are not visible, so the reset covers just
    // what the user can see.
    if (!widget->isVisible() || unavailable_.contains(QString::fromLatin1(option.key))) continue;
    setWidgetValue(option, defaults.value(QString::fromLatin1(option.key), option.defaultValue));
  }
  // The certificate paths may be among the fields just reset, and the identity on display has to
  // follow them.
  showClientCertificate();
}

void OptionsDialog::flagModified() { ui_->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true); }

void OptionsDialog::clearModified() {
  ui_->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
}

// textChanged also reports setText, so a code loaded from the store opens the groups just as a
// typed one does.
void OptionsDialog::on_featurePassword_textChanged(const QString& text) {
  const bool open = isFeatureCode(text);
  ui_->excursionGroup->setVisible(open);
  ui_->reportGroup->setVisible(open);
}

namespace {

// All five values go into one arg() call, which fills the places in a single pass: a "%4" inside a
// server's certificate subject stays plain text.
QString certificateText(const QString& server, const net::Server_certificate& certificate) {
  return QCoreApplication::translate("OptionsDialog",
                                     "The server %1 presented a certificate this program does not trust.\n"
                                     "Fingerprint (SHA-256): %2\nSubject: %3\nValid from %4 to %5")
      .arg(server, QString::fromStdString(certificate.fingerprint), QString::fromStdString(certificate.subject),
           QString::fromStdString(certificate.not_before), QString::fromStdString(certificate.not_after));
}

}  // namespace

// Probes the listed servers with the values now in the dialog, applied or not, and reports each as
// online or offline. Cancelling ends the test without a report. The first certificate refused as
// untrusted is kept for on_trustServerButton_clicked.
void OptionsDialog::on_testServersButton_clicked() {
  if (!privateServersAccepted()) return;
  // 443 is the port passed in as the default for the list.
  const net::Host_list servers =
      net::parse_host_list(ui_->privateServers->toPlainText().toStdString(), 443);
  QString report = QStringLiteral(
      "<table cellpadding=1 cellspacing=1><tr><td><b>Status &nbsp; &nbsp; &nbsp; &nbsp;</b></td>"
      "<td><b>Server &nbsp; &nbsp; &nbsp; &nbsp;</b></td><td><b>Cause</b></td></tr>");

  ProgressSetup setup;
  setup.title = QStringLiteral("Testing Private Servers");
  setup.cancelText = QCoreApplication::translate("QProgressDialog", "Cancel");
  setup.modality = Qt::WindowModal;
  std::unique_ptr<ProgressPrompt> progress = userPrompt().openProgress(this, setup);
  progress->show();

  // The trust as the dialog shows it: a fingerprint just added is tried before it is applied.
  net::Peer_trust trust;
  trust.ca_file = ui_->searchServerCaFile->text().trimmed().toStdString();
  for (const QString& line : ui_->searchServerFingerprints->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) trust.fingerprints.push_back(line.trimmed().toStdString());
  // The identity the dialog shows, which every search presents once applied: a server that
  // checks its clients answers the test as it would answer a search. Checked again, as a search
  // would: its files may have changed since the dialog showed them.
  showClientCertificate();
  // After a failed check clientIdentity_ is empty, so the probes present no identity, as the
  // dialog then says.
  trust.identity_file = clientIdentity_.file;
  trust.identity_key_file = clientIdentity_.key_file;
  trust.ticket_folder = settingsFolder();
  // The probes are all queued before the first is waited for, so slow servers need not add up
  // their delays. futures keeps the order of servers, which the loops below rely on to match them
  // by index.
  std::vector<std::shared_ptr<hv::Future_task<net::Probe_result>>> futures;
  for (const auto& [host, port] : servers) {
    if (progress->wasCanceled()) break;
    // The task holds its own copies of host, port and trust, because a cancelled test returns from
    // this method while probes may still be running.
    futures.push_back(hv::future<net::Probe_result>(hv::future_launch_queued, std::function<net::Probe_result()>(
        [host = host, port = port, trust] { return net::probeSearchServer(host, port, trust); })));
  }

  const auto label = [](const std::pair<std::string, int>& server) {
    return QString::fromStdString(server.first) + QLatin1Char(':') + QString::number(server.second);
  };
  std::vector<net::Probe_result> results(servers.size());
  const int count = static_cast<int>(servers.size());
  // futures can be shorter than servers if the user cancelled while the probes were being queued,
  // so both lengths bound the loop.
  for (int i = 0; i < count && i < static_cast<int>(futures.size()) && !progress->wasCanceled(); ++i) {
    progress->setLabelText(label(servers[static_cast<std::size_t>(i)]));
    // Counts the servers already finished: with four of them the bar shows 0, 25, 50 and 75.
    progress->setValue(100 * i / count);
    auto& future = futures[static_cast<std::size_t>(i)];
    // Short waits alternate with event handling, so that the window repaints and a click on Cancel
    // is noticed while a server is slow.
    while (!future->wait_for(std::chrono::milliseconds(10)) && !progress->wasCanceled())
      progress->processEvents(QEventLoop::AllEvents, 100);
    // Leaves before get(), which would otherwise wait for a probe whose answer is no longer
    // wanted.
    if (progress->wasCanceled()) break;
    // An error of the probe itself (not an unreachable server) ends the test with its text.
    if (!guardSlot(this, QStringLiteral("Test Private Servers"), tr("The test of the servers failed."),
                   [&] { results[static_cast<std::size_t>(i)] = future->get(); }))
      return;
  }
  if (progress->wasCanceled()) return;
  // Closes the progress window before the report opens.
  progress.reset();

  // A fingerprint left from an earlier test must not remain open to acceptance after this one.
  refusedFingerprint_.clear();
  QString refusal;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const net::Probe_result& result = results[i];
    report += QStringLiteral("<tr><td>");
    report += result.online ? QStringLiteral("<span style=\"color:green; font-weight:bold;\">Online</span>")
                            : QStringLiteral("<span style=\"color:red; font-weight:bold;\">Offline</span>");
    // The label is the user's own text and the cause may be a server's: both escaped, so that
    // neither can turn into markup.
    report += QStringLiteral(" &nbsp; </td><td>") + label(servers[i]).toHtmlEscaped() + QStringLiteral(" &nbsp; </td><td>") +
              QString::fromStdString(result.cause).toHtmlEscaped() + QStringLiteral("</td></tr>");
    // Only the first untrusted certificate is offered. If the second and third servers are both
    // refused, the second is shown now and the third at the next test, once the second is trusted.
    // Servers that are offline for another cause are not offered.
    if (result.certificate && refusedFingerprint_.isEmpty() && result.cause == net::cause::untrusted) {
      refusedFingerprint_ = QString::fromStdString(result.certificate->fingerprint);
      refusal = certificateText(label(servers[i]), *result.certificate);
    }
  }
  report += QStringLiteral("</table>");
  ui_->untrustedCertificate->setText(refusal);
  ui_->untrustedGroup->setVisible(!refusedFingerprint_.isEmpty());
  userPrompt().information(this, QStringLiteral("Test Private Servers"), report);
}

void OptionsDialog::on_copyClientFingerprintButton_clicked() {
  if (ui_->clientFingerprint->text().isEmpty()) return;
  QGuiApplication::clipboard()->setText(ui_->clientFingerprint->text());
}

// Adds the refused fingerprint to the visible list and stores it at once. It does nothing unless a
// test has left a fingerprint to accept.
void OptionsDialog::on_trustServerButton_clicked() {
  if (refusedFingerprint_.isEmpty()) return;
  QStringList lines = ui_->searchServerFingerprints->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  bool known = false;
  // Spaces around a line and the case of its letters do not matter here, so "ab:cd" typed by hand
  // is recognized as "AB:CD" and not listed twice.
  for (const QString& line : lines) known |= line.trimmed().compare(refusedFingerprint_, Qt::CaseInsensitive) == 0;
  if (!known) lines << refusedFingerprint_;
  // Replacing the text sends textChanged, so Apply becomes enabled even though this fingerprint is
  // stored separately.
  ui_->searchServerFingerprints->setPlainText(lines.join(QLatin1Char('\n')));
  // Only the trust the user just gave is stored now; other edits wait for Apply or OK.
  addTrustedFingerprint(refusedFingerprint_);
  // Cleared only after its last use above; a second click then finds nothing to add.
  refusedFingerprint_.clear();
  ui_->untrustedGroup->hide();
}
