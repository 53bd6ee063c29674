#pragma once
// Long work on a thread of its own while the interface goes on drawing and answering: a
// window-modal progress dialog with a Cancel button shows once the work has taken a moment.
// The work must touch nothing the interface thread may change meanwhile: it gets copies (or
// shared, unchanging data) of what it reads.

#include "utility/cancellation.hpp"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

// Whether the interface thread is inside a wait of runInBackground (events go on being served
// there). Work whose result replaces what the waiting work will replace must not start
// meanwhile: two writers would each install a result made from the same old state.
bool isWaitingForBackgroundWork();

// A seam for tests, which hold background work back to look at the interface meanwhile: the
// hook runs on the worker thread at the start of every piece of background work. Set it before
// the work starts and clear it once no work runs.
void setBackgroundWorkHook(std::function<void()> hook);

// Marks, while it lives, a wait of the interface thread for work of its own making (as
// runInBackground does), so that isWaitingForBackgroundWork answers true meanwhile.
class BackgroundWaitScope {
 public:
  BackgroundWaitScope();
  ~BackgroundWaitScope();
  BackgroundWaitScope(const BackgroundWaitScope&) = delete;
  BackgroundWaitScope& operator=(const BackgroundWaitScope&) = delete;
};

namespace background_detail {

// Waits, with the interface running, until `done` answers true or the user cancels; false on a
// cancel, also when the work ended in the same moment (the user saw it cancelled). The dialog
// appears after `showAfterMs`.
bool waitWithProgress(QWidget* parent, const QString& label, const std::function<bool()>& done, int showAfterMs);

// Starts `body` on a thread that owns itself: a cancelled wait does not wait for it.
void startDetached(std::function<void()> body);

// Called on the worker thread before each piece of background work: runs the hook below.
void beforeWork();


}  // namespace background_detail

// The result of `work`, or nothing when the user cancelled. The work runs inside an
// hv::Cancellation_scope whose flag a Cancel sets, so that its long loops stop at their next
// cancellation point; its result, even one that was ready as the user cancelled, is dropped.
// An exception of the work is thrown here.
template <class T>
std::optional<T> runInBackground(QWidget* parent, const QString& label, std::function<T()> work, int showAfterMs = 400) {
  struct State {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::optional<T> result;
    std::exception_ptr error;
  };
  const auto state = std::make_shared<State>();
  background_detail::startDetached([state, work = std::move(work)] {
    try {
      const hv::Cancellation_scope scope(state->cancelled);
      background_detail::beforeWork();
      state->result.emplace(work());
    } catch (const hv::Work_cancelled&) {
      // Asked for by the wait, which no longer looks at the result.
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done.store(true, std::memory_order_release);
  });
  const bool finished = background_detail::waitWithProgress(
      parent, label, [&] { return state->done.load(std::memory_order_acquire); }, showAfterMs);
  if (!finished) {
    state->cancelled.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  if (state->error) std::rethrow_exception(state->error);
  return std::move(state->result);
}
