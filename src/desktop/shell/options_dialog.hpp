#pragma once
// The program's options: a modal dialog over the settings store's flat keys. Each option key
// is the object name of the widget that edits it, and one table (optionKeys) lists them with
// their widget kinds and defaults; loading, restoring defaults and applying are all driven
// from it. An option at its default is not kept in the store, so a reader's own default then
// governs.
//
// An option that cannot take effect in this installation (update checks without an update
// service, the solution sound without its sound file) shows off and greyed with the reason
// under it; the dialog neither stores nor restores it, so that what the user chose before
// returns once the reason is gone.
//
// Keys of the interface that the dialog does not edit, for the record: "solutionUpdatedSound",
// "cloudSearchHourLimit", "recentFiles", "lastDirectory", "openedQuickstartWebpageVersion",
// "lastPrivateServers", "lastEffectivePrivateServers", "lastPrivateServersHadOffline",
// "geometry", "windowState" and "showStatusBar" of the group "MainWindow", and
// "searchServerTimeout" (seconds a search server may stay silent before it counts as lost).

#include "net/client_identity.hpp"

#include <QDialog>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QSettings;
class SecretStore;
class Ui_OptionsDialog;

enum class OptionWidget { CheckBox, SpinBox, DoubleSpinBox, LineEdit, PlainTextEdit };

struct OptionKey {
  const char* key;
  OptionWidget widget;
  QVariant defaultValue;  // its type is the type `apply` stores, but for "maxLocalCpuCores"
};

// The options the dialog edits, in the order it loads, restores and applies them.
const std::vector<OptionKey>& optionKeys();

// Where the feature code is filed in the secret store.
inline constexpr const char* featureCodeService = "plexadyne-options";
inline constexpr const char* featureCodeAccount = "featurePassword";

// Why the update options, and the sound option, cannot take effect here: empty when they can.
QString updatesUnavailableReason();
QString soundsUnavailableReason();

// Whether `text` is the installation's feature code (compared by salted hash, in constant time).
bool isFeatureCode(const QString& text);

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // `secrets` keeps the feature code; without a working store the code lives in memory for
  // the rest of the run only.
  explicit OptionsDialog(QWidget* parent = nullptr, std::shared_ptr<SecretStore> secrets = {});
  ~OptionsDialog() override;

  // The page list's row that was current when the last dialog closed; the next one opens there.
  static int lastPage;

  // Writes or removes one key: a value equal to its default, invalid or null removes it; a
  // value the store already holds is not written again.
  void storeSetting(QSettings& settings, const QString& key, const QVariant& value);

  // Fills the defaults and the widgets from the store (and the feature code from the secret
  // store); each widget's change signal is connected only once it holds its value, so loading
  // leaves the dialog unmodified. `exec` calls it.
  void loadSettings();

  Ui_OptionsDialog& form() { return *ui_; }
  // What the option's widget holds now, as `apply` would store it.
  QVariant widgetValue(const OptionKey& option) const;

 public slots:
  int exec() override;
  void accept() override;
  void reject() override;
  void apply();
  void restoreDefaults();
  void flagModified();
  void clearModified();
  // Probes the listed servers with the trust the dialog shows (applied or not) and reports each
  // as online or offline with the cause; a certificate refused is shown with its details.
  void on_testServersButton_clicked();
  // Adds the refused certificate's fingerprint to "searchServerFingerprints", in the dialog and
  // in the store at once (the dialog's other edits still wait for Apply).
  void on_trustServerButton_clicked();
  // Puts the program's own client fingerprint on the clipboard, for a server's list of clients.
  void on_copyClientFingerprintButton_clicked();
  // Lets the user pick a certificate file and then its key file, and shows them in place of the
  // program's own once they pass the checks (else says why not and keeps the choice before).
  // Stored by Apply, as every option.
  void on_chooseClientCertificateButton_clicked();
  // Back to the program's own certificate (its files are kept whatever was chosen).
  void on_useOwnClientCertificateButton_clicked();
  void on_featurePassword_textChanged(const QString& text);

 private:
  QWidget* optionWidget(const char* key) const;
  void setWidgetValue(const OptionKey& option, const QVariant& value);
  QString loadFeatureCode(QSettings& settings);
  void storeFeatureCode(const QString& code);
  // Shows the options that cannot take effect here as off and greyed, with their reasons.
  void markUnavailableOptions();
  // Shows the client certificate the dialog's choice presents: whose it is, its fingerprint, or
  // why the chosen files cannot be used.
  void showClientCertificate();
  // Stores what the widgets hold; false, with nothing stored, when the private server list
  // holds a line that is no address.
  bool applyChanges();
  // Whether every entry of the private server list is an address; otherwise says which are
  // not and why, and shows the list.
  bool privateServersAccepted();

  std::unique_ptr<Ui_OptionsDialog> ui_;
  std::shared_ptr<SecretStore> secrets_;
  QMap<QString, QVariant> defaults;
  bool connected_ = false;
  QString refusedFingerprint_;
  net::Client_identity clientIdentity_;  // the one showClientCertificate shows
  QSet<QString> unavailable_;  // option keys marked by markUnavailableOptions
};
