/*
 * Sends one HTTP request per connection object through libcurl and keeps the reply in memory. A
 * verb of the client makes a fresh connection, whose constructor borrows a pooled handle and sets
 * the options that do not depend on the method. The connection's verb then adds the method and any
 * body, and perform() blocks while libcurl's callbacks collect the headers and the body. A
 * non-empty error buffer marks failure: check() throws on it, first in perform() and again in the
 * accessors, so a response object is built only after a transfer that succeeded.
 */
#include "http/impl/connection_impl.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <locale>
#include <new>
#include <stdexcept>

#include "http/impl/curl_registry.hpp"
#include "utility/log.hpp"
#include "utility/text.hpp"

namespace http {

// The comparison is case-sensitive, unlike the Content-Type lookups further down, so
// "content-type" does not find "Content-Type". `found` is left untouched when nothing matches.
bool find_header(const Headers& headers, const std::string& name,
                 std::pair<std::string, std::string>* found) {
  for (const auto& entry : headers) {
    if (entry.first == name) {
      if (found != nullptr) *found = entry;
      return true;
    }
  }
  return false;
}

void add_content_type(Headers& headers, const std::string& value) {
  headers.emplace_back("Content-Type", value);
}

void append_headers(Headers& headers, const Headers& more) {
  headers.insert(headers.end(), more.begin(), more.end());
}

// A blank becomes "%20" and a plus sign "%2B", so url_decode(), which reads "+" as a blank, gives
// back the original text.
std::string url_encode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    if (hv::is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      // Where char is signed, a byte such as 0xE9 would be negative and its shift would index
      // before the table. As unsigned it gives 14 and 9, hence "%E9".
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

bool url_decode(const std::string& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // An escape needs two characters after the percent sign: in "ab%4", i is 2 and 5 exceeds the
      // length 4, so decoding stops with "ab" in `out`.
      if (i + 3 > text.size()) return false;
      std::istringstream digits(text.substr(i + 1, 2));
      digits.imbue(std::locale::classic());  // no digit grouping of the user's locale
      unsigned int value = 0;
      if (!(digits >> std::hex >> value)) return false;
      out += static_cast<char>(value & 0xFF);
      // Skips the two digits; the loop's own increment steps past the percent sign.
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return true;
}

namespace {

CURL* curl(void* handle) { return static_cast<CURL*>(handle); }

// Log lines leave out the query: a signed URL's query carries the access key ID.
std::string loggable_url(const std::string& url) { return url.substr(0, url.find('?')); }

// One request header line in libcurl's forms; empty when the entry is not sent.
std::string header_line(const std::pair<std::string, std::string>& entry) {
  if (entry.first.empty()) return "";
  // libcurl takes "Name:" with nothing after it as an order to leave that header out; the
  // semicolon form sends it with an empty value.
  if (entry.second.empty()) return entry.first + ";";  // a header without a value
  return entry.first + ": " + entry.second;
}

bool names_content_type(const Headers& headers) {
  for (const auto& entry : headers)
    if (hv::iequals(entry.first, "Content-Type")) return true;
  return false;
}

void append_line(curl_slist*& list, const std::string& line) {
  // curl_slist_append copies the text, so a temporary line is fine. On failure it returns null and
  // leaves the old list intact, so `list` is replaced only after the test and the caller can still
  // free it.
  curl_slist* longer = curl_slist_append(list, line.c_str());
  if (longer == nullptr) throw std::bad_alloc();
  list = longer;
}

}  // namespace

Connection_impl::Connection_impl(const std::string& url, const Headers& request_headers,
                                 const Headers& default_headers, int timeout_seconds)
    : url_(url) {
  handle_ = Curl_registry::instance()->acquire();
  try {
    CURL* h = curl(handle_);
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    // libcurl keeps `this` as the callbacks' user pointer, so the object must stay at one address
    // until the transfer is over; it is not copyable and its clients hold it by shared pointer.
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Connection_impl::header_callback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Connection_impl::write_callback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // libcurl may write up to 256 bytes here, terminator included, so the buffer must not be made
    // smaller.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Defaults go first, then the request's own entries. Nothing is replaced: a name present in
    // both lists is added twice.
    for (const Headers* list : {&default_headers, &request_headers}) {
      for (const auto& entry : *list) {
        const std::string line = header_line(entry);
        if (!line.empty()) append_line(request_headers_, line);
      }
    }
    // Without a Content-Type of its own, a request with a body would be labelled by libcurl as
    // form data.
    if (!names_content_type(default_headers) && !names_content_type(request_headers))
      append_line(request_headers_, header_line({"Content-Type", "application/octet-stream"}));
    // libcurl stores only the pointer to this list, so the list must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, request_headers_);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the list and the
    // handle are given back here.
    curl_slist_free_all(request_headers_);
    Curl_registry::instance()->release(handle_);
    throw;
  }
}

Connection_impl::~Connection_impl() {
  curl_slist_free_all(request_headers_);
  if (handle_ != nullptr) Curl_registry::instance()->release(handle_);
}

void Connection_impl::get() {
  method_ = "GET";
  curl_easy_setopt(curl(handle_), CURLOPT_HTTPGET, 1L);
  perform();
}

void Connection_impl::post(const std::string& body) { send_body("POST", body); }

void Connection_impl::put(const std::string& body) { send_body("PUT", body); }

void Connection_impl::send_body(const char* method, const std::string& body) {
  method_ = method;
  CURL* h = curl(handle_);
  // Replaces only the verb; setting the body below is what makes libcurl send one, for PUT as for
  // POST.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  // With an explicit size the body may contain zero bytes; libcurl would otherwise measure it as a
  // C string.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // The body is not copied, so the caller's string must live until perform() returns.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  perform();
}

void Connection_impl::del() {
  method_ = "DELETE";
  curl_easy_setopt(curl(handle_), CURLOPT_CUSTOMREQUEST, "DELETE");
  perform();
}

void Connection_impl::perform() {
  CURL* h = curl(handle_);
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    // Read before the logging calls below can change errno.
    const std::string system_text = hv::errno_text();
    HV_DLOG(hv::log_component::HTTP_CLIENT, hv::log_level::ERROR,
            "curl_easy_perform returned error %s (%s) while %s to %s", curl_easy_strerror(code),
            system_text.c_str(), method_.c_str(), loggable_url(url_).c_str());
    // libcurl does not fill the buffer for every error code. check() looks only at the buffer, so
    // an empty one would let a failed transfer pass as a success.
    if (error_buffer_[0] == '\0')
      std::snprintf(error_buffer_, sizeof error_buffer_, "%s (%s)", curl_easy_strerror(code),
                    system_text.c_str());
  }
  long code_read = 0;
  // Gives 0 when no status line arrived. A 404 or 500 is an ordinary result here and does not fill
  // the error buffer.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code_read);
  response_code_ = code_read;
  check();
}

// The failure is not cleared after throwing, so later accessor calls throw again. The exception
// names the whole URL, while the logged text drops the query.
void Connection_impl::check() {
  std::string message;
  std::string logged;
  if (handle_ == nullptr) {
    message = logged = "Could not initialize cURL subsystem. Can not make http/s calls";
  } else if (error_buffer_[0] != '\0') {
    const std::string cause = std::string(" failed: ") + error_buffer_;
    message = method_ + " to " + url_ + cause;
    logged = method_ + " to " + loggable_url(url_) + cause;
  } else {
    return;
  }
  HV_DLOG(hv::log_component::HTTP_CLIENT, hv::log_level::ERROR, "Error connecting to '%s': %s (%p)",
          loggable_url(url_).c_str(), logged.c_str(), static_cast<void*>(this));
  throw std::runtime_error(message);
}

std::int64_t Connection_impl::response_code() {
  check();
  return response_code_;
}

Headers Connection_impl::headers() {
  check();
  return response_headers_;
}

std::string Connection_impl::body() {
  check();
  return body_.str();
}

void Connection_impl::set_error(const std::string& text) {
  // One byte is kept for the terminator: a text of 300 characters is cut to 255. An empty text
  // clears the failure.
  const std::size_t n = std::min(text.size(), sizeof error_buffer_ - 1);
  std::memcpy(error_buffer_, text.data(), n);
  error_buffer_[n] = '\0';
}

// Returning false makes header_callback() report zero bytes consumed, which ends the whole
// transfer as failed. Entries from interim replies, such as a 100 before the final status, land in
// the same list.
bool Connection_impl::take_header_line(const std::string& line) {
  if (line.compare(0, 4, "HTTP") == 0 || line == "\r\n") return true;  // status lines, the end
  std::string failure;
  const std::size_t colon = line.find(": ");
  if (line.empty()) {
    failure = "Error parsing header: empty";
  } else if (colon == std::string::npos) {
    failure = "Error parsing header (can't find delimter): " + line;
  } else {
    const std::size_t start = colon + 2;
    const std::size_t crlf = line.rfind("\r\n");
    // For "Content-Type: text/plain\r\n" the colon is at 12, the value starts at 14 and ends at
    // 24, giving "text/plain". Without a CR LF pair the last character is dropped as the line end.
    const std::size_t end = crlf == std::string::npos ? line.size() - 1 : crlf;
    response_headers_.emplace_back(line.substr(0, colon),
                                   end > start ? line.substr(start, end - start) : "");
    return true;
  }
  HV_DLOG(hv::log_component::HTTP_CLIENT, hv::log_level::WARNING,
          "While %s to %s, error parsing header: %s", method_.c_str(), loggable_url(url_).c_str(),
          failure.c_str());
  return false;
}

std::size_t Connection_impl::header_callback(char* data, std::size_t size, std::size_t count,
                                             void* user) {
  try {
    auto* self = static_cast<Connection_impl*>(user);
    const std::size_t n = size * count;
    // Consuming nothing makes libcurl abort the transfer.
    return self->take_header_line(std::string(data, n)) ? n : 0;
  } catch (...) {
    return 0;  // nothing may unwind through libcurl
  }
}

std::size_t Connection_impl::write_callback(char* data, std::size_t size, std::size_t count,
                                            void* user) {
  // libcurl delivers the body in pieces, so each call appends. Returning fewer bytes than were
  // offered, as after an exception, aborts the transfer.
  try {
    const std::size_t n = size * count;
    static_cast<Connection_impl*>(user)->body_.write(data, static_cast<std::streamsize>(n));
    return n;
  } catch (...) {
    return 0;
  }
}

std::int64_t Http_response::status_code() const { return connection_->response_code(); }

bool Http_response::is_success() const {
  const std::int64_t code = status_code();
  return code >= 200 && code < 300;
}

bool Http_response::status_is_449() const { return status_code() == 449; }

std::string Http_response::body() const { return connection_->body(); }

Headers Http_response::headers() const { return connection_->headers(); }

std::string Http_response::content_type() const {
  // headers() returns a copy, which the range-for keeps alive for the whole loop; the value is
  // copied out on return.
  for (const auto& entry : connection_->headers())
    if (hv::iequals(entry.first, "Content-Type")) return entry.second;
  return "";
}

std::shared_ptr<Connection_impl> Http_client::connect(const std::string& url,
                                                      const Headers& headers) const {
  // The default headers and the time-out are taken at this moment, so a later
  // set_timeout_seconds() affects only later requests.
  return std::make_shared<Connection_impl>(url, headers, default_headers_, timeout_seconds_);
}

Http_response Http_client::get(const std::string& url, const Headers& headers) {
  auto connection = connect(url, headers);
  // Throws when the transfer fails; the connection is then destroyed during unwinding and its
  // handle returns to the pool.
  connection->get();
  return Http_response(connection);
}

Http_response Http_client::post(const std::string& url, const std::string& body,
                                const Headers& headers) {
  auto connection = connect(url, headers);
  connection->post(body);
  return Http_response(connection);
}

Http_response Http_client::put(const std::string& url, const std::string& body,
                               const Headers& headers) {
  auto connection = connect(url, headers);
  connection->put(body);
  return Http_response(connection);
}

Http_response Http_client::del(const std::string& url, const Headers& headers) {
  auto connection = connect(url, headers);
  connection->del();
  return Http_response(connection);
}

void Http_client::set_timeout_seconds(int seconds) {
  if (seconds < 0)
    throw std::runtime_error(
        "Invalid http client timeout seconds. Value values are 0 (no timeout) and greater");
  timeout_seconds_ = seconds;
}

}  // namespace http
