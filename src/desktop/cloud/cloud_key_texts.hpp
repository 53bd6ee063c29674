#pragma once
// Texts and pieces shared by the account wizard and the key dialogs.

#include <QString>

class QLabel;
class QWidget;

// A rich-text label with word wrap whose links open in the web browser.
QLabel* makeRichLabel(const QString& html, QWidget* parent);
// "<p>The final step is to enter your Amazon.com EC2 security keys. ..." with its two links.
QString securityKeysExplanation();
// The status paragraphs of a key check.
QString keysVerifiedText();
QString keysNotVerifiedText(const QString& bold);
// The access key ID's text as the key checks send it: surrounding blanks removed, UTF-8. (The
// secret key never passes through a QString: secret_key_field.hpp.)
std::string trimmedKeyText(const QString& text);
