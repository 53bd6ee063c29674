/*
 * Plays one fixed list of steps against each connection accepted on the loopback address. One
 * background thread runs the I/O context: accepting a connection creates a Session, which walks
 * the script by index, each completed step calling run with the next one. A session has no other
 * owner than the handlers it has pending, so it lives as long as it waits for something. What
 * sessions observe goes into a State guarded by a mutex, from which the test's thread takes copies
 * or waits for sessions to finish.
 */
#include "support/scripted_peer.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace plx_test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

Peer_step step_of(Peer_step::Kind kind) {
  Peer_step s;
  s.kind = kind;
  return s;
}

}  // namespace

Peer_step Peer_step::read_request() { return step_of(Kind::read_request); }

Peer_step Peer_step::read_bytes(std::size_t count) {
  Peer_step s = step_of(Kind::read_bytes);
  s.count = count;
  return s;
}

Peer_step Peer_step::read_until(std::function<std::size_t(const std::string&)> enough) {
  Peer_step s = step_of(Kind::read_until);
  s.enough = std::move(enough);
  return s;
}

Peer_step Peer_step::read_frame(bool with_command) {
  // The length is the last four bytes of the header, with or without a command word before it.
  // With a command and length bytes 00 00 01 02, n is 258 and the step takes 266 bytes. That total
  // may exceed what is buffered; the session then goes on reading until it is there.
  const std::size_t header = with_command ? 8 : 4;
  return read_until([header](const std::string& data) {
    if (data.size() < header) return std::string::npos;
    // Unsigned, so that a length byte of 0x80 or more is not sign-extended when it is widened.
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + header - 4);
    const std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
    return header + n;
  });
}

Peer_step Peer_step::write(std::string bytes) {
  Peer_step s = step_of(Kind::write);
  s.bytes = std::move(bytes);
  return s;
}

Peer_step Peer_step::reply(std::function<std::string(const std::string&)> make) {
  Peer_step s = step_of(Kind::reply);
  s.make = std::move(make);
  return s;
}

Peer_step Peer_step::stall(std::chrono::milliseconds duration) {
  Peer_step s = step_of(Kind::stall);
  s.duration = duration;
  return s;
}

Peer_step Peer_step::await_close() { return step_of(Kind::await_close); }

Peer_step Peer_step::close() { return step_of(Kind::close); }

// What the sessions report, shared with them so that it outlives the I/O thread's last handler.
struct Scripted_peer::State {
  // One per connection, created as its session is constructed and kept after the session ends, so
  // results stay readable. The session writes it on the I/O thread while accessors read it, so
  // both sides hold the mutex.
  struct Record {
    std::string received;
    std::string server_name;
    std::chrono::steady_clock::time_point accepted_at = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::time_point> read_times;
  };

  mutable std::mutex mutex;
  // Notified when a session finishes, and not when the other values change.
  mutable std::condition_variable changed;
  std::vector<std::shared_ptr<Record>> records;
  int finished = 0;
  int closed_by_client = 0;
};

