/*
 * Keeps the process-wide diagnostic log and writes its lines. dlog_start creates one shared state
 * and dlog_stop lets it go; a raw atomic pointer serves the cheap level test, while code that uses
 * the state takes a counted reference through dlog_state. dlog_message formats once, cuts the text
 * into lines and gives each to write_line, which offers it to the transports in list order. The
 * owner's mutex guards the reference to the state, the state's own mutex its transports. Retiring
 * a state locks the owner's mutex, so a last reference must not be dropped while holding it.
 */
#include "utility/log.hpp"

#include "utility/text.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>

namespace hv {

namespace {

constexpr const char* level_names[log_level_count] = {"NONE", "ERROR", "WARNING",
                                                      "INFO", "DEBUG", "TRACE"};

// A name's index is the component's number, so the order must match the log_component enum. One
// name too many fails to compile, but a missing one would only leave a null pointer at the end.
constexpr const char* component_names[log_component_count] = {
    "CONTROLLER", "QVX", "MISC", "TEST", "EXTERNAL_PROCESSES", "EVO", "TIMING", "NETWORK",
    "NODEJS", "PYTHON", "HTTP_CLIENT", "HTTP_SERVER", "HTTP_HANDLER", "FILE_HANDLER", "HCLOUD",
    "AUTH", "ANALYSIS_TEMPLATES", "TWO_FACTOR_AUTH", "ONE_TIME_PASSWORD_QUEUE",
    "USAGE_STATISTICS", "ORG", "QPJ_HANDLER", "SEARCHER", "SEARCH_CLIENT", "LOCAL_SEARCH_SERVER",
    "SEARCH_QUEUE", "SEARCH_QUEUE_HEARTBEAT_MONITOR", "CLOUD_RESMAN", "CLOUD_RESMAN_CONNECTION",
    "EC2", "STRUCTURED", "EVENTS", "CLOUD_AUTH_CLIENT", "STORMPATH_CLIENT", "CLUSTER_SETTINGS",
    "CLUSTER", "SERVICE_REGISTRY", "SERVICE_ROUTER", "SYSTEM", "GLOBAL_HTTP_CLIENT", "UI"};

// N doubles as the "no match" result. Among the level names "debug" gives 4 and an unlisted word
// gives 6, so callers must compare the result with the count before indexing.
template <std::size_t N>
int parse_name(const char* const (&names)[N], const std::string& name) {
  for (std::size_t i = 0; i < N; ++i)
    if (iequals(names[i], name)) return static_cast<int>(i);
  return static_cast<int>(N);
}

// The owner of the process-wide state. The quick test reads the state through a raw pointer
// without taking a reference, so a state is never freed: when its last reference goes, its
// transports and text are released and the empty shell is parked here for good. There is one
// shell per logger start, a few hundred bytes each.
std::mutex& owner_mutex() {
  // Allocated once and never deleted, like the two objects below, so that static destructors such
  // as release_at_exit can still use it whatever the order of destruction.
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<dlog_impl>& owner() {
  static auto* p = new std::shared_ptr<dlog_impl>;
  return *p;
}
std::vector<dlog_impl*>& retired_states() {
  static auto* v = new std::vector<dlog_impl*>;
  return *v;
}

// Runs in whichever thread drops the last reference. The transports are destroyed before the
// owner's mutex is taken, so closing files does not hold up dlog_state or dlog_start.
struct Retiring_deleter {
  void operator()(dlog_impl* state) const {
    std::vector<std::shared_ptr<log_transport>> transports;
    transports.swap(state->transports);
    std::string().swap(state->config_text);
    transports.clear();
    std::lock_guard<std::mutex> lock(owner_mutex());
    retired_states().push_back(state);
  }
};

// At exit the process-wide pointer is released, so that file transports are closed.
struct Release_at_exit {
  ~Release_at_exit() { dlog_stop(); }
} release_at_exit;

// Expects a component already in range, since it indexes two arrays unchecked; dlog_message makes
// that test.
void write_line(dlog_impl& state, int component, int level, std::string_view text) {
  std::lock_guard<std::mutex> lock(state.mutex);
  boost::posix_time::ptime now;
  char thread_id[32] = "";
  for (const std::shared_ptr<log_transport>& transport : state.transports) {
    if (transport->levels[component] < level) continue;
    // A default ptime is not-a-date-time, which marks that no transport has admitted the line yet.
    // The clock is read at the first that does, and later ones reuse the value, so the line has
    // the same stamp in each output.
    if (now.is_not_a_date_time()) {
      now = boost::posix_time::microsec_clock::local_time();
      std::snprintf(thread_id, sizeof thread_id, "%lx",
                    static_cast<unsigned long>(::pthread_self()));
    }
    std::shared_ptr<log_transport> hold = transport;
    std::ostream& out = hold->stream();
    out << now;
    out << " (" << thread_id << ") [" << dlog_level_name(level) << "] <"
        << component_names[component] << "> ";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out << '\n';
    out.flush();
    hold->write_event();
  }
}

}  // namespace

namespace detail {
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// constructed state behind it.
std::atomic<dlog_impl*> dlog_quick_state{nullptr};
}

std::string dlog_level_name(int level) {
  return level >= 0 && level < log_level_count ? level_names[level] : "UNKNOWN";
}

int dlog_parse_level(const std::string& name) { return parse_name(level_names, name); }

std::string dlog_component_name(int component) {
  return component >= 0 && component < log_component_count ? component_names[component]
                                                           : "UNKNOWN";
}

int dlog_parse_component(const std::string& name) { return parse_name(component_names, name); }

log_transport::log_transport() { levels.fill(log_level::NONE); }
log_transport::~log_transport() = default;
void log_transport::write_event() {}

dlog_impl::dlog_impl() {
  for (std::atomic<int>& m : max_levels) m.store(log_level::NONE, std::memory_order_relaxed);
}

std::shared_ptr<dlog_impl> dlog_state() {
  std::lock_guard<std::mutex> lock(owner_mutex());
  return owner();
}

std::shared_ptr<dlog_impl> dlog_start() {
  std::lock_guard<std::mutex> lock(owner_mutex());
  if (owner()) return nullptr;
  owner() = std::shared_ptr<dlog_impl>(new dlog_impl, Retiring_deleter{});
  detail::dlog_quick_state.store(owner().get(), std::memory_order_release);
  return owner();
}

void dlog_stop() {
  std::shared_ptr<dlog_impl> ending;
  {
    std::lock_guard<std::mutex> lock(owner_mutex());
    detail::dlog_quick_state.store(nullptr, std::memory_order_release);
    ending.swap(owner());
  }
  // The last reference, if it is ours, retires the state outside the owner's lock.
}

void dlog_message(int component, int level, const char* /*file*/, int /*line*/,
                  const char* format, ...) {
  if (detail::dlog_quick_state.load(std::memory_order_acquire) == nullptr) return;
  if (component < 0 || component >= log_component_count) return;
  // The counted reference keeps the state and its transports alive until the last line is out,
  // even if dlog_stop runs meanwhile. The logger may also have ended since the test above, hence
  // the second check.
  std::shared_ptr<dlog_impl> state = dlog_state();
  if (!state) return;

  constexpr std::size_t buffer_size = 4048;
  char buffer[buffer_size];
  buffer[0] = '\0';
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, buffer_size, format, args);
  va_end(args);
  std::string_view text;
  if (n < 0 || static_cast<std::size_t>(n) >= buffer_size) {
    // Too long, or failed: the first 4045 characters and "...".
    const std::size_t kept = n < 0 ? ::strnlen(buffer, buffer_size - 3) : buffer_size - 3;
    // For a 5000-character message kept is 4045, and the dots fill bytes 4045 to 4047, over the
    // terminating zero. That is fine because text carries its own length. A message of 4047
    // characters still fits whole.
    std::memcpy(buffer + kept, "...", 3);
    text = std::string_view(buffer, kept + 3);
  } else {
    text = std::string_view(buffer, static_cast<std::size_t>(n));
  }

