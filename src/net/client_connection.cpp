/*
 * Takes a search to one host of a group and, when that host fails or is lost, to the next in turn.
 * Each attempt is a chain of asynchronous steps on the I/O service: resolve, connect, TLS
 * handshake, hello, settings, host list, then a loop of single commands and their answers. Other
 * threads reach it through request flags, the seed queue and posted calls; state_mutex guards the
 * progress and status, seeds_mutex the queue. Every attempt has a cycle number, by which late
 * handlers of an older one are recognised and dropped.
 */
#include "net/client_connection.hpp"

#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "evo/solution/solution.hpp"
#include "net/keep_alive.hpp"
#include "net/payload.hpp"
#include "net/peer_failure.hpp"
#include "net/protocol.hpp"
#include "utility/archive_io.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <sstream>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The object goes to a shared_ptr at once, because the asynchronous steps take self(), and
// shared_from_this throws when no shared_ptr owns the object.
std::shared_ptr<Client_connection> Client_connection::create(
    std::shared_ptr<Client_tls_context> tls, const std::string& host, std::int32_t port, Child_hosts child_hosts,
    std::shared_ptr<evo::Original_settings> settings, std::shared_ptr<hv::Logger> client_logger,
    std::int32_t participant_index, std::int32_t participant_count, Connection_timings timings) {
  return std::shared_ptr<Client_connection>(new Client_connection(std::move(tls), host, port, std::move(child_hosts),
                                                                  std::move(settings), std::move(client_logger),
                                                                  participant_index, participant_count, timings));
}

// The base reads `tls` before tls_ moves it away, since bases are initialised ahead of members. In
// the class, client_logger_ must be declared before logger, which is built from it.
Client_connection::Client_connection(std::shared_ptr<Client_tls_context> tls, const std::string& host,
                                     std::int32_t port, Child_hosts child_hosts,
                                     std::shared_ptr<evo::Original_settings> settings,
                                     std::shared_ptr<hv::Logger> client_logger, std::int32_t participant_index,
                                     std::int32_t participant_count, Connection_timings timings)
    : Connection(tls->context(), logger),
      client_logger_(std::move(client_logger)),
      logger(*client_logger_, host),
      progress(0, 0, 0),
      tls_(std::move(tls)),
      resolver_(io_service()),
      poll_timer_(io_service()),
      retry_timer_(io_service()),
      deadline_timer_(io_service()),
      host_(host),
      port_(port),
      settings_(std::move(settings)),
      child_hosts_(std::move(child_hosts)),
      participant_index_(participant_index),
      participant_count_(participant_count),
      timings_(timings) {
  status_.host = host;
  status_.port = port;
}

Client_connection::~Client_connection() {
  // No step is pending (each holds the connection), so nothing else touches these now.
  stop_requested = true;
  closed = true;
  error_code ignored;
  retry_timer_.cancel(ignored);
  poll_timer_.cancel(ignored);
  deadline_timer_.cancel(ignored);
  resolver_.cancel();
  if (stream().next_layer().is_open()) stream().next_layer().close(ignored);
  active = false;
}

std::shared_ptr<Client_connection> Client_connection::self() {
  return std::static_pointer_cast<Client_connection>(shared_from_this());
}

bool Client_connection::on_io_thread() { return io_service().get_executor().running_in_this_thread(); }

void Client_connection::start() {
  // Emptied here, not on the I/O thread: the caller queues the search's first seeds right
  // after the start, before the I/O thread gets to it.
  {
    std::lock_guard seeds_lock(seeds_mutex);
    seeds.clear();
  }
  // The remaining setup runs on the I/O service, so start can return before any of it has
  // happened.
  asio::post(io_service(), [self = self()] { self->start_on_io(); });
}

// The socket is closed on the I/O thread alone, where its handlers run: at once when called there,
// posted otherwise. The qualified call reaches the base's close and not this function again.
void Client_connection::close() {
  if (on_io_thread()) {
    Connection::close();
    return;
  }
  asio::post(io_service(), [self = self()] { self->Connection::close(); });
}

void Client_connection::close_log() { logger.close(); }

