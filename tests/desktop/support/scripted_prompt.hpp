#pragma once
// A UserPrompt for tests: it answers every message box at once and records what each dialog
// showed, its parent, the values a progress dialog was given and the kinds of events the code
// asked it to serve. It cancels nothing unless told. Creating one installs it in place of the
// Qt dialogs; destroying it restores the prompt that was there before.

#include "desktop/shell/user_prompt.hpp"

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace plx_test {

class ScriptedPrompt : public UserPrompt {
 public:
  struct Message {
    QWidget* parent = nullptr;
    PromptMessage shown;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
  };

  // Everything one progress dialog went through; it outlives the dialog.
  struct Progress {
    QWidget* parent = nullptr;
    ProgressSetup setup;
    std::vector<int> values;  // every setValue, in order
    std::vector<QString> labels;  // every setLabelText, in order
    int shows = 0;  // calls of show
    int value = 0;
    int maximum = 0;
    int maximumChanges = 0;
    int canceledChecks = 0;  // calls of wasCanceled
    int hides = 0;  // calls of hide
    std::vector<QEventLoop::ProcessEventsFlags> eventFlags;  // one per processEvents
    bool canceled = false;
    bool visible = false;
    bool open = true;  // false once the code destroyed it
    // Scripted behaviour, copied from the prompt's settings when the dialog is created.
    int cancelAtCheck = -1;       // wasCanceled answers true from this call on (1 = the first)
    int visibleAtEvents = -1;     // appears at this processEvents call (1 = the first)
  };

  ScriptedPrompt();
  ~ScriptedPrompt() override;
  ScriptedPrompt(const ScriptedPrompt&) = delete;
  ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

  QMessageBox::StandardButton showMessage(QWidget* parent, const PromptMessage& message) override;
  std::unique_ptr<ProgressPrompt> openProgress(QWidget* parent,
                                               const ProgressSetup& setup) override;
  // Hands the dialog to the next queued script, which may fill it and answers its result;
  // without one the dialog is rejected, as a user's Cancel would.
  int runDialog(QDialog& dialog) override;
  QString chooseFile(QWidget* parent, const FileChoice& choice) override;
  // Recorded, never shown.
  void showErrorMessage(QWidget* parent, const QString& text, const QString& type) override;
  // Records the address; opens nothing.
  bool openUrl(const QUrl& url) override;

  // What one save-file dialog was asked.
  struct FileRequest {
    QWidget* parent = nullptr;
    QString caption;
    QString path;
    QString filter;
  };

  // Answers the next save-file dialog from queuedFileNames (cancelled, "", when none is left).
  QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filter) override;
  // Records the path instead of starting another program.
  void openFile(const QString& path) override { openedFiles.push_back(path); }

  // The answers of the next boxes, in order. Without a queued answer a box is answered with
  // its default button, else with the first of its buttons (OK for a box with only OK).
  void queueAnswer(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
  void queueDialog(std::function<int(QDialog&)> script) { dialogScripts_.push_back(std::move(script)); }
  // The answers of the next file choosers, in order; without one a chooser is cancelled.
  void queueFile(const QString& fileName) { files_.push_back(fileName); }

  // For the dialogs opened from now on: press Cancel at the n-th call of wasCanceled (-1:
  // never), appear at the n-th call of processEvents (-1: never, 0: at once).
  int cancelAtCheck = -1;
  int visibleAtEvents = -1;
  // Whether processEvents also serves Qt's events (off: only recorded).
  bool serveEvents = true;

  struct ErrorMessage {
    QString text;
    QString type;
    QWidget* parent = nullptr;
  };
  // The addresses opened, in order.
  std::vector<QUrl> openedUrls;

  std::vector<Message> messages;
  std::vector<ErrorMessage> errorMessages;
  // Called as each error message comes, for a test that looks at the moment it comes in.
  std::function<void(const ErrorMessage&)> onErrorMessage;
  std::deque<QString> queuedFileNames;
  std::vector<FileRequest> fileRequests;
  std::vector<QString> openedFiles;
  std::vector<std::shared_ptr<Progress>> progresses;
  // The window titles of the dialogs run, in order.
  std::vector<QString> dialogTitles;
  // Every file chooser shown, in order.
  std::vector<FileChoice> fileChoices;

 private:
  std::deque<QMessageBox::StandardButton> answers_;
  std::deque<std::function<int(QDialog&)>> dialogScripts_;
  std::deque<QString> files_;
  UserPrompt* previous_;
};

}  // namespace plx_test