  // One line per line of text; a final newline gives a final empty line.
  for (;;) {
    // "a\nb\n" gives "a", "b" and "". The state's mutex is taken anew for each line, so lines of
    // other threads may fall between those of one message.
    const std::size_t newline = text.find('\n');
    write_line(*state, component, level, text.substr(0, newline));
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
}

// Raising a maximum above the transports' levels only causes extra formatting, as write_line still
// filters. Lowering it silences callers that ask dlog_should_log first; dlog_message itself does
// not look at it. The next configure computes the maxima afresh.
void dlog_set_level(int component, int level) {
  if (component < 0 || component >= log_component_count) return;
  std::shared_ptr<dlog_impl> state = dlog_state();
  if (state) state->max_levels[component].store(level, std::memory_order_relaxed);
}

// The maxima are only ever raised here, so existing transports lose nothing. The configuration
// text is left alone, and a later configure drops the added transport with the rest.
void dlog_add_transport(std::shared_ptr<log_transport> transport) {
  std::shared_ptr<dlog_impl> state = dlog_state();
  if (!state || !transport) return;
  std::lock_guard<std::mutex> lock(state->mutex);
  for (int c = 0; c < log_component_count; ++c)
    if (transport->levels[c] > state->max_levels[c].load(std::memory_order_relaxed))
      state->max_levels[c].store(transport->levels[c], std::memory_order_relaxed);
  state->transports.push_back(std::move(transport));
}

void dlog_reopen() {
  std::shared_ptr<dlog_impl> state = dlog_state();
  if (!state) return;
  // Holding the mutex keeps write_line out while a transport has its file closed.
  std::lock_guard<std::mutex> lock(state->mutex);
  for (const std::shared_ptr<log_transport>& transport : state->transports) transport->reopen();
}

}  // namespace hv