// Callable from any thread. request_loop takes one seed a pass, so a seed can wait for the
// exchange under way and for the pause between two polls.
void Client_connection::push_seed(const std::string& text, std::uint64_t tag) {
  std::lock_guard lock(seeds_mutex);
  seeds.emplace_back(text, tag);
}

void Client_connection::wind_up(std::chrono::milliseconds grace) {
  asio::post(io_service(), [self = self(), grace] {
    std::lock_guard lock(self->connection_mutex());
    // Without an open socket, or between two attempts, there is no server whose leave could be
    // awaited.
    if (!self->stream().next_layer().is_open() || self->retry_pending_) return;
    // Only ever shortened: a pending deadline nearer than the grace stays.
    const auto until = std::chrono::steady_clock::now() + grace;
    if (self->deadline_timer_.expiry() > std::chrono::steady_clock::now() && self->deadline_timer_.expiry() <= until)
      return;
    self->arm_deadline(grace, "the server's leave");
  });
}

Server_status Client_connection::status() {
  // The I/O thread rewrites these fields while the interface reads them, so the caller gets a copy
  // made under the lock.
  std::lock_guard lock(state_mutex);
  return status_;
}

// ---- Connecting ----

void Client_connection::start_on_io() {
  // This mutex has to be recursive: connect_to, called below with it held, locks it again.
  std::lock_guard lock(connection_mutex());
  if (active && stop_asked()) {
    Connection::close();
    return;
  }
  // A cycle under way (connecting, retrying or in its loop) is not started twice: two cycles
  // would share one stream, and the second would replace it under the first one's handshake.
  if (active) return;
  pause_requested = false;
  resume_requested = false;
  stop_requested = false;
  closed = false;
  active = true;
  // A new start owes nothing to earlier losses, so its first retry waits the shortest pause again.
  failures_in_pass_ = 0;
  busy_in_pass_ = 0;
  backoff_round_ = 0;
  {
    std::lock_guard state(state_mutex);
    status_.phase = Server_phase::connecting;
  }
  logger.set_label(host_);
  connect_to(host_, port_);
}

void Client_connection::connect_to(const std::string& host, std::int32_t port) {
  std::lock_guard lock(connection_mutex());
  {
    std::lock_guard state(state_mutex);
    ++attempts;
  }
  host_ = host;
  port_ = port;
  // From here on, handlers of the previous attempt carry a number that no longer matches and
  // return without acting.
  ++cycle_;
  retry_pending_ = false;
  // note_failure keeps the first reason it is given, so the last attempt's must go before this one
  // can record its own.
  failure_.clear();
  failure_certificate_.reset();
  failure_busy_ = false;
  logger.set_label(host_);
  if (stop_asked()) {
    Connection::close();
    return;
  }
  // One deadline spans the resolution, every address tried, the TLS handshake and the hello;
  // on_hello cancels it.
  arm_deadline(timings_.handshake, "the handshake");
  // address_configured leaves out address families for which this machine has no non-loopback
  // address, so no time goes on attempts that cannot succeed.
  resolver_.async_resolve(
      host, std::to_string(port), tcp::resolver::address_configured,
      [self = self(), cycle = cycle_](const error_code& error, const tcp::resolver::results_type& results) {
        self->run_guarded([&] {
          std::lock_guard lock(self->connection_mutex());
          if (cycle == self->cycle_) self->on_resolve(error, results);
        });
      });
}

void Client_connection::on_resolve(const error_code& error, const tcp::resolver::results_type& results) {
  std::lock_guard lock(connection_mutex());
  logger.set_label(host_);
  if (stop_asked()) {
    Connection::close();
    return;
  }
  // A resolution cancelled by the deadline arrives here as an error too and moves on to the next
  // host. Its reason stays the timeout, which was noted first.
  if (error || results.empty()) {
    log_line("Couldn't resolve host: " + (error ? error.message() : std::string("no address")));
    note_failure(cause::not_found);
    rotate();
    return;
  }
  try_endpoint(results.begin(), results);
}

