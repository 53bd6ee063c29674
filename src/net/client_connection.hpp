#pragma once
// net::Client_connection: the client side of the search protocol towards one search server.
//
// One cycle: resolve (one try per address), connect, TLS handshake with the host's check, hello
// word out and answer word in, the settings (300), the child hosts with the two participant
// numbers (200), then the request loop with one command outstanding: pause (201), resume (202),
// stop (203), seeds (301), otherwise progress (401) 400 ms after each progress reply; 101 on
// close. While a cycle has not reached the request loop, every loss moves on to the next child
// host after 1 s, without limit; once the loop has begun (the settings are then released), a
// loss gives up.
//
// All work runs on the global I/O service's thread. Other threads raise the atomic request
// flags, push seeds, read `progress`, `attempts` and `settings_sent` under their mutexes, and
// call start() and close(), which post their work to the I/O thread.
//
// Heavy (Asio): include only in network .cpp files.

#include "evo/settings/search_progress.hpp"
#include "net/connection.hpp"
#include "net/wire_records.hpp"
#include "utility/logger.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace evo {
class Original_settings;
}

namespace net {

// The pauses of a connection; tests shorten them.
struct Connection_timings {
  std::chrono::milliseconds retry{1000};  // before the next host is tried
  std::chrono::milliseconds poll{400};    // after a progress reply
};

class Client_connection : public Connection {
 public:
  using Seed = std::pair<std::string, std::uint64_t>;

  static std::shared_ptr<Client_connection> create(std::shared_ptr<Client_tls_context> tls, const std::string& host,
                                                    std::int32_t port, Child_hosts child_hosts,
                                                    std::shared_ptr<evo::Original_settings> settings,
                                                    std::shared_ptr<hv::Logger> client_logger,
                                                    std::int32_t participant_index, std::int32_t participant_count,
                                                    Connection_timings timings = {});
  // Raises stop_requested and closed, cancels the timers and closes an open socket; sends
  // nothing and waits for nothing.
  ~Client_connection() override;

  // Begins a cycle (from any thread).
  void start();
  // Closes the socket and reports the disconnect (from any thread).
  void close();
  // Later lines of this connection are dropped.
  void close_log();
  void push_seed(const std::string& text, std::uint64_t tag);

  void on_disconnect(bool was_open) override;

 private:
  // The target of `logger`, kept alive with it (and so declared before it): a step that ends
  // after the owner has gone still writes its line.
  std::shared_ptr<hv::Logger> client_logger_;

 public:
  // ---- Members other threads use ----
  hv::Logger logger;
  std::mutex state_mutex;  // progress, attempts, settings_sent
  std::atomic<bool> active{false};
  evo::Search_progress progress;
  std::atomic<bool> pause_requested{false};
  std::atomic<bool> resume_requested{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> closed{false};
  std::deque<Seed> seeds;
  std::mutex seeds_mutex;
  std::atomic<bool> running{false};
  std::int32_t attempts = 0;
  bool settings_sent = false;

  // The current host (I/O thread only, like the rest below).
  const std::string& current_host() const { return host_; }

 private:
  Client_connection(std::shared_ptr<Client_tls_context> tls, const std::string& host, std::int32_t port,
                    Child_hosts child_hosts, std::shared_ptr<evo::Original_settings> settings,
                    std::shared_ptr<hv::Logger> client_logger, std::int32_t participant_index,
                    std::int32_t participant_count, Connection_timings timings);

  std::shared_ptr<Client_connection> self();
  bool on_io_thread();
  bool stop_asked() const { return closed.load() || stop_requested.load(); }

  void start_on_io();
  void connect_to(const std::string& host, std::int32_t port);
  void on_resolve(const boost::system::error_code& error, const boost::asio::ip::tcp::resolver::results_type& results);
  void try_endpoint(boost::asio::ip::tcp::resolver::results_type::const_iterator at,
                    boost::asio::ip::tcp::resolver::results_type results);
  void on_connect(const boost::system::error_code& error, boost::asio::ip::tcp::resolver::results_type::const_iterator at,
                  boost::asio::ip::tcp::resolver::results_type results);
  void start_handshake();
  void send_hello();
  void read_hello();
  void on_hello(std::uint32_t word);
  void send_settings();
  void send_hosts();
  void request_loop();
  void send_pause();
  void send_resume();
  void send_stop();
  void send_seed(const Seed& seed);
  void poll_progress();
  void on_progress(const evo::Search_progress& p);
  void read_reply(Completion next);
  void on_reply(const Error_code& code, const Completion& next);
  void send_close();
  void rotate();
  void arm_retry();

  std::shared_ptr<Client_tls_context> tls_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer poll_timer_;
  boost::asio::steady_timer retry_timer_;
  std::string host_;
  std::int32_t port_;
  std::shared_ptr<evo::Original_settings> settings_;
  Child_hosts child_hosts_;
  std::int32_t participant_index_;
  std::int32_t participant_count_;
  Connection_timings timings_;
};

}  // namespace net
