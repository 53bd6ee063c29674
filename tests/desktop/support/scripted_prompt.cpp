/*
 * Stands in for the user's side of the dialogs: requests are recorded and answered from a queue or
 * a fixed fallback, so no test waits for a person. Message boxes, dialogs and file choosers each
 * take the front of their own queue. A progress dialog instead shares one record with the prompt,
 * and its cancelling and appearance follow call counts kept in that record.
 */
#include "desktop/support/scripted_prompt.hpp"

#include <QCoreApplication>
#include <QDialog>

namespace plx_test {

namespace {

class ScriptedProgress : public ProgressPrompt {
 public:
  ScriptedProgress(std::shared_ptr<ScriptedPrompt::Progress> record, bool serveEvents)
      : record_(std::move(record)), serveEvents_(serveEvents) {}
  // Clears the flags directly and not through hide, so hides counts just the explicit calls.
  ~ScriptedProgress() override {
    record_->open = false;
    record_->visible = false;
  }

  void setValue(int value) override {
    record_->values.push_back(value);
    record_->value = value;
    // As Qt's dialog does with its default reset: reaching the maximum hides it.
    if (value >= record_->maximum) record_->visible = false;
  }
  int value() const override { return record_->value; }
  void setMaximum(int maximum) override {
    record_->maximum = maximum;
    ++record_->maximumChanges;
  }
  int maximum() const override { return record_->maximum; }
  void setLabelText(const QString& text) override { record_->labels.push_back(text); }
  void show() override {
    record_->visible = true;
    ++record_->shows;
  }
  bool wasCanceled() const override {
    // Counting comes before comparing: with cancelAtCheck 3, two calls answer false and the third
    // sets canceled, which nothing here clears again.
    ++record_->canceledChecks;
    if (record_->cancelAtCheck > 0 && record_->canceledChecks >= record_->cancelAtCheck)
      record_->canceled = true;
    return record_->canceled;
  }
  bool isVisible() const override { return record_->visible; }
  void hide() override {
    record_->visible = false;
    ++record_->hides;
  }
  void processEvents(QEventLoop::ProcessEventsFlags flags, int maxTime) override {
    // The flags are stored first, so the vector's size is this call's number: with visibleAtEvents
    // 2 the dialog appears in the second call, before Qt's events are served.
    record_->eventFlags.push_back(flags);
    if (record_->visibleAtEvents > 0 &&
        static_cast<int>(record_->eventFlags.size()) == record_->visibleAtEvents)
      record_->visible = true;
    if (serveEvents_) QCoreApplication::processEvents(flags, maxTime);
  }

 private:
  std::shared_ptr<ScriptedPrompt::Progress> record_;
  bool serveEvents_;
};

// The lowest set bit wins, so OK with Cancel gives OK; an empty set gives NoButton.
QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons) {
  for (int bit = 0; bit < 32; ++bit) {
    const auto button = static_cast<QMessageBox::StandardButton>(1u << bit);
    if (buttons.testFlag(button)) return button;
  }
  return QMessageBox::NoButton;
}

}  // namespace

// setUserPrompt hands back the prompt it replaces, so nested prompts must be destroyed in reverse
// order for the right one to return.
ScriptedPrompt::ScriptedPrompt() : previous_(setUserPrompt(this)) {}

ScriptedPrompt::~ScriptedPrompt() { setUserPrompt(previous_); }

QMessageBox::StandardButton ScriptedPrompt::showMessage(QWidget* parent,
                                                        const PromptMessage& message) {
  QMessageBox::StandardButton answer;
  if (!answers_.empty()) {
    // A queued answer is taken as it is, even when the box has no such button.
    answer = answers_.front();
    answers_.pop_front();
  } else if (message.defaultButton != QMessageBox::NoButton) {
    answer = message.defaultButton;
  } else {
    answer = firstButton(message.buttons);
  }
  messages.push_back(Message{parent, message, answer});
  return answer;
}

void ScriptedPrompt::showErrorMessage(QWidget* parent, const QString& text, const QString& type) {
  errorMessages.push_back({text, type, parent});
  // The callback receives a reference into the vector, valid until another error message is
  // recorded.
  if (onErrorMessage) onErrorMessage(errorMessages.back());
}

bool ScriptedPrompt::openUrl(const QUrl& url) {
  openedUrls.push_back(url);
  return true;
}

std::unique_ptr<ProgressPrompt> ScriptedPrompt::openProgress(QWidget* parent,
                                                             const ProgressSetup& setup) {
  auto record = std::make_shared<Progress>();
  record->parent = parent;
  record->setup = setup;
  record->value = setup.minimum;
  record->maximum = setup.maximum;
  record->cancelAtCheck = cancelAtCheck;
  record->visibleAtEvents = visibleAtEvents;
  record->visible = visibleAtEvents == 0;
  progresses.push_back(record);
  return std::make_unique<ScriptedProgress>(record, serveEvents);
}

int ScriptedPrompt::runDialog(QDialog& dialog) {
  dialogTitles.push_back(dialog.windowTitle());
  if (dialogScripts_.empty()) return QDialog::Rejected;
  // Moved out and removed before it runs, so a dialog opened from within the script gets the next
  // one in the queue.
  const std::function<int(QDialog&)> script = std::move(dialogScripts_.front());
  dialogScripts_.pop_front();
  return script(dialog);
}

QString ScriptedPrompt::chooseFile(QWidget*, const FileChoice& choice) {
  fileChoices.push_back(choice);
  if (files_.empty()) return {};
  QString answer = files_.front();
  files_.pop_front();
  return answer;
}

QString ScriptedPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& path,
                                     const QString& filter) {
  fileRequests.push_back(FileRequest{parent, caption, path, filter});
  // Takes from queuedFileNames, not from the queue that queueFile fills for chooseFile.
  if (queuedFileNames.empty()) return QString();
  QString answer = queuedFileNames.front();
  queuedFileNames.pop_front();
  return answer;
}

}  // namespace plx_test
