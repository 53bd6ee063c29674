#include "net/client_connection.hpp"

#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/protocol.hpp"
#include "utility/archive_io.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <sstream>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

std::shared_ptr<Client_connection> Client_connection::create(
    std::shared_ptr<Client_tls_context> tls, const std::string& host, std::int32_t port, Child_hosts child_hosts,
    std::shared_ptr<evo::Original_settings> settings, std::shared_ptr<hv::Logger> client_logger,
    std::int32_t participant_index, std::int32_t participant_count, Connection_timings timings) {
  return std::shared_ptr<Client_connection>(new Client_connection(std::move(tls), host, port, std::move(child_hosts),
                                                                  std::move(settings), std::move(client_logger),
                                                                  participant_index, participant_count, timings));
}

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
      host_(host),
      port_(port),
      settings_(std::move(settings)),
      child_hosts_(std::move(child_hosts)),
      participant_index_(participant_index),
      participant_count_(participant_count),
      timings_(timings) {}

Client_connection::~Client_connection() {
  // No step is pending (each holds the connection), so nothing else touches these now.
  stop_requested = true;
  closed = true;
  error_code ignored;
  retry_timer_.cancel(ignored);
  poll_timer_.cancel(ignored);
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
  asio::post(io_service(), [self = self()] { self->start_on_io(); });
}

void Client_connection::close() {
  if (on_io_thread()) {
    Connection::close();
    return;
  }
  asio::post(io_service(), [self = self()] { self->Connection::close(); });
}

void Client_connection::close_log() { logger.close(); }

void Client_connection::push_seed(const std::string& text, std::uint64_t tag) {
  std::lock_guard lock(seeds_mutex);
  seeds.emplace_back(text, tag);
}

// ---- Connecting ----

void Client_connection::start_on_io() {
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
  logger.set_label(host_);
  if (stop_asked()) {
    Connection::close();
    return;
  }
  resolver_.async_resolve(host, std::to_string(port), tcp::resolver::address_configured,
                          [self = self()](const error_code& error, const tcp::resolver::results_type& results) {
                            self->run_guarded([&] { self->on_resolve(error, results); });
                          });
}