namespace {

using Record = Scripted_peer::State::Record;

// Where a request's header ends and how long its body is; npos while the header is incomplete.
std::size_t request_length(const std::string& data) {
  // For "POST / HTTP/1.1", "Content-Length: 5" and the body "hello", the blank line is found at 34
  // and the result is 34 + 4 + 5 = 43. Without a length line the body counts as 0.
  const std::size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return std::string::npos;
  std::size_t body = 0;
  std::string header = data.substr(0, end);
  // Header names are case-insensitive, so the search runs on a lower-case copy.
  std::transform(header.begin(), header.end(), header.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The leading line break makes the name match at the start of a line only, so "X-Content-Length"
  // is passed over. The pattern is 17 characters long, and stoul skips the blanks before the
  // number.
  const std::size_t at = header.find("\r\ncontent-length:");
  if (at != std::string::npos) body = std::stoul(header.substr(at + 17));
  return end + 4 + body;
}

// Runs on the I/O thread alone, one handler at a time, so its buffers need no lock; just the
// record and the shared state do. At most one read, write or wait is pending at once, which is
// what lets chunk_ and out_ be reused from step to step.
class Session : public std::enable_shared_from_this<Session> {
public:
  // The timer takes its executor from the socket in the initializer list, before the body moves
  // the socket into one of the two streams. Exactly one of tls_ and plain_ is then set.
  Session(tcp::socket socket, ssl::context* tls, const std::vector<Peer_step>& script,
          std::shared_ptr<Scripted_peer::State> state)
      : script_(script), state_(std::move(state)), timer_(socket.get_executor()) {
    if (tls != nullptr)
      tls_.emplace(std::move(socket), *tls);
    else
      plain_.emplace(std::move(socket));
    record_ = std::make_shared<Record>();
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The next accept is started after this, so records stand in order of acceptance. A connection
    // counts as accepted even if its TLS handshake fails later.
    state_->records.push_back(record_);
  }

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the session.
  void start() {
    if (!tls_) {
      run(0);
      return;
    }
    tls_->async_handshake(
        ssl::stream_base::server, [this, self = shared_from_this()](error_code ec) {
          // A failed handshake counts as a finished connection of which no step was played.
          if (ec) {
            finish();
            return;
          }
          // Null when the client sent no name, and a std::string must not be built from null.
          const char* name = SSL_get_servername(tls_->native_handle(), TLSEXT_NAMETYPE_host_name);
          {
            std::lock_guard<std::mutex> lock(state_->mutex);
            record_->server_name = name != nullptr ? name : "";
          }
          run(0);
        });
  }

private:
  tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }

  template <class Handler>
  void read_some(Handler handler) {
    auto buffer = asio::buffer(chunk_);
    if (tls_)
      tls_->async_read_some(buffer, std::move(handler));
    else
      plain_->async_read_some(buffer, std::move(handler));
  }

  // Sends from the member out_, since the bytes must stay in place until the asynchronous write
  // completes.
  template <class Handler>
  void write_all(Handler handler) {
    if (tls_)
      asio::async_write(*tls_, asio::buffer(out_), std::move(handler));
    else
      asio::async_write(*plain_, asio::buffer(out_), std::move(handler));
  }

  // Reads until `enough` says how many buffered bytes the step takes, then records them.
  void read_until(std::size_t step, std::function<std::size_t(const std::string&)> enough) {
    // Asked before reading, because one read may bring more than a step takes: if two 43-byte
    // requests arrive together, the second step is served from the buffer without touching the
    // socket.
    const std::size_t n = enough(buffer_);
    if (n != std::string::npos && n <= buffer_.size()) {
      {
        // Released before keep, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(state_->mutex);
        record_->read_times.push_back(std::chrono::steady_clock::now());
      }
      keep(buffer_.substr(0, n));
      buffer_.erase(0, n);
      run(step + 1);
      return;
    }
    read_some([this, self = shared_from_this(), step, enough](error_code ec, std::size_t got) {
      // End of stream or an error ends the script here. The partial bytes are recorded, but no
      // read time is, so read_times can hold fewer entries than the script has read steps.
      if (ec) {
        keep(buffer_);
        finish();
        return;
      }
      buffer_.append(chunk_.data(), got);
      read_until(step, enough);
    });
  }

  void await_close(std::size_t step) {
    keep(buffer_);
    buffer_.clear();
    read_some([this, self = shared_from_this(), step](error_code ec, std::size_t got) {
      // Any read error counts as the client closing, a reset as well as an orderly end. The script
      // then continues with its next step.
      if (ec) {
        {
          std::lock_guard<std::mutex> lock(state_->mutex);
          ++state_->closed_by_client;
        }
        run(step + 1);
        return;
      }
      buffer_.assign(chunk_.data(), got);
      await_close(step);
    });
  }

  // Starts one step and returns; the rest of the script follows from its completion handler. Steps
  // that need no waiting call back into this directly.
  void run(std::size_t step) {
    if (step >= script_.size()) {
      finish();
      return;
    }
    const Peer_step& s = script_[step];
    switch (s.kind) {
      case Peer_step::Kind::read_request:
        read_until(step, request_length);
        return;
      case Peer_step::Kind::read_bytes: {
        const std::size_t count = s.count;
        read_until(step, [count](const std::string&) { return count; });
        return;
      }
      case Peer_step::Kind::read_until:
        read_until(step, s.enough);
        return;
      case Peer_step::Kind::write:
      case Peer_step::Kind::reply: {
        if (s.kind == Peer_step::Kind::write) {
          // Copied, not moved: the same script step serves the other connections too.
          out_ = s.bytes;
        } else {
          // Copied under the lock and passed to `make` after releasing it, so that the callback
          // may itself query the peer. It sees the bytes that steps have taken, not those still in
          // buffer_.
          std::string received;
          {
            std::lock_guard<std::mutex> lock(state_->mutex);
            received = record_->received;
          }
          out_ = s.make(received);
        }
        write_all([this, self = shared_from_this(), step](error_code ec, std::size_t) {
          if (ec)
            finish();
          else
            run(step + 1);
        });
        return;
      }
      case Peer_step::Kind::stall:
        // No read is pending during the wait, so a client that closes meanwhile goes unnoticed
        // until a later step uses the socket.
        timer_.expires_after(s.duration);
        timer_.async_wait([this, self = shared_from_this(), step](error_code) { run(step + 1); });
        return;
      case Peer_step::Kind::await_close:
        await_close(step);
        return;
      case Peer_step::Kind::close:
        finish();
        return;
    }
  }

  void keep(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    record_->received += bytes;
  }

  // Closes the TCP socket beneath any TLS stream, which is why no closing notification is sent.
  // Errors are ignored, as the client may be gone already. The socket is closed before the count
  // rises, so a test woken by wait_finished finds this end closed.
  void finish() {
    if (finished_) return;
    finished_ = true;
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->finished;
    }
    state_->changed.notify_all();
  }

