/*
 * Builds the options dialog's widget tree in code and fills in its texts. setupUi creates a page
 * list on the left, a stack of six pages on the right and a row of buttons below, then calls
 * retranslateUi, connects the signals and lastly has Qt match slots to widgets by name. The small
 * helpers at the top each create or tune one kind of widget or layout, and leave captions empty
 * for retranslateUi. Object names carry weight here: the dialog's option keys and the slot
 * matching both rely on them. The form holds plain pointers, while Qt's parent ownership deletes
 * the widgets with the dialog.
 */
#include "desktop/shell/options_dialog_form.hpp"

#include "desktop/shell/configuration_values.hpp"

#include <QCoreApplication>
#include <QGridLayout>
#include <QMetaObject>
#include <QSpacerItem>

namespace {

// For an option's box, `name` has to be the option's key, spelled exactly, since the dialog
// identifies the widget by it. The box lands at the end of `layout`, so the order of calls is the
// order on screen.
QCheckBox* checkBox(QWidget* parent, QLayout* layout, const char* name) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  layout->addWidget(box);
  return box;
}

// Room for `lines` lines of a wrapped text: the pages' stack does not pass the height a wrapped
// text needs on to the layout.
void wrappedLines(QLabel* label, int lines) {
  // Reads the label's font at the time of the call, so a font set later does not change the room
  // kept. With a line spacing of 15 pixels, two lines give 2 * 15 + 2 = 32 pixels.
  label->setMinimumHeight(lines * label->fontMetrics().lineSpacing() + 2);
}

// A grey, word-wrapped note under an option that cannot take effect here; hidden until the
// dialog finds a reason to show it.
QLabel* reasonLabel(QWidget* parent, QLayout* layout, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  // Characters such as angle brackets or ampersands in a reason are shown as they are; the label's
  // default would guess whether the text is rich text.
  label->setTextFormat(Qt::PlainText);
  label->setIndent(20);
  label->setStyleSheet(QStringLiteral("QLabel { color: rgb(110,110,110); }"));
  wrappedLines(label, 2);  // the two lines a reason takes
  // An explicitly hidden child stays hidden when its dialog is shown, and the layout gives it no
  // room, so the minimum height set above costs nothing until a reason appears.
  label->hide();
  layout->addWidget(label);
  return label;
}

// The box comes back without a layout of its own: the caller must install one on it before adding
// options. Its title is set in retranslateUi.
QGroupBox* group(QWidget* page, QVBoxLayout* pageLayout, const char* name) {
  auto* box = new QGroupBox(page);
  box->setObjectName(QString::fromLatin1(name));
  pageLayout->addWidget(box);
  return box;
}

// Constructing the layout with the page as its parent installs it there at once. A widget holds
// one layout, so call this once for a page.
QVBoxLayout* pageLayout(QWidget* page, const char* name) {
  auto* layout = new QVBoxLayout(page);
  layout->setObjectName(QString::fromLatin1(name));
  return layout;
}

// Adds a caption and a field as one form row. The caption goes back through `label`, which lets a
// call fill the matching member directly, and its object name is derived: "defaultLineSize" gets
// "defaultLineSizeLabel". `Widget` appears in no parameter, so each call has to name it.
template <class Widget>
Widget* formRow(QGroupBox* box, QFormLayout* layout, QLabel*& label, const char* name) {
  label = new QLabel(box);
  label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
  auto* widget = new Widget(box);
  widget->setObjectName(QString::fromLatin1(name));
  layout->addRow(label, widget);
  return widget;
}

// The suffix belongs to the display only; value() still gives the bare number. A value set from
// outside 0 to 99 is clamped, so a stored 150 would show as 99.
void sizeSpin(QSpinBox* spin) {
  spin->setRange(0, 99);
  spin->setSuffix(QStringLiteral(" px"));
  spin->setMaximumWidth(100);
}

// Two decimals also limit what the box can hold, not just what it shows: setting 1.237 leaves
// 1.24. Values outside 0 to 10000000 are clamped to the nearer bound.
void weightSpin(QDoubleSpinBox* spin) {
  spin->setRange(0, 10000000);
  spin->setSingleStep(0.01);
  spin->setDecimals(2);
}