void Client_connection::try_endpoint(tcp::resolver::results_type::const_iterator at,
                                     tcp::resolver::results_type results) {
  std::ostringstream endpoint;
  endpoint << at->endpoint();
  log_line("Trying: " + at->host_name() + ":" + at->service_name() + " (" + endpoint.str() + ")");
  // Each attempt gets a fresh TLS stream: a stream that has shaken hands, or failed to, cannot
  // start again.
  renew_stream();
  // `held` keeps this attempt's stream alive until the operation ends, even if renew_stream has
  // put another in its place by then. `results` travels along so that on_connect can tell whether
  // an address is left.
  stream().next_layer().async_connect(at->endpoint(), [self = self(), held = stream_handle(), at, results,
                                                       cycle = cycle_](const error_code& error) {
    self->run_guarded([&] {
      std::lock_guard lock(self->connection_mutex());
      // An attempt the deadline ended has been dealt with already.
      if (cycle == self->cycle_ && !self->retry_pending_) self->on_connect(error, std::next(at), results);
    });
  });
}

void Client_connection::on_connect(const error_code& error, tcp::resolver::results_type::const_iterator next,
                                   tcp::resolver::results_type results) {
  std::lock_guard lock(connection_mutex());
  logger.set_label(host_);
  if (stop_asked()) {
    Connection::close();
    return;
  }
  if (error) {
    // The host counts as failed only when its last address has failed; until then the remaining
    // ones are tried under the same deadline.
    if (next != results.end()) {
      try_endpoint(next, results);
      return;
    }
    log_line("Couldn't connect: " + error.message());
    note_failure(error == asio::error::connection_refused ? std::string(cause::refused) : error.message());
    rotate();
    return;
  }
  error_code peer_error;
  const tcp::endpoint peer = stream().next_layer().remote_endpoint(peer_error);
  if (peer_error) {
    // The socket is gone already: treat it as a failed connect.
    log_line("Couldn't connect: " + peer_error.message());
    note_failure(peer_error.message());
    error_code ignored;
    stream().next_layer().close(ignored);
    rotate();
    return;
  }
  std::ostringstream text;
  text << peer;
  log_line("Connected to: " + text.str());
  // Between polls the deadlines watch the server; the probes also cover a long upload and a
  // line that died under a pending read.
  enable_keep_alive(stream().next_layer());
  start_handshake();
}

void Client_connection::start_handshake() {
  // A ticket that cannot be kept for the next start is said in the search's log, where the user
  // reads what the connections do: it comes from the ticket store's thread, and is said on the
  // connection's, as its other lines are.
  tls_->prepare(stream(), host_, port_, [weak = std::weak_ptr<Client_connection>(self())](const std::string& line) {
    // The callback holds only a weak pointer, so it does not prolong the connection's life; a line
    // for one already gone is dropped.
    if (const auto connection = weak.lock())
      asio::post(connection->executor(), [connection, line] {
        std::lock_guard lock(connection->connection_mutex());
        connection->log_line(line);
      });
  });
  stream().async_handshake(asio::ssl::stream_base::client, [self = self(), held = stream_handle(),
                                                            cycle = cycle_](const error_code& error) {
    {
      std::lock_guard lock(self->connection_mutex());
      if (cycle != self->cycle_ || self->retry_pending_) return;
      if (error) {
        // Read from `held`, the stream that failed, whatever stream() refers to by now.
        Tls_failure failure = describe_handshake_failure(*held, self->host_, error);
        self->note_failure(failure.cause);
        if (failure.cause == cause::turned_away) {
          // Said in the words a user can act on, not the library's reset.
          self->log_line(failure.cause);
          self->Connection::close();
          return;
        }
        if (failure.certificate) {
          // Kept past the log line: next_host copies it into the status, where the interface can
          // read it.
          self->failure_certificate_ = std::move(failure.certificate);
          self->log_line("The server's certificate: " + self->failure_certificate_->fingerprint + ", " +
                         self->failure_certificate_->subject);
        }
      }
    }
    self->on_handshake(error, [self] { self->send_hello(); });
  });
}

void Client_connection::send_hello() {
  write_command(search_client_hello, [self = self()] { self->read_hello(); });
}

