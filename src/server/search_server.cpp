#include "server/search_server.hpp"

#include "evo/engine/search_session.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/byte_budget.hpp"
#include "net/connection.hpp"
#include "net/protocol.hpp"
#include "net/keep_alive.hpp"
#include "net/wire_records.hpp"
#include "server/startup_allowance.hpp"
#include "utility/archive_io.hpp"
#include "utility/logger.hpp"
#include "utility/system_info.hpp"
#include "utility/usable_processors.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <optional>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A relation that reads a variable its context lacks would index past the data.
void check_relation_variables(const evo::Original_settings& settings) {
  const int highest = settings.search_relation.max_variable_index();
  const auto names = static_cast<int>(settings.context.variable_names.size());
  if (highest >= names)
    throw std::runtime_error("the target relation reads the variable " + std::to_string(highest) + " of " +
                             std::to_string(names));
}

std::string seconds_text(std::chrono::milliseconds time) {
  std::ostringstream text;
  text << static_cast<double>(time.count()) / 1000.0;
  return text.str();
}

std::uint64_t quarter_of_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 4;
}

// The processors this process may run on: a server pinned to a few cores (taskset, a
// container's CPU set or quota) must size itself by those, not by the machine's.
int usable_cpus() { return hv::usable_processors(); }

// TLS handshakes are the heaviest thing the I/O does: one thread per usable processor lets a
// burst of new clients use them all, while each connection's steps still run one at a time.
int io_thread_count() { return std::clamp(usable_cpus(), 2, 8); }

int default_max_searches(int workers) {
  const int per_search = workers > 0 ? workers : hv::worker_thread_count();
  return std::max(1, usable_cpus() / std::max(1, per_search));
}

std::string peer_text(const tcp::socket& socket) {
  error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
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

bool is_missing_certificate(const error_code& error) {
  return error.category() == asio::error::get_ssl_category() &&
         ERR_GET_REASON(static_cast<unsigned long>(error.value())) == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE;
}

}  // namespace

class Server_connection;

// What the connections share with their server.
struct Server_shared {
  Server_shared(const Server_options& o, std::ostream& log_stream)
      : options(o),
        log(log_stream),
        max_searches(o.max_searches > 0 ? o.max_searches : default_max_searches(o.workers)),
        max_connections(o.max_connections > 0 ? o.max_connections : default_max_connections),
        startups(o.startups, o.startup_seed),
        budget(std::make_shared<Byte_budget>(o.memory_budget > 0 ? o.memory_budget : quarter_of_memory())),
        io_work(asio::make_work_guard(io)),
        work(static_cast<std::size_t>(std::clamp(usable_cpus() / 2, 2, 4))),
        polls(2) {}

  // A place among the clients served; false when they are as many as the server takes.
  bool take_client_place() {
    int now = connections.load();
    do {
      if (now >= max_connections) return false;
    } while (!connections.compare_exchange_weak(now, now + 1));
    return true;
  }

  bool take_search_slot() {
    int now = searches.load();
    do {
      if (now >= max_searches) return false;
    } while (!searches.compare_exchange_weak(now, now + 1));
    return true;
  }

  // A search's threads and a burst of connections leave the allocator's arenas full of freed
  // pages; a server that runs for months hands them back, so that its memory follows what it
  // serves. Queued behind the job that let go of a connection, once for a run of them.
  void queue_trim() {
    if (trim_queued.exchange(true)) return;
    asio::post(work, [this] {
      trim_queued = false;
      ::malloc_trim(0);
    });
  }

  Server_options options;
  std::ostream& log;
  Client_policy clients;
  std::shared_ptr<asio::ssl::context> tls;
  const int max_searches;
  const int max_connections;
  // The connections still before their handshake and hello.
  Startup_allowance startups;
  std::shared_ptr<Byte_budget> budget;
  std::atomic<int> searches{0};
  std::atomic<int> connections{0};  // clients past the hello
  // The connections alive, for the stop to close; each takes its own entry out as it goes, so
  // that a burst of clients leaves nothing behind.
  std::mutex registry_mutex;
  std::list<std::weak_ptr<Server_connection>> registry;
  std::atomic<bool> trim_queued{false};
  std::atomic<bool> stopping{false};
  // Every connection's reads and writes, its handshake and its deadlines, on a strand each.
  // Declared before the pools, so that it outlives the jobs they still hold when destroyed.
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> io_work;
  std::vector<std::thread> io_threads;
  std::mutex io_mutex;
  std::condition_variable io_ended;
  int io_threads_ended = 0;
  // Inflating, parsing, building, starting, resuming and joining searches.
  asio::thread_pool work;
  // Progress snapshots and stop requests: short, so a poll never waits behind a long job.
  asio::thread_pool polls;
};

