#pragma once
// One-shot HTTP/1.0 and HTTPS exchanges on the global I/O service.
//
// A factory composes the request, posts the exchange to hv::global_io_service() and returns at
// once; the caller then waits (each getter waits by itself) and reads the reply. Failures never
// throw: the exchange ends with failed() true and a message in get_error(). Every asynchronous
// step holds a shared pointer to its connection, so dropping the caller's pointer early is safe.
//
// The exchange reads until the server closes the connection: no keep-alive, redirects or
// chunked decoding. Its deadlines and its reply cap keep a silent or endless peer from holding
// a waiting caller for good.
//
// Asio and OpenSSL stay out of this header.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace http {

namespace detail {
struct Connection_factory;
}

// Limits of one exchange. The connect deadline runs until the connection is usable (plain: the
// TCP connect; TLS: the handshake), the exchange deadline until the reply has ended. A deadline
// that passes fails the exchange with "Timed out while contacting " + host.
struct Exchange_deadlines {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds exchange{60000};
};

// A reply (status line, headers and body together) longer than this fails the exchange with
// "Response too large from " + host.
inline constexpr std::size_t max_reply_bytes = std::size_t{16} << 20;

class Http_connection : public std::enable_shared_from_this<Http_connection> {
public:
  // GET path from host on port 80, "Host: " + host.
  static std::shared_ptr<Http_connection> create(const std::string& host, const std::string& path,
                                                 const Exchange_deadlines& deadlines = {});
  // GET path from host on the given port, "Host: " + host + ":" + port.
  static std::shared_ptr<Http_connection> create(const std::string& host, int port,
                                                 const std::string& path,
                                                 const Exchange_deadlines& deadlines = {});

  virtual ~Http_connection();
  Http_connection(const Http_connection&) = delete;
  Http_connection& operator=(const Http_connection&) = delete;

  // Blocks until the exchange has ended, successfully or not.
  void wait() const;
  // Each waits first. After a success the content is the body; after a failure it is whatever
  // the connection had received and not yet parsed.
  std::string get_content() const;
  std::string get_error() const;
  bool failed() const;
  // The value of the first reply header written exactly "Content-Type: "; "" when none.
  std::string get_content_type() const;
  // The status line and header lines of the reply, each ended by its CR, without line feeds.
  std::string get_header_text() const;

  // What one exchange writes and reads; defined with the steps.
  class Exchange;

protected:
  explicit Http_connection(std::unique_ptr<Exchange> exchange);

private:
  friend class Exchange;
  friend struct detail::Connection_factory;

  // Posts the exchange's first step; the factories call it under their lock.
  void post_start();
  // Holds the state lock once the gate is open.
  std::unique_lock<std::mutex> wait_for_end() const;

  // The completion gate: opened once, by the exchange's last step, after every reply field is
  // written. The getters read the fields under the same lock.
  mutable std::mutex state_mutex_;
  mutable std::condition_variable ended_cv_;
  bool ended_ = false;
  std::unique_ptr<Exchange> exchange_;
};

// The same exchange over TLS: the server's chain is verified against the system's default
// certificate authorities (SSL_CERT_FILE and SSL_CERT_DIR choose others) and its certificate
// must match the host.
class Https_connection : public Http_connection {
public:
  // Port 443, "Host: " + host.
  static std::shared_ptr<Https_connection> create(const std::string& host, const std::string& path,
                                                  const Exchange_deadlines& deadlines = {});
  // "Host: " + host + ":" + port.
  static std::shared_ptr<Https_connection> create(const std::string& host, int port,
                                                  const std::string& path,
                                                  const Exchange_deadlines& deadlines = {});

  ~Https_connection() override;

private:
  friend struct detail::Connection_factory;
  explicit Https_connection(std::unique_ptr<Exchange> exchange);
};

// The request fields of one exchange. The factories set only the target; the others keep these
// values in every exchange the program makes, and the request writer honours them all.
struct Request_fields {
  std::string host_line;  // value of the Host line
  std::string path;       // request target as it stands (path and query)
  std::string method = "GET";
  std::string body;
  std::string content_type;
  std::string credentials;  // already encoded Basic credentials
  std::string cookie;
  std::string connection = "close";
};

// The request's bytes: request line, Host, Accept, then Authorization, Content-Type, Cookie and
// Content-Length when their fields are set, Connection, the blank line and the body.
std::string compose_request(const Request_fields& fields);

}  // namespace http
