/*
 * Turns the server's options into the limits its connections share, and builds the state they
 * share from them. Options of zero or less for connections, searches and memory are replaced here
 * by defaults, some sized by the processors or memory found. The summaries of refusals and early
 * closes get their wording as callbacks, run when a line is due. While running, connections meet
 * here over a lock-free count of searches and a single queued memory trim.
 */
#include "server/server_shared.hpp"

#include "net/connection.hpp"
#include "net/wire_records.hpp"
#include "utility/system_info.hpp"
#include "utility/usable_processors.hpp"

#include <boost/asio/post.hpp>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace net {

namespace asio = boost::asio;

namespace {

std::uint64_t quarter_of_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  // Where the system can't tell its memory, the budget is 1 GiB.
  if (pages <= 0 || page <= 0) return std::uint64_t{1} << 30;
  // Widened before multiplying, so that a 32-bit long can't overflow.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 4;
}

// With 16 processors and 4 workers a search, 4 searches; with 4 processors and 8 workers the
// division gives 0, raised to 1 so that a search can run at all.
int default_max_searches(int workers) {
  const int per_search = workers > 0 ? workers : hv::worker_thread_count();
  return std::max(1, usable_cpus() / std::max(1, per_search));
}

Admission_limits admission_limits(const Server_options& o) {
  Admission_limits limits;
  limits.max_connections = o.max_connections > 0 ? o.max_connections : default_max_connections;
  limits.per_client = o.max_connections_per_client > 0 ? o.max_connections_per_client
                                                       : default_max_connections_per_client;
  limits.startups = o.startups;
  limits.seed = o.startup_seed;
  return limits;
}

Run_summary::Texts refusal_texts(const Admission& admission) {
  Run_summary::Texts texts;
  texts.counted = "; further refusals are counted";
  // Holds the admission by reference, so it must outlive the summary: Server_shared declares it
  // before `refusals`.
  texts.minute = [&admission](long long events, double seconds, const std::string& kinds) {
    return "Refused " + std::to_string(events) + " more connections in the last " + seconds_text(seconds) + " s (" +
           kinds + "); " + std::to_string(admission.waiting()) + " are waiting for their handshake and hello";
  };
  texts.ended = [](long long events, double seconds, const std::string& kinds) {
    return "Refused " + std::to_string(events) + " connections in " + seconds_text(seconds) + " s (" + kinds +
           "); admitting again";
  };
  return texts;
}

Run_summary::Texts close_texts() {
  Run_summary::Texts texts;
  texts.counted = "; further connections that end before their hello are counted";
  texts.minute = [](long long events, double seconds, const std::string& kinds) {
    return "Closed " + std::to_string(events) + " more connections before their hello in the last " +
           seconds_text(seconds) + " s: " + kinds;
  };
  texts.ended = [](long long events, double seconds, const std::string& kinds) {
    return "Closed " + std::to_string(events) + " connections before their hello in " + seconds_text(seconds) +
           " s: " + kinds;
  };
  return texts;
}

}  // namespace

std::string seconds_text(std::chrono::milliseconds time) {
  return seconds_text(static_cast<double>(time.count()) / 1000.0);
}

std::string seconds_text(double seconds) {
  std::ostringstream text;
  // Default stream formatting drops trailing zeros: 1500 ms reads "1.5", 10000 ms "10".
  text << seconds;
  return text.str();
}

std::string peer_text(const asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  // The overload with an error code doesn't throw when the peer has already gone.
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return "an unknown address";
  std::ostringstream text;
  text << peer;
  return text.str();
}

std::string reply_frame(bool error, const std::string& message) {
  std::ostringstream text;
  save_record(text, Error_code(error, message));
  return Connection::object_frame(text.str());
}

int usable_cpus() { return hv::usable_processors(); }

Server_shared::Server_shared(const Server_options& o, std::ostream& log_stream)
    : options(o),
      log(log_stream),
      max_searches(o.max_searches > 0 ? o.max_searches : default_max_searches(o.workers)),
      admission(admission_limits(o)),
      budget(std::make_shared<Byte_budget>(o.memory_budget > 0 ? o.memory_budget : quarter_of_memory())),
      io_work(asio::make_work_guard(io)),
      work(static_cast<std::size_t>(std::clamp(usable_cpus() / 2, 2, 4))),
      polls(2),
      refusals(io, log_stream, refusal_texts(admission)),
      closes(io, log_stream, close_texts()) {}

bool Server_shared::take_search_slot() {
  int now = searches.load();
  // A failed exchange reloads `now`, so the limit is checked again before each try and racing
  // callers can't pass it together.
  do {
    if (now >= max_searches) return false;
  } while (!searches.compare_exchange_weak(now, now + 1));
  return true;
}

void Server_shared::queue_trim() {
  if (trim_queued.exchange(true)) return;
  asio::post(work, [this] {
    // Cleared before the trim, not after: memory let go while it runs can then queue another.
    trim_queued = false;
    ::malloc_trim(0);
  });
}

}  // namespace net
