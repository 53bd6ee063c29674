/*
 * Holds raw pointers to the dialog's widgets and layouts, public so that the dialog's code can
 * reach them directly. The class has no constructor or destructor of its own: the pointers are
 * indeterminate until setupUi has built the widgets, and destroying the object deletes none of
 * them. So setupUi comes before any use of a member.
 */
#pragma once
// The options dialog's widget tree. setupUi builds it on the dialog, gives it its texts and
// connects the dialog's on_<object>_<signal> slots by name.

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

class Ui_OptionsDialog {
 public:
  QVBoxLayout* verticalLayout;
  QHBoxLayout* horizontalLayout;
  QListWidget* optionsViewList;
  QVBoxLayout* verticalLayout_2;
  QLabel* optionViewLabel;
  // QStackedWidget shows one page at a time and numbers its pages in the order they are added. The
  // member names give no such order (page_0, page, page_3, page_1, page_2, page_5 as declared), so
  // go by the headings below.
  QStackedWidget* optionsViewStack;
  QFrame* line;
  QDialogButtonBox* buttonBox;

  // General
  QWidget* page_0;
  QGroupBox* groupBox;
  QCheckBox* showSplashScreen;
  QGroupBox* groupBox_2;
  QCheckBox* checkForUpdates;
  QCheckBox* majorUpdatesOnly;
  QLabel* updatesUnavailableLabel;  // why the update options are off, when they are
  QGroupBox* groupBox_4;
  QCheckBox* enableSounds;
  QLabel* soundsUnavailableLabel;   // why the sound option is off, when it is
  QCheckBox* autoSaveProjects;
  QHBoxLayout* horizontalLayout_2;
  // Free text, unlike a spin box: a reader has to parse it and cope with an empty or non-numeric
  // entry.
  QLineEdit* maxLocalCpuCores;
  QLabel* label;
  QCheckBox* showDataWarnings;

  // Display
  QWidget* page;
  QGroupBox* groupBox_10;
  QCheckBox* simpleResultsDisplay;
  QGroupBox* groupBox_7;
  QLabel* defaultPointSizeLabel;
  QSpinBox* defaultPointSize;
  QLabel* defaultLineSizeLabel;
  QSpinBox* defaultLineSize;
  QLabel* trainPointColorLabel;
  QLineEdit* trainPointColor;
  QLabel* validationPointColorLabel;
  QLineEdit* validationPointColor;
  QLabel* trainLineColorLabel;
  QLineEdit* trainLineColor;
  QLabel* validationLineColorLabel;
  QLineEdit* validationLineColor;
  QLabel* solutionLineSizeLabel;
  QSpinBox* solutionLineSize;
  QGroupBox* groupBox_8;
  QLabel* expressionDisplayScaleLabel;
  QDoubleSpinBox* expressionDisplayScale;
  QLabel* expressionSignificantDigitsLabel;
  QSpinBox* expressionSignificantDigits;

  // Solutions
  QWidget* page_3;
  QGroupBox* groupBox_9;
  QCheckBox* solutionsFormSimplified;
  QCheckBox* solutionsDisplaySimplified;
  QCheckBox* solutionsExpandingSimplifications;

  // Cloud
  QWidget* page_1;
  QGroupBox* groupBox_3;
  QCheckBox* confirmCloudStart;
  QCheckBox* askToShutdownCloud;
  QGroupBox* groupBox_5;
  QCheckBox* useHttpsEc2Requests;
  QGroupBox* groupBox_6;
  QCheckBox* enableLocalSearch;

  // Private Cloud
  QWidget* page_2;
  QVBoxLayout* verticalLayout_11;
  QLabel* label_2;
  QLabel* label_3;
  QPlainTextEdit* privateServers;
  QHBoxLayout* horizontalLayout_3;
  QPushButton* testServersButton;
  QLabel* label_4;
  QGroupBox* untrustedGroup;
  QLabel* untrustedCertificate;
  QPushButton* trustServerButton;
  QGroupBox* trustGroup;
  QLabel* searchServerFingerprintsLabel;
  // searchServerTrust takes the setting of this name one fingerprint to a line, trimmed, blank
  // lines skipped. addTrustedFingerprint adds to that setting and not to this field.
  QPlainTextEdit* searchServerFingerprints;
  QLabel* searchServerCaFileLabel;
  QLineEdit* searchServerCaFile;
  QLabel* clientCertificateLabel;
  QLabel* searchClientCertificateFileLabel;
  QLineEdit* searchClientCertificateFile;  // read-only: set by the buttons below
  QLabel* searchClientKeyFileLabel;
  // clientIdentityFor looks at a key file only when a certificate file is named too.
  QLineEdit* searchClientKeyFile;
  QLabel* clientCertificateInUse;          // whose certificate, or why the chosen one cannot be used
  QLabel* clientFingerprintLabel;
  QLineEdit* clientFingerprint;
  QPushButton* copyClientFingerprintButton;
  QPushButton* chooseClientCertificateButton;
  QPushButton* useOwnClientCertificateButton;

  // Advanced
  QWidget* page_5;
  QVBoxLayout* verticalLayout_15;
  QLabel* label_18;
  QLineEdit* featurePassword;
  QGroupBox* excursionGroup;
  QLabel* excursionMinDurationLabel;
  QSpinBox* excursionMinDuration;
  QLabel* excursionSwitchPenaltyLabel;
  // A QDoubleSpinBox rounds to its decimals, two unless set otherwise: 0.126 would read back as
  // 0.13.
  QDoubleSpinBox* excursionSwitchPenalty;
  QLabel* excursionUpWeightLabel;
  QDoubleSpinBox* excursionUpWeight;
  QLabel* excursionDownWeightLabel;
  QDoubleSpinBox* excursionDownWeight;
  QGroupBox* reportGroup;
  QCheckBox* useSmoothedDataForReports;

  // Connecting by name matches object names at run time, so a renamed widget or slot still
  // compiles but is no longer connected.
  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};
