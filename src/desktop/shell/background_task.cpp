#include "desktop/shell/background_task.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

namespace {

int waitsInProgress = 0;  // interface thread only
std::function<void()> workHook;  // set by tests while no work runs

}  // namespace

bool isWaitingForBackgroundWork() { return waitsInProgress > 0; }

void setBackgroundWorkHook(std::function<void()> hook) { workHook = std::move(hook); }

BackgroundWaitScope::BackgroundWaitScope() { ++waitsInProgress; }

BackgroundWaitScope::~BackgroundWaitScope() { --waitsInProgress; }

namespace background_detail {

namespace {

// Until the dialog shows (and makes the window modal), the user's input is held back from every
// window but the dialog: a click that reached a slot again meanwhile would start the same work
// twice over the same records.
class InputHold : public QObject {
 public:
  explicit InputHold(const QWidget& dialog) : dialog_(dialog) { QCoreApplication::instance()->installEventFilter(this); }
  ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::Close: {
        // Input reaches a window before its widgets: the dialog's own passes at both steps.
        if (const auto* window = qobject_cast<const QWindow*>(target)) return window != dialog_.windowHandle();
        const auto* widget = qobject_cast<const QWidget*>(target);
        return widget != nullptr && widget != &dialog_ && !dialog_.isAncestorOf(widget);
      }
      default:
        return false;
    }
  }

 private:
  const QWidget& dialog_;
};

}  // namespace

bool waitWithProgress(QWidget* parent, const QString& label, const std::function<bool()>& done, int showAfterMs) {
  if (done()) return true;
  const BackgroundWaitScope counted;
  QProgressDialog progress(label, QObject::tr("Cancel"), 0, 0, parent);
  // The label says what runs; the title stays short, since a window manager cuts a long one
  // to the width of this small dialog ("Choos…ness…").
  progress.setWindowTitle(QCoreApplication::applicationName());
  progress.setMinimumWidth(std::max(progress.fontMetrics().horizontalAdvance(label) + 80, 320));
  progress.setWindowModality(Qt::WindowModal);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Shown by the poll below, so that short work never flashes a dialog.
  progress.setMinimumDuration(std::numeric_limits<int>::max());
  progress.hide();

  const InputHold hold(progress);
  QEventLoop loop;
  bool cancelled = false;
  QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
    cancelled = true;
    loop.quit();
  });
  QElapsedTimer clock;
  clock.start();
  // A poll rather than a signal from the thread: the thread may outlive this wait.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      loop.quit();
      return;
    }
    if (!progress.isVisible() && clock.elapsed() >= showAfterMs) progress.show();
  });
  poll.start();
  loop.exec();
  poll.stop();
  return !cancelled;
}

void startDetached(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void beforeWork() {
  if (workHook) workHook();
}

}  // namespace background_detail
