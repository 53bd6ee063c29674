#include "desktop/shell/user_prompt.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QErrorMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <cmath>

void setUpMessageBox(QMessageBox& box, const PromptMessage& message) {
  box.setIcon(message.icon);
  box.setWindowTitle(message.title);
  box.setTextFormat(message.format);
  box.setText(message.text);
  if (!message.informativeText.isEmpty()) box.setInformativeText(message.informativeText);
  box.setStandardButtons(message.buttons);
  if (message.defaultButton != QMessageBox::NoButton) box.setDefaultButton(message.defaultButton);
  if (!message.detailedText.isEmpty()) box.setDetailedText(message.detailedText);
  for (const auto& [button, text] : message.buttonTexts)
    if (QAbstractButton* shown = box.button(button)) shown->setText(text);
}

int titleBarRoom(const QWidget& window) {
  // A bar far wider than any title: what its label does not get is the icon's, the buttons'
  // and the margins' room.
  constexpr int wide = 10000;
  QStyleOptionTitleBar bar;
  bar.initFrom(&window);
  bar.text = window.windowTitle();
  bar.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowCloseButtonHint;
  bar.subControls = QStyle::SC_All;
  bar.rect = QRect(0, 0, wide, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window));
  const QRect label = window.style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &window);
  QFont bold = window.font();
  bold.setBold(true);
  // Some room to spare: frames differ a little in their margins.
  constexpr int spare = 24;
  return QFontMetrics(bold).horizontalAdvance(bar.text) + (wide - label.width()) + spare;
}

namespace {

class QtProgressPrompt : public ProgressPrompt {
 public:
  QtProgressPrompt(QWidget* parent, const ProgressSetup& setup)
      : dialog_(new QProgressDialog(setup.label, setup.cancelText, setup.minimum, setup.maximum,
                                    parent)) {
    dialog_->setWindowTitle(setup.title);
    // The frame's title bar is as wide as the dialog, which is only as wide as its label: a
    // short label had a short title cut in its middle.
    dialog_->setMinimumWidth(titleBarRoom(*dialog_));
    dialog_->setWindowModality(setup.modality);
    dialog_->setValue(setup.minimum);
  }
  // The parent may have taken the dialog with it already.
  ~QtProgressPrompt() override { delete dialog_.data(); }

  void setValue(int value) override {
    if (dialog_) dialog_->setValue(value);
  }
  int value() const override { return dialog_ ? dialog_->value() : 0; }
  void setMaximum(int maximum) override {
    if (dialog_) dialog_->setMaximum(maximum);
  }
  int maximum() const override { return dialog_ ? dialog_->maximum() : 0; }
  void setLabelText(const QString& text) override {
    if (dialog_) dialog_->setLabelText(text);
  }
  void show() override {
    if (dialog_) dialog_->show();
  }
  bool wasCanceled() const override { return !dialog_ || dialog_->wasCanceled(); }
  bool isVisible() const override { return dialog_ && dialog_->isVisible(); }
  void hide() override {
    if (dialog_) dialog_->hide();
  }
  void processEvents(QEventLoop::ProcessEventsFlags flags, int maxTime) override {
    QCoreApplication::processEvents(flags, maxTime);
  }

 private:
  QPointer<QProgressDialog> dialog_;
};

class QtUserPrompt : public UserPrompt {
 public:
  QMessageBox::StandardButton showMessage(QWidget* parent, const PromptMessage& message) override {
    QMessageBox box(parent);
    setUpMessageBox(box, message);
    box.exec();
    return box.standardButton(box.clickedButton());
  }

  std::unique_ptr<ProgressPrompt> openProgress(QWidget* parent,
                                               const ProgressSetup& setup) override {
    return std::make_unique<QtProgressPrompt>(parent, setup);
  }

  int runDialog(QDialog& dialog) override { return dialog.exec(); }

