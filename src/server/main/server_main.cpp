// plexadyne-server --listen HOST:PORT --cert FILE --key FILE (client check) [options]
//
// Prints "Listening on HOST:PORT" (the bound port) as its first line, then its certificate's
// fingerprint, any warnings, and one log line per event. SIGINT or SIGTERM stops every search
// and ends it with status 0, and ends it so at once while it is still starting; bad arguments or
// an unusable certificate or key end it with one error line and status 1; --help prints the
// usage and ends with status 0.

#include "server/search_server.hpp"
#include "utility/logger.hpp"
#include "utility/system_info.hpp"
#include "utility/usable_processors.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* usage_text =
    "usage: plexadyne-server --listen HOST:PORT --cert FILE --key FILE\n"
    "                        (--client-ca FILE | --client-fingerprints FILE | --allow-any-client)\n"
    "                        [--workers N] [--max-searches N] [--max-connections N]\n"
    "                        [--max-connections-per-client N] [--memory-budget MIB]\n"
    "                        [--max-startups BEGIN:RATE:FULL] [--max-startups-per-source N]\n"
    "                        [--max-startups-per-served-source N] [--handshake-rate STRANGERS:SERVED]\n"
    "                        [--tls-groups LIST] [--max-settings MIB]\n"
    "                        [--handshake-timeout S] [--crowded-handshake-timeout S] [--stall-timeout S]\n"
    "                        [--frame-timeout S]\n"
    "                        [--idle-timeout S] [--crowded-idle-timeout S] [--silence-timeout S]\n"
    "\n"
    "  --listen HOST:PORT         address and port to listen on (port 0: any free port)\n"
    "  --cert FILE, --key FILE    the server's PEM certificate chain and private key\n"
    "  --client-ca FILE           serve clients whose certificate one of these PEM authorities signed\n"
    "  --client-fingerprints FILE serve clients whose certificate's SHA-256 fingerprint is listed\n"
    "                             (one per line, AB:CD:... or plain hex)\n"
    "  --allow-any-client         serve every client that reaches the port (not advised)\n"
    "  --workers N                search threads per connection (default: the worker-thread rule)\n"
    "  --max-searches N           searches at once; more are answered \"Server busy\"\n"
    "                             (default: the processors it may use over the workers per search)\n"
    "  --max-connections N        clients served at once (past their hello); more are closed at once\n"
    "                             (default 512)\n"
    "  --max-connections-per-client N\n"
    "                             of those, at most N with one client certificate; more are answered\n"
    "                             \"Server busy\" (default 8)\n"
    "  --max-startups BEGIN:RATE:FULL\n"
    "                             connections before their TLS handshake and hello, counted apart from\n"
    "                             the clients served, once their first bytes have come (or 0.2 s have\n"
    "                             passed): from BEGIN waiting on, a new one that has not sent a whole\n"
    "                             ClientHello is refused with a probability rising from RATE % towards\n"
    "                             100 % at FULL; at FULL a new one closes, of the address that holds the\n"
    "                             most when that holds more than the new one's, the longest-waiting one\n"
    "                             whose peer has not answered the server (silent ones first, then\n"
    "                             stalled ones); else one anywhere that has shown no more than the new\n"
    "                             one and no whole ClientHello; else the longest stalled anywhere; else,\n"
    "                             for a new one from an address that had a client served lately, a\n"
    "                             stranger's whose peer has not answered (while its address holds fewer\n"
    "                             than --max-startups-per-source or such addresses less than half of\n"
    "                             FULL); else it is refused (default\n"
    "                             256:30:512; an address that had a client served lately is spared the\n"
    "                             draw; one whose peer answers the server is never closed for room)\n"
    "  --max-startups-per-source N\n"
    "                             of those, at most N from one address (IPv6: one /64), and twice as\n"
    "                             many waiting for their first bytes; stalled ones (--stall-timeout)\n"
    "                             leave their places to others, up to a quarter of the share more, the\n"
    "                             longest stalled going past that; past the share a new one closes the\n"
    "                             longest waiting from its address that has shown no more than it has\n"
    "                             and no whole ClientHello, else it is refused (default 4)\n"
    "  --max-startups-per-served-source N\n"
    "                             the same for an address that had a client served lately (default 64;\n"
    "                             at least --max-startups-per-source)\n"
    "  --handshake-rate STRANGERS:SERVED\n"
    "                             TLS handshakes begun a second for addresses not served lately, and\n"
    "                             for those served lately; past that a connection waits for its turn\n"
    "                             with its ClientHello unread, the address whose last turn was longest\n"
    "                             ago first (default 200:400)\n"
    "  --tls-groups LIST          the key exchanges the server takes, fastest first (default\n"
    "                             X25519:P-256; a client that offers another first is asked again)\n"
    "  --max-settings MIB         the largest settings (with their data) a client may send (default 128;\n"
    "                             a data set of 100,000 rows of 10 columns takes 12)\n"
    "  --memory-budget MIB        bytes buffered and inflated for all clients together\n"
    "                             (default: a quarter of the machine's memory)\n"
    "  --handshake-timeout S      seconds for the TLS handshake and hello (default 10; 0.5 to 300)\n"
    "  --crowded-handshake-timeout S\n"
    "                             the same while BEGIN or more connections wait (default 2; 0.5 to 300)\n"
    "  --stall-timeout S          seconds after the server wrote to a connection before its hello\n"
    "                             (its handshake flight) with nothing back, after which it has stalled:\n"
    "                             it no longer holds a place in its address's share and is the first\n"
    "                             to go for a new one (default 0.5; 0.05 to 10; a client answers\n"
    "                             within milliseconds)\n"
    "  --frame-timeout S          seconds for a frame once begun, received or sent (default 60; 1 to\n"
    "                             3600)\n"
    "  --idle-timeout S           seconds a connection may go without a search (default 300; 1 to 3600)\n"
    "  --crowded-idle-timeout S   the same while three quarters of --max-connections are open\n"
    "                             (default 10; 1 to 3600)\n"
    "  --silence-timeout S        seconds a running search's client may send nothing before the search\n"
    "                             is stopped and its slot given back (default 60; 1 to 3600; the\n"
    "                             program polls several times a second)\n"
    "  --help                     this text\n";

