#pragma once
// net::Client_connection: the client side of the search protocol towards one search server.
//
// One cycle: resolve (one try per address), connect, TLS handshake with the host's check, hello
// word out and answer word in, the settings (300), the child hosts with the two participant
// numbers (200), then the request loop with one command outstanding: pause (201), resume (202),
// stop (203), seeds (301), otherwise progress (401) 400 ms after each progress reply; 101 on
// close. Every loss moves on to the next child host after 1 s, and once every host of the
// group failed again the pause doubles up to a limit; the settings are kept, so that a search
// lost in its request loop starts again on the next server that answers, with its last
// progress carried over, its pause and its seeds (the priors and the fronts found so far).
// Deadlines bound the handshake, each reply and each progress reply: a silent server is lost
// like a closed one. A stop, once asked, closes the socket after a short grace.
//
// All work runs on the global I/O service's thread. Other threads raise the atomic request
// flags, push seeds, read `progress`, `attempts` and `settings_sent` under their mutexes, and
// call start() and close(), which post their work to the I/O thread.
//
// Heavy (Asio): include only in network .cpp files.

#include "evo/settings/search_progress.hpp"
#include "net/connection.hpp"
#include "net/connection_timings.hpp"
#include "net/server_status.hpp"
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
#include <optional>
#include <string>
#include <utility>

namespace evo {
class Original_settings;
}

namespace net {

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
  // Closes the socket when the server has not taken its leave within `grace` (from any
  // thread; for a stop, so that a silent server cannot hold it).
  void wind_up(std::chrono::milliseconds grace);
  // A copy of what the interface is told, under state_mutex.
  Server_status status();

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
  // Set before start: the probe's connection ends after the hello exchange with 101 (raising
  // settings_sent), uploading nothing, so that the server sees a normal close.
  std::atomic<bool> hello_only{false};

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
  void arm_deadline(std::chrono::milliseconds limit, const char* awaited);
  void cancel_deadline();
  void on_deadline(std::uint64_t cycle, std::chrono::milliseconds limit, const char* awaited);
  // The first cause of this cycle's failure wins: the later lines are its consequences.
  void note_failure(const std::string& reason);
  // Moves to the next host after a failed cycle, records the loss for the interface and arms
  // the retry.
  void next_host();
  void on_loop_begun();
  void reseed_after_reconnection();

  std::uint64_t cycle_ = 0;
  // A cycle has failed and its retry is armed: late completions of its operations are ignored.
  bool retry_pending_ = false;
  std::string failure_;
  std::optional<Server_certificate> failure_certificate_;
  bool failure_busy_ = false;
  int failures_in_pass_ = 0;
  int busy_in_pass_ = 0;
  int backoff_round_ = 0;
  bool loop_begun_ = false;
  bool server_paused_ = false;
  bool reconnected_ = false;
  std::int64_t carried_evaluations_ = 0;
  std::int64_t carried_generations_ = 0;
  std::int64_t cycle_evaluations_ = 0;
  std::int64_t cycle_generations_ = 0;
  std::deque<Seed> sent_seeds_;  // the seeds given to the search, for a reconnection
  Server_status status_;         // under state_mutex
  std::uint32_t hello_word_ = 0;

  std::shared_ptr<Client_tls_context> tls_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer poll_timer_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer deadline_timer_;
  std::string host_;
  std::int32_t port_;
  std::shared_ptr<evo::Original_settings> settings_;
  Child_hosts child_hosts_;
  std::int32_t participant_index_;
  std::int32_t participant_count_;
  Connection_timings timings_;
};

}  // namespace net
