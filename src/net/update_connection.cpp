/*
 * Drives one update exchange as a chain of asynchronous callbacks: resolve, connect, TLS
 * handshake, a hello word each way, the client's tree out and the answer's tree in. The callbacks
 * hold a shared pointer to the connection, which keeps it alive while they are pending. A timer
 * runs beside the chain, and success, failure and timeout alike end in close, which leads to
 * on_disconnect and wakes the thread in wait. The connection mutex guards the chain,
 * finished_mutex_ only the two flags the waiting thread reads.
 */
#include "net/update_connection.hpp"

#include "net/protocol.hpp"
#include "net/wire_records.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace net {

namespace asio = boost::asio;
using boost::system::error_code;
using boost::property_tree::ptree;

namespace {

// "127.0.0.1:22109", "[::1]:443"; no stream locale involved.
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

// The header the update service reads: it expects the archive library's version 9.
constexpr std::string_view archive_prefix = "22 serialization::archive ";
constexpr std::string_view service_archive_version = "9";

}  // namespace

// The context is taken from Connection_parts because the parameter has been moved from by then.
// The trees are kept as pointers, so both must outlive the exchange.
Update_client_connection::Update_client_connection(std::ostream& log, std::string host, std::string port,
                                                   std::shared_ptr<Client_tls_context> tls, const ptree& client,
                                                   ptree& update, std::chrono::milliseconds time_limit)
    : Connection_parts(log, std::move(tls)),
      Connection(Connection_parts::tls->context(), Connection_parts::log),
      host_(std::move(host)),
      port_(std::move(port)),
      resolver_(io_service()),
      client_(&client),
      update_(&update),
      time_limit_(time_limit),
      timer_(io_service()) {}

Update_client_connection::~Update_client_connection() = default;

// Works only once a shared_ptr owns the object, so never from the constructor.
std::shared_ptr<Update_client_connection> Update_client_connection::shared_this() {
  return std::static_pointer_cast<Update_client_connection>(shared_from_this());
}

void Update_client_connection::start() {
  // Held throughout, so that a callback firing early on another thread waits until both operations
  // are set up.
  std::lock_guard lock(connection_mutex());
  try {
    log_line("Checking for updates...");
    auto self = shared_this();
    timer_.expires_after(time_limit_);
    timer_.async_wait([self](const error_code& error) { self->on_time_limit(error); });
    resolver_.async_resolve(host_, port_, tcp::resolver::address_configured,
                            [self](const error_code& error, const tcp::resolver::results_type& results) {
                              self->on_resolve(error, results);
                            });
  } catch (...) {
    // Whatever was started must not write to the caller's stream once the caller has gone.
    close();
    throw;
  }
}

void Update_client_connection::wait() {
  std::unique_lock lock(finished_mutex_);
  // The predicate covers an exchange that finished before this call as well as spurious wake-ups.
  finished_changed_.wait(lock, [this] { return finished_; });
}

bool Update_client_connection::answered() const {
  std::lock_guard lock(finished_mutex_);
  return answered_;
}

void Update_client_connection::on_resolve(const error_code& error, const tcp::resolver::results_type& results) {
  std::lock_guard lock(connection_mutex());
  if (ended_) return;
  run_guarded([&] {
    if (error) {
      log_line("Error resolving host: " + error.message());
      close();
      return;
    }
    // Kept in a member because next_endpoint_ points into it across later callbacks.
    endpoints_ = results;
    next_endpoint_ = endpoints_.begin();
    if (next_endpoint_ == endpoints_.end()) {
      log_line("Error resolving host: no address");
      close();
      return;
    }
    connect_next();
  });
}

void Update_client_connection::connect_next() {
  const auto& entry = *next_endpoint_;
  log_line("Trying: " + entry.host_name() + ":" + entry.service_name() + " (" + endpoint_text(entry.endpoint()) +
           ")");
  auto& socket = stream().lowest_layer();
  // A failed attempt leaves the socket open for its address family. Once closed, async_connect
  // reopens it for the family of the next address, such as IPv4 after IPv6.
  if (socket.is_open()) {
    error_code ignored;
    socket.close(ignored);
  }
  socket.async_connect(entry.endpoint(), [self = shared_this()](const error_code& e) { self->on_connect(e); });
}

