// The Secret Service store over libsecret, with bounded waits.
//
// libsecret's calls block on the session bus; a bus without a secret service, a service that
// is activated on demand, or a locked keyring that wants to prompt can each keep a call
// waiting for the bus's own time-out of about 25 s. The calls therefore run on one thread of
// the store's own, and the caller waits at most its time-out, then cancels the call.
//
// libsecret and the libraries beneath it (the session's decryption, GLib's marshalling) leave
// the secret in their dead stack frames, below the stack pointer, where no free reaches it.
// Each call therefore runs on a short-lived thread of its own, on a stack the store maps for
// it, keeps out of core images and swap, and wipes and unmaps once the thread has ended.

#include "desktop/cloud/secret_store.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Our own schema: the service and the account name the secret.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.halvoran.Plexadyne.Secret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Work for the store's thread: true on success. An error is not kept: its text may quote what
// was sent, and callers only need to know that the call failed.
using Work = std::function<bool(GCancellable*)>;

// Room for a call through libsecret, GLib and D-Bus with room to spare (also for the larger
// frames of a sanitizer's build).
constexpr std::size_t wipedStackSize = std::size_t(2) << 20;

struct WipedStackCall {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* runWipedStackCall(void* argument) {
  auto* call = static_cast<WipedStackCall*>(argument);
  try {
    (*call->work)();
  } catch (...) {
    call->failure = std::current_exception();
  }
  return nullptr;
}

// Runs `work` to its end on a thread whose stack is mapped here (with a guard page below it),
// left out of core images, locked in memory where the limit allows, and wiped and unmapped
// when the thread has ended. False, and `work` not run, when no such thread could be made; an
// exception of `work` is thrown here.
bool runOnWipedStack(const std::function<void()>& work) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t mapped = wipedStackSize + page;
  void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  char* stack = static_cast<char*>(memory) + page;
  ::mprotect(memory, page, PROT_NONE);
  ::madvise(stack, wipedStackSize, MADV_DONTDUMP);
  const bool locked = ::mlock(stack, wipedStackSize) == 0;
  WipedStackCall call{&work, nullptr};
  bool ran = false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    pthread_t thread;
    if (::pthread_attr_setstack(&attributes, stack, wipedStackSize) == 0 &&
        ::pthread_create(&thread, &attributes, runWipedStackCall, &call) == 0) {
      ::pthread_join(thread, nullptr);
      ran = true;
    }
    ::pthread_attr_destroy(&attributes);
  }
  explicit_bzero(stack, wipedStackSize);
  if (locked) ::munlock(stack, wipedStackSize);
  ::munmap(memory, mapped);
  if (call.failure) std::rethrow_exception(call.failure);
  return ran;
}

bool succeeded(GError* error) {
  if (!error) return true;
  g_error_free(error);
  return false;
}

class PlatformSecretStore final : public SecretStore {
 public:
  explicit PlatformSecretStore(std::chrono::milliseconds timeout)
      : timeout_(timeout), worker_([this] { run(); }) {
    try {
      probe();
    } catch (...) {
      // No destructor runs for a constructor that throws, and a joinable thread destroyed
      // would end the program.
      stop();
      throw;
    }
  }

  ~PlatformSecretStore() override {
    stop();
    if (bus_) g_object_unref(bus_);
  }

