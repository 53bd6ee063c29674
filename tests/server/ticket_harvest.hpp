#pragma once
// The holder of one accepted certificate harvesting the server's session tickets: it shakes
// hands in full again and again from one address, says the hello (the ticket comes with the
// answer), keeps each connection's ticket and closes. The tickets are handed out as the
// ClientHellos that offer them back, for flood peers to send (Flood_peers's bytes source): the
// newest first, each at most `uses` times.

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

class Ticket_harvest {
 public:
  Ticket_harvest(std::uint16_t port, const Pem_identity& identity, const char* source, int threads = 2, int uses = 8)
      : port_(port), identity_(identity), source_(boost::asio::ip::make_address(source)), uses_(uses) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { harvest(); });
  }
  ~Ticket_harvest() {
    stopping_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  Ticket_harvest(const Ticket_harvest&) = delete;
  Ticket_harvest& operator=(const Ticket_harvest&) = delete;

  // The ClientHello that offers the newest ticket offered fewer than `uses` times; "" while
  // there is none. Safe from any thread.
  std::string next_hello() {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) return {};
    auto& [hello, offered] = kept_.back();
    std::string bytes = hello;
    if (++offered >= uses_) kept_.pop_back();
    return bytes;
  }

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
      // A copy: a session whose connection ends without a shutdown is no longer offered.
      SSL_SESSION* session = error ? nullptr : SSL_get1_session(stream.native_handle());
      SSL_SESSION* copy = session != nullptr && SSL_SESSION_has_ticket(session) == 1 ? SSL_SESSION_dup(session) : nullptr;
      if (session != nullptr) SSL_SESSION_free(session);
      stream.next_layer().close(error);
      if (copy == nullptr) {
        ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::string hello = client_hello_bytes("X25519:P-256", copy);
      SSL_SESSION_free(copy);
      {
        std::lock_guard lock(mutex_);
        kept_.emplace_back(std::move(hello), 0);
        if (kept_.size() > kept) kept_.pop_front();
      }
      ++harvested;
    }
  }

  static constexpr std::size_t kept = 4096;  // the newest; more are never offered before them
  const std::uint16_t port_;
  const Pem_identity& identity_;
  const boost::asio::ip::address source_;
  const int uses_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, int>> kept_;  // oldest first, with the times each was offered
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace plx_test
