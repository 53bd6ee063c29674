#pragma once
// Our own dedicated search server: it accepts TLS connections of the search protocol and runs
// one evo::Search_session per connection, many at once. The exchange a client meets:
//
//   hello word               -> answer word (any other word: closed unanswered)
//   300 settings             -> {false, "Settings received"} or {true, "Invalid settings: ..."}
//   200 hosts, index, count  -> the search starts: {false, "Search started"}
//                               (before any 300: {true, "No settings received"})
//   401                      -> the search's progress (zeros before 200)
//   201 / 202 / 203          -> paused / resumed / stopped
//   301 text, tag            -> {false, "Seed queued"} or {false, "Seed not usable"}
//   101, end of stream, an unknown word: that connection's search stops and is released.
//
// Child hosts are logged, never contacted. The server checks no client identity (the protocol
// carries none): bind it to a trusted network.
//
// Everything runs on the global I/O service (its one thread); the searches run in their own
// threads.

#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace net {

struct Server_options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;       // 0: the system picks a free one
  std::string certificate_file;
  std::string key_file;
  int workers = 0;              // search threads per connection; 0: the worker-thread rule
};

class Search_server {
 public:
  // Reads the certificate and key and binds the port (std::runtime_error, with the reason,
  // when either fails). Needs the global I/O service; accepts once start() has run.
  Search_server(const Server_options& options, std::ostream& log);
  ~Search_server();
  Search_server(const Search_server&) = delete;
  Search_server& operator=(const Search_server&) = delete;

  void start();
  // Closes the listening socket and every connection, stopping and releasing their searches;
  // returns once that is done.
  void stop();

  std::string host() const;
  std::uint16_t port() const;
  // The SHA-256 fingerprint of the server's certificate, "AB:CD:...".
  const std::string& fingerprint() const;
  int open_connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace net
