/*
 * Performs one HTTP/1.0 exchange per connection object on the global I/O service's thread, while
 * other threads block until its result is ready. The factory builds an exchange, ties it to its
 * connection and posts the start; resolving, connecting, a TLS handshake if needed, writing and
 * reading then follow, each handler launching the next step. Every outcome ends in finish, which
 * closes the socket and opens the gate under state_mutex_. Reply fields are written before the
 * gate opens and read after it, and handlers keep the connection alive through a shared pointer.
 */
#include "http/http_connection.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <istream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "utility/io_service.hpp"

namespace http {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Io_handler = std::function<void(const error_code&, std::size_t)>;

// Asking with HTTP/1.0 keeps the reply free of chunked encoding and lets the peer mark its end by
// closing, which read_content relies on. Credentials go out as given, so they must already be in
// Base64.
std::string compose_request(const Request_fields& f) {
  std::string r;
  r.reserve(128 + f.path.size() + f.host_line.size() + f.body.size());
  r += f.method + " " + f.path + " HTTP/1.0\r\n";
  r += "Host: " + f.host_line + "\r\n";
  r += "Accept: */*\r\n";
  if (!f.credentials.empty()) r += "Authorization: Basic " + f.credentials + "\r\n";
  if (!f.content_type.empty()) r += "Content-Type: " + f.content_type + "\r\n";
  if (!f.cookie.empty()) r += "Cookie: " + f.cookie + "\r\n";
  // Counts bytes, not characters, and is left out when there is no body.
  if (!f.body.empty()) r += "Content-Length: " + std::to_string(f.body.size()) + "\r\n";
  r += "Connection: " + f.connection + "\r\n\r\n";
  r += f.body;
  return r;
}

namespace {

// Used twice for each connection: to construct the sockets and timers, and to post the start.
asio::io_context& running_io_service() {
  asio::io_context* io = hv::global_io_service();
  if (io == nullptr) throw std::logic_error("The global I/O service is not running");
  return *io;
}

}  // namespace

// The steps of one exchange, all on the I/O service's thread. The transport (plain socket or
// TLS stream) is supplied by the two subclasses below.
class Http_connection::Exchange {
public:
  Exchange(asio::io_context& io, std::string host, int port, Request_fields fields,
           const Exchange_deadlines& deadlines)
      : resolver_(io),
        connect_timer_(io),
        exchange_timer_(io),
        host_(std::move(host)),
        port_(port),
        fields_(std::move(fields)),
        deadlines_(deadlines) {}
  virtual ~Exchange() = default;

  void start();

  // Reply fields, written before the gate opens and read only after it.
  std::string header_text;
  std::string content;
  std::string error_message;
  // Failure is the initial state; only a readable status line with a code up to 399 clears it.
  bool failed = true;

protected:
  // The socket the connect step uses (for TLS the one beneath the stream).
  virtual tcp::socket& socket() = 0;
  // Called when the TCP connect has ended, well or not. The TLS subclass overrides it to put its
  // handshake before the request.
  virtual void handle_connect(const error_code& ec);
  virtual void async_write(asio::const_buffer data, Io_handler handler) = 0;
  virtual void async_read_some(asio::mutable_buffer data, Io_handler handler) = 0;

  // Captured by the handlers so that the connection, and with it this exchange, outlives the
  // pending operations even if the caller drops its pointer. It works only once a shared_ptr owns
  // the connection.
  std::shared_ptr<Http_connection> self() { return owner_->shared_from_this(); }
  // The connection is usable: the connect deadline no longer applies.
  void connected() { connect_timer_.cancel(); }
  void write_request();
  void fail(const std::string& message);

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  bool ended() const { return ended_; }

private:
  friend class Http_connection;

  void arm(asio::steady_timer& timer, std::chrono::milliseconds after);
  // Reads until the unconsumed bytes hold `delimiter`, then calls next (with the read error,
  // if one came first).
  void read_until(std::string_view delimiter, std::function<void(const error_code&)> next);
  // One read of at most 64 KiB into the response buffer, within the reply cap.
  void read_more(std::function<void(const error_code&)> next);
  void read_status_line();
  void read_headers();
  void read_content();
  void complete();
  void finish();