// One client: its TLS stream, its settings once received and its search once started. Its
// socket and timers belong to its strand; the jobs on the worker threads hand back the lines to
// log and the frame to send.
class Server_connection : public Connection {
 public:
  // `source` has been admitted to the allowance; `crowded`: while many were waiting.
  Server_connection(std::shared_ptr<Server_shared> shared, const std::string& label, tcp::socket&& socket,
                    const asio::ip::address& source, bool crowded)
      : Connection(std::move(socket), *shared->tls, logger_),
        shared_(std::move(shared)),
        logger_(shared_->log, label),
        deadline_(executor()),
        frame_timer_(executor()),
        write_timer_(executor()),
        source_(source),
        crowded_(crowded) {}

  ~Server_connection() override {
    // Normally released by the job that on_disconnect posts; this is the last resort.
    std::shared_ptr<evo::Search_session> session;
    {
      std::lock_guard lock(session_mutex_);
      session = std::move(session_);
    }
    if (session) {
      session->request_stop();
      session.reset();
      if (holds_slot_) shared_->searches.fetch_sub(1);
    }
    if (enlisted_) {
      std::lock_guard lock(shared_->registry_mutex);
      shared_->registry.erase(entry_);
    }
    // The TLS state and buffers go only now, after the search's release; they are trimmed too.
    shared_->queue_trim();
  }

  void enlist() {
    std::lock_guard lock(shared_->registry_mutex);
    entry_ = shared_->registry.insert(shared_->registry.end(), self());
    enlisted_ = true;
  }

  void start() {
    std::lock_guard lock(connection_mutex());
    waiting_ = true;
    peer_ = peer_text(stream().next_layer());
    log("Connection from " + peer_);
    // A client that vanished without a word (a laptop suspended, a dropped line) is found by
    // the system's probes; one that stays but says nothing, by the deadlines below.
    enable_keep_alive(stream().next_layer());
    set_receive_budget(shared_->budget);
    const auto& options = shared_->options;
    arm(deadline_, deadline_generation_,
        crowded_ ? std::min(options.crowded_handshake_timeout, options.handshake_timeout) : options.handshake_timeout,
        "No TLS handshake and hello within ");
    prepare_server_stream(stream(), shared_->clients, note_);
    stream().async_handshake(asio::ssl::stream_base::server,
                             [self = self()](const error_code& error) { self->on_server_handshake(error); });
  }

  void on_disconnect(bool was_open) override {
    cancel(deadline_, deadline_generation_);
    cancel(frame_timer_, frame_generation_);
    cancel(write_timer_, write_generation_);
    if (was_open) log("Connection closed");
    if (disconnected_) return;
    disconnected_ = true;
    stop_waiting();
    if (counted_) shared_->connections.fetch_sub(1);
    asio::post(shared_->work, [self = self()] { self->release_search(); });
  }

  // The server is stopping: closed, and the lines of the operations this ends (their aborted
  // reads and writes) are not errors of anyone's, so they are not written.
  void shut_down() {
    std::lock_guard lock(connection_mutex());
    close();
    logger_.close();
  }

  void on_frame_begun() override {
    if (!greeted_) return;  // the handshake's deadline covers the hello
    arm(frame_timer_, frame_generation_, shared_->options.frame_timeout, "Frame not finished within ");
  }

