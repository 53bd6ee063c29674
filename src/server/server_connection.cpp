#include "server/server_connection.hpp"

#include "net/keep_alive.hpp"
#include "net/protocol.hpp"
#include "server/server_shared.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

bool is_missing_certificate(const error_code& error) {
  return error.category() == asio::error::get_ssl_category() &&
         ERR_GET_REASON(static_cast<unsigned long>(error.value())) == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE;
}

}  // namespace

std::chrono::milliseconds handshake_limit(const Server_options& options, bool crowded) {
  return crowded ? std::min(options.crowded_handshake_timeout, options.handshake_timeout) : options.handshake_timeout;
}

// ---- The gate of the base's lines ----

Server_connection::Line_gate::int_type Server_connection::Line_gate::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  put(traits_type::to_char_type(c));
  return c;
}

std::streamsize Server_connection::Line_gate::xsputn(const char* text, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) put(text[i]);
  return n;
}

void Server_connection::Line_gate::put(char c) {
  if (c != '\n') {
    line_ += c;
    return;
  }
  if (open_) {
    log_ << line_ << std::endl;
  } else {
    last_ = line_;
  }
  line_.clear();
}

// ---- Life ----

Server_connection::Server_connection(std::shared_ptr<Server_shared> shared, const std::string& label,
                                     tcp::socket&& socket, const asio::ip::address& source,
                                     Admission::Ticket ticket, Handshake_deadline deadline, bool speaking)
    : Connection(std::move(socket), *shared->tls, gate_stream_),
      shared_(std::move(shared)),
      logger_(shared_->log, label),
      gate_(logger_),
      gate_stream_(&gate_),
      deadline_(executor()),
      frame_deadline_(executor()),
      write_deadline_(executor()),
      source_(source),
      ticket_(ticket),
      handshake_deadline_(deadline),
      speaking_(speaking),
      waiting_(true),
      session_(*shared_) {}

Server_connection::~Server_connection() {
  if (enlisted_) {
    std::lock_guard lock(shared_->registry_mutex);
    shared_->registry.erase(entry_);
  }
  // The TLS state and buffers go only now, after the search's release; they are trimmed too.
  shared_->queue_trim();
}

std::shared_ptr<Server_connection> Server_connection::self() {
  return std::static_pointer_cast<Server_connection>(shared_from_this());
}

void Server_connection::log(const std::string& line) {
  if (served_) logger_ << line << std::endl;
}

void Server_connection::enlist() {
  std::lock_guard lock(shared_->registry_mutex);
  entry_ = shared_->registry.insert(shared_->registry.end(), self());
  enlisted_ = true;
}

void Server_connection::start() {
  std::lock_guard lock(connection_mutex());
  peer_ = peer_text(stream().next_layer());
  std::string closed_for;
  if (!shared_->admission.attach(ticket_, std::static_pointer_cast<Waiting_connection>(self()), closed_for)) {
    // Closed for room between its accept and now.
    waiting_ = false;
    end_before_hello(closed_for);
    return;
  }
  // A client that vanished without a word (a laptop suspended, a dropped line) is found by
  // the system's probes; one that stays but says nothing, by the deadlines below.
  enable_keep_alive(stream().next_layer());
  set_receive_budget(shared_->budget);
  // The deadline it met at its admission, not a new one: what it took to show its ClientHello
  // is no time added to its handshake's.
  arm_before_hello(handshake_deadline_, "without a TLS handshake and hello within ");
  prepare_server_stream(stream(), shared_->clients, note_);
  SSL_set_msg_callback(stream().native_handle(), &Server_connection::on_record);
  SSL_set_msg_callback_arg(stream().native_handle(), this);
  if (speaking_) {
    begin_handshake();
    return;
  }
  // Those that have sent nothing are the first to go when room is needed; a client's first
  // bytes come at once.
  stream().next_layer().async_wait(tcp::socket::wait_read, [self = self()](const error_code& error) {
    std::lock_guard lock(self->connection_mutex());
    self->run_guarded([&] {
      if (!self->is_open()) return;
      if (error) {
        self->end_before_hello("Error waiting for the handshake: " + error.message());
        return;
      }
      self->shared_->admission.speaking(self->ticket_);
      self->begin_handshake();
    });
  });
}