void Client_connection::on_resolve(const error_code& error, const tcp::resolver::results_type& results) {
  std::lock_guard lock(connection_mutex());
  logger.set_label(host_);
  if (stop_asked()) {
    Connection::close();
    return;
  }
  if (error || results.empty()) {
    log_line("Couldn't resolve host: " + (error ? error.message() : std::string("no address")));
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
  stream().next_layer().async_connect(at->endpoint(), [self = self(), held = stream_handle(), at,
                                                       results](const error_code& error) {
    self->run_guarded([&] { self->on_connect(error, std::next(at), results); });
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
    if (next != results.end()) {
      try_endpoint(next, results);
      return;
    }
    log_line("Couldn't connect: " + error.message());
    rotate();
    return;
  }
  error_code peer_error;
  const tcp::endpoint peer = stream().next_layer().remote_endpoint(peer_error);
  if (peer_error) {
    // The socket is gone already: treat it as a failed connect.
    log_line("Couldn't connect: " + peer_error.message());
    error_code ignored;
    stream().next_layer().close(ignored);
    rotate();
    return;
  }
  std::ostringstream text;
  text << peer;
  log_line("Connected to: " + text.str());
  start_handshake();
}

void Client_connection::start_handshake() {
  tls_->prepare(stream(), host_);
  stream().async_handshake(asio::ssl::stream_base::client,
                           [self = self(), held = stream_handle()](const error_code& error) {
                             self->on_handshake(error, [self] { self->send_hello(); });
                           });
}

void Client_connection::send_hello() {
  write_command(search_client_hello, [self = self()] { self->read_hello(); });
}

void Client_connection::read_hello() {
  read_command([self = self()](std::uint32_t word) { self->on_hello(word); });
}

void Client_connection::on_hello(std::uint32_t word) {
  if (word == search_server_answer) {
    log_line("Handshake successful");
    send_settings();
  } else {
    log_line("Unrecognized handshake value");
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
  if (!settings_) {
    log_line("Error -- search settings have previously been cleared. Can not reconnect...");
    send_close();
    return;
  }
  log_line("Transfering the data and settings...");
  std::ostringstream text;
  hv::save_text_archive(text, static_cast<const evo::Original_settings&>(*settings_));
  write_command_object(command::settings, text, [self = self()] {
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
  save_hosts(text, child_hosts_, participant_index_, participant_count_);
  write_command_object(command::hosts, text, [self = self()] {
    self->read_reply([self] {
      self->settings_.reset();
      self->request_loop();
    });
  });
}

// ---- The request loop ----

void Client_connection::request_loop() {
  std::lock_guard lock(connection_mutex());
  if (!stream().next_layer().is_open()) return;
  if (stop_asked()) {
    send_close();
    return;
  }
  running = true;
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
  write_command(command::pause, [self = self()] {
    self->read_reply([self] {
      self->pause_requested = false;
      self->request_loop();
    });
  });
}

void Client_connection::send_resume() {
  write_command(command::resume, [self = self()] {
    self->read_reply([self] {
      self->resume_requested = false;
      self->request_loop();
    });
  });
}

void Client_connection::send_stop() {
  poll_timer_.cancel();
  running = false;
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
  write_command_object(command::seed, text, [self = self()] { self->read_reply([self] { self->request_loop(); }); });
}

void Client_connection::poll_progress() {
  write_command(command::progress, [self = self()] {
    self->read_object<evo::Search_progress>([self](evo::Search_progress p) { self->on_progress(p); });
  });
}

void Client_connection::on_progress(const evo::Search_progress& p) {
  {
    std::lock_guard state(state_mutex);
    progress.evaluations = p.evaluations;
    progress.generations = p.generations;
    progress.cpu_cores = p.cpu_cores;
    progress.tracker.merge(p.tracker);
    progress.stamp_now();
  }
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
  if (code.error) {
    log_line("Error at server: " + code.message);
    send_close();
    return;
  }
  log_line("Server response: " + code.message);
  next();
}

void Client_connection::send_close() {
  poll_timer_.cancel();
  running = false;
  write_command(command::close, [self = self()] { self->Connection::close(); });
}

// ---- Losses ----

void Client_connection::on_disconnect(bool was_open) {
  std::lock_guard lock(connection_mutex());
  error_code ignored;
  retry_timer_.cancel(ignored);
  poll_timer_.cancel(ignored);
  {
    std::lock_guard state(state_mutex);
    progress.cpu_cores = 0;
  }
  running = false;
  if (was_open) {
    log_line("Disconnected");
    if (active && !closed && !stop_requested && settings_) {
      log_line(child_hosts_.size() == 1 ? "Retrying..." : "Trying next host...");
      child_hosts_.emplace_back(host_, port_);
      host_ = child_hosts_.front().first;
      port_ = child_hosts_.front().second;
      child_hosts_.pop_front();
      log_line("Trying to reconnect using next child host " + host_ + ":" + std::to_string(port_));
      arm_retry();
      return;
    }
  }
  active = false;
  closed = true;
  stop_requested = true;
}

void Client_connection::rotate() {
  child_hosts_.emplace_back(host_, port_);
  host_ = child_hosts_.front().first;
  port_ = child_hosts_.front().second;
  child_hosts_.pop_front();
  arm_retry();
}

void Client_connection::arm_retry() {
  error_code ignored;
  retry_timer_.cancel(ignored);
  retry_timer_.expires_after(timings_.retry);
  retry_timer_.async_wait([self = self(), host = host_, port = port_](const error_code& error) {
    if (error) return;  // cancelled
    self->run_guarded([&] { self->connect_to(host, port); });
  });
}

}  // namespace net