  // From the stopping thread: the search is asked to leave its loops now; joined later.
  // Skips a connection whose job holds its state when `wait` is false.
  bool stop_search_now(bool wait) {
    std::unique_lock lock(session_mutex_, std::defer_lock);
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return false;
    }
    released_ = true;
    if (session_) session_->request_stop();
    return true;
  }

 private:
  struct Outcome {
    std::vector<std::string> lines;
    std::string frame;  // the reply; none with close
    bool close = false;
    bool search_started = false;
  };

  std::shared_ptr<Server_connection> self() {
    return std::static_pointer_cast<Server_connection>(shared_from_this());
  }

  void log(const std::string& line) { logger_ << line << std::endl; }

  // A deadline closes the connection unless it is cancelled or armed again first; the
  // generation tells an expiry that was already on its way from a current one.
  void arm(asio::steady_timer& timer, std::uint64_t& generation, std::chrono::milliseconds after,
           const std::string& what, const char* outcome = ": closing") {
    const std::uint64_t armed = ++generation;
    timer.expires_after(after);
    timer.async_wait([self = self(), &generation, armed, what, outcome, after](const error_code& error) {
      std::lock_guard lock(self->connection_mutex());
      if (error || generation != armed || !self->is_open()) return;
      self->log(what + seconds_text(after) + " s" + outcome);
      self->close();
    });
  }

  void cancel(asio::steady_timer& timer, std::uint64_t& generation) {
    ++generation;
    timer.cancel();
  }

  void on_server_handshake(const error_code& error) {
    std::lock_guard lock(connection_mutex());
    run_guarded([&] {
      if (!is_open()) return;
      if (!error) {
        read_hello();
        return;
      }
      if (!note_.problem.empty() || is_missing_certificate(error)) {
        const std::string why = note_.problem.empty() ? "no client certificate" : note_.problem;
        log("Refused client " + peer_ + " at the handshake: " + why + "; certificate SHA-256 " +
            (note_.fingerprint.empty() ? "none" : note_.fingerprint));
      } else {
        log("Error in SSL handshake: " + error.message());
      }
      close();
    });
  }

  // No longer counted among the connections before their hello.
  void stop_waiting() {
    if (!waiting_) return;
    waiting_ = false;
    shared_->startups.leave(source_);
  }

  void read_hello() {
    read_command([self = self()](std::uint32_t word) {
      if (word != search_client_hello) {
        self->log("Unrecognized hello word " + std::to_string(word) + ": closing");
        self->close();
        return;
      }
      self->stop_waiting();
      // Trusted at the handshake and speaking the protocol: a client of ours, whose address
      // the allowance spares from now on.
      self->shared_->startups.remember(self->source_);
      if (!self->shared_->take_client_place()) {
        self->log("Connection from " + self->peer_ + " refused after its hello: " +
                  std::to_string(self->shared_->max_connections) +
                  " connections are open, the most this server takes");
        self->close();
        return;
      }
      self->counted_ = true;
      self->write_command(search_server_answer, [self] {
        self->greeted_ = true;
        self->arm(self->deadline_, self->deadline_generation_, self->shared_->options.idle_timeout,
                  "No search started within ");
        self->next_command();
      });
    });
  }

  void next_command() {
    read_command([self = self()](std::uint32_t word) { self->on_command(word); });
  }

  void frame_done() { cancel(frame_timer_, frame_generation_); }

  // Runs `job` on a worker pool; its outcome comes back to the connection's strand.
  template <class Job>
  void run_on(asio::thread_pool& pool, Job job) {
    asio::post(pool, [self = self(), job = std::move(job)]() mutable {
      Outcome outcome;
      try {
        outcome = job();
      } catch (const std::exception& e) {
        outcome = Outcome{};
        outcome.lines.push_back(std::string("Error in connection handler: ") + e.what());
        outcome.close = true;
      }
      asio::post(self->executor(), [self, outcome = std::move(outcome)] { self->finish(outcome); });
    });
  }

  void finish(const Outcome& outcome) {
    std::lock_guard lock(connection_mutex());
    run_guarded([&] {
      for (const std::string& line : outcome.lines) log(line);
      if (!is_open()) return;
      if (outcome.search_started) {
        searching_ = true;
        arm_silence();
      }
      if (outcome.close) {
        close();
        return;
      }
      // A client that reads nothing (its window shut) would hold the reply, and the connection,
      // for ever.
      arm(write_timer_, write_generation_, shared_->options.frame_timeout, "Reply not sent within ");
      write_frame(outcome.frame, [self = self()] {
        self->cancel(self->write_timer_, self->write_generation_);
        self->next_command();
      });
    });
  }

  // A job's reply with its log line.
  static Outcome answer(bool error, const std::string& message, std::string line = {}) {
    Outcome outcome;
    if (!line.empty()) outcome.lines.push_back(std::move(line));
    outcome.frame = reply_frame(error, message);
    return outcome;
  }

  // A payload's text, charged to the budget while a job reads it.
  struct Inflated {
    std::string text;
    Budget_hold hold;
  };

  // The block inflated, within the budget; nullopt (with the closing outcome) when it would
  // pass it. A damaged block gives the empty text, which no record loads from.
  static std::optional<Inflated> inflate(const std::shared_ptr<Received_block>& block, Outcome& refusal,
                                         std::uint32_t max_raw) {
    Inflated inflated{{}, Budget_hold(block->hold.budget())};
    if (Connection::inflate_block(*block, inflated.text, inflated.hold, max_raw) == Inflate_result::refused) {
      refusal.lines.push_back("Error reading buffer: the inflated payload would pass the server's memory budget of " +
                              std::to_string(inflated.hold.budget() ? inflated.hold.budget()->limit() : 0) + " bytes");
      refusal.close = true;
      return std::nullopt;
    }
    *block = Received_block();
    return inflated;
  }

  template <class Handler>
  void with_block(Handler handler, std::uint32_t max_raw = max_small_payload_bytes) {
    read_block(
        [self = self(), handler](Received_block received) {
          self->frame_done();
          auto block = std::make_shared<Received_block>(std::move(received));
          self->run_on(self->shared_->work, [self, block, handler]() { return (self.get()->*handler)(block); });
        },
        max_raw);
  }

  // While its search runs, the client polls every fraction of a second; one that says nothing
  // for the silence deadline has gone (a suspended laptop, a lost route), and its search would
  // hold a slot for ever.
  void arm_silence() {
    arm(deadline_, deadline_generation_, shared_->options.silence_timeout,
        "No command from the client while its search ran, within ", ": stopping the search and closing");
  }

  void on_command(std::uint32_t word) {
    if (searching_) arm_silence();
    switch (word) {
      case command::settings:
        with_block(&Server_connection::on_settings, shared_->options.max_settings_bytes);
        return;
      case command::hosts:
        with_block(&Server_connection::on_hosts);
        return;
      case command::seed:
        with_block(&Server_connection::on_seed);
        return;
      default:
        break;
    }
    frame_done();
    switch (word) {
      case command::progress:
        run_on(shared_->polls, [self = self()] { return self->on_progress(); });
        return;
      case command::pause:
        run_on(shared_->polls, [self = self()] { return self->on_stop_request("Pause", "Search paused"); });
        return;
      case command::stop:
        run_on(shared_->polls, [self = self()] { return self->on_stop_request("Stop", "Search stopped"); });
        return;
      case command::resume:
        run_on(shared_->work, [self = self()] { return self->on_resume(); });
        return;
      case command::close:
        log("Close");
        close();
        return;
      default:
        log("Unknown command " + std::to_string(word) + ": closing");
        close();
        return;
    }
  }

  // ---- The jobs, on the worker threads ----

  Outcome on_settings(const std::shared_ptr<Received_block>& block) {
    Outcome refusal;
    const std::uint32_t cap = shared_->options.max_settings_bytes;
    if (block->oversized != 0) {
      const std::string why = "the settings announce " + std::to_string(block->oversized) + " bytes, more than the " +
                              std::to_string(cap) + " this server takes";
      return answer(true, "Invalid settings: " + why, "Invalid settings: " + why);
    }
    const std::optional<Inflated> payload = inflate(block, refusal, cap);
    if (!payload) return refusal;
    const std::string* text = &payload->text;
    auto settings = evo::make_shared_original_settings();
    try {
      hv::load_text_archive(*text, *settings);
      check_relation_variables(*settings);
    } catch (const std::exception& e) {
      return answer(true, std::string("Invalid settings: ") + e.what(), std::string("Invalid settings: ") + e.what());
    }
    const std::size_t size = text->size();
    {
      std::lock_guard lock(session_mutex_);
      settings_ = std::move(settings);
    }
    return answer(false, "Settings received", "Settings received: " + std::to_string(size) + " bytes");
  }

  Outcome on_hosts(const std::shared_ptr<Received_block>& block) {
    Outcome refusal;
    const std::optional<Inflated> payload = inflate(block, refusal, max_small_payload_bytes);
    if (!payload) return refusal;
    const std::string* text = &payload->text;
    Child_hosts hosts;
    std::int32_t index = 0;
    std::int32_t count = 0;
    Outcome outcome;
    try {
      load_hosts(*text, hosts, index, count);
    } catch (const std::exception& e) {
      outcome.lines.push_back(std::string("Error extracting recieved object: ") + e.what());
      outcome.close = true;
      return outcome;
    }
    std::ostringstream line;
    line << "Hosts received: [";
    for (std::size_t i = 0; i < hosts.size(); ++i)
      line << (i > 0 ? ", " : "") << hosts[i].first << ":" << hosts[i].second;
    line << "], participant " << index << " of " << count;
    outcome.lines.push_back(line.str());

    std::lock_guard lock(session_mutex_);
    if (released_) {
      outcome.close = true;
      return outcome;
    }
    if (!settings_) {
      outcome.frame = reply_frame(true, "No settings received");
      return outcome;
    }
    participant_index_ = index;
    participant_count_ = count;
    try {
      if (!session_) {
        if (!shared_->take_search_slot()) {
          const std::string busy = std::string(server_busy_prefix) + ": all " +
                                   std::to_string(shared_->max_searches) +
                                   " search slots of this server are taken; try another server";
          outcome.lines.push_back("Search refused: " + busy);
          outcome.frame = reply_frame(true, busy);
          return outcome;
        }
        holds_slot_ = true;
        auto session = std::make_shared<evo::Search_session>();
        session->configure(settings_, shared_->options.workers);
        session_ = std::move(session);
      }
      session_->restart(true, participant_index_, participant_count_);
    } catch (const std::exception& e) {
      drop_search_locked();
      outcome.lines.push_back(std::string("Search not started: ") + e.what());
      outcome.frame = reply_frame(true, std::string("Invalid settings: ") + e.what());
      return outcome;
    }
    outcome.lines.push_back("Search started");
    outcome.frame = reply_frame(false, "Search started");
    outcome.search_started = true;
    return outcome;
  }

  Outcome on_seed(const std::shared_ptr<Received_block>& block) {
    Outcome refusal;
    const std::optional<Inflated> payload = inflate(block, refusal, max_small_payload_bytes);
    if (!payload) return refusal;
    const std::string* text = &payload->text;
    std::string seed;
    std::uint64_t tag = 0;
    Outcome outcome;
    try {
      load_seed(*text, seed, tag);
    } catch (const std::exception& e) {
      outcome.lines.push_back(std::string("Error extracting recieved object: ") + e.what());
      outcome.close = true;
      return outcome;
    }
    bool usable = false;
    {
      std::lock_guard lock(session_mutex_);
      usable = session_ && !released_ && session_->queue_seed(seed, tag);
    }
    return answer(false, usable ? "Seed queued" : "Seed not usable",
                  "Seed " + std::to_string(tag) + (usable ? " queued: " : " not usable: ") + seed);
  }

  Outcome on_progress() {
    evo::Search_progress progress;
    {
      std::lock_guard lock(session_mutex_);
      if (session_) progress = session_->snapshot();
    }
    std::ostringstream text;
    save_record(text, progress);
    Outcome outcome;
    outcome.frame = Connection::object_frame(text.str());
    return outcome;
  }

  Outcome on_stop_request(const char* line, const char* message) {
    {
      std::lock_guard lock(session_mutex_);
      if (session_) session_->request_stop();
    }
    return answer(false, message, line);
  }

  Outcome on_resume() {
    {
      std::lock_guard lock(session_mutex_);
      if (session_ && !released_) session_->restart(false, participant_index_, participant_count_);
    }
    return answer(false, "Search resumed", "Resume");
  }

  // Stops and joins the search's threads: the connection is done with it.
  void release_search() {
    std::shared_ptr<evo::Search_session> session;
    bool slot = false;
    {
      std::lock_guard lock(session_mutex_);
      released_ = true;
      session = std::move(session_);
      settings_.reset();
      slot = holds_slot_;
      holds_slot_ = false;
    }
    if (session) {
      session->request_stop();
      session.reset();
    }
    if (slot) shared_->searches.fetch_sub(1);
    shared_->queue_trim();
  }

  void drop_search_locked() {
    std::shared_ptr<evo::Search_session> session = std::move(session_);
    if (session) {
      session->request_stop();
      session.reset();
    }
    if (holds_slot_) shared_->searches.fetch_sub(1);
    holds_slot_ = false;
  }

  std::shared_ptr<Server_shared> shared_;
  hv::Logger logger_;
  asio::steady_timer deadline_;  // the handshake's, then the idle one, then the silence one
  asio::steady_timer frame_timer_;
  asio::steady_timer write_timer_;
  std::uint64_t deadline_generation_ = 0;
  std::uint64_t frame_generation_ = 0;
  std::uint64_t write_generation_ = 0;
  const asio::ip::address source_;
  const bool crowded_;
  bool waiting_ = false;  // counted in the allowance
  bool searching_ = false;
  Client_certificate_note note_;
  std::string peer_;
  std::list<std::weak_ptr<Server_connection>>::iterator entry_;
  bool enlisted_ = false;
  bool greeted_ = false;
  bool counted_ = false;
  bool disconnected_ = false;

  // The search's state: the jobs take turns on it with the stopping thread.
  std::mutex session_mutex_;
  std::shared_ptr<evo::Original_settings> settings_;
  std::shared_ptr<evo::Search_session> session_;
  std::int32_t participant_index_ = 0;
  std::int32_t participant_count_ = 0;
  bool holds_slot_ = false;
  bool released_ = false;
};