  const std::vector<Peer_step>& script_;
  std::shared_ptr<Scripted_peer::State> state_;
  std::shared_ptr<Record> record_;
  std::optional<tcp::socket> plain_;
  std::optional<ssl::stream<tcp::socket>> tls_;
  asio::steady_timer timer_;
  std::array<char, 65536> chunk_;
  // Bytes read from the connection that no step has taken yet.
  std::string buffer_;
  std::string out_;
  bool finished_ = false;
};

}  // namespace

struct Scripted_peer::Impl {
  // Binds and listens synchronously, so a bind failure is thrown to the creator, and clients can
  // connect as soon as construction is over.
  Impl(std::vector<Peer_step> steps, const Pem_identity* identity, std::uint16_t port)
      : script(std::move(steps)), acceptor(io) {
    if (identity != nullptr) {
      tls.emplace(ssl::context::tls_server);
      tls->use_certificate_chain(asio::buffer(identity->certificate));
      tls->use_private_key(asio::buffer(identity->private_key), ssl::context::pem);
    }
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  }

  // Keeps one accept pending by starting the next from the handler; an accept error ends the
  // chain.
  void accept(const std::shared_ptr<State>& state) {
    acceptor.async_accept([this, state](error_code ec, tcp::socket socket) {
      if (ec) return;
      std::make_shared<Session>(std::move(socket), tls ? &*tls : nullptr, script, state)->start();
      accept(state);
    });
  }

  // Declared first, destroyed last: the sessions destroyed with the I/O context use both.
  const std::vector<Peer_step> script;
  std::optional<ssl::context> tls;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;
};

Scripted_peer::Scripted_peer(std::vector<Peer_step> script, const Pem_identity* tls,
                             std::uint16_t port)
    : state_(std::make_shared<State>()),
      impl_(std::make_unique<Impl>(std::move(script), tls, port)) {
  // Read back from the socket, since a requested port of 0 is replaced by the one the system
  // chose.
  port_ = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts, because run returns at once when the context has no work.
  impl_->accept(state_);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

// Stopping drops pending handlers without calling them, so sessions still under way are not
// counted as finished. The join must come before impl_ is destroyed, as the thread uses its I/O
// context and script.
Scripted_peer::~Scripted_peer() {
  impl_->io.stop();
  impl_->thread.join();
}

// A snapshot: the entry of a connection still in progress may be partial. The same index means the
// same connection in the other per-connection accessors.
std::vector<std::string> Scripted_peer::received() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto& r : state_->records) out.push_back(r->received);
  return out;
}

std::vector<std::string> Scripted_peer::server_names() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> out;
  for (const auto& r : state_->records) out.push_back(r->server_name);
  return out;
}

std::vector<std::chrono::steady_clock::time_point> Scripted_peer::accept_times() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::chrono::steady_clock::time_point> out;
  for (const auto& r : state_->records) out.push_back(r->accepted_at);
  return out;
}

std::vector<std::vector<std::chrono::steady_clock::time_point>> Scripted_peer::read_times() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::vector<std::chrono::steady_clock::time_point>> out;
  for (const auto& r : state_->records) out.push_back(r->read_times);
  return out;
}

int Scripted_peer::accepted() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<int>(state_->records.size());
}

int Scripted_peer::finished() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->finished;
}

int Scripted_peer::closed_by_client() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->closed_by_client;
}

// Counts all sessions finished since construction, not just new ones: with two already finished, a
// count of 2 returns true at once, and waiting for one more takes 3.
bool Scripted_peer::wait_finished(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->finished >= count; });
}

}  // namespace plx_test