  bool available() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::unknown) {
      if (done_.wait_until(lock, probe_deadline_, [&] { return probe_->done; }))
        state_ = probe_->ok ? State::available : State::missing;
      else
        give_up(*probe_);
    }
    return state_ == State::available;
  }

  bool store(const std::string& service, const std::string& account,
             const std::string& secret) override {
    if (!available()) return false;
    const std::string label = "Plexadyne " + service + " of " + account;
    // The work may outlive this call (a time-out); its copy is wiped when the work goes.
    const auto copy = std::make_shared<const WipedString>(secret);
    return perform([=](GCancellable* cancellable) {
      GError* error = nullptr;
      const gboolean stored = secret_password_store_sync(
          schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), copy->c_str(), cancellable,
          &error, "service", service.c_str(), "account", account.c_str(), nullptr);
      return succeeded(error) && stored;
    });
  }

  std::optional<std::string> lookup(const std::string& service,
                                    const std::string& account) override {
    if (!available()) return std::nullopt;
    // Written by the store's thread, also when the caller has stopped waiting: wiped when the
    // work and the caller both let go.
    auto found = std::make_shared<std::optional<WipedString>>();
    const bool ok = perform([=](GCancellable* cancellable) {
      GError* error = nullptr;
      gchar* secret = secret_password_lookup_sync(schema(), cancellable, &error, "service",
                                                  service.c_str(), "account", account.c_str(),
                                                  nullptr);
      if (secret) {
        found->emplace(secret);
        // Wipes the copy libsecret made before it is released.
        secret_password_free(secret);
      }
      return succeeded(error);
    });
    if (!ok || !*found) return std::nullopt;
    // The caller's copy is the only one left: the store's own is wiped.
    std::optional<std::string> result(**found);
    wipeText(**found);
    return result;
  }

  bool remove(const std::string& service, const std::string& account) override {
    if (!available()) return false;
    return perform([=](GCancellable* cancellable) {
      GError* error = nullptr;
      secret_password_clear_sync(schema(), cancellable, &error, "service", service.c_str(),
                                 "account", account.c_str(), nullptr);
      return succeeded(error);
    });
  }

  bool removeAll(const std::string& service) override {
    if (!available()) return false;
    return perform([=](GCancellable* cancellable) {
      GError* error = nullptr;
      // The attributes given are matched, the others not: every account of the service goes.
      secret_password_clear_sync(schema(), cancellable, &error, "service", service.c_str(),
                                 nullptr);
      return succeeded(error);
    });
  }

 private:
  enum class State { unknown, available, missing };

  // Asks at once, in the background, whether the service answers.
  void probe() {
    probe_deadline_ = std::chrono::steady_clock::now() + timeout_;
    probe_ = post([this](GCancellable* cancellable) {
      // GLib ends the whole process with SIGTERM when its shared session-bus connection closes
      // under it, unless told otherwise: a keyring daemon or bus that goes away must not take
      // the program and its unsaved project with it. libsecret takes the same shared
      // connection, so holding it here, with that turned off, covers every later call.
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, nullptr);
      if (bus_) g_dbus_connection_set_exit_on_close(bus_, FALSE);
      GError* error = nullptr;
      // Opening a session makes the service answer; merely naming it on the bus does not.
      SecretService* service =
          secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
      if (service) g_object_unref(service);
      return service != nullptr && succeeded(error);
    });
  }

  // Cancels what is queued or running and joins the worker.
  void stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
      for (const auto& job : queue_) g_cancellable_cancel(job->cancellable);
      if (current_) g_cancellable_cancel(current_->cancellable);
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }


  struct Job {
    explicit Job(Work w) : work(std::move(w)), cancellable(g_cancellable_new()) {}
    ~Job() { g_object_unref(cancellable); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    Work work;
    GCancellable* cancellable;
    bool done = false;
    bool ok = false;
  };

  std::shared_ptr<Job> post(Work work) {
    auto job = std::make_shared<Job>(std::move(work));
    {
      std::lock_guard<std::mutex> guard(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_all();
    return job;
  }

  bool perform(Work work) {
    std::shared_ptr<Job> job = post(std::move(work));
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.wait_for(lock, timeout_, [&] { return job->done; })) return job->ok;
    give_up(*job);
    return false;
  }

  // A call that did not end in time: cancelled, and the store is not waited for again.
  void give_up(Job& job) {
    g_cancellable_cancel(job.cancellable);
    state_ = State::missing;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      current_ = queue_.front();
      queue_.pop_front();
      std::shared_ptr<Job> job = current_;
      lock.unlock();
      bool ok = false;
      if (!g_cancellable_is_cancelled(job->cancellable)) {
        try {
          const std::function<void()> call = [&] { ok = job->work(job->cancellable); };
          // A call that cannot get a stack of its own is not made: it fails.
          if (!runOnWipedStack(call)) ok = false;
        } catch (...) {
          ok = false;
        }
      }
      lock.lock();
      job->ok = ok;
      job->done = true;
      current_.reset();
      done_.notify_all();
    }
  }

  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: a job or the end
  std::condition_variable done_;  // callers: a job ended
  std::deque<std::shared_ptr<Job>> queue_;
  std::shared_ptr<Job> current_;
  std::shared_ptr<Job> probe_;
  std::chrono::steady_clock::time_point probe_deadline_;
  State state_ = State::unknown;
  bool stopping_ = false;
  GDBusConnection* bus_ = nullptr;  // the worker's, from its probe until the store goes
  std::thread worker_;  // last: starts once everything it uses exists
};

}  // namespace

std::shared_ptr<SecretStore> makePlatformSecretStore(std::chrono::milliseconds timeout) {
  return std::make_shared<PlatformSecretStore>(timeout);
}