  // A plain pointer, because the connection owns the exchange; a shared one here would form a
  // cycle and neither would be freed.
  Http_connection* owner_ = nullptr;
  tcp::resolver resolver_;
  // Covers resolving and connecting, for TLS also the handshake, while the second timer covers the
  // whole exchange.
  asio::steady_timer connect_timer_;
  asio::steady_timer exchange_timer_;
  // A member because the asynchronous write refers to these bytes until it completes.
  std::string request_;
  asio::streambuf response_;
  std::size_t received_ = 0;  // every byte read, consumed or not, against the cap
  std::size_t scanned_ = 0;   // unconsumed bytes already searched for the delimiter
  std::string host_;
  int port_;
  Request_fields fields_;
  Exchange_deadlines deadlines_;
  // Touched only on the I/O thread and so needs no lock, unlike the connection's flag of the same
  // name, which waiting threads read.
  bool ended_ = false;
};

void Http_connection::Exchange::start() {
  request_ = compose_request(fields_);
  // Both deadlines start before the name lookup, so a slow resolver counts against them too.
  arm(connect_timer_, deadlines_.connect);
  arm(exchange_timer_, deadlines_.exchange);
  // No address-configured flag: a machine whose only interface is loopback would otherwise
  // fail to resolve even "127.0.0.1".
  resolver_.async_resolve(
      host_, std::to_string(port_), tcp::resolver::flags(),
      [this, self = self()](const error_code& ec, const tcp::resolver::results_type& results) {
        // A deadline may have ended the exchange in the meantime; a late handler must not start
        // another step on the closed socket.
        if (ended_) return;
        if (ec) {
          fail(ec.message() + " while looking up " + host_);
          return;
        }
        // Tries the resolved addresses in turn and reports an error only when none of them
        // accepts.
        asio::async_connect(socket(), results,
                            [this, self](const error_code& ec, const tcp::endpoint&) {
                              if (!ended_) handle_connect(ec);
                            });
      });
}

void Http_connection::Exchange::arm(asio::steady_timer& timer, std::chrono::milliseconds after) {
  timer.expires_after(after);
  timer.async_wait([this, self = self()](const error_code& ec) {
    // Cancelling a timer completes its wait with operation_aborted. The second test catches a wait
    // that had already expired and was queued when finish cancelled it.
    if (ec == asio::error::operation_aborted || ended_) return;
    fail("Timed out while contacting " + host_);
  });
}

void Http_connection::Exchange::handle_connect(const error_code& ec) {
  if (ec) {
    fail(ec.message() + " while connecting to " + host_ + ":" + std::to_string(port_));
    return;
  }
  connected();
  write_request();
}

void Http_connection::Exchange::write_request() {
  async_write(asio::buffer(request_), [this, self = self()](const error_code& ec, std::size_t) {
    if (ended_) return;
    if (ec) {
      fail(ec.message());
      return;
    }
    read_status_line();
  });
}

// Bytes that arrive are counted before anything else is decided, and a read error, including the
// end of the stream, goes on to `next`, because its meaning depends on the step.
void Http_connection::Exchange::read_more(std::function<void(const error_code&)> next) {
  // One byte more than the cap may be read, to tell a reply of exactly max_reply_bytes from a
  // longer one: at the cap, room is 1, and either the stream ends or that extra byte triggers the
  // failure. The difference cannot wrap, since a larger count has already ended the exchange.
  const std::size_t room = max_reply_bytes + 1 - received_;
  const std::size_t chunk = std::min<std::size_t>(65536, room);
  async_read_some(response_.prepare(chunk), [this, self = self(), next = std::move(next)](
                                                const error_code& ec, std::size_t n) {
    response_.commit(n);
    received_ += n;
    if (ended_) return;
    if (received_ > max_reply_bytes) {
      fail("Response too large from " + host_);
      return;
    }
    next(ec);
  });
}

// Leaves the data in the buffer for `next` to consume. The delimiter is held as a view across
// asynchronous reads, so it must outlive them; the callers pass literals.
void Http_connection::Exchange::read_until(std::string_view delimiter,
                                           std::function<void(const error_code&)> next) {
  const auto data = response_.data();
  const std::string_view unconsumed(static_cast<const char*>(data.data()), data.size());
  // Only the tail that a delimiter could still end in is searched again.
  const std::size_t from = scanned_ >= delimiter.size() ? scanned_ - delimiter.size() + 1 : 0;
  if (unconsumed.find(delimiter, from) != std::string_view::npos) {
    // The caller consumes bytes next, which shifts the positions, so the following search has to
    // begin at 0.
    scanned_ = 0;
    next(error_code());
    return;
  }
  scanned_ = unconsumed.size();
  // No owner pointer is captured here, because the handler inside read_more holds one while it
  // calls this function.
  read_more([this, delimiter, next](const error_code& ec) {
    if (ec) {
      scanned_ = 0;
      next(ec);
    } else {
      read_until(delimiter, next);
    }
  });
}

// "HTTP/1.1 404 Not Found" gives the version "HTTP/1.1", the code 404 and a message that keeps its
// leading space and trailing '\r'. That '\r' later separates the status line from the headers in
// header_text.
void Http_connection::Exchange::read_status_line() {
  read_until("\r\n", [this](const error_code& ec) {
    if (ec) {
      fail(ec.message());
      return;
    }
    std::istream in(&response_);
    std::string version;
    in >> version;
    if (!in || version.compare(0, 5, "HTTP/") != 0) {
      fail("Invalid response: " + version);
      return;
    }
    unsigned int code = 0;
    std::string message;
    in >> code;
    std::getline(in, message);
    // A bad status is recorded but does not stop the reading, so that callers still get the body,
    // where services explain their errors. Redirects count as success and are not followed.
    if (!in || code > 399) {
      failed = true;
      error_message = "Response returned with status code " + std::to_string(code) + ": " + message;
    } else {
      failed = false;
    }
    header_text += version + " " + std::to_string(code) + " " + message;
    read_headers();
  });
}

void Http_connection::Exchange::read_headers() {
  read_until("\r\n\r\n", [this](const error_code& ec) {
    if (ec) {
      fail(ec.message());
      return;
    }
    std::istream in(&response_);
    // getline removes the '\n' and leaves the '\r', so "A: 1" and "B: 2" are stored as "A: 1\rB:
    // 2\r". The loop also consumes the blank line, after which the buffer holds only body bytes.
    for (std::string line; std::getline(in, line) && line != "\r";) header_text += line;
    read_content();
  });
}

// The body piles up in response_ and is copied into `content` once, by finish.
void Http_connection::Exchange::read_content() {
  read_more([this](const error_code& ec) {
    // The end of the stream, however the peer ended it, ends the reply.
    if (ec)
      complete();
    else
      read_content();
  });
}

// Keeps the verdict of the status line: a reply with code 404 that arrived completely is still a
// failure, with its body available.
void Http_connection::Exchange::complete() { finish(); }

// Replaces an earlier status message. Bytes still in the buffer nevertheless end up in `content`.
void Http_connection::Exchange::fail(const std::string& message) {
  failed = true;
  error_message = message;
  finish();
}

void Http_connection::Exchange::finish() {
  // Set first, so that handlers woken by the cancellations and the close below return without
  // doing anything.
  ended_ = true;
  const auto data = response_.data();
  content.append(static_cast<const char*>(data.data()), data.size());
  response_.consume(data.size());
  connect_timer_.cancel();
  exchange_timer_.cancel();
  resolver_.cancel();
  // Closing ends any step still pending (after a deadline) and frees the descriptor now; a TLS
  // session ends without a closing notification.
  error_code ignored;
  socket().close(ignored);
  {
    // Changing the flag under the mutex keeps a waiter from missing the notification between its
    // test and its sleep, and makes the reply fields written above visible to it.
    std::lock_guard<std::mutex> lock(owner_->state_mutex_);
    owner_->ended_ = true;
  }
  // A waiter may already have dropped its pointer by now; owner_ stays valid because the handler
  // that led here still holds one.
  owner_->ended_cv_.notify_all();
}

namespace {

// Sends and receives directly on the TCP socket and keeps the base class's connect step, which
// goes straight on to the request.
class Plain_exchange final : public Http_connection::Exchange {
public:
  Plain_exchange(asio::io_context& io, std::string host, int port, Request_fields fields,
                 const Exchange_deadlines& deadlines)
      : Exchange(io, std::move(host), port, std::move(fields), deadlines), socket_(io) {}

protected:
  tcp::socket& socket() override { return socket_; }
  void async_write(asio::const_buffer data, Io_handler handler) override {
    asio::async_write(socket_, data, std::move(handler));
  }
  void async_read_some(asio::mutable_buffer data, Io_handler handler) override {
    socket_.async_read_some(data, std::move(handler));
  }

private:
  tcp::socket socket_;
};

bool is_address_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

ssl::context make_client_context() {
  ssl::context context(ssl::context::tls_client);  // the highest version both sides support
  context.set_options(ssl::context::no_compression);
  // Loads the default certificate authorities of the OpenSSL installation. Without any, peer
  // verification would turn down every server.
  context.set_default_verify_paths();
  return context;
}

// Inserts a handshake between connecting and writing, and routes the reads and writes through the
// encrypted stream.
class Tls_exchange final : public Http_connection::Exchange {
public:
  // `host` is copied into the base and not moved, because the body below still needs it.
  Tls_exchange(asio::io_context& io, std::string host, int port, Request_fields fields,
               const Exchange_deadlines& deadlines)
      : Exchange(io, host, port, std::move(fields), deadlines),
        context_(make_client_context()),
        stream_(io, context_) {
    stream_.set_verify_mode(ssl::verify_peer);
    // Verifying the peer checks the certificate chain only; this callback adds the check that the
    // certificate was issued for this host.
    stream_.set_verify_callback(ssl::host_name_verification(host));
    // Server name indication carries names only, never an address.
    if (!is_address_literal(host) &&
        SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str()) != 1)
      throw boost::system::system_error(
          error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()),
          "Cannot set the TLS server name");
  }

protected:
  tcp::socket& socket() override { return stream_.next_layer(); }
  void handle_connect(const error_code& ec) override {
    if (ec) {
      fail(ec.message());
      return;
    }
    // The connect deadline is still running here and is lifted only after the handshake, so a peer
    // that accepts the connection but never answers is cut off by it.
    stream_.async_handshake(ssl::stream_base::client, [this, self = self()](const error_code& ec) {
      if (ended()) return;
      if (ec) {
        fail(ec.message());
        return;
      }
      connected();
      write_request();
    });
  }
  void async_write(asio::const_buffer data, Io_handler handler) override {
    asio::async_write(stream_, data, std::move(handler));
  }
  void async_read_some(asio::mutable_buffer data, Io_handler handler) override {
    stream_.async_read_some(data, std::move(handler));
  }

private:
  // Declared before the stream, which is constructed from it; members are initialised in the order
  // of declaration.
  ssl::context context_;
  ssl::stream<tcp::socket> stream_;
};