void Server_connection::on_disconnect(bool was_open) {
  cancel(deadline_);
  cancel(frame_deadline_);
  cancel(write_deadline_);
  if (was_open) log("Connection closed");
  // Whichever end comes first, and any that follows it: the admission gives each place back once.
  stop_waiting();
  if (served_) shared_->admission.release(ticket_);
  if (disconnected_) return;
  disconnected_ = true;
  if (!served_ && !refused_ && !shared_->stopping) {
    std::string kind = end_kind_;
    if (kind.empty()) kind = gate_.last_line().empty() ? "closed by their peer" : gate_.last_line();
    const std::string first = end_line_.empty() ? "Connection from " + peer_ + " closed before its hello: " + kind
                                                : end_line_;
    shared_->closes.note(kind, [&] { return first; });
  }
  asio::post(shared_->work, [self = self()] { self->session_.release(); });
}

void Server_connection::close_for_room(const std::string& reason) {
  asio::post(executor(), [self = self(), reason] {
    std::lock_guard lock(self->connection_mutex());
    if (!self->is_open()) return;
    // No longer counted: its place went to the newcomer.
    self->waiting_ = false;
    self->end_before_hello(reason);
  });
}

void Server_connection::shut_down() {
  std::lock_guard lock(connection_mutex());
  close();
  logger_.close();
}

void Server_connection::end_before_hello(const std::string& kind, const std::string& first_line) {
  end_kind_ = kind;
  end_line_ = first_line;
  close();
}

void Server_connection::stop_waiting() {
  if (!waiting_) return;
  waiting_ = false;
  shared_->admission.leave(ticket_);
}

// ---- Deadlines ----

void Server_connection::arm(Deadline& deadline, std::chrono::milliseconds after, std::function<void()> on_expiry) {
  const std::uint64_t armed = ++deadline.generation;
  deadline.timer.expires_after(after);
  deadline.timer.async_wait([self = self(), &deadline, armed, on_expiry = std::move(on_expiry)](const error_code& error) {
    std::lock_guard lock(self->connection_mutex());
    if (error || deadline.generation != armed || !self->is_open()) return;
    on_expiry();
  });
}

void Server_connection::cancel(Deadline& deadline) {
  ++deadline.generation;
  deadline.timer.cancel();
}

void Server_connection::arm_closing(Deadline& deadline, std::chrono::milliseconds after, const std::string& what,
                                    const char* outcome) {
  arm(deadline, after, [this, what, outcome, after] {
    log(what + seconds_text(after) + " s" + outcome);
    close();
  });
}

void Server_connection::arm_before_hello(const Handshake_deadline& deadline, const std::string& kind) {
  const auto left = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                               deadline.at - std::chrono::steady_clock::now()));
  arm(deadline_, left, [this, kind, limit = deadline.limit] { end_before_hello(kind + seconds_text(limit) + " s"); });
}

// A connection that starts no search holds a place for the idle deadline; while the server is
// near its cap, for the shorter crowded one. It looks again at each crowded step, so that a
// server that fills up frees its idle places within that step.
void Server_connection::arm_idle() {
  idle_since_ = std::chrono::steady_clock::now();
  const auto& options = shared_->options;
  arm(deadline_, std::min(options.idle_timeout, options.crowded_idle_timeout), [this] { check_idle(); });
}

void Server_connection::check_idle() {
  const auto& options = shared_->options;
  const auto idle =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - idle_since_);
  if (idle >= options.idle_timeout) {
    log("No search started within " + seconds_text(options.idle_timeout) + " s: closing");
    close();
    return;
  }
  if (idle >= options.crowded_idle_timeout) {
    if (const int open = shared_->admission.release_when_near_cap(ticket_); open > 0) {
      log("No search started within " + seconds_text(options.crowded_idle_timeout) + " s while " +
          std::to_string(open) + " of " + std::to_string(shared_->admission.max_connections()) +
          " connections are open: closing");
      close();
      return;
    }
  }
  arm(deadline_, std::min(options.idle_timeout - idle, options.crowded_idle_timeout), [this] { check_idle(); });
}