// The spacer takes the height left over on a page, which keeps the groups together at the top
// instead of spread apart. It must be the last item added; the layout owns it.
void endWithSpacer(QVBoxLayout* layout) {
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

}  // namespace

// Call it once, on a dialog that has no layout yet, and before using any widget member, since the
// pointers are set here. The order at the end matters: texts first, then connections, then the
// starting row and page, then the matching of slots by name.
void Ui_OptionsDialog::setupUi(QDialog* dialog) {
  if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("OptionsDialog"));
  dialog->resize(704, 640);  // the Private Cloud page whole, with its Server Trust section
  verticalLayout = new QVBoxLayout(dialog);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  // Created without a parent, as this row is adopted by verticalLayout when it is added further
  // down, once both of its halves are filled.
  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

  optionsViewList = new QListWidget(dialog);
  optionsViewList->setObjectName(QStringLiteral("optionsViewList"));
  optionsViewList->setMaximumWidth(150);
  QFont listFont = optionsViewList->font();
  listFont.setPointSize(10);
  optionsViewList->setFont(listFont);
  optionsViewList->setIconSize(QSize(24, 24));
  // Lets the list measure one item and use that size for the rest, which holds as long as the rows
  // keep the same font and icon size.
  optionsViewList->setUniformItemSizes(true);
  // Items given the list as parent append themselves to it. The count has to agree with the page
  // names in retranslateUi and with the pages added to the stack; a missing row would make item(i)
  // return null there.
  for (int i = 0; i < 6; ++i) new QListWidgetItem(optionsViewList);
  horizontalLayout->addWidget(optionsViewList);

  verticalLayout_2 = new QVBoxLayout();
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  optionViewLabel = new QLabel(dialog);
  optionViewLabel->setObjectName(QStringLiteral("optionViewLabel"));
  QFont titleFont = optionViewLabel->font();
  titleFont.setPointSize(12);
  titleFont.setBold(true);
  optionViewLabel->setFont(titleFont);
  verticalLayout_2->addWidget(optionViewLabel);
  optionsViewStack = new QStackedWidget(dialog);
  optionsViewStack->setObjectName(QStringLiteral("optionsViewStack"));

  // General
  page_0 = new QWidget();
  page_0->setObjectName(QStringLiteral("page_0"));
  {
    auto* layout = pageLayout(page_0, "verticalLayout_3");
    groupBox = group(page_0, layout, "groupBox");
    auto* inner = new QVBoxLayout(groupBox);
    showSplashScreen = checkBox(groupBox, inner, "showSplashScreen");
    groupBox_2 = group(page_0, layout, "groupBox_2");
    // `inner` is pointed at the next group's layout here and again below. A new option must be
    // added between the assignment for its group and the following one, or it ends up in another
    // box.
    inner = new QVBoxLayout(groupBox_2);
    checkForUpdates = checkBox(groupBox_2, inner, "checkForUpdates");
    majorUpdatesOnly = checkBox(groupBox_2, inner, "majorUpdatesOnly");
    // Added right after the two update options so that the reason appears directly beneath them;
    // soundsUnavailableLabel follows enableSounds in the same way.
    updatesUnavailableLabel = reasonLabel(groupBox_2, inner, "updatesUnavailableLabel");
    groupBox_4 = group(page_0, layout, "groupBox_4");
    inner = new QVBoxLayout(groupBox_4);
    enableSounds = checkBox(groupBox_4, inner, "enableSounds");
    soundsUnavailableLabel = reasonLabel(groupBox_4, inner, "soundsUnavailableLabel");
    autoSaveProjects = checkBox(groupBox_4, inner, "autoSaveProjects");
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    // A text field rather than a spin box, so its content is read as a string and has to be
    // converted to a number by its reader. An entry of 0 stands for automatic, as the caption
    // beside it says.
    maxLocalCpuCores = new QLineEdit(groupBox_4);
    maxLocalCpuCores->setObjectName(QStringLiteral("maxLocalCpuCores"));
    maxLocalCpuCores->setMaximumWidth(32);
    horizontalLayout_2->addWidget(maxLocalCpuCores);
    label = new QLabel(groupBox_4);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout_2->addWidget(label);
    inner->addLayout(horizontalLayout_2);
    showDataWarnings = checkBox(groupBox_4, inner, "showDataWarnings");
    endWithSpacer(layout);
  }
  // Adding a page makes the stack its parent, which is why pages are created without one. The
  // order of these calls fixes the page's index, and the object names do not follow it: page_0 is
  // 0, page is 1, page_3 is 2, page_1 is 3, page_2 is 4 and page_5 is 5.
  optionsViewStack->addWidget(page_0);

  // Display
  page = new QWidget();
  page->setObjectName(QStringLiteral("page"));
  {
    auto* layout = pageLayout(page, "verticalLayout_4");
    groupBox_10 = group(page, layout, "groupBox_10");
    auto* inner = new QVBoxLayout(groupBox_10);
    simpleResultsDisplay = checkBox(groupBox_10, inner, "simpleResultsDisplay");
    groupBox_7 = group(page, layout, "groupBox_7");
    auto* form = new QFormLayout(groupBox_7);
    // Makes the colour fields use the full width on platforms whose style would keep them at their
    // preferred size. The spin boxes stop at their own maximum width of 100 pixels.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    defaultPointSize = formRow<QSpinBox>(groupBox_7, form, defaultPointSizeLabel, "defaultPointSize");
    defaultLineSize = formRow<QSpinBox>(groupBox_7, form, defaultLineSizeLabel, "defaultLineSize");
    // An empty row that sets the two default sizes apart from the colours below.
    form->addRow(new QLabel(groupBox_7), new QWidget(groupBox_7));
    trainPointColor = formRow<QLineEdit>(groupBox_7, form, trainPointColorLabel, "trainPointColor");
    validationPointColor =
        formRow<QLineEdit>(groupBox_7, form, validationPointColorLabel, "validationPointColor");
    trainLineColor = formRow<QLineEdit>(groupBox_7, form, trainLineColorLabel, "trainLineColor");
    validationLineColor =
        formRow<QLineEdit>(groupBox_7, form, validationLineColorLabel, "validationLineColor");
    solutionLineSize = formRow<QSpinBox>(groupBox_7, form, solutionLineSizeLabel, "solutionLineSize");
    // Has to come after the rows above, because the list copies the pointers and they are set only
    // by the formRow calls.
    for (QSpinBox* spin : {defaultPointSize, defaultLineSize, solutionLineSize}) sizeSpin(spin);
    groupBox_8 = group(page, layout, "groupBox_8");
    form = new QFormLayout(groupBox_8);
    expressionDisplayScale = formRow<QDoubleSpinBox>(groupBox_8, form, expressionDisplayScaleLabel,
                                                     "expressionDisplayScale");
    expressionDisplayScale->setSingleStep(0.05);
    expressionDisplayScale->setDecimals(2);
    // setRange rounds its bounds to the decimals in force, so the decimals are set first: with one
    // decimal the upper bound of 99.99 would become 100.
    expressionDisplayScale->setRange(0, 99.99);
    expressionDisplayScale->setMaximumWidth(100);
    expressionSignificantDigits = formRow<QSpinBox>(
        groupBox_8, form, expressionSignificantDigitsLabel, "expressionSignificantDigits");
    expressionSignificantDigits->setRange(0, 99);
    expressionSignificantDigits->setMaximumWidth(100);
    endWithSpacer(layout);
  }
  optionsViewStack->addWidget(page);

  // Solutions
  page_3 = new QWidget();
  page_3->setObjectName(QStringLiteral("page_3"));
  {
    auto* layout = pageLayout(page_3, "verticalLayout_5");
    groupBox_9 = group(page_3, layout, "groupBox_9");
    auto* form = new QFormLayout(groupBox_9);
    // Walks over the addresses of the members, not their values, because the loop itself creates
    // the boxes and must store them in the members. Each box gets a form row to itself, spanning
    // both columns.
    for (QCheckBox** box : {&solutionsFormSimplified, &solutionsDisplaySimplified,
                            &solutionsExpandingSimplifications}) {
      *box = new QCheckBox(groupBox_9);
      form->addRow(*box);
    }
    // The loop knows only addresses, so the names follow here. A box added to the loop needs its
    // own line, or the dialog cannot find it by its key.
    solutionsFormSimplified->setObjectName(QStringLiteral("solutionsFormSimplified"));
    solutionsDisplaySimplified->setObjectName(QStringLiteral("solutionsDisplaySimplified"));
    solutionsExpandingSimplifications->setObjectName(
        QStringLiteral("solutionsExpandingSimplifications"));
    endWithSpacer(layout);
  }
  optionsViewStack->addWidget(page_3);

  // Cloud
  page_1 = new QWidget();
  page_1->setObjectName(QStringLiteral("page_1"));
  {
    auto* layout = pageLayout(page_1, "verticalLayout_6");
    groupBox_3 = group(page_1, layout, "groupBox_3");
    auto* inner = new QVBoxLayout(groupBox_3);
    confirmCloudStart = checkBox(groupBox_3, inner, "confirmCloudStart");
    askToShutdownCloud = checkBox(groupBox_3, inner, "askToShutdownCloud");
    groupBox_5 = group(page_1, layout, "groupBox_5");
    inner = new QVBoxLayout(groupBox_5);
    useHttpsEc2Requests = checkBox(groupBox_5, inner, "useHttpsEc2Requests");
    groupBox_6 = group(page_1, layout, "groupBox_6");
    inner = new QVBoxLayout(groupBox_6);
    enableLocalSearch = checkBox(groupBox_6, inner, "enableLocalSearch");
    endWithSpacer(layout);
  }
  optionsViewStack->addWidget(page_1);

  // Private Cloud
  page_2 = new QWidget();
  page_2->setObjectName(QStringLiteral("page_2"));
  {
    verticalLayout_11 = pageLayout(page_2, "verticalLayout_11");
    label_2 = new QLabel(page_2);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setWordWrap(true);
    verticalLayout_11->addWidget(label_2);
    label_3 = new QLabel(page_2);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setTextFormat(Qt::RichText);
    // The label opens the link in the user's browser itself, so no slot is needed for it.
    label_3->setOpenExternalLinks(true);
    verticalLayout_11->addWidget(label_3);
    // The list has no height limit and this page ends without a spacer, so extra height in a
    // taller dialog goes mainly to this field.
    privateServers = new QPlainTextEdit(page_2);
    privateServers->setObjectName(QStringLiteral("privateServers"));
    // With the bar shown permanently, the width for text does not jump when the list grows past
    // the visible lines.
    privateServers->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalLayout_11->addWidget(privateServers);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    testServersButton = new QPushButton(page_2);
    testServersButton->setObjectName(QStringLiteral("testServersButton"));
    horizontalLayout_3->addWidget(testServersButton);
    label_4 = new QLabel(page_2);
    label_4->setObjectName(QStringLiteral("label_4"));
    horizontalLayout_3->addWidget(label_4);
    verticalLayout_11->addLayout(horizontalLayout_3);

    // Shown by the connectivity test when a server's certificate is not trusted.
    untrustedGroup = group(page_2, verticalLayout_11, "untrustedGroup");
    // Nothing in setupUi hides this group, unlike the reason labels; whether it shows is left to
    // the code that uses the form.
    auto* untrustedLayout = new QVBoxLayout(untrustedGroup);
    untrustedCertificate = new QLabel(untrustedGroup);
    untrustedCertificate->setObjectName(QStringLiteral("untrustedCertificate"));
    // The details come from a certificate a server presented, so any markup inside its names is
    // displayed as ordinary characters and not interpreted.
    untrustedCertificate->setTextFormat(Qt::PlainText);
    untrustedCertificate->setWordWrap(true);
    // Lets the user select the text with the mouse, for example to compare a fingerprint with one
    // obtained elsewhere.
    untrustedCertificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    untrustedLayout->addWidget(untrustedCertificate);
    trustServerButton = new QPushButton(untrustedGroup);
    trustServerButton->setObjectName(QStringLiteral("trustServerButton"));
    // Without the alignment the layout would stretch the button over the full width of the group.
    untrustedLayout->addWidget(trustServerButton, 0, Qt::AlignLeft);

    trustGroup = group(page_2, verticalLayout_11, "trustGroup");
    auto* trustLayout = new QVBoxLayout(trustGroup);
    searchServerFingerprintsLabel = new QLabel(trustGroup);
    searchServerFingerprintsLabel->setObjectName(QStringLiteral("searchServerFingerprintsLabel"));
    searchServerFingerprintsLabel->setWordWrap(true);
    trustLayout->addWidget(searchServerFingerprintsLabel);
    searchServerFingerprints = new QPlainTextEdit(trustGroup);
    searchServerFingerprints->setObjectName(QStringLiteral("searchServerFingerprints"));
    // Caps the field at a few lines, leaving the room for the server list above; longer lists of
    // fingerprints scroll.
    searchServerFingerprints->setMaximumHeight(72);
    trustLayout->addWidget(searchServerFingerprints);
    searchServerCaFileLabel = new QLabel(trustGroup);
    searchServerCaFileLabel->setObjectName(QStringLiteral("searchServerCaFileLabel"));
    trustLayout->addWidget(searchServerCaFileLabel);
    searchServerCaFile = new QLineEdit(trustGroup);
    searchServerCaFile->setObjectName(QStringLiteral("searchServerCaFile"));
    trustLayout->addWidget(searchServerCaFile);
    // The certificate this program presents to a server that checks its clients: its own, or
    // one of the user's (signed by the server's authority), chosen from files.
    clientCertificateLabel = new QLabel(trustGroup);
    clientCertificateLabel->setObjectName(QStringLiteral("clientCertificateLabel"));
    trustLayout->addWidget(clientCertificateLabel);
    // Column 0 holds captions, column 1 fields and column 2 buttons. The grid has no parent until
    // it joins trustLayout below, but its widgets already have trustGroup as theirs.
    auto* client = new QGridLayout();
    // The parameter is a reference to a member pointer, so each call fills the member passed in.
    // Inside the lambda `label` means that parameter and hides the member of the same name, which
    // belongs to the General page and stays as it was.
    const auto rowLabel = [this](QLabel*& label, const char* name, int row, QGridLayout* grid) {
      label = new QLabel(trustGroup);
      label->setObjectName(QString::fromLatin1(name));
      grid->addWidget(label, row, 0);
    };
    // Read-only stops typing but still allows selecting and copying, and the program can set the
    // text. The certificate and key paths are thus changed together through the buttons, not
    // edited one by one.
    const auto readOnlyField = [this](QLineEdit*& field, const char* name, int row, QGridLayout* grid) {
      field = new QLineEdit(trustGroup);
      field->setObjectName(QString::fromLatin1(name));
      field->setReadOnly(true);
      grid->addWidget(field, row, 1);
    };
    const auto button = [this](QPushButton*& pushButton, const char* name, int row, QGridLayout* grid) {
      pushButton = new QPushButton(trustGroup);
      pushButton->setObjectName(QString::fromLatin1(name));
      grid->addWidget(pushButton, row, 2);
    };
    rowLabel(searchClientCertificateFileLabel, "searchClientCertificateFileLabel", 0, client);
    readOnlyField(searchClientCertificateFile, "searchClientCertificateFile", 0, client);
    button(chooseClientCertificateButton, "chooseClientCertificateButton", 0, client);
    rowLabel(searchClientKeyFileLabel, "searchClientKeyFileLabel", 1, client);
    readOnlyField(searchClientKeyFile, "searchClientKeyFile", 1, client);
    button(useOwnClientCertificateButton, "useOwnClientCertificateButton", 1, client);
    clientCertificateInUse = new QLabel(trustGroup);
    clientCertificateInUse->setObjectName(QStringLiteral("clientCertificateInUse"));
    clientCertificateInUse->setTextFormat(Qt::PlainText);
    clientCertificateInUse->setWordWrap(true);
    // The label is kept three lines high, so a shorter text has to be pinned to the top; by
    // default it would be centred vertically and drift away from the fields above.
    clientCertificateInUse->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    clientCertificateInUse->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wrappedLines(clientCertificateInUse, 3);  // a path, or why the chosen files cannot be used
    // Row 2, from column 1, one row high and two columns wide: the text also uses the button
    // column, which has no button in this row.
    client->addWidget(clientCertificateInUse, 2, 1, 1, 2);
    rowLabel(clientFingerprintLabel, "clientFingerprintLabel", 3, client);
    readOnlyField(clientFingerprint, "clientFingerprint", 3, client);
    button(copyClientFingerprintButton, "copyClientFingerprintButton", 3, client);
    trustLayout->addLayout(client);
  }
  optionsViewStack->addWidget(page_2);

  // Advanced
  page_5 = new QWidget();
  page_5->setObjectName(QStringLiteral("page_5"));
  {
    verticalLayout_15 = pageLayout(page_5, "verticalLayout_15");
    label_18 = new QLabel(page_5);
    label_18->setObjectName(QStringLiteral("label_18"));
    verticalLayout_15->addWidget(label_18);
    // The name ties this field to the dialog's on_featurePassword_textChanged. That signal is also
    // sent when the program sets a different text, so filling in a saved code runs the slot just
    // as typing does.
    featurePassword = new QLineEdit(page_5);
    featurePassword->setObjectName(QStringLiteral("featurePassword"));
    // Masks the characters on screen only; text() still returns what was entered.
    featurePassword->setEchoMode(QLineEdit::Password);
    verticalLayout_15->addWidget(featurePassword);
    excursionGroup = group(page_5, verticalLayout_15, "excursionGroup");
    auto* form = new QFormLayout(excursionGroup);
    excursionMinDuration =
        formRow<QSpinBox>(excursionGroup, form, excursionMinDurationLabel, "excursionMinDuration");
    excursionMinDuration->setRange(0, 9999999);
    excursionSwitchPenalty = formRow<QDoubleSpinBox>(excursionGroup, form,
                                                     excursionSwitchPenaltyLabel, "excursionSwitchPenalty");
    excursionUpWeight =
        formRow<QDoubleSpinBox>(excursionGroup, form, excursionUpWeightLabel, "excursionUpWeight");
    excursionDownWeight =
        formRow<QDoubleSpinBox>(excursionGroup, form, excursionDownWeightLabel, "excursionDownWeight");
    // Runs after the three rows exist, as the list copies their pointers. The minimum duration is
    // left out because it counts whole rows and has its own range.
    for (QDoubleSpinBox* spin : {excursionSwitchPenalty, excursionUpWeight, excursionDownWeight})
      weightSpin(spin);
    reportGroup = group(page_5, verticalLayout_15, "reportGroup");
    auto* inner = new QVBoxLayout(reportGroup);
    useSmoothedDataForReports = checkBox(reportGroup, inner, "useSmoothedDataForReports");
    endWithSpacer(verticalLayout_15);
  }
  optionsViewStack->addWidget(page_5);

  verticalLayout_2->addWidget(optionsViewStack);
  line = new QFrame(dialog);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  verticalLayout_2->addWidget(line);
  // Joins the title, stack and rule to the right of the page list, then puts the whole row above
  // the buttons. These calls also give the parentless layouts their parent.
  horizontalLayout->addLayout(verticalLayout_2);
  verticalLayout->addLayout(horizontalLayout);

  buttonBox = new QDialogButtonBox(dialog);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  buttonBox->setOrientation(Qt::Horizontal);
  // Of these, Ok leads to the box's accepted signal and Cancel to rejected. Apply and Restore
  // Defaults raise neither, so they have no connection here and need the dialog to listen for
  // their clicks.
  buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                QDialogButtonBox::Apply | QDialogButtonBox::RestoreDefaults);
  verticalLayout->addWidget(buttonBox);

  // Comes before the connections and before a row can become current, because the heading is
  // copied from the row's text at the moment the row is selected.
  retranslateUi(dialog);
  QObject::connect(optionsViewList, &QListWidget::currentTextChanged, optionViewLabel,
                   &QLabel::setText);
  // The row number is used directly as the page index: row 4, "Private Cloud", shows page_2, the
  // fifth page added. Moving a page means moving its name in retranslateUi as well.
  QObject::connect(optionsViewList, &QListWidget::currentRowChanged, optionsViewStack,
                   &QStackedWidget::setCurrentIndex);
  // Switching update checks off greys the second box but leaves its tick, so the choice is still
  // there when checks are switched on again.
  QObject::connect(checkForUpdates, &QCheckBox::toggled, majorUpdatesOnly, &QWidget::setEnabled);
  // accept and reject are virtual, so although QDialog's are named here, the overrides of
  // OptionsDialog are the ones that run.
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

  // With no row current, whichever row is selected next counts as a change, even row 0, and so
  // updates both the heading and the stack. Until then the last page added, index 6 - 1 = 5, is
  // the one in view.
  optionsViewList->setCurrentRow(-1);
  optionsViewStack->setCurrentIndex(optionsViewStack->count() - 1);
  // Connects slots named on_, object name, underscore and signal, such as
  // on_testServersButton_clicked, to the children found under the dialog. It must follow the
  // creation and naming of the widgets. Renaming a button or its slot alone still compiles, but
  // the button then does nothing.
  QMetaObject::connectSlotsByName(dialog);
}