// Sets only the Host line and the path; the remaining fields keep the defaults of Request_fields.
Request_fields get_request(const std::string& host_line, const std::string& path) {
  Request_fields fields;
  fields.host_line = host_line;
  fields.path = path;
  return fields;
}

// One lock for each transport, so creating a plain connection does not wait for a TLS one that is
// being set up.
std::mutex plain_factory_lock;
std::mutex tls_factory_lock;

}  // namespace

struct detail::Connection_factory {
  template <class Connection, class Exchange_type>
  static std::shared_ptr<Connection> create(std::mutex& factory_lock, const std::string& host,
                                            int port, const std::string& host_line,
                                            const std::string& path,
                                            const Exchange_deadlines& deadlines) {
    std::lock_guard<std::mutex> lock(factory_lock);
    auto exchange = std::make_unique<Exchange_type>(running_io_service(), host, port,
                                                    get_request(host_line, path), deadlines);
    // The shared_ptr must exist before post_start, which calls shared_from_this. Constructing the
    // connection also sets the exchange's owner_, which the first step needs.
    std::shared_ptr<Connection> connection(new Connection(std::move(exchange)));
    connection->post_start();
    return connection;
  }
};

Http_connection::Http_connection(std::unique_ptr<Exchange> exchange)
    : exchange_(std::move(exchange)) {
  exchange_->owner_ = this;
}