// While its search runs, the client polls every fraction of a second; one that says nothing
// for the silence deadline has gone (a suspended laptop, a lost route), and its search would
// hold a slot for ever.
void Server_connection::arm_silence() {
  arm_closing(deadline_, shared_->options.silence_timeout, "No command from the client while its search ran, within ",
              ": stopping the search and closing");
}

void Server_connection::on_frame_begun() {
  if (!greeted_) return;  // the handshake's deadline covers the hello
  arm_closing(frame_deadline_, shared_->options.frame_timeout, "Frame not finished within ");
}

// ---- Handshake and hello ----

void Server_connection::begin_handshake() {
  stream().async_handshake(asio::ssl::stream_base::server,
                           [self = self()](const error_code& error) { self->on_server_handshake(error); });
}

// From within the TLS library's calls, on the connection's strand. A record the server writes
// starts its peer's debt (and ends that of a ClientHello not seen whole before the handshake
// began, owed since its first bytes); only a whole handshake message of the peer's, while the
// handshake is under way, pays it: a record that moves nothing (the compatibility
// ChangeCipherSpec, a header and no more, anything after the handshake) is no answer. A
// handshake message is told once it is whole, before it is read, its type first.
void Server_connection::on_record(int write_p, int, int content_type, const void* bytes, std::size_t size, SSL* ssl,
                                  void* self) {
  auto* connection = static_cast<Server_connection*>(self);
  if (write_p != 0 && content_type == SSL3_RT_HEADER) {
    connection->on_written();
  } else if (write_p == 0 && content_type == SSL3_RT_HANDSHAKE && SSL_in_init(ssl) == 1 && size > 0) {
    connection->on_handshake_moved(static_cast<const unsigned char*>(bytes)[0]);
  }
}

void Server_connection::on_written() {
  if (!waiting_ || owed_) return;
  owed_ = true;
  // The server answers only a whole ClientHello: what its peer owed of it is paid, however long
  // it took, and its answer is owed from now on.
  shared_->admission.owes_nothing(ticket_);
  shared_->admission.wrote(ticket_);
}

void Server_connection::on_handshake_moved(int message_type) {
  if (!waiting_ || !owed_) return;  // its ClientHello, before the server wrote
  Admission& admission = shared_->admission;
  admission.heard(ticket_);
  // Its certificate (or none) is checked as the Certificate message is read, and so known at
  // the next message: a ticket of another certificate's marks it no longer from there on.
  if (certificate_ == Certificate_message::read) {
    certificate_ = Certificate_message::told;
    admission.certificate_seen(ticket_, note_.fingerprint);
  }
  if (message_type == SSL3_MT_CERTIFICATE && certificate_ == Certificate_message::none)
    certificate_ = Certificate_message::read;
}

void Server_connection::on_server_handshake(const error_code& error) {
  std::lock_guard lock(connection_mutex());
  run_guarded([&] {
    if (!is_open()) return;
    if (!error) {
      // Its handshake done, the server waits for its hello, whether or not a ticket went out:
      // in its certificate's places, the stall clock running from now.
      on_written();
      if (waiting_) shared_->admission.handshake_done(ticket_, note_.fingerprint);
      read_hello();
      return;
    }
    if (!note_.problem.empty() || is_missing_certificate(error)) {
      const std::string why = note_.problem.empty() ? "no client certificate" : note_.problem;
      end_before_hello("refused at the handshake: " + why,
                       "Refused client " + peer_ + " at the handshake: " + why + "; certificate SHA-256 " +
                           (note_.fingerprint.empty() ? "none" : note_.fingerprint));
    } else {
      end_before_hello("Error in SSL handshake: " + error.message());
    }
  });
}

void Server_connection::read_hello() {
  read_command([self = self()](std::uint32_t word) {
    if (word != search_client_hello) {
      self->end_before_hello("with an unknown hello word", "Connection from " + self->peer_ +
                                                               " closed before its hello: unknown hello word " +
                                                               std::to_string(word));
      return;
    }
    self->on_hello();
  });
}

