/*
 * Starts each network operation on the stream's executor and hands its outcome back through one
 * queue, so a test can be written as straight-line blocking code. Handlers push a Connection_event
 * under events_mutex_, and next() pops the oldest on the calling thread. A test calls open()
 * first, then pairs each send or receive with one next(), or uses request() and poll(), which do
 * the pairing themselves. Outcomes of different kinds share the queue, so an event left unread is
 * what the following wait returns.
 */
#pragma once
// A client on net::Connection for the protocol tests: it connects and shakes hands, sends
// frames and reads replies, and turns every outcome (a completion, a received value, a
// disconnect) into an event that the test thread waits for.

#include "evo/settings/search_progress.hpp"
#include "net/connection.hpp"
#include "net/wire_records.hpp"
#include "utility/io_service.hpp"
#include "utility/logger.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace plx_test {

// The kind tells which other field was filled in; the rest keep their defaults. A
// default-constructed event is therefore already a complete "done" event.
struct Connection_event {
  enum class Kind { done, command, error_code, progress, payload, disconnect } kind = Kind::done;
  std::uint32_t word = 0;
  net::Error_code code;
  std::shared_ptr<evo::Search_progress> progress;
  std::string payload;
  bool was_open = false;
};

class Test_connection : public net::Connection {
 public:
  using Kind = Connection_event::Kind;
  // Bounds one wait, not a whole exchange: request() and poll() wait twice, so they can take up to
  // 20 seconds before they give up.
  static constexpr std::chrono::milliseconds wait_limit{10000};

  // The object must be owned by a shared_ptr from the start, because open() and post() call
  // shared_from_this(). The constructor is protected, which rules out std::make_shared.
  static std::shared_ptr<Test_connection> create(net::Client_tls_context& tls) {
    return std::shared_ptr<Test_connection>(new Test_connection(tls));
  }

  // Connects to 127.0.0.1 (or `host`) and shakes hands, checking `host`; true when both worked.
  bool open(std::uint16_t port, const std::string& host = "127.0.0.1") {
    namespace asio = boost::asio;
    // The handlers hold this pointer, so the connection outlives the handshake even if the test
    // drops its own.
    auto self = std::static_pointer_cast<Test_connection>(shared_from_this());
    asio::post(stream().get_executor(), [self, port, host] {
      std::lock_guard lock(self->connection_mutex());
      boost::system::error_code error;
      // The TCP target is fixed; `host` goes only to prepare(), so a test can have another name
      // checked without changing where it connects.
      const asio::ip::tcp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
      self->stream().lowest_layer().connect(target, error);
      if (error) {
        self->log_line("Couldn't connect: " + error.message());
        self->close();
        return;
      }
      // Comes before the handshake starts, since what is set on the stream for it must be in place
      // by then.
      self->tls_.prepare(self->stream(), host, port);
      self->stream().async_handshake(asio::ssl::stream_base::client, [self](const boost::system::error_code& e) {
        self->on_handshake(e, [self] { self->push(done_event()); });
      });
    });
    // Takes the oldest event, so the queue should be empty when open() is called. A disconnect, or
    // silence until the limit, gives false.
    auto event = next();
    return event && event->kind == Kind::done;
  }

  void on_disconnect(bool was_open) override {
    Connection_event e;
    e.kind = Kind::disconnect;
    e.was_open = was_open;
    push(std::move(e));
  }