int usage(const std::string& problem) {
  std::cerr << "plexadyne-server: " << problem << "\n" << usage_text << std::flush;
  return 1;
}

bool parse_int(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

// A timing option: its seconds, fractions allowed, within a range that a working server can
// have (a stall time of a millisecond would close every client's handshake, one of a day would
// leave every staller its place).
struct Seconds_option {
  const char* name;
  std::chrono::milliseconds& (*field)(net::Server_options&);
  double low;
  double high;
  const char* range;  // the range as the refusal says it
};

// One table of the timing options and their ranges.
const Seconds_option seconds_options[] = {
    {"--handshake-timeout", [](net::Server_options& o) -> auto& { return o.handshake_timeout; }, 0.5, 300,
     "from 0.5 to 300"},
    {"--crowded-handshake-timeout", [](net::Server_options& o) -> auto& { return o.crowded_handshake_timeout; }, 0.5,
     300, "from 0.5 to 300"},
    {"--stall-timeout", [](net::Server_options& o) -> auto& { return o.startups.stall; }, 0.05, 10,
     "from 0.05 to 10"},
    {"--frame-timeout", [](net::Server_options& o) -> auto& { return o.frame_timeout; }, 1, 3600, "from 1 to 3600"},
    {"--idle-timeout", [](net::Server_options& o) -> auto& { return o.idle_timeout; }, 1, 3600, "from 1 to 3600"},
    {"--crowded-idle-timeout", [](net::Server_options& o) -> auto& { return o.crowded_idle_timeout; }, 1, 3600,
     "from 1 to 3600"},
    {"--silence-timeout", [](net::Server_options& o) -> auto& { return o.silence_timeout; }, 1, 3600,
     "from 1 to 3600"},
};

const Seconds_option* seconds_option(const std::string& name) {
  for (const Seconds_option& option : seconds_options)
    if (name == option.name) return &option;
  return nullptr;
}

bool parse_seconds(const std::string& text, const Seconds_option& option, std::chrono::milliseconds& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !(seconds >= option.low && seconds <= option.high)) return false;
  value = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
  return true;
}