void Client_connection::read_hello() {
  // Read here rather than by the base, so that a server refusing the client's certificate
  // after the handshake (TLS 1.3) is told from one that just closed.
  asio::async_read(stream(), asio::buffer(&hello_word_, 4),
                   [self = self(), held = stream_handle(), cycle = cycle_](const error_code& error, std::size_t) {
                     std::lock_guard lock(self->connection_mutex());
                     self->run_guarded([&] {
                       if (cycle != self->cycle_ || self->retry_pending_) return;
                       if (error) {
                         const std::string refused = client_certificate_cause(error);
                         // An empty text means the error was no refusal of the certificate, and
                         // the loss is noted as a plain close.
                         self->note_failure(!refused.empty() ? refused : std::string(cause::closed));
                         self->log_line("Error reading command id: " + error.message());
                         self->Connection::close();
                         return;
                       }
                       // The four bytes are read into a member because the buffer must outlive
                       // read_hello, which returns while the read is pending.
                       self->on_hello(get_u32(reinterpret_cast<const char*>(&self->hello_word_)));
                     });
                   });
}

void Client_connection::on_hello(std::uint32_t word) {
  cancel_deadline();
  if (word == search_server_answer) {
    log_line("Handshake successful");
    // Here the right answer is all that is wanted. settings_sent is set although nothing was sent,
    // and stop_requested keeps on_disconnect from turning to another host.
    if (hello_only) {
      {
        std::lock_guard state(state_mutex);
        settings_sent = true;
      }
      stop_requested = true;
      send_close();
      return;
    }
    send_settings();
  } else {
    log_line("Unrecognized handshake value");
    // No stop is requested, so after the close on_disconnect goes on to the next host with this as
    // the reason.
    note_failure(cause::wrong_answer);
    send_close();
  }
}

void Client_connection::send_settings() {
  if (stop_asked()) {
    send_close();
    return;
  }
  {
    std::lock_guard state(state_mutex);
    settings_sent = true;
  }
  // on_disconnect retries only with settings in hand, so this close ends the run.
  if (!settings_) {
    log_line("Error -- search settings have previously been cleared. Can not reconnect...");
    send_close();
    return;
  }
  log_line("Transferring the data and settings...");
  std::ostringstream text;
  hv::save_text_archive(text, static_cast<const evo::Original_settings&>(*settings_));
  // The upload may take long on a slow line; the deadline counts from its end.
  write_command_object(command::settings, text, [self = self()] {
    self->arm_deadline(self->timings_.reply, "the answer to the settings");
    self->read_reply([self] { self->send_hosts(); });
  });
}

void Client_connection::send_hosts() {
  if (stop_asked()) {
    send_close();
    return;
  }
  active = true;
  std::ostringstream text;
  // child_hosts_ is the group without the connected host. next_host turns it after each loss, so a
  // replacement server gets the others, the lost one last.
  save_hosts(text, child_hosts_, participant_index_, participant_count_);
  arm_deadline(timings_.reply, "the answer to the host list");
  write_command_object(command::hosts, text, [self = self()] {
    self->read_reply([self] {
      // The settings stay: a server lost from here on is replaced by the next that answers.
      self->on_loop_begun();
      self->request_loop();
    });
  });
}

// ---- The request loop ----

void Client_connection::request_loop() {
  std::lock_guard lock(connection_mutex());
  // A timer or an answer can lead here after the socket has closed; the disconnect then decides
  // what follows.
  if (!stream().next_layer().is_open()) return;
  if (stop_asked()) {
    send_close();
    return;
  }
  running = true;
  // Each pass sends one command, and its answer, or the poll timer after a progress record, brings
  // the next pass. Requests go ahead of seeds and seeds ahead of polls.
  if (closed) {
    send_close();
  } else if (pause_requested) {
    send_pause();
  } else if (resume_requested) {
    send_resume();
  } else if (stop_requested) {
    send_stop();
  } else {
    std::unique_lock seeds_lock(seeds_mutex);
    if (!seeds.empty()) {
      // Moved out and the lock released before sending, so that push_seed on another thread never
      // waits for the network. Ten queued seeds go out one after another, with no poll between
      // them.
      const Seed seed = std::move(seeds.front());
      seeds.pop_front();
      seeds_lock.unlock();
      send_seed(seed);
    } else {
      seeds_lock.unlock();
      poll_progress();
    }
  }
}

