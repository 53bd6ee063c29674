#pragma once
// The dialogs that ask or tell the user something: message boxes, questions and progress
// dialogs. Code that needs one asks userPrompt() for it instead of creating the Qt dialog
// itself, so that tests can answer the dialogs and see what was asked without a person (a
// modal box would otherwise wait for ever under the offscreen platform).

#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <Qt>

#include <memory>
#include <utility>
#include <vector>

class QDialog;
class QUrl;
class QWidget;

// What one message box shows. The answer is the button the user pressed.
struct PromptMessage {
  QMessageBox::Icon icon = QMessageBox::Information;
  QString title;
  QString text;
  // Under the text, in the box's smaller type: what the answers do, say; none when empty.
  QString informativeText;
  // Qt::PlainText for text that holds pieces of files or data, which must not be taken as
  // markup.
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  // Shown under "Show Details..."; none when empty.
  QString detailedText;
  // Texts that replace a standard button's own (its role stays, so the answer is still that
  // button).
  std::vector<std::pair<QMessageBox::StandardButton, QString>> buttonTexts;
};

// What a progress dialog shows when it is created. It appears by itself once its work has run
// for Qt's minimum duration.
struct ProgressSetup {
  QString title;
  QString label;
  QString cancelText;
  int minimum = 0;
  int maximum = 100;
  Qt::WindowModality modality = Qt::WindowModal;
};

// What a file chooser asks for.
struct FileChoice {
  enum Kind { Open, Save };
  Kind kind = Open;
  QString caption;
  QString directory;  // where it starts
  QString filter;     // "Name (*.ext);;Other (*.x *.y)"
};

// One open progress dialog; destroying it closes it.
class ProgressPrompt {
 public:
  virtual ~ProgressPrompt() = default;

  virtual void setValue(int value) = 0;
  virtual int value() const = 0;
  virtual void setMaximum(int maximum) = 0;
  virtual int maximum() const = 0;
  // The line under the title that says what is being done now.
  virtual void setLabelText(const QString& text) = 0;
  // Shows it now, for work whose steps each may take long.
  virtual void show() = 0;
  // Whether the user pressed its cancel button.
  virtual bool wasCanceled() const = 0;
  // Whether it has appeared on the screen yet.
  virtual bool isVisible() const = 0;
  // Replaces the text above the bar.
  // Hides it while another dialog asks the user something; show() brings it back.
  virtual void hide() = 0;
  // Serves pending events of the given kinds for at most maxTime milliseconds, so that the
  // cancel button, repaints and timers are served while the work goes on.
  virtual void processEvents(QEventLoop::ProcessEventsFlags flags, int maxTime) = 0;
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;

  // Shows a modal message box and answers the button pressed.
  virtual QMessageBox::StandardButton showMessage(QWidget* parent,
                                                  const PromptMessage& message) = 0;
  // Shows a message in the error message dialog of the parent's window (one per window, which
  // lets the user silence every later message of the same type; messages given while it is
  // open wait behind it). The dialog is window-modal and stays above its window; without a
  // parent, one process-wide application-modal dialog is used.
  virtual void showErrorMessage(QWidget* parent, const QString& text, const QString& type);
  // Creates a progress dialog with the value at its minimum.
  virtual std::unique_ptr<ProgressPrompt> openProgress(QWidget* parent,
                                                       const ProgressSetup& setup) = 0;
  // Runs a dialog the caller built modally and answers its result (QDialog::Accepted or
  // QDialog::Rejected).
  virtual int runDialog(QDialog& dialog) = 0;
  // Lets the user pick a file to open or a name to save under; empty when cancelled.
  virtual QString chooseFile(QWidget* parent, const FileChoice& choice) = 0;
  // Asks for the name of a file to save to; empty when the user cancels. The Qt file dialog
  // unless overridden.
  virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                               const QString& filter);
  // Hands a file to the desktop's default application for its type.
  virtual void openFile(const QString& path);
  // Opens an address in the user's web browser; false when nothing could open it.
  virtual bool openUrl(const QUrl& url);

  // showMessage with one OK button.
  void critical(QWidget* parent, const QString& title, const QString& text,
                Qt::TextFormat format = Qt::AutoText);
  void warning(QWidget* parent, const QString& title, const QString& text,
               Qt::TextFormat format = Qt::AutoText);
  void information(QWidget* parent, const QString& title, const QString& text,
                   Qt::TextFormat format = Qt::AutoText);
  QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton);
};

// The box as showMessage shows it, its buttons and texts set, not yet run.
void setUpMessageBox(QMessageBox& box, const PromptMessage& message);

// The width a window needs for the title bar of its frame to show its title whole: the title
// in bold with the icon and the buttons of a full title bar, as the style draws one (the
// frames of window managers are much the same).
int titleBarRoom(const QWidget& window);

// The prompt in force: the Qt dialogs unless another was installed.
UserPrompt& userPrompt();
// Installs a prompt (not owned) in place of the Qt dialogs; null restores them. Answers the
// prompt that was installed before. Interface thread only.
UserPrompt* setUserPrompt(UserPrompt* prompt);
