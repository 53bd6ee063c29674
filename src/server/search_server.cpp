#include "server/search_server.hpp"

#include "server/server_connection.hpp"
#include "server/server_shared.hpp"
#include "utility/logger.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <future>
#include <stdexcept>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// TLS handshakes are the heaviest thing the I/O does: one thread per usable processor lets a
// burst of new clients use them all, while each connection's steps still run one at a time.
int io_thread_count() { return std::clamp(usable_cpus(), 2, 8); }

// A refused connection is reset rather than closed: it leaves no TIME_WAIT behind, however
// many a flood brings.
void reset(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// Refusals come in runs (a flood, a full server): said once per run, with counts.
void refuse(Server_shared& shared, tcp::socket& socket, const std::string& kind, const std::string& why) {
  shared.refusals.note(kind, [&] { return "Connection from " + peer_text(socket) + " refused: " + why; });
  reset(socket);
}

// On the socket's strand: the admitted connection is made there.
void open_connection(const std::shared_ptr<Server_shared>& shared, const std::shared_ptr<tcp::socket>& socket,
                     const asio::ip::address& address, const Admission::Entry& entry, bool speaking,
                     const std::string& label) {
  if (shared->stopping) {
    shared->admission.leave(entry.ticket);
    reset(*socket);
    return;
  }
  auto connection = std::make_shared<Server_connection>(shared, label, std::move(*socket), address, entry.ticket,
                                                        entry.pressed, speaking);
  connection->enlist();
  connection->start();
}

// A silent newcomer that would close another for its place waits here a moment for its first
// bytes, holding no TLS state yet: a client's come at once, and it enters as one that speaks,
// whom the silent make room for; a flood's peer enters as silent when the moment is over, or
// is closed unheard when newer ones need these places.
class Newcomer : public Waiting_connection, public std::enable_shared_from_this<Newcomer> {
 public:
  Newcomer(std::shared_ptr<Server_shared> shared, std::shared_ptr<tcp::socket> socket, asio::ip::address address,
           std::string label)
      : shared_(std::move(shared)),
        socket_(std::move(socket)),
        timer_(socket_->get_executor()),
        address_(std::move(address)),
        label_(std::move(label)) {}

  void start() {
    asio::post(socket_->get_executor(), [self = shared_from_this()] { self->wait(); });
  }

  void close_for_room(const std::string& reason) override {
    asio::post(socket_->get_executor(), [self = shared_from_this(), reason] {
      if (self->done_) return;
      self->stop_waiting();
      refuse(*self->shared_, *self->socket_, reason,
             "newer ones needed its place while it had sent nothing, " +
                 std::to_string(self->shared_->admission.startup_limits().full) + " waiting so");
    });
  }

 private:
  void wait() {
    if (shared_->stopping) {
      done_ = true;
      reset(*socket_);
      return;
    }
    place_ = shared_->admission.wait_for_bytes(weak_from_this());
    timer_.expires_after(Admission::first_bytes_wait);
    timer_.async_wait([self = shared_from_this()](const error_code& error) {
      if (!error && !self->done_) self->enter();
    });
    socket_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& error) {
      if (self->done_) return;
      if (error) {
        self->stop_waiting();
        reset(*self->socket_);
        return;
      }
      self->enter();
    });
  }

  void stop_waiting() {
    done_ = true;
    timer_.cancel();
    error_code ignored;
    socket_->cancel(ignored);
    shared_->admission.done_waiting(place_);
  }

  void enter() {
    stop_waiting();
    error_code error;
    const bool speaking = socket_->available(error) > 0 && !error;
    const Admission::Entry entry = shared_->admission.enter(address_, socket_->native_handle(), speaking);
    if (!entry.admitted) {
      refuse(*shared_, *socket_, entry.kind, entry.refusal);
      return;
    }
    open_connection(shared_, socket_, address_, entry, speaking, label_);
  }

  std::shared_ptr<Server_shared> shared_;
  std::shared_ptr<tcp::socket> socket_;
  asio::steady_timer timer_;
  const asio::ip::address address_;
  const std::string label_;
  std::uint64_t place_ = 0;
  bool done_ = false;
};

}  // namespace

struct Search_server::Impl : std::enable_shared_from_this<Search_server::Impl> {
  Impl(const Server_options& options, std::ostream& log)
      : shared(std::make_shared<Server_shared>(options, log)),
        acceptor(accept_io),
        retry_timer(accept_io) {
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
    admit(socket);
    accept();
  }

  void admit(const std::shared_ptr<tcp::socket>& socket) {
    error_code error;
    const tcp::endpoint peer = socket->remote_endpoint(error);
    if (error) {  // gone while queued
      reset(*socket);
      return;
    }
    // A client's first bytes are usually there by now; a flood's silent peers' are not.
    const bool speaking = socket->available(error) > 0 && !error;
    const Admission::Entry entry = shared->admission.enter(peer.address(), socket->native_handle(), speaking, true);
    std::string label = "client " + std::to_string(accepted);
    if (entry.wait) {
      std::make_shared<Newcomer>(shared, socket, peer.address(), std::move(label))->start();
      return;
    }
    if (!entry.admitted) {
      refuse(*shared, *socket, entry.kind, entry.refusal);
      return;
    }
    asio::post(socket->get_executor(),
               [shared = shared, socket, address = peer.address(), entry, speaking, label = std::move(label)] {
                 open_connection(shared, socket, address, entry, speaking, label);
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
    shared->refusals.stop();
    shared->closes.stop();
    const bool running = !shared->io_threads.empty();
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> acceptor_closed = closed->get_future();
    auto close_acceptor = [this, closed] {
      error_code ignored;
      acceptor.close(ignored);
      retry_timer.cancel();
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
  std::uint16_t bound_port = 0;
  std::uint64_t accepted = 0;
  static constexpr std::chrono::seconds failure_run_gap{1};
  int failed_accepts = 0;  // in the current run of failures
  std::chrono::steady_clock::time_point last_failed_accept;
  std::chrono::steady_clock::time_point recovered_at;
  bool recovery_said = false;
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
int Search_server::max_connections() const { return impl_->shared->admission.max_connections(); }
int Search_server::max_connections_per_client() const { return impl_->shared->admission.per_client(); }
std::uint64_t Search_server::memory_budget() const { return impl_->shared->budget->limit(); }
const Startup_limits& Search_server::startup_limits() const { return impl_->shared->admission.startup_limits(); }
int Search_server::open_connections() const { return impl_->shared->admission.served(); }
int Search_server::waiting_connections() const { return impl_->shared->admission.waiting(); }
int Search_server::running_searches() const { return impl_->shared->searches.load(); }

}  // namespace net