struct Search_server::Impl : std::enable_shared_from_this<Search_server::Impl> {
  Impl(const Server_options& options, std::ostream& log)
      : shared(std::make_shared<Server_shared>(options, log)),
        acceptor(accept_io),
        retry_timer(accept_io),
        refusal_timer(accept_io) {
    Client_policy& clients = shared->clients;
    clients.any_client = options.any_client;
    if (!options.any_client) {
      if (options.client_ca_file.empty() && options.client_fingerprints_file.empty())
        throw std::runtime_error(
            "no client check: give --client-ca FILE or --client-fingerprints FILE (or --allow-any-client to "
            "serve every client that reaches the port)");
      clients.ca_file = options.client_ca_file;
      if (!options.client_fingerprints_file.empty())
        clients.fingerprints = read_fingerprint_file(options.client_fingerprints_file);
    }
    shared->tls = make_server_context(options.certificate_file, options.key_file, clients);
    fingerprint = fingerprint_text(pem_fingerprint(read_text_file(options.certificate_file, "certificate file")));
    warnings = certificate_warnings(options.certificate_file);
    if (options.any_client)
      warnings.push_back(
          "Warning: --allow-any-client: every client that reaches this port can run searches here; check clients "
          "with --client-ca or --client-fingerprints");
    error_code error;
    const asio::ip::address address = asio::ip::make_address(options.host, error);
    if (error) throw std::runtime_error("Cannot listen on " + options.host + ": " + error.message());
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint, error);
    if (error)
      throw std::runtime_error("Cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                               error.message());
    acceptor.listen();
    bound_port = acceptor.local_endpoint().port();
  }

