#pragma once
// The synchronous HTTP client over libcurl's easy interface, its header lists, and the URL
// encoding of request parameters.
//
// A request runs to its end on the calling thread. A failed transfer throws std::runtime_error
// naming the method, the URL and the cause; an HTTP error status does not throw (the response
// tells it). libcurl is told not to use signals, so any number of threads may make requests at
// once; they share only the handle pool (curl_registry.hpp).
//
// libcurl's header stays out of this one.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct curl_slist;

namespace http {

// Header entries (name, value) in order; duplicates allowed.
using Headers = std::vector<std::pair<std::string, std::string>>;

// True when an entry's name equals `name` exactly; the first such entry is copied to `found`
// when one is given.
bool find_header(const Headers& headers, const std::string& name,
                 std::pair<std::string, std::string>* found = nullptr);
// Appends ("Content-Type", value).
void add_content_type(Headers& headers, const std::string& value);
// Appends every entry of `more`, in order.
void append_headers(Headers& headers, const Headers& more);

// Percent-encoding of a URL component: letters, digits and "-_.~" stay, every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string url_encode(const std::string& text);
// The inverse for form-encoded text ("+" is a blank). False when it stops at a malformed
// escape; `out` then holds what was decoded before it.
bool url_decode(const std::string& text, std::string& out);

// One request and its reply. Made by Http_client; the handle goes back to the pool when the
// last response sharing it is gone.
class Connection_impl {
public:
  Connection_impl(const std::string& url, const Headers& request_headers,
                  const Headers& default_headers, int timeout_seconds);
  ~Connection_impl();
  Connection_impl(const Connection_impl&) = delete;
  Connection_impl& operator=(const Connection_impl&) = delete;

  void get();
  void post(const std::string& body);
  void put(const std::string& body);
  void del();

  // Each throws first when the request failed.
  std::int64_t response_code();
  Headers headers();
  std::string body();

  // Makes the next check fail with `text` (cut to 255 characters).
  void set_error(const std::string& text);

  // libcurl's callbacks; `user` is the connection.
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user);

private:
  // A request that carries `body` (libcurl reads it during perform).
  void send_body(const char* method, const std::string& body);
  void perform();
  void check();
  // A header line of the reply into the response headers; false when it cannot be parsed.
  bool take_header_line(const std::string& line);

  void* handle_ = nullptr;  // CURL*
  curl_slist* request_headers_ = nullptr;
  std::int64_t response_code_ = -1;
  std::string url_;
  std::ostringstream body_;
  Headers response_headers_;
  char error_buffer_[256] = {};
  std::string method_;
};

class Http_response {
public:
  explicit Http_response(std::shared_ptr<Connection_impl> connection)
      : connection_(std::move(connection)) {}

  std::int64_t status_code() const;
  bool is_success() const;
  bool status_is_449() const;
  std::string body() const;
  Headers headers() const;
  // The first header named "Content-Type" in any case; "" when none.
  std::string content_type() const;

private:
  std::shared_ptr<Connection_impl> connection_;
};

class Http_client {
public:
  explicit Http_client(Headers default_headers = {})
      : default_headers_(std::move(default_headers)) {}

  Http_response get(const std::string& url, const Headers& headers = {});
  Http_response post(const std::string& url, const std::string& body, const Headers& headers = {});
  Http_response put(const std::string& url, const std::string& body, const Headers& headers = {});
  Http_response del(const std::string& url, const Headers& headers = {});

  // Whole seconds for a whole transfer; 0 means none.
  int timeout_seconds() const { return timeout_seconds_; }
  // Throws std::runtime_error for a negative value, keeping the time-out it had.
  void set_timeout_seconds(int seconds);

private:
  std::shared_ptr<Connection_impl> connect(const std::string& url, const Headers& headers) const;

  Headers default_headers_;
  // A silent server must not hold a caller for good.
  int timeout_seconds_ = 60;
};

}  // namespace http