// Defined here, where Exchange is a complete type, as the unique_ptr member needs for its
// deletion.
Http_connection::~Http_connection() = default;

void Http_connection::post_start() {
  // Posting moves the start to the I/O thread, so the exchange's state is used by that thread
  // alone. The captured pointer keeps the connection alive until then.
  asio::post(running_io_service(), [self = shared_from_this()] { self->exchange_->start(); });
}

std::shared_ptr<Http_connection> Http_connection::create(const std::string& host,
                                                         const std::string& path,
                                                         const Exchange_deadlines& deadlines) {
  return detail::Connection_factory::create<Http_connection, Plain_exchange>(
      plain_factory_lock, host, 80, host, path, deadlines);
}

// The port goes into the Host line even when it is 80, so "host:80" and "host" send different
// lines. This matters to callers that sign the host text.
std::shared_ptr<Http_connection> Http_connection::create(const std::string& host, int port,
                                                         const std::string& path,
                                                         const Exchange_deadlines& deadlines) {
  return detail::Connection_factory::create<Http_connection, Plain_exchange>(
      plain_factory_lock, host, port, host + ":" + std::to_string(port), path, deadlines);
}

// Hands the held lock back, so the getters copy their field under it. It must not be called on the
// I/O thread, which would then wait for a gate that only it can open.
std::unique_lock<std::mutex> Http_connection::wait_for_end() const {
  std::unique_lock<std::mutex> lock(state_mutex_);
  ended_cv_.wait(lock, [this] { return ended_; });
  return lock;
}

