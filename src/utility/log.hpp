#pragma once
// The component logger: the process-wide diagnostic log.
//
// Code reports a printf-style message under one of 41 components and one of six levels. Each
// output (a log transport) has its own highest level per component, and a message is written,
// one line per line of its text, to every transport that admits it. The logger is inert until
// a `dlog_scope` (log_config.hpp) starts it: before that, `dlog_should_log` answers false and
// `dlog_message` returns at once. Call sites test first, so that nothing is formatted while the
// logger is inert:
//
//     HV_DLOG(hv::log_component::SYSTEM, hv::log_level::ERROR, "Failed: %s", text.c_str());
//
// Never pass outside text (paths, messages, settings) as the format; pass it through "%s".

#include <array>
#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

// Levels; a higher value is more detailed.
namespace log_level {
enum : int { NONE = 0, ERROR = 1, WARNING = 2, INFO = 3, DEBUG = 4, TRACE = 5 };
}
inline constexpr int log_level_count = 6;

// Components, in the order of their numbers.
namespace log_component {
enum : int {
  CONTROLLER = 0, QVX, MISC, TEST, EXTERNAL_PROCESSES, EVO, TIMING, NETWORK, NODEJS, PYTHON,
  HTTP_CLIENT, HTTP_SERVER, HTTP_HANDLER, FILE_HANDLER, HCLOUD, AUTH, ANALYSIS_TEMPLATES,
  TWO_FACTOR_AUTH, ONE_TIME_PASSWORD_QUEUE, USAGE_STATISTICS, ORG, QPJ_HANDLER, SEARCHER,
  SEARCH_CLIENT, LOCAL_SEARCH_SERVER, SEARCH_QUEUE, SEARCH_QUEUE_HEARTBEAT_MONITOR,
  CLOUD_RESMAN, CLOUD_RESMAN_CONNECTION, EC2, STRUCTURED, EVENTS, CLOUD_AUTH_CLIENT,
  STORMPATH_CLIENT, CLUSTER_SETTINGS, CLUSTER, SERVICE_REGISTRY, SERVICE_ROUTER, SYSTEM,
  GLOBAL_HTTP_CLIENT, UI
};
}
inline constexpr int log_component_count = 41;

// "NONE" ... "TRACE"; "UNKNOWN" for any other value.
std::string dlog_level_name(int level);
// The level named by `name` in any letter case; 6 when it names none.
int dlog_parse_level(const std::string& name);
// "CONTROLLER" ... "UI"; "UNKNOWN" for any other value.
std::string dlog_component_name(int component);
// The component named by `name` in any letter case; 41 when it names none.
int dlog_parse_component(const std::string& name);

// One output of the logger. `levels[c]` is the highest level written for component c.
class log_transport {
public:
  log_transport();
  virtual ~log_transport();
  // Reopens the output (for files, after a rotation).
  virtual void reopen() = 0;
  // The stream lines are written to.
  virtual std::ostream& stream() = 0;
  // Called after each line; does nothing unless overridden.
  virtual void write_event();

  std::array<int, log_component_count> levels;
};

// The logger's state. The mutex guards the transports while a line is written and while the
// state changes; max_levels is the quick test, read without it.
class dlog_impl {
public:
  dlog_impl();
  // Replaces the transports by those `text` configures; an exception leaves the state as it
  // was. Defined with the configuration reader (log_config.cpp).
  void configure(const std::string& text);

  std::mutex mutex;
  std::array<std::atomic<int>, log_component_count> max_levels;
  std::string config_text;
  std::vector<std::shared_ptr<log_transport>> transports;
};

// The process-wide state, or an empty pointer while the logger is inert. Holding the result
// keeps the state and its transports alive.
std::shared_ptr<dlog_impl> dlog_state();
// Creates a state (no transports, every maximum NONE) and makes it the process-wide logger;
// returns it, or an empty pointer when a logger exists already. Used by dlog_scope.
std::shared_ptr<dlog_impl> dlog_start();
// Empties the process-wide pointer, which ends the logger; its state and transports are
// destroyed once no line is being written. Used by the owning dlog_scope, and by tests that
// must not depend on each other's order.
void dlog_stop();

namespace detail {
extern std::atomic<dlog_impl*> dlog_quick_state;
}

// True when the logger exists and `level` is at most its maximum for `component`: a null
// check and one comparison.
inline bool dlog_should_log(int component, int level) {
  dlog_impl* state = detail::dlog_quick_state.load(std::memory_order_acquire);
  if (state == nullptr || component < 0 || component >= log_component_count) return false;
  return level <= state->max_levels[component].load(std::memory_order_relaxed);
}

// Formats the message once and writes each of its lines to every transport that admits it.
// The source file and line are for the call site's record; the written line shows neither.
void dlog_message(int component, int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Overwrites the quick test's maximum for `component`; the transports keep their own levels.
void dlog_set_level(int component, int level);
// Appends a transport and raises the maxima to its levels.
void dlog_add_transport(std::shared_ptr<log_transport> transport);
// Reopens every transport in order.
void dlog_reopen();

}  // namespace hv

// Tests the logger, then formats and writes the message.
#define HV_DLOG(component, level, ...)                                        \
  do {                                                                        \
    if (::hv::dlog_should_log((component), (level)))                          \
      ::hv::dlog_message((component), (level), __FILE__, __LINE__, __VA_ARGS__); \
  } while (false)