// Sets texts only and creates nothing, so it can be called again after a change of language, but
// not before the widgets exist.
void Ui_OptionsDialog::retranslateUi(QDialog* dialog) {
  // Looks texts up under the context "OptionsDialog", which a translation file has to use too. A
  // text without a translation comes back unchanged, in English.
  const auto tr = [](const char* text) { return QCoreApplication::translate("OptionsDialog", text); };
  dialog->setWindowTitle(tr("Options"));
  // The order must be that in which setupUi adds the pages to the stack, since a row finds its
  // page by number alone.
  const char* pages[] = {"General", "Display", "Solutions", "Cloud", "Private Cloud", "Advanced"};
  for (int i = 0; i < 6; ++i) optionsViewList->item(i)->setText(tr(pages[i]));
  // A placeholder heading, which stands until a row becomes current and its name takes over.
  optionViewLabel->setText(tr("Options"));

  groupBox->setTitle(tr("Program Start"));
  showSplashScreen->setText(tr("Show splash screen"));
  groupBox_2->setTitle(tr("Software Updates"));
  checkForUpdates->setText(tr("Automatically check for updates"));
  majorUpdatesOnly->setText(tr("Major updates only"));
  groupBox_4->setTitle(tr("Miscellaneous"));
  enableSounds->setText(tr("Enable sound effects"));
  autoSaveProjects->setText(tr("Auto-save projects while searching (every 10 minutes)"));
  label->setText(tr("Maximum number of local CPU cores (0 = automatic)"));
  showDataWarnings->setText(tr("Show data warning (e.g. missing values, outliers, etc)"));

  groupBox_10->setTitle(tr("Display"));
  simpleResultsDisplay->setText(tr("Use simple results display"));
  groupBox_7->setTitle(tr("Plot Options"));
  defaultPointSizeLabel->setText(tr("Default point size:"));
  defaultLineSizeLabel->setText(tr("Default line size:"));
  trainPointColorLabel->setText(tr("Training point color:"));
  validationPointColorLabel->setText(tr("Validation point color:"));
  trainLineColorLabel->setText(tr("Training line color"));
  validationLineColorLabel->setText(tr("Validation line color:"));
  solutionLineSizeLabel->setText(tr("Solution line size:"));
  groupBox_8->setTitle(tr("Expression Options"));
  expressionDisplayScaleLabel->setText(tr("Expression Display Scale"));
  expressionSignificantDigitsLabel->setText(tr("Significant Digits"));

  groupBox_9->setTitle(tr("Simplification"));
  solutionsFormSimplified->setText(tr("Simplify solution functions"));
  solutionsDisplaySimplified->setText(tr("Simplify the full displayed equations"));
  solutionsExpandingSimplifications->setText(tr("Perform symbolic expansions during simplification"));

  groupBox_3->setTitle(tr("Control"));
  confirmCloudStart->setText(tr("Ask before turning the cloud on when starting a search"));
  askToShutdownCloud->setText(tr("Ask to shutdown the cloud early when exiting"));
  groupBox_5->setTitle(tr("Amazon EC2"));
  useHttpsEc2Requests->setText(tr("Always use secure HTTPS requests to Amazon EC2"));
  groupBox_6->setTitle(tr("Searches"));
  enableLocalSearch->setText(tr("Also use the local computer cores when searching with the cloud"));

  label_2->setText(tr("Enter the IP address or host name of each computer that runs a Plexadyne search server, "
                      "one per line, with its port if it is not 443 (for example \"192.168.1.20:7443\", "
                      "\"localhost\" or \"127.0.0.1:443\")."));
  // Both values are filled in by a single arg call, so a percent sign followed by a digit in the
  // address is not taken for a placeholder. "search-servers" is appended with nothing in between,
  // so the separating slash has to come from helpBaseUrl. Only the link's wording is translated.
  label_3->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(QString::fromLatin1(helpBaseUrl) + QStringLiteral("search-servers"),
                            tr("How to run a Plexadyne search server")));
  testServersButton->setText(tr("Test Connectivity"));
  label_4->setText(tr("Use the pound sign # to comment out individual lines and servers."));
  untrustedGroup->setTitle(tr("Untrusted Server Certificate"));
  trustServerButton->setText(tr("Trust this server"));
  trustGroup->setTitle(tr("Server Trust"));
  searchServerFingerprintsLabel->setText(
      tr("Trusted server certificates (SHA-256 fingerprints, one per line), accepted as they are:"));
  searchServerCaFileLabel->setText(tr("Further certificate authorities (PEM file):"));
  clientCertificateLabel->setText(tr("Client certificate, presented to servers that check their clients:"));
  clientCertificateLabel->setToolTip(tr("A server started with --client-fingerprints serves it when its file lists "
                                        "this fingerprint; one started with --client-ca when its authority signed it."));
  clientFingerprint->setToolTip(tr("For the --client-fingerprints file of a server that checks its clients"));
  searchClientCertificateFileLabel->setText(tr("Certificate file:"));
  searchClientKeyFileLabel->setText(tr("Key file:"));
  // The placeholder shows while a field is empty and is not part of its text(), so the fields
  // still read as empty when the program's own certificate is in use.
  for (QLineEdit* path : {searchClientCertificateFile, searchClientKeyFile})
    path->setPlaceholderText(tr("the program's own"));
  clientFingerprintLabel->setText(tr("SHA-256:"));
  copyClientFingerprintButton->setText(tr("Copy"));
  chooseClientCertificateButton->setText(tr("Use Certificate From Files..."));
  useOwnClientCertificateButton->setText(tr("Use the Program's Own"));

  label_18->setText(tr("Feature Code"));
  excursionGroup->setTitle(tr("Excursion Settings"));
  excursionMinDurationLabel->setText(tr("Minimum duration (rows):"));
  excursionSwitchPenaltyLabel->setText(tr("Switch penalty:"));
  excursionUpWeightLabel->setText(tr("Up weight:"));
  excursionDownWeightLabel->setText(tr("Down weight:"));
  reportGroup->setTitle(tr("Report Settings"));
  // The caption names the unticked behaviour as well, so it has to be changed along with the
  // option's default.
  useSmoothedDataForReports->setText(
      tr("Use smoothed data in Evaluate model report (default is original unsmoothed)"));
}