void Update_client_connection::on_connect(const error_code& error) {
  std::lock_guard lock(connection_mutex());
  if (ended_) return;
  run_guarded([&] {
    if (error) {
      // With two addresses, a failure on the first moves on silently and only the second one's
      // error is logged. The time limit is not restarted between them.
      if (++next_endpoint_ != endpoints_.end()) {
        connect_next();
        return;
      }
      log_line("Couldn't connect: " + error.message());
      close();
      return;
    }
    // The peer may already have dropped the connection, and then the socket has no remote endpoint
    // to report.
    error_code unreadable;
    const tcp::endpoint remote = stream().lowest_layer().remote_endpoint(unreadable);
    if (unreadable) {
      log_line("Couldn't connect: " + unreadable.message());
      close();
      return;
    }
    log_line("Connected to: " + endpoint_text(remote));
    // Has to come before the handshake, which uses the host name and certificate check set here.
    // No port is passed, so no kept session ticket is offered.
    Connection_parts::tls->prepare(stream(), host_);
    auto self = shared_this();
    stream().async_handshake(asio::ssl::stream_base::client, [self](const error_code& e) {
      self->on_handshake(e, [self] { self->send_hello(); });
    });
  });
}

void Update_client_connection::send_hello() {
  if (ended_) return;
  auto self = shared_this();
  write_command(update_client_hello, [self] {
    self->read_command([self](std::uint32_t word) { self->on_hello(word); });
  });
}

void Update_client_connection::on_hello(std::uint32_t word) {
  if (ended_) return;
  if (word != update_service_hello) {
    log_line("Unrecognized handshake value: " + std::to_string(word));
    close();
    return;
  }
  log_line("Handshake successful");
  std::ostringstream text;
  save_record(text, *client_);
  auto self = shared_this();
  write_object(text, [self] {
    self->read_object<ptree>([self](ptree tree) { self->on_answer(tree); });
  });
}

void Update_client_connection::on_answer(ptree& tree) {
  if (ended_) return;
  // The caller is still blocked in wait, so its tree can be changed here. answered_ has to be set
  // before close, which wakes that caller to read it.
  update_->swap(tree);
  {
    std::lock_guard lock(finished_mutex_);
    answered_ = true;
  }
  close();
}

void Update_client_connection::on_time_limit(const error_code& error) {
  // Cancelling the timer ends here. A timer that had already expired when it was cancelled arrives
  // without an error, and ended_ stops that one.
  if (error == asio::error::operation_aborted) return;
  std::lock_guard lock(connection_mutex());
  if (ended_) return;
  log_line("Update check timed out");
  close();
}

// Swaps the version number in the header and leaves the rest alone: in "22 serialization::archive
// 19 ..." the version starts at offset 26 and version_end is 28, so "19" becomes "9".
void Update_client_connection::hack_write_archive(std::ostringstream& text) {
  std::string archive = std::move(text).str();
  const std::size_t version_end = archive.find(' ', archive_prefix.size());
  // The order of the tests matters: the iterators are formed only after the prefix and the space
  // behind the version are known to exist.
  const bool header = archive.starts_with(archive_prefix) && version_end != std::string::npos &&
                      version_end > archive_prefix.size() &&
                      std::all_of(archive.begin() + static_cast<std::ptrdiff_t>(archive_prefix.size()),
                                  archive.begin() + static_cast<std::ptrdiff_t>(version_end),
                                  [](unsigned char c) { return std::isdigit(c) != 0; });
  if (!header) throw std::runtime_error("the archive to send does not begin with a text archive header");
  archive.replace(archive_prefix.size(), version_end - archive_prefix.size(), service_archive_version);
  text.str(std::move(archive));
  // Setting the string puts the write position at its start, so without this a later write would
  // overwrite the header.
  text.seekp(0, std::ios::end);
}

void Update_client_connection::on_disconnect(bool was_open) {
  // Called by close, with the connection mutex held.
  if (was_open) log_line("Disconnected");
  // Lets the ending run once, however often close is called.
  if (ended_) return;
  ended_ = true;
  timer_.cancel();
  resolver_.cancel();
  // The lines of operations that are still being aborted go nowhere from here on.
  Connection_parts::log.flush();
  Connection_parts::log.close();
  {
    // Comes after the last use of the log, since the woken caller may destroy its stream and trees
    // at once.
    std::lock_guard lock(finished_mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
}

}  // namespace net