  void log(const std::string& line) { shared->log << line << std::endl; }

  // Accepts on a thread of its own: the I/O service keeps a record per socket it has ever had
  // open at once, and these stay packed together there instead of pinning pages all over the
  // heaps where the connections' TLS state comes and goes. The connection itself is made on
  // its strand.
  void accept() {
    auto socket = std::make_shared<tcp::socket>(asio::make_strand(shared->io));
    acceptor.async_accept(*socket, [self = shared_from_this(), socket](const error_code& error) {
      self->on_accept(error, socket);
    });
  }

  // A refused connection is reset rather than closed: it leaves no TIME_WAIT behind, however
  // many a flood brings.
  static void reset(tcp::socket& socket) {
    error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  // Refusals come in runs (a flood, a full server): the first of a run is said with its
  // reason, the rest are counted and said with their count when a second has passed without
  // one, or each minute while the run goes on.
  void refuse(tcp::socket& socket, const std::string& why) {
    const auto now = std::chrono::steady_clock::now();
    if (refusals_in_run == 0) {
      log("Connection from " + peer_text(socket) + " refused: " + why + "; further refusals are counted");
      refusal_run_began = refusals_said_at = now;
      refusals_since_said = 0;
      refusal_timer.expires_after(failure_run_gap);
      refusal_timer.async_wait([self = shared_from_this()](const error_code& e) {
        if (!e) self->on_refusal_timer();
      });
    } else {
      ++refusals_since_said;
    }
    ++refusals_in_run;
    last_refusal = now;
    reset(socket);
  }

  void on_refusal_timer() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_refusal >= failure_run_gap) {
      if (refusals_in_run > 1)
        log("Refused " + std::to_string(refusals_in_run) + " connections in " +
            seconds_text(std::chrono::duration_cast<std::chrono::milliseconds>(last_refusal - refusal_run_began)) +
            " s; admitting again");
      refusals_in_run = 0;
      return;
    }
    if (now - refusals_said_at >= refusal_summary_gap) {
      log("Refused " + std::to_string(refusals_since_said) + " more connections in the last " +
          seconds_text(std::chrono::duration_cast<std::chrono::milliseconds>(now - refusals_said_at)) + " s; " +
          std::to_string(shared->startups.waiting()) + " are waiting for their handshake and hello");
      refusals_said_at = now;
      refusals_since_said = 0;
    }
    refusal_timer.expires_after(failure_run_gap);
    refusal_timer.async_wait([self = shared_from_this()](const error_code& e) {
      if (!e) self->on_refusal_timer();
    });
  }

  // Every accept error but the acceptor's close is passing (descriptors or buffers run out, a
  // peer gives up while queued): said once per run of them, tried again after a pause. While
  // descriptors come free one by one (the connections close on other threads), accepts that
  // succeed and fail by turns are one run until a second passes without a failure.
  void on_accept(const error_code& error, const std::shared_ptr<tcp::socket>& socket) {
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    const auto now = std::chrono::steady_clock::now();
    if (error) {
      if (failed_accepts == 0 || now - last_failed_accept > failure_run_gap ||
          (recovery_said && now - recovered_at > failure_run_gap)) {
        log("Cannot accept a connection: " + error.message() + "; trying again every " +
            seconds_text(shared->options.accept_retry) + " s");
        failed_accepts = 0;
        recovery_said = false;
      }
      ++failed_accepts;
      last_failed_accept = now;
      retry_timer.expires_after(shared->options.accept_retry);
      retry_timer.async_wait([self = shared_from_this()](const error_code& e) {
        if (!e) self->accept();
      });
      return;
    }
    if (failed_accepts > 0 && !recovery_said) {
      log("Accepting again after " + std::to_string(failed_accepts) + " failed accepts");
      recovery_said = true;
      recovered_at = now;
    }
    ++accepted;
    admit(socket, now);
    accept();
  }

  void admit(const std::shared_ptr<tcp::socket>& socket, std::chrono::steady_clock::time_point now) {
    error_code error;
    const tcp::endpoint peer = socket->remote_endpoint(error);
    if (error) {  // gone while queued
      reset(*socket);
      return;
    }
    // A full server has no place for another client, whoever it is.
    const int open = shared->connections.load();
    if (open >= shared->max_connections) {
      refuse(*socket, std::to_string(open) + " connections are open, the most this server takes");
      return;
    }
    const Startup_allowance::Decision decision = shared->startups.admit(peer.address(), now);
    const Startup_limits& limits = shared->startups.limits();
    switch (decision.verdict) {
      case Startup_allowance::Verdict::admitted:
        break;
      case Startup_allowance::Verdict::source_full:
        refuse(*socket, std::to_string(limits.per_source) + " connections from its address are waiting for their "
                        "handshake and hello, the most one address may have");
        return;
      case Startup_allowance::Verdict::full:
      case Startup_allowance::Verdict::drawn:
        refuse(*socket, std::to_string(decision.waiting) + " connections are waiting for their handshake and hello " +
                            "(from " + std::to_string(limits.begin) + " on some are refused, from " +
                            std::to_string(limits.full) + " on all)");
        return;
    }
    asio::post(socket->get_executor(), [shared = shared, socket, address = peer.address(), crowded = decision.pressed,
                                        label = "client " + std::to_string(accepted)] {
      if (shared->stopping) {
        shared->startups.leave(address);
        reset(*socket);
        return;
      }
      auto connection = std::make_shared<Server_connection>(shared, label, std::move(*socket), address, crowded);
      connection->enlist();
      connection->start();
    });
  }

  void start_io() {
    const int count = io_thread_count();
    for (int i = 0; i < count; ++i) shared->io_threads.emplace_back([shared = shared] { run_io(*shared); });
    accept_work.emplace(asio::make_work_guard(accept_io));
    accept_thread = std::thread([this] { run_context(accept_io, shared->log); });
  }

  // A handler that throws is reported and the thread goes on, so that one bad handler cannot end
  // the server's networking.
  static void run_context(asio::io_context& io, std::ostream& log) {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        log << "Error in the server's I/O: " << e.what() << std::endl;
      } catch (...) {
        log << "Unknown error in the server's I/O" << std::endl;
      }
    }
  }

  static void run_io(Server_shared& shared) {
    run_context(shared.io, shared.log);
    std::lock_guard lock(shared.io_mutex);
    ++shared.io_threads_ended;
    shared.io_ended.notify_all();
  }

  // Closes the acceptor and every connection, each on its own strand; returns once all are closed.
  void close_all() {
    shared->stopping = true;
    const bool running = !shared->io_threads.empty();
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> acceptor_closed = closed->get_future();
    auto close_acceptor = [this, closed] {
      error_code ignored;
      acceptor.close(ignored);
      retry_timer.cancel();
      refusal_timer.cancel();
      closed->set_value();
    };
    if (running) asio::post(accept_io, close_acceptor);
    else close_acceptor();
    acceptor_closed.wait();
    // With the acceptor closed only the cancelled accept and retry are left to finish there.
    if (accept_thread.joinable()) {
      accept_work.reset();
      accept_thread.join();
    }
    std::vector<std::future<void>> pending;
    for (auto& weak : open_list()) {
      auto connection = weak.lock();
      if (!connection) continue;
      auto done = std::make_shared<std::promise<void>>();
      pending.push_back(done->get_future());
      auto close = [connection, done] {
        connection->shut_down();
        done->set_value();
      };
      if (running) asio::post(connection->executor(), close);
      else close();
    }
    for (auto& future : pending) future.wait();
  }

  // Lets the I/O threads finish what is left (every socket is closed, so only completions of
  // cancelled operations), then ends them.
  void stop_io() {
    shared->io_work.reset();
    {
      std::unique_lock lock(shared->io_mutex);
      shared->io_ended.wait_for(lock, std::chrono::seconds(1), [&] {
        return shared->io_threads_ended == static_cast<int>(shared->io_threads.size());
      });
    }
    shared->io.stop();
    for (std::thread& thread : shared->io_threads) thread.join();
    shared->io_threads.clear();
  }

  std::list<std::weak_ptr<Server_connection>> open_list() {
    std::lock_guard lock(shared->registry_mutex);
    return shared->registry;
  }

  std::shared_ptr<Server_shared> shared;
  std::string fingerprint;
  std::vector<std::string> warnings;
  asio::io_context accept_io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> accept_work;
  std::thread accept_thread;
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  asio::steady_timer refusal_timer;
  std::uint16_t bound_port = 0;
  std::uint64_t accepted = 0;
  static constexpr std::chrono::seconds failure_run_gap{1};
  int failed_accepts = 0;  // in the current run of failures
  std::chrono::steady_clock::time_point last_failed_accept;
  std::chrono::steady_clock::time_point recovered_at;
  bool recovery_said = false;
  static constexpr std::chrono::seconds refusal_summary_gap{60};
  long long refusals_in_run = 0;
  long long refusals_since_said = 0;
  std::chrono::steady_clock::time_point refusal_run_began;
  std::chrono::steady_clock::time_point refusals_said_at;
  std::chrono::steady_clock::time_point last_refusal;
  bool stopped = false;
};

