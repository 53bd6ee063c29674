#pragma once
// Answers a modal message box that code opens itself (not through the dialog seam) from
// within the box's own event loop, and records what it showed.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace plx_test {

// Answers the next modal message box from within its event loop and records what it showed.
struct BoxAnswer {
  QString title, text, informative, detailed;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QStringList buttonTexts;  // as shown, a replaced text included
  int shown = 0;
  // When set, the box's picture is written there before it is answered.
  QString picture;
  bool pictured = false;

  void answerWith(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [this, button] { poll(button); });
  }

 private:
  void poll(QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      QTimer::singleShot(0, [this, button] { poll(button); });
      return;
    }
    ++shown;
    title = box->windowTitle();
    text = box->text();
    informative = box->informativeText();
    detailed = box->detailedText();
    icon = box->icon();
    buttons = box->standardButtons();
    defaultButton = box->standardButton(box->defaultButton());
    for (QAbstractButton* b : box->buttons()) buttonTexts << b->text();
    if (!picture.isEmpty()) pictured = box->grab().save(picture);
    box->button(button)->click();
  }
};

}  // namespace plx_test