// The allowance and the clients each hold a descriptor: the usual soft limit of 1024 is below
// what they may take together, so the soft limit goes up to the hard one.
void raise_descriptor_limit(std::ostream& log) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    log << "Cannot raise the open-file limit above " << before << std::endl;
}

// SIGINT and SIGTERM, taken from the process's first moment by a thread of its own in sigwait
// (blocked everywhere else: every thread inherits the mask), so that neither is lost nor ends
// the process half-way through a search. Until the server has started, one ends the process at
// once with status 0: its start may be waiting (its first line written to a pipe nobody
// reads), and there is nothing to stop yet. After, it is handed to the main thread, which stops
// the server.
class Stop_signals {
 public:
  // Deliberately never destroyed: its thread may still wait while the process exits.
  static Stop_signals& take() {
    static Stop_signals* const signals = new Stop_signals;
    return *signals;
  }

  // The server is started: a signal from now on stops it.
  void started() {
    std::lock_guard lock(mutex_);
    started_ = true;
  }

  // After started(): waits for a signal; its number.
  int wait() {
    std::unique_lock lock(mutex_);
    came_.wait(lock, [this] { return received_ != 0; });
    return received_;
  }

 private:
  Stop_signals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    std::thread([this] { take_one(); }).detach();
  }

  void take_one() {
    int received = 0;
    while (sigwait(&set_, &received) != 0) {
    }
    std::lock_guard lock(mutex_);
    if (!started_) {
      // Said only where it cannot wait: the output may be the very pipe that holds the start.
      const std::string line = "Stopped on signal " + std::to_string(received) + " while starting\n";
      pollfd output{1, POLLOUT, 0};
      if (::poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t n = ::write(1, line.data(), line.size());
      }
      std::_Exit(0);
    }
    received_ = received;
    came_.notify_all();
  }

  sigset_t set_{};
  std::mutex mutex_;
  std::condition_variable came_;
  bool started_ = false;
  int received_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Stop_signals& stop_signals = Stop_signals::take();
  // A client's settings text may take a hundred MiB for a moment. Left to itself the allocator
  // raises its threshold for mapping large blocks after the first such block is freed, and then
  // serves the next ones from its arenas, whose freed pages it keeps: a fixed threshold maps
  // every large block on its own and gives it back to the system when freed.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  net::Server_options options;
  bool listen_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage_text << std::flush;
      return 0;
    }
    if (arg == "--allow-any-client") {
      options.any_client = true;
      continue;
    }
    if (i + 1 >= argc) return usage("missing value after " + arg);
    const std::string value = argv[++i];
    long number = 0;
    if (arg == "--listen") {
      const auto colon = value.rfind(':');
      if (colon == std::string::npos || !parse_int(value.substr(colon + 1), 0, 65535, number))
        return usage("--listen needs HOST:PORT, not " + value);
      options.host = value.substr(0, colon);
      options.port = static_cast<std::uint16_t>(number);
      listen_given = true;
    } else if (arg == "--cert") {
      options.certificate_file = value;
    } else if (arg == "--key") {
      options.key_file = value;
    } else if (arg == "--client-ca") {
      options.client_ca_file = value;
    } else if (arg == "--client-fingerprints") {
      options.client_fingerprints_file = value;
    } else if (arg == "--workers") {
      if (!parse_int(value, 0, 1024, number)) return usage("--workers needs a number from 0 to 1024");
      options.workers = static_cast<int>(number);
    } else if (arg == "--max-searches") {
      if (!parse_int(value, 1, 100000, number)) return usage("--max-searches needs a number from 1 to 100000");
      options.max_searches = static_cast<int>(number);
    } else if (arg == "--max-connections") {
      if (!parse_int(value, 1, 1000000, number)) return usage("--max-connections needs a number from 1 to 1000000");
      options.max_connections = static_cast<int>(number);
    } else if (arg == "--max-connections-per-client") {
      if (!parse_int(value, 1, 1000000, number))
        return usage("--max-connections-per-client needs a number from 1 to 1000000");
      options.max_connections_per_client = static_cast<int>(number);
    } else if (arg == "--max-startups") {
      const auto limits = net::parse_startup_limits(value, options.startups);
      if (!limits) return usage("--max-startups needs BEGIN:RATE:FULL with BEGIN <= FULL and RATE <= 100, not " + value);
      options.startups = *limits;
    } else if (arg == "--max-startups-per-source") {
      if (!parse_int(value, 1, 1000000, number)) return usage("--max-startups-per-source needs a number from 1");
      options.startups.per_source = static_cast<int>(number);
    } else if (arg == "--max-startups-per-served-source") {
      if (!parse_int(value, 1, 1000000, number))
        return usage("--max-startups-per-served-source needs a number from 1");
      options.startups.per_served_source = static_cast<int>(number);
    } else if (arg == "--handshake-rate") {
      const auto rates = net::parse_handshake_rates(value);
      if (!rates) return usage("--handshake-rate needs STRANGERS:SERVED, each a number from 1, not " + value);
      options.handshake_rates = *rates;
    } else if (arg == "--tls-groups") {
      if (value.empty()) return usage("--tls-groups needs a list such as X25519:P-256");
      options.tls_groups = value;
    } else if (arg == "--max-settings") {
      if (!parse_int(value, 1, 1023, number)) return usage("--max-settings needs a number of MiB from 1 to 1023");
      options.max_settings_bytes = static_cast<std::uint32_t>(number) << 20;
    } else if (arg == "--memory-budget") {
      if (!parse_int(value, 1, 1L << 24, number)) return usage("--memory-budget needs a number of MiB from 1");
      options.memory_budget = static_cast<std::uint64_t>(number) << 20;
    } else if (const Seconds_option* timing = seconds_option(arg)) {
      if (!parse_seconds(value, *timing, timing->field(options)))
        return usage(arg + " needs seconds " + timing->range + ", not " + value);
    } else {
      return usage("unknown argument " + arg);
    }
  }
  if (!listen_given || options.certificate_file.empty() || options.key_file.empty())
    return usage("--listen, --cert and --key are required");
  // An address whose clients were served lately is given more room than a stranger's, never less.
  if (options.startups.per_source > options.startups.per_served_source)
    return usage("--max-startups-per-source " + std::to_string(options.startups.per_source) +
                 " is more than --max-startups-per-served-source " +
                 std::to_string(options.startups.per_served_source) +
                 ": an address that had a client served lately may hold no fewer than any other; raise "
                 "--max-startups-per-served-source too");

  // The connections write into `log` on the server's I/O threads; this thread has a logger of
  // its own, so that no stream buffer is written from two threads.
  hv::Logger log(std::cout, "");
  hv::Logger main_log(std::cout, "");
  try {
    net::Search_server server(options, log);
    std::cout << "Listening on " << server.host() << ":" << server.port() << std::endl;
    main_log << "Certificate SHA-256 fingerprint: " << server.fingerprint() << std::endl;
    for (const std::string& warning : server.warnings()) main_log << warning << std::endl;
    main_log << "At most " << server.max_searches() << " searches and " << server.max_connections()
             << " client connections at once, " << server.max_connections_per_client()
             << " for one client; before their hello " << net::startup_limits_text(server.startup_limits())
             << ", " << server.startup_limits().per_source << " from one address ("
             << server.startup_limits().per_served_source << " from one served lately), handshakes a second "
             << net::handshake_rates_text(server.handshake_rates()) << "; memory budget "
             << (server.memory_budget() >> 20) << " MiB" << std::endl;
    raise_descriptor_limit(main_log);
    const int processors = hv::usable_processors();
    main_log << "Search threads per search: " << (options.workers > 0 ? options.workers : hv::worker_thread_count())
             << " (" << processors << (processors == 1 ? " processor" : " processors") << " usable here)" << std::endl;
    server.start();
    stop_signals.started();
    const int received = stop_signals.wait();
    main_log << "Stopping on signal " << received << std::endl;
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "plexadyne-server: " << e.what() << std::endl;
    return 1;
  }
  main_log << "Stopped" << std::endl;
  return 0;
}