void Http_connection::wait() const { wait_for_end(); }

std::string Http_connection::get_content() const {
  const auto lock = wait_for_end();
  return exchange_->content;
}

std::string Http_connection::get_error() const {
  const auto lock = wait_for_end();
  return exchange_->error_message;
}

bool Http_connection::failed() const {
  const auto lock = wait_for_end();
  return exchange_->failed;
}

std::string Http_connection::get_header_text() const {
  const auto lock = wait_for_end();
  return exchange_->header_text;
}

// Cuts the header text at each '\r'. From "HTTP/1.0 200  OK\rContent-Type: text/xml\r" the second
// piece matches and "text/xml" is returned; without a match the result is empty. The comparison is
// exact, including case and the single space.
std::string Http_connection::get_content_type() const {
  static constexpr std::string_view prefix = "Content-Type: ";
  const std::string text = get_header_text();
  std::string_view rest(text);
  for (;;) {
    const std::size_t cr = rest.find('\r');
    const std::string_view piece = rest.substr(0, cr);
    if (piece.substr(0, prefix.size()) == prefix) return std::string(piece.substr(prefix.size()));
    if (cr == std::string_view::npos) return "";
    rest.remove_prefix(cr + 1);
  }
}

Https_connection::Https_connection(std::unique_ptr<Exchange> exchange)
    : Http_connection(std::move(exchange)) {}

Https_connection::~Https_connection() = default;

std::shared_ptr<Https_connection> Https_connection::create(const std::string& host,
                                                           const std::string& path,
                                                           const Exchange_deadlines& deadlines) {
  return detail::Connection_factory::create<Https_connection, Tls_exchange>(
      tls_factory_lock, host, 443, host, path, deadlines);
}

std::shared_ptr<Https_connection> Https_connection::create(const std::string& host, int port,
                                                           const std::string& path,
                                                           const Exchange_deadlines& deadlines) {
  return detail::Connection_factory::create<Https_connection, Tls_exchange>(
      tls_factory_lock, host, port, host + ":" + std::to_string(port), path, deadlines);
}

}  // namespace http