Search_server::Search_server(const Server_options& options, std::ostream& log)
    : impl_(std::make_shared<Impl>(options, log)) {}

Search_server::~Search_server() {
  try {
    stop();
  } catch (...) {
    // Destruction must not throw; stop reports nothing a caller could act on here.
  }
}

void Search_server::start() {
  if (impl_->stopped || !impl_->shared->io_threads.empty()) return;
  impl_->start_io();
  asio::post(impl_->accept_io, [impl = impl_] { impl->accept(); });
}

void Search_server::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->close_all();
  // Every search is asked to stop before any is joined, so that they wind down together;
  // those whose job holds them are asked once the job lets go.
  std::vector<std::shared_ptr<Server_connection>> busy;
  for (auto& weak : impl_->open_list())
    if (auto connection = weak.lock(); connection && !connection->stop_search_now(false))
      busy.push_back(std::move(connection));
  for (auto& connection : busy) connection->stop_search_now(true);
  busy.clear();
  impl_->shared->work.join();
  impl_->shared->polls.join();
  impl_->stop_io();
}

std::string Search_server::host() const { return impl_->shared->options.host; }
std::uint16_t Search_server::port() const { return impl_->bound_port; }
const std::string& Search_server::fingerprint() const { return impl_->fingerprint; }
const std::vector<std::string>& Search_server::warnings() const { return impl_->warnings; }
int Search_server::max_searches() const { return impl_->shared->max_searches; }
int Search_server::max_connections() const { return impl_->shared->max_connections; }
std::uint64_t Search_server::memory_budget() const { return impl_->shared->budget->limit(); }
const Startup_limits& Search_server::startup_limits() const { return impl_->shared->startups.limits(); }
int Search_server::open_connections() const { return impl_->shared->connections.load(); }
int Search_server::waiting_connections() const { return impl_->shared->startups.waiting(); }
int Search_server::running_searches() const { return impl_->shared->searches.load(); }

}  // namespace net
