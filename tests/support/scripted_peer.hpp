#pragma once
// A scripted server on 127.0.0.1 for network tests: it accepts every connection and plays the
// same steps with each (read a request, write bytes, stall, close), over plain TCP or TLS. It
// runs on an I/O thread of its own and stops, closing everything, when destroyed.
//
// What a sound server would never send (a broken status line, a stall, a reply without end) is
// written here byte by byte, so the client's handling of it can be tested.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_pki.hpp"

namespace plx_test {

struct Peer_step {
  enum class Kind { read_request, read_bytes, read_until, write, reply, stall, await_close, close };

  // Reads through the blank line that ends a request's header, then as many body bytes as its
  // Content-Length line announces.
  static Peer_step read_request();
  static Peer_step read_bytes(std::size_t count);
  // Reads until `enough`, given the bytes that no step has taken yet, returns how many of them
  // this step takes (std::string::npos while more are needed): a length-prefixed frame, say.
  static Peer_step read_until(std::function<std::size_t(const std::string& pending)> enough);
  // Reads one frame of the search protocol: with_command, a command word first; then a 32-bit
  // big-endian block length and that many bytes.
  static Peer_step read_frame(bool with_command);
  static Peer_step write(std::string bytes);
  // Writes what `make` returns for everything this connection has read so far.
  static Peer_step reply(std::function<std::string(const std::string& received)> make);
  // Waits, sending nothing.
  static Peer_step stall(std::chrono::milliseconds duration);
  // Reads (and keeps) everything until the client closes the connection.
  static Peer_step await_close();
  // Closes the connection (TLS: without a closing notification). A script that ends without it
  // closes the same way.
  static Peer_step close();

  Kind kind = Kind::close;
  std::size_t count = 0;
  std::string bytes;
  std::function<std::string(const std::string&)> make;
  std::function<std::size_t(const std::string&)> enough;
  std::chrono::milliseconds duration{0};
};

class Scripted_peer {
public:
  // Listens on 127.0.0.1:port (0: a port the system chooses). With `tls` every connection is a
  // TLS server with that certificate and key. Throws boost::system::system_error when the port
  // cannot be bound.
  explicit Scripted_peer(std::vector<Peer_step> script, const Pem_identity* tls = nullptr,
                         std::uint16_t port = 0);
  ~Scripted_peer();
  Scripted_peer(const Scripted_peer&) = delete;
  Scripted_peer& operator=(const Scripted_peer&) = delete;

  std::uint16_t port() const { return port_; }

  // Per accepted connection, in the order of acceptance.
  std::vector<std::string> received() const;      // every byte read
  std::vector<std::string> server_names() const;  // the TLS server name the client sent, or ""
  int accepted() const;
  // Per accepted connection: when it was accepted, and when each of its read steps ended.
  std::vector<std::chrono::steady_clock::time_point> accept_times() const;
  std::vector<std::vector<std::chrono::steady_clock::time_point>> read_times() const;
  // Connections whose script has ended (completed, failed or closed by the client).
  int finished() const;
  // await_close steps that saw the client close.
  int closed_by_client() const;
  // Waits until `count` connections have finished; false on time-out.
  bool wait_finished(int count, std::chrono::milliseconds timeout) const;

  struct State;

private:
  struct Impl;
  std::shared_ptr<State> state_;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace plx_test