  // Each starts one operation on the I/O thread; its outcome arrives as an event.
  void send_command(std::uint32_t id) {
    post([this, id] { write_command(id, [this] { push(done_event()); }); });
  }
  void send_command_object(std::uint32_t id, const std::string& archive) {
    post([this, id, archive] {
      std::ostringstream text(archive);
      // A string stream built from text starts writing at position 0. Without this seek, adding
      // "+" to "abc" would give "+bc" instead of "abc+".
      text.seekp(0, std::ios::end);
      write_command_object(id, text, [this] { push(done_event()); });
    });
  }
  // Bytes as they are, for frames a test makes by hand.
  void send_bytes(const std::string& bytes) {
    post([this, bytes] { write_frame(bytes, [this] { push(done_event()); }); });
  }
  void send_object(const std::string& archive) {
    post([this, archive] {
      std::ostringstream text(archive);
      text.seekp(0, std::ios::end);
      write_object(text, [this] { push(done_event()); });
    });
  }
  void receive_command() {
    post([this] {
      read_command([this](std::uint32_t word) {
        Connection_event e;
        e.kind = Kind::command;
        e.word = word;
        push(std::move(e));
      });
    });
  }
  void receive_error_code() {
    post([this] {
      read_object<net::Error_code>([this](net::Error_code code) {
        Connection_event e;
        e.kind = Kind::error_code;
        e.code = std::move(code);
        push(std::move(e));
      });
    });
  }
  void receive_progress() {
    post([this] {
      read_object<evo::Search_progress>([this](evo::Search_progress p) {
        Connection_event e;
        e.kind = Kind::progress;
        e.progress = std::make_shared<evo::Search_progress>(p);
        push(std::move(e));
      });
    });
  }
  void receive_payload() {
    post([this] {
      read_payload([this](std::string text) {
        Connection_event e;
        e.kind = Kind::payload;
        e.payload = std::move(text);
        push(std::move(e));
      });
    });
  }
  // Queues no event itself; a test that wants to see the close waits for the disconnect event.
  void close_now() {
    post([this] { close(); });
  }

  // The next event, or none within the limit.
  std::optional<Connection_event> next(std::chrono::milliseconds limit = wait_limit) {
    std::unique_lock lock(events_mutex_);
    // The predicate is tested before sleeping, so an event pushed before the call is found at
    // once, and a spurious wake-up does not end the wait.
    if (!changed_.wait_for(lock, limit, [this] { return !events_.empty(); })) return std::nullopt;
    Connection_event e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

  // Blocking forms for the exchange tests: a command sent, then the reply awaited.
  std::optional<net::Error_code> request(std::uint32_t id, const std::string* archive = nullptr) {
    if (archive != nullptr) send_command_object(id, *archive);
    else send_command(id);
    // The event of the completed send has to be taken off the queue first, or the next wait would
    // mistake it for the reply.
    if (auto sent = next(); !sent || sent->kind != Kind::done) return std::nullopt;
    receive_error_code();
    auto reply = next();
    if (!reply || reply->kind != Kind::error_code) return std::nullopt;
    return reply->code;
  }
  // Null stands for a wait that ran out as well as for an event of another kind, such as a
  // disconnect.
  std::shared_ptr<evo::Search_progress> poll() {
    send_command(401);
    if (auto sent = next(); !sent || sent->kind != Kind::done) return nullptr;
    receive_progress();
    auto reply = next();
    if (!reply || reply->kind != Kind::progress) return nullptr;
    return reply->progress;
  }

  std::string log_text() { return log_.text(); }

  // Replaces the archive hook that write_object applies.
  void hack_write_archive(std::ostringstream& text) override {
    if (hack) hack(text);
  }
  // Empty by default, which leaves the archive text unchanged. Set it before the send, as the
  // posted write runs on another thread.
  std::function<void(std::ostringstream&)> hack;

 protected:
  explicit Test_connection(net::Client_tls_context& tls) : Connection(tls.context(), log_), tls_(tls), log_("", true) {}

 private:
  template <class F>
  void post(F body) {
    // Keeps the connection alive until the queued body has run.
    auto self = shared_from_this();
    boost::asio::post(stream().get_executor(), [self, body = std::move(body)] { body(); });
  }

  static Connection_event done_event() { return Connection_event{}; }

  void push(Connection_event e) {
    std::lock_guard lock(events_mutex_);
    events_.push_back(std::move(e));
    changed_.notify_all();
  }

  // Only a reference, so the context must outlive the connection.
  net::Client_tls_context& tls_;
  hv::Logger log_;
  // Guards events_ alone; push() and next() are the two places that take it.
  std::mutex events_mutex_;
  std::condition_variable changed_;
  std::deque<Connection_event> events_;
};

}  // namespace plx_test
