#pragma once
// The holder of one accepted certificate harvesting the server's session tickets: it shakes
// hands in full again and again from one address, says the hello (the ticket comes with the
// answer), keeps each connection's ticket and closes. The tickets are handed out as the
// ClientHellos that offer them back, for flood peers to send (Flood_peers's bytes source): the
// newest first, each at most `uses` times. And a returning client, whose tickets anyone on its
// path can see and offer again.

#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "server/flood_peers.hpp"
#include "support/test_pki.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plx_test {

// Tickets gathered, as the ClientHellos that offer them back: handed out the newest first, each
// at most `uses` times. Safe from any thread.
class Ticket_hellos {
 public:
  explicit Ticket_hellos(int uses = 8) : uses_(uses) {}

  void add(std::string hello) {
    std::lock_guard lock(mutex_);
    kept_.emplace_back(std::move(hello), 0);
    if (kept_.size() > kept) kept_.pop_front();
  }
  // The ClientHello that offers the newest ticket offered fewer than `uses` times; "" while
  // there is none.
  std::string next_hello() {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return {};
    auto& [hello, offered] = kept_.back();
    std::string bytes = hello;
    if (++offered >= uses_) kept_.pop_back();
    return bytes;
  }

 private:
  static constexpr std::size_t kept = 4096;  // the newest; more are never offered before them
  const int uses_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, int>> kept_;  // oldest first, with the times each was offered
};

// A copy of the session of a connection whose hello was answered, when it holds a ticket (a
// session whose connection ends without a shutdown is no longer offered); null otherwise.
inline SSL_SESSION* ticket_session(SSL* ssl) {
  SSL_SESSION* session = SSL_get1_session(ssl);
  SSL_SESSION* copy = session != nullptr && SSL_SESSION_has_ticket(session) == 1 ? SSL_SESSION_dup(session) : nullptr;
  if (session != nullptr) SSL_SESSION_free(session);
  return copy;
}

class Ticket_harvest {
 public:
  Ticket_harvest(std::uint16_t port, const Pem_identity& identity, const char* source, int threads = 2, int uses = 8)
      : port_(port), identity_(identity), source_(boost::asio::ip::make_address(source)), tickets_(uses) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { harvest(); });
  }
  ~Ticket_harvest() {
    stopping_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  Ticket_harvest(const Ticket_harvest&) = delete;
  Ticket_harvest& operator=(const Ticket_harvest&) = delete;

  std::string next_hello() { return tickets_.next_hello(); }

  std::atomic<long long> harvested{0};  // full handshakes that brought a ticket
  std::atomic<long long> failed{0};

 private:
  void harvest() {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.use_certificate(asio::buffer(identity_.certificate), asio::ssl::context::pem);
    context.use_private_key(asio::buffer(identity_.private_key), asio::ssl::context::pem);
    context.set_verify_mode(asio::ssl::verify_none);
    while (!stopping_) {
      asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
      boost::system::error_code error;
      stream.next_layer().open(asio::ip::tcp::v4(), error);
      if (!error) stream.next_layer().bind({source_, 0}, error);
      if (!error) stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port_}, error);
      if (!error) stream.handshake(asio::ssl::stream_base::client, error);
      char word[4];
      net::put_u32(word, net::search_client_hello);
      if (!error) asio::write(stream, asio::buffer(word), error);
      if (!error) asio::read(stream, asio::buffer(word), error);
      SSL_SESSION* copy = error ? nullptr : ticket_session(stream.native_handle());
      stream.next_layer().close(error);
      if (copy == nullptr) {
        ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      tickets_.add(client_hello_bytes("X25519:P-256", copy));
      SSL_SESSION_free(copy);
      ++harvested;
    }
  }

  const std::uint16_t port_;
  const Pem_identity& identity_;
  const boost::asio::ip::address source_;
  Ticket_hellos tickets_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

// A client that keeps the newest ticket the server gave it and offers it back at its next
// connect, as the program does. A ticket crosses the network in the clear: each ClientHello's,
// once sent, is seen by anyone on the way, and goes to `seen` when given (for peers that replay
// it).
class Returning_client {
 public:
  explicit Returning_client(const Pem_identity& identity, Ticket_hellos* seen = nullptr)
      : context_(boost::asio::ssl::context::tls_client), seen_(seen) {
    context_.use_certificate(boost::asio::buffer(identity.certificate), boost::asio::ssl::context::pem);
    context_.use_private_key(boost::asio::buffer(identity.private_key), boost::asio::ssl::context::pem);
    context_.set_verify_mode(boost::asio::ssl::verify_none);
  }
  ~Returning_client() {
    if (session_ != nullptr) SSL_SESSION_free(session_);
  }
  Returning_client(const Returning_client&) = delete;
  Returning_client& operator=(const Returning_client&) = delete;

  // A connection from `source`, its hello answered; it keeps the ticket that came with it.
  bool says_hello(std::uint16_t port, const char* source) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context_);
    boost::system::error_code error;
    stream.next_layer().open(asio::ip::tcp::v4(), error);
    if (!error) stream.next_layer().bind({asio::ip::make_address(source), 0}, error);
    if (!error) stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), port}, error);
    if (error) return false;
    if (session_ != nullptr) SSL_set_session(stream.native_handle(), session_);
    stream.handshake(asio::ssl::stream_base::client, error);
    if (seen_ != nullptr && session_ != nullptr) seen_->add(client_hello_bytes("X25519:P-256", session_));
    char word[4];
    net::put_u32(word, net::search_client_hello);
    if (!error) asio::write(stream, asio::buffer(word), error);
    if (!error) asio::read(stream, asio::buffer(word), error);
    if (error || net::get_u32(word) != net::search_server_answer) return false;
    if (SSL_SESSION* next = ticket_session(stream.native_handle())) {
      if (session_ != nullptr) SSL_SESSION_free(session_);
      session_ = next;
    }
    return true;
  }

 private:
  boost::asio::ssl::context context_;
  Ticket_hellos* const seen_;
  SSL_SESSION* session_ = nullptr;
};

}  // namespace plx_test