  QString chooseFile(QWidget* parent, const FileChoice& choice) override {
    return choice.kind == FileChoice::Open
               ? QFileDialog::getOpenFileName(parent, choice.caption, choice.directory, choice.filter)
               : QFileDialog::getSaveFileName(parent, choice.caption, choice.directory, choice.filter);
  }
};

QtUserPrompt& qtPrompt() {
  static QtUserPrompt prompt;
  return prompt;
}

UserPrompt* installed = nullptr;

void showWithOk(UserPrompt& prompt, QWidget* parent, QMessageBox::Icon icon, const QString& title,
                const QString& text, Qt::TextFormat format) {
  PromptMessage message;
  message.icon = icon;
  message.title = title;
  message.text = text;
  message.format = format;
  prompt.showMessage(parent, message);
}

}  // namespace

void UserPrompt::showErrorMessage(QWidget* parent, const QString& text, const QString& type) {
  // A dialog of no window and of no modality falls behind the window at the window's next
  // click, still open but out of sight. The window's own stays above it, and the window waits
  // for it; kept as the window's child, it remembers the silenced types as long as the window
  // lives.
  const QString name = QStringLiteral("errorMessageDialog");
  QWidget* window = parent != nullptr ? parent->window() : nullptr;
  QErrorMessage* dialog = window != nullptr ? window->findChild<QErrorMessage*>(name, Qt::FindDirectChildrenOnly)
                                            : nullptr;
  if (window != nullptr && dialog == nullptr) {
    dialog = new QErrorMessage(window);
    dialog->setObjectName(name);
    dialog->setWindowModality(Qt::WindowModal);
  }
  if (dialog == nullptr) {
    // Never deleted: it remembers the silenced types until the program ends.
    static QErrorMessage* const parentless = [] {
      auto* d = new QErrorMessage();
      d->setWindowModality(Qt::ApplicationModal);
      return d;
    }();
    dialog = parentless;
  }
  dialog->showMessage(text, type);
  // A list of several warnings is read whole, not through a slot of a few lines: the text is
  // given the room its document takes at a readable width, up to most of a small screen.
  if (QTextEdit* edit = dialog->findChild<QTextEdit*>(); edit != nullptr && dialog->isVisible()) {
    const int width = edit->fontMetrics().averageCharWidth() * 60;
    QTextDocument* document = edit->document();
    document->setTextWidth(width);
    // The frame, and room for a scroll bar that a long list still needs.
    const int frame = 2 * edit->frameWidth() + edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, edit);
    const int height = std::min(static_cast<int>(std::ceil(document->size().height())) + frame,
                                edit->fontMetrics().lineSpacing() * 30);
    edit->setMinimumSize(width + frame, height);
    dialog->adjustSize();
  }
}

void UserPrompt::critical(QWidget* parent, const QString& title, const QString& text,
                          Qt::TextFormat format) {
  showWithOk(*this, parent, QMessageBox::Critical, title, text, format);
}

void UserPrompt::warning(QWidget* parent, const QString& title, const QString& text,
                         Qt::TextFormat format) {
  showWithOk(*this, parent, QMessageBox::Warning, title, text, format);
}

void UserPrompt::information(QWidget* parent, const QString& title, const QString& text,
                             Qt::TextFormat format) {
  showWithOk(*this, parent, QMessageBox::Information, title, text, format);
}

QMessageBox::StandardButton UserPrompt::question(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
  PromptMessage message;
  message.icon = QMessageBox::Question;
  message.title = title;
  message.text = text;
  message.buttons = buttons;
  message.defaultButton = defaultButton;
  return showMessage(parent, message);
}

QString UserPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& path,
                                 const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

void UserPrompt::openFile(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
bool UserPrompt::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

UserPrompt& userPrompt() { return installed != nullptr ? *installed : qtPrompt(); }

UserPrompt* setUserPrompt(UserPrompt* prompt) {
  UserPrompt* previous = installed;
  installed = prompt;
  return previous;
}