void Client_connection::send_pause() {
  arm_deadline(timings_.reply, "the answer to the pause");
  write_command(command::pause, [self = self()] {
    self->read_reply([self] {
      // Cleared only on the server's answer: if the server is lost before that, the request still
      // stands for its replacement. server_paused_ lets a later replacement be paused as well.
      self->pause_requested = false;
      self->server_paused_ = true;
      self->request_loop();
    });
  });
}

void Client_connection::send_resume() {
  arm_deadline(timings_.reply, "the answer to the resume");
  write_command(command::resume, [self = self()] {
    self->read_reply([self] {
      self->resume_requested = false;
      // From now on a replacement server is no longer paused on arrival.
      self->server_paused_ = false;
      self->request_loop();
    });
  });
}

void Client_connection::send_stop() {
  // Otherwise the timer could start another request while the stop is waiting for its answer.
  poll_timer_.cancel();
  running = false;
  // A stop should not wait longer than the user's grace: with a reply limit of 20 s and a grace of
  // 3 s, the deadline is 3 s.
  arm_deadline(std::min(timings_.reply, timings_.stop_grace), "the answer to the stop");
  write_command(command::stop, [self = self()] {
    self->read_reply([self] {
      self->poll_timer_.cancel();
      self->running = false;
      self->send_close();
    });
  });
}

void Client_connection::send_seed(const Seed& seed) {
  std::ostringstream text;
  save_seed(text, seed.first, seed.second);
  // The first run's seeds (the priors) go again to every later one; the later ones' come
  // from the fronts, which the reseeding sends afresh each time.
  if (!reconnected_) sent_seeds_.push_back(seed);
  arm_deadline(timings_.reply, "the answer to a seed");
  write_command_object(command::seed, text, [self = self()] { self->read_reply([self] { self->request_loop(); }); });
}

void Client_connection::poll_progress() {
  // Counts from before the command is written until on_progress has the record.
  arm_deadline(timings_.progress, "the progress");
  write_command(command::progress, [self = self()] {
    self->read_object<evo::Search_progress>([self](evo::Search_progress p) { self->on_progress(p); });
  });
}

void Client_connection::on_progress(const evo::Search_progress& p) {
  cancel_deadline();
  // The server's own counts are kept apart from the totals so that next_host can carry them over.
  // After a loss at 1000 evaluations, a new server reporting 200 gives 1200.
  cycle_evaluations_ = p.evaluations;
  cycle_generations_ = p.generations;
  {
    std::lock_guard state(state_mutex);
    // A search begun again on a reconnection counts from zero: what the earlier ones did is
    // kept below it.
    progress.evaluations = carried_evaluations_ + p.evaluations;
    progress.generations = carried_generations_ + p.generations;
    progress.cpu_cores = p.cpu_cores;
    // Merged, not replaced: the fronts found by servers lost earlier must survive.
    progress.tracker.merge(p.tracker);
    progress.stamp_now();
  }
  // At most one wait is pending this way, and the pause between polls runs from the arrival of an
  // answer, not from its request.
  poll_timer_.cancel();
  poll_timer_.expires_after(timings_.poll);
  poll_timer_.async_wait([self = self()](const error_code& error) {
    if (error) return;  // cancelled
    self->run_guarded([&] { self->request_loop(); });
  });
  running = true;
}

void Client_connection::read_reply(Completion next) {
  read_object<Error_code>([self = self(), next](Error_code code) { self->on_reply(code, next); });
}

void Client_connection::on_reply(const Error_code& code, const Completion& next) {
  cancel_deadline();
  if (code.error) {
    log_line("Error at server: " + code.message);
    // Noted before the close, so that on_disconnect finds a reason and does not put the plain
    // close in its place.
    note_failure(code.message);
    failure_busy_ = is_server_busy_message(code.message);
    send_close();
    return;
  }
  log_line("Server response: " + code.message);
  // Reached only without an error, so a refused command ends its chain of steps here.
  next();
}

