#pragma once
// Our own dedicated search server: it accepts TLS connections of the search protocol and runs
// one evo::Search_session per connection, many at once. The exchange a client meets:
//
//   hello word               -> answer word (any other word: closed unanswered)
//   300 settings             -> {false, "Settings received"} or {true, "Invalid settings: ..."}
//   200 hosts, index, count  -> the search starts: {false, "Search started"}
//                               (before any 300: {true, "No settings received"}; every search
//                               slot taken: {true, "Server busy: ..."})
//   401                      -> the search's progress (zeros before 200)
//   201 / 202 / 203          -> paused / resumed / stopped
//   301 text, tag            -> {false, "Seed queued"} or {false, "Seed not usable"}
//   101, end of stream, an unknown word: that connection's search stops and is released.
//
// A client that already has as many connections served as one client may have is answered
// the hello, then {true, "Server busy: ..."} to each request until it closes.
//
// Child hosts are logged, never contacted. Clients are checked at the TLS handshake (a client
// certificate from a listed authority or with a listed fingerprint); a server told to serve any
// client checks none.
//
// What bounds it: a number of searches and of clients served, and of connections served for
// one client (by its certificate); an allowance of its own for the connections still before
// their handshake and hello, where a connection whose peer stops answering gives way to a
// newcomer and one whose peer answers is never closed for room, and the TLS handshakes it
// begins for them, at a rate for
// strangers and another for addresses served lately (server/admission.hpp has every rule of
// who is let in), with only fast key exchanges; a cap on the settings' size and a
// budget of the bytes it buffers and inflates for all clients together; and deadlines: for the
// handshake and hello (shorter while many wait), for a frame once begun, each way, for a
// connection that starts no search (shorter while the server is near its cap), and for a
// search whose client has gone silent (its slot is given back). TCP keep-alive finds a client
// that vanished without a word. What strangers do before their hello is said in the log once
// per run of it, with counts; a client's own connection has its lines.
//
// The server's I/O threads (one per usable processor, 2 to 8) only move bytes and shake hands,
// each connection's steps in turn on a strand of its own, and one more thread accepts and
// holds the newcomers until their handshakes begin;
// inflating, parsing, building, starting, stopping and joining searches run on the server's
// worker threads, progress snapshots on threads of their own, so that no client's work delays
// another's poll. The files: search_server.cpp listens and accepts and holds each newcomer
// until its handshake begins, admission.cpp, startup_allowance.cpp and handshake_turns.cpp
// decide who is let in and when it shakes hands, server_connection.cpp carries one connection
// through its handshake, hello, commands and deadlines, client_session.cpp runs a client's
// search, run_summary.cpp writes the lines of a flood.

#include "server/handshake_turns.hpp"
#include "server/startup_allowance.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace net {

inline constexpr int default_max_connections = 512;
// The text of a project's settings is some 12 bytes per number of its data (100,000 rows of
// 10 columns: 12 MB): ten times that and more, while a forged length costs at most this much.
inline constexpr std::uint32_t default_max_settings_bytes = std::uint32_t{128} << 20;
// The other payloads a client sends (the host list, a seed) are a few lines of text.
inline constexpr std::uint32_t max_small_payload_bytes = std::uint32_t{1} << 20;

struct Server_options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;       // 0: the system picks a free one
  std::string certificate_file;
  std::string key_file;
  int workers = 0;              // search threads per connection; 0: the worker-thread rule

  // The clients served: at least one of the two files, or any_client.
  std::string client_ca_file;
  std::string client_fingerprints_file;
  bool any_client = false;

  int max_searches = 0;               // 0: the processors it may use over the workers per search
  int max_connections = 0;            // clients past the hello; 0: default_max_connections
  int max_connections_per_client = 0;  // of those, with one certificate; 0: the default (8)
  Startup_limits startups;            // connections before the hello
  Handshake_rates handshake_rates;    // TLS handshakes begun a second for them
  std::string tls_groups = "X25519:P-256";  // the key exchanges the server takes
  std::uint64_t startup_seed = 0;     // of the allowance's draws; 0: from the clock
  std::uint64_t memory_budget = 0;    // bytes buffered and inflated for all clients; 0: a quarter of the memory
  std::uint32_t max_settings_bytes = default_max_settings_bytes;  // a settings archive's text
  std::chrono::milliseconds handshake_timeout{10000};  // TLS handshake and hello
  std::chrono::milliseconds crowded_handshake_timeout{2000};  // the same while `startups.begin` wait
  std::chrono::milliseconds frame_timeout{60000};      // a frame, from its first byte to its last, each way
  std::chrono::milliseconds idle_timeout{300000};      // a connection without a search
  std::chrono::milliseconds crowded_idle_timeout{10000};  // the same while the server is near its cap
  std::chrono::milliseconds silence_timeout{60000};    // a search's client sending nothing
  std::chrono::milliseconds accept_retry{100};         // after a failed accept
};


class Search_server {
 public:
  // Reads the certificate and key and binds the port (std::runtime_error, with the reason,
  // when either fails, or when no client check is given); accepts once start() has run, on I/O
  // threads of its own.
  Search_server(const Server_options& options, std::ostream& log);
  ~Search_server();
  Search_server(const Search_server&) = delete;
  Search_server& operator=(const Search_server&) = delete;

  void start();
  // Closes the listening socket and every connection, asks every search to stop at once and
  // returns once all have been joined.
  void stop();

  std::string host() const;
  std::uint16_t port() const;
  // The SHA-256 fingerprint of the server's certificate, "AB:CD:...".
  const std::string& fingerprint() const;
  // Lines for the start: the certificate's problems, and serving any client.
  const std::vector<std::string>& warnings() const;
  int max_searches() const;
  int max_connections() const;
  int max_connections_per_client() const;
  std::uint64_t memory_budget() const;
  const Startup_limits& startup_limits() const;
  const Handshake_rates& handshake_rates() const;
  int open_connections() const;
  int waiting_connections() const;
  int running_searches() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace net