void Server_connection::on_hello() {
  Admission& admission = shared_->admission;
  switch (admission.serve(ticket_, source_, note_.fingerprint)) {
    case Admission::Place::served:
      break;
    case Admission::Place::closed:
      // Its place went to a newcomer while its hello was on the way; the close for room that
      // says so finds it closed.
      waiting_ = false;
      end_before_hello("closed to make room for newer ones");
      return;
    case Admission::Place::server_full: {
      refuse_after_hello("after their hello with the server full", admission.server_full_text());
      close();
      return;
    }
    case Admission::Place::client_full: {
      busy_ = true;
      admission.refused(ticket_);
      refuse_after_hello("past their client's cap", admission.client_full_text(note_.fingerprint));
      // It still waits, and is the first to go for room; it has the handshake's time to hear why.
      arm(deadline_, shared_->options.handshake_timeout, [this] { close(); });
      write_command(search_server_answer, [self = self()] { self->read_busy_command(); });
      return;
    }
  }
  waiting_ = false;
  served_ = true;
  gate_.open();
  log("Connection from " + peer_);
  write_command(search_server_answer, [self = self()] {
    self->greeted_ = true;
    self->arm_idle();
    self->next_command();
  });
}

void Server_connection::refuse_after_hello(const std::string& kind, const std::string& why) {
  refused_ = true;
  shared_->refusals.note(kind, [&] { return "Connection from " + peer_ + " refused after its hello: " + why; });
}

void Server_connection::read_busy_command() {
  read_command([self = self()](std::uint32_t word) {
    switch (word) {
      case command::settings:
      case command::hosts:
      case command::seed:
        // Read to its end and dropped as it comes: nothing of it is kept.
        self->read_block([self](Received_block) { self->answer_busy(); }, 0);
        return;
      case command::pause:
      case command::resume:
      case command::stop:
        self->answer_busy();
        return;
      default:  // the close, a poll (which no reply of this kind answers), an unknown word
        self->close();
        return;
    }
  });
}

void Server_connection::answer_busy() {
  write_frame(reply_frame(true, shared_->admission.client_busy_message()),
              [self = self()] { self->read_busy_command(); });
}

// ---- Commands ----

void Server_connection::next_command() {
  read_command([self = self()](std::uint32_t word) { self->on_command(word); });
}

// Runs `job` on a worker pool; its outcome comes back to the connection's strand.
template <class Job>
void Server_connection::run_on(asio::thread_pool& pool, Job job) {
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

void Server_connection::with_block(Outcome (Client_session::*job)(const std::shared_ptr<Received_block>&),
                                   std::uint32_t max_raw) {
  read_block(
      [self = self(), job](Received_block received) {
        self->frame_done();
        auto block = std::make_shared<Received_block>(std::move(received));
        self->run_on(self->shared_->work, [self, block, job] { return (self->session_.*job)(block); });
      },
      max_raw);
}

void Server_connection::finish(const Outcome& outcome) {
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
    arm_closing(write_deadline_, shared_->options.frame_timeout, "Reply not sent within ");
    write_frame(outcome.frame, [self = self()] {
      self->cancel(self->write_deadline_);
      self->next_command();
    });
  });
}

void Server_connection::on_command(std::uint32_t word) {
  if (searching_) arm_silence();
  switch (word) {
    case command::settings:
      with_block(&Client_session::on_settings, shared_->options.max_settings_bytes);
      return;
    case command::hosts:
      with_block(&Client_session::on_hosts, max_small_payload_bytes);
      return;
    case command::seed:
      with_block(&Client_session::on_seed, max_small_payload_bytes);
      return;
    default:
      break;
  }
  frame_done();
  switch (word) {
    case command::progress:
      run_on(shared_->polls, [self = self()] { return self->session_.on_progress(); });
      return;
    case command::pause:
      run_on(shared_->polls, [self = self()] { return self->session_.on_stop_request("Pause", "Search paused"); });
      return;
    case command::stop:
      run_on(shared_->polls, [self = self()] { return self->session_.on_stop_request("Stop", "Search stopped"); });
      return;
    case command::resume:
      run_on(shared_->work, [self = self()] { return self->session_.on_resume(); });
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

}  // namespace net