void Client_connection::send_close() {
  poll_timer_.cancel();
  running = false;
  // Bounds the write as well: a server that has stopped reading cannot hold the connection open
  // beyond the grace.
  arm_deadline(timings_.stop_grace, "the close");
  // The socket closes as soon as the command is written; no answer is read.
  write_command(command::close, [self = self()] { self->Connection::close(); });
}

// ---- Losses ----

void Client_connection::on_disconnect(bool was_open) {
  std::lock_guard lock(connection_mutex());
  // The late failure of an operation of a cycle already lost: its retry is armed.
  if (!was_open && retry_pending_ && !stop_asked()) return;
  error_code ignored;
  retry_timer_.cancel(ignored);
  poll_timer_.cancel(ignored);
  deadline_timer_.cancel(ignored);
  {
    std::lock_guard state(state_mutex);
    // The last record would otherwise go on naming cores that no longer work for this search.
    progress.cpu_cores = 0;
  }
  running = false;
  if (was_open) {
    log_line("Disconnected");
    // Only an active connection that nobody asked to end, and that still has settings to send,
    // looks for another host. In every other case the run ends below.
    if (active && !closed && !stop_requested && settings_) {
      log_line(child_hosts_.size() == 1 ? "Retrying..." : "Trying next host...");
      if (failure_.empty()) note_failure(cause::closed);
      next_host();
      log_line("Trying to reconnect using next child host " + host_ + ":" + std::to_string(port_));
      return;
    }
  }
  retry_pending_ = false;
  // Client::is_running counts active connections, so this lets it fall to false.
  active = false;
  closed = true;
  stop_requested = true;
  std::lock_guard state(state_mutex);
  status_.phase = Server_phase::ended;
}

void Client_connection::rotate() { next_host(); }

void Client_connection::next_host() {
  // The fail-over hosts and the current one together.
  const std::size_t group = child_hosts_.size() + 1;
  if (loop_begun_) {
    // What the lost search did stays counted beneath the next one's.
    carried_evaluations_ += cycle_evaluations_;
    carried_generations_ += cycle_generations_;
    cycle_evaluations_ = 0;
    cycle_generations_ = 0;
    loop_begun_ = false;
  }
  // Counts busy answers in a row, and any other failure sets it back to 0. In a group of three the
  // third in a row turns the phase to busy; until then it is lost.
  busy_in_pass_ = failure_busy_ ? busy_in_pass_ + 1 : 0;
  {
    std::lock_guard state(state_mutex);
    // Recorded before host_ moves on, so the status names the host that failed and not the one
    // tried next.
    status_.host = host_;
    status_.port = port_;
    status_.reason = failure_;
    status_.certificate = failure_certificate_;
    status_.phase = busy_in_pass_ >= static_cast<int>(group) ? Server_phase::busy : Server_phase::lost;
  }
  // A pass is one failure for each host of the group: with three hosts, every third failure raises
  // the back-off round.
  if (++failures_in_pass_ >= static_cast<int>(group)) {
    failures_in_pass_ = 0;
    ++backoff_round_;
  }
  // The failed host goes to the back and the front one takes its place: with C current and A, B
  // waiting, A becomes current and B, C wait. A host without others comes back to itself.
  child_hosts_.emplace_back(host_, port_);
  host_ = child_hosts_.front().first;
  port_ = child_hosts_.front().second;
  child_hosts_.pop_front();
  arm_retry();
}

void Client_connection::arm_retry() {
  error_code ignored;
  retry_timer_.cancel(ignored);
  deadline_timer_.cancel(ignored);
  // Until connect_to clears it, late handlers of the lost attempt see this flag and do nothing, so
  // one loss does not arm two retries.
  retry_pending_ = true;
  // One second between the hosts of a pass; each further pass through the whole group that
  // fails doubles the pause, up to the limit.
  auto pause = timings_.retry;
  // With a retry of 1 s and a limit of 30 s, rounds 0 and 1 wait 1 s, round 2 waits 2 s, round 3
  // waits 4 s, and round 6 reaches 32 s, which is cut to 30.
  for (int i = 1; i < backoff_round_ && pause < timings_.retry_limit; ++i) pause *= 2;
  // The outer max keeps the pause at no less than the plain retry, even when the limit is set
  // below it.
  pause = std::max(timings_.retry, std::min(pause, timings_.retry_limit));
  retry_timer_.expires_after(pause);
  retry_timer_.async_wait([self = self(), host = host_, port = port_](const error_code& error) {
    if (error) return;  // cancelled
    self->run_guarded([&] { self->connect_to(host, port); });
  });
}

