#pragma once
// net::Update_client_connection: one exchange with one port of the update service.
//
//   client                                  service
//   resolve, connect, TLS (peer verified)
//   command frame: update_client_hello  ->
//                                       <-  command frame: update_service_hello
//   object frame: client information    ->  (archive header rewritten, hack_write_archive)
//                                       <-  object frame: update information
//   close
//
// The attempt runs on the global I/O service; the caller starts it and waits. A time limit
// from `start` ends an attempt that stalls anywhere ("Update check timed out"). Every line,
// the base connection's failure lines included, goes through a logger of the connection's own
// that is closed before the finished signal is raised: once `wait` has returned, nothing more
// is written to the caller's stream, so the caller may destroy it while aborted operations are
// still winding down.
//
// Heavy (Asio): include only in network .cpp files. Callers use net/update_check.hpp.

#include "net/connection.hpp"
#include "net/update_check.hpp"
#include "utility/logger.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace net {

namespace update_detail {

// Made before the base connection, which writes to `log` and shakes hands in `tls`'s context,
// and released after it.
struct Connection_parts {
  Connection_parts(std::ostream& target, std::shared_ptr<Client_tls_context> context)
      : log(target, ""), tls(std::move(context)) {}

  hv::Logger log;
  std::shared_ptr<Client_tls_context> tls;
};

}  // namespace update_detail

class Update_client_connection : private update_detail::Connection_parts, public Connection {
 public:
  // Create it through a shared pointer. The trees must outlive the attempt (`wait` returns
  // after the last use of them); `update` is written only with a complete answer.
  Update_client_connection(std::ostream& log, std::string host, std::string port,
                           std::shared_ptr<Client_tls_context> tls, const boost::property_tree::ptree& client,
                           boost::property_tree::ptree& update,
                           std::chrono::milliseconds time_limit = default_update_attempt_limit);
  ~Update_client_connection() override;

  // Logs "Checking for updates..." and starts resolving; the rest follows on the I/O thread.
  void start();
  // Blocks until the attempt has ended.
  void wait();
  // Whether the answer was stored; read after `wait`.
  bool answered() const;

  // "22 serialization::archive 9", then the text after the library's version number. Throws
  // std::runtime_error when the text does not begin with a text archive's header.
  void hack_write_archive(std::ostringstream& text) override;
  void on_disconnect(bool was_open) override;

 private:
  using tcp = boost::asio::ip::tcp;

  std::shared_ptr<Update_client_connection> shared_this();
  void on_resolve(const boost::system::error_code& error, const tcp::resolver::results_type& results);
  void connect_next();
  void on_connect(const boost::system::error_code& error);
  void send_hello();
  void on_hello(std::uint32_t word);
  void on_answer(boost::property_tree::ptree& tree);
  void on_time_limit(const boost::system::error_code& error);

  std::string host_;
  std::string port_;
  tcp::resolver resolver_;
  const boost::property_tree::ptree* client_;
  boost::property_tree::ptree* update_;
  bool answered_ = false;

  std::chrono::milliseconds time_limit_;
  boost::asio::steady_timer timer_;
  tcp::resolver::results_type endpoints_;
  tcp::resolver::results_type::const_iterator next_endpoint_;
  // Set by the first on_disconnect, under the connection mutex: every later step stops.
  bool ended_ = false;

  // The finished signal.
  mutable std::mutex finished_mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
};

}  // namespace net