// The first reason wins, because later errors often follow from it: a timeout closes the socket,
// and the pending read then fails in its turn.
void Client_connection::note_failure(const std::string& reason) {
  if (failure_.empty()) failure_ = reason;
}

// There is one deadline at a time, and arming it replaces the one before. `awaited` is kept as a
// bare pointer until the timer fires, so it must be a string literal or live as long.
void Client_connection::arm_deadline(std::chrono::milliseconds limit, const char* awaited) {
  error_code ignored;
  deadline_timer_.cancel(ignored);
  deadline_timer_.expires_after(limit);
  deadline_timer_.async_wait([self = self(), cycle = cycle_, limit, awaited](const error_code& error) {
    if (error) return;  // cancelled
    self->run_guarded([&] { self->on_deadline(cycle, limit, awaited); });
  });
}

void Client_connection::cancel_deadline() {
  error_code ignored;
  deadline_timer_.cancel(ignored);
}

void Client_connection::on_deadline(std::uint64_t cycle, std::chrono::milliseconds limit, const char* awaited) {
  std::lock_guard lock(connection_mutex());
  // Cancelling a timer cannot recall a handler already queued, so one that belongs to an earlier
  // attempt is turned away here.
  if (cycle != cycle_ || retry_pending_) return;
  std::ostringstream line;
  // The limit is shown in seconds: 2500 ms reads 2.5 s.
  line << "Timed out after " << static_cast<double>(limit.count()) / 1000.0 << " s waiting for " << awaited;
  log_line(line.str());
  note_failure(cause::timed_out);
  if (!stream().next_layer().is_open()) {
    // Still resolving: the cancelled resolution moves on to the next host.
    resolver_.cancel();
    return;
  }
  // Closing the socket makes the pending operation fail; the timeout is already noted as the
  // reason for the loss.
  Connection::close();
}

void Client_connection::on_loop_begun() {
  // Read before the count goes up below, so it is false for the first server that takes the search
  // and true for each later one.
  const bool again = status().runs > 0;
  loop_begun_ = true;
  // A server that accepted the search ends the series of failures, and the next loss starts again
  // from the shortest pause.
  failures_in_pass_ = 0;
  busy_in_pass_ = 0;
  backoff_round_ = 0;
  {
    std::lock_guard state(state_mutex);
    status_.host = host_;
    status_.port = port_;
    status_.phase = Server_phase::running;
    status_.reason.clear();
    status_.certificate.reset();
    ++status_.runs;
  }
  if (again) {
    // Set before the seeds are queued again, as send_seed would otherwise add them to sent_seeds_
    // a second time.
    reconnected_ = true;
    reseed_after_reconnection();
  }
}

void Client_connection::reseed_after_reconnection() {
  log_line("Search resumed on " + host_ + ":" + std::to_string(port_));
  // The new search starts where the lost one was: paused if it was, from its seeds and from
  // the fronts found so far.
  if (server_paused_ && !resume_requested) pause_requested = true;
  // A copy, because the same seeds are needed again if this server is lost too.
  std::deque<Seed> again = sent_seeds_;
  if (settings_) {
    evo::Training_front front;
    {
      // Only the copy of the front is made under the lock; turning its solutions into text comes
      // after.
      std::lock_guard state(state_mutex);
      front = progress.tracker.validation_front();
    }
    const std::int32_t functions = settings_->search_relation.count_functions();
    for (const auto& item : front.front) again.emplace_back(item.object.encoding.to_string(settings_->context, functions), 0);
  }
  std::lock_guard seeds_lock(seeds_mutex);
  // Pushing to the front in reverse keeps the order: a, b, c ahead of a waiting x gives a, b, c,
  // x. Seeds not yet sent stay in the queue behind them.
  for (auto it = again.rbegin(); it != again.rend(); ++it) seeds.push_front(std::move(*it));
}

}  // namespace net
