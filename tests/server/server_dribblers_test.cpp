// Peers that dribble a handshake message, against plexadyne-server (a real process on
// 127.0.0.1): a real ClientHello split into 16 small TLS records, one sent every fraction of a
// second, so that the message is whole only near the handshake deadline, or never. A client
// sends its ClientHello at once; a peer that owes the rest of a message for the stall time has
// stalled, from its first byte on, and gives way to a newcomer of its address. Other addresses
// of 127.0.0.0/8 stand for other machines.

#include "net/protocol.hpp"
#include "net/tls.hpp"
#include "server/flood_peers.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace server_dribblers_test {

using namespace std::chrono_literals;
using plx_test::Client_check;
using plx_test::eventually;
using plx_test::Flood_peers;
using plx_test::Server_process;

// A real ClientHello in 16 records of about 20 bytes, one every `every`.
plx_test::Dribble dribbled_hello(std::chrono::milliseconds every) {
  return {plx_test::split_into_records(plx_test::client_hello_bytes(), 16), every};
}

// A few dribbling peers on one address, reconnecting whenever they are closed, no longer hold
// its whole share until their handshake deadline: the address's own client is served past
// them, whether it had a client served before (a share of 64) or not (4), and a record every
// 0.4 s (the ClientHello whole within the deadline, then a stall) holds no more.
TEST(SearchServerDribblers, AClientHelloDribbledInSmallRecordsNoLongerLocksItsAddressOut) {
  struct Shape {
    const char* what;
    const char* source;
    int peers;
    bool served_before;
    std::chrono::milliseconds every;
  };
  const std::vector<Shape> shapes = {
      {"4 from an address never served, a record every 0.65 s", "127.0.3.1", 4, false, 650ms},
      {"64 from an address served before, a record every 0.65 s", "127.0.3.2", 64, true, 650ms},
      {"4 from an address never served, a record every 0.4 s", "127.0.3.3", 4, false, 400ms},
      {"64 from an address served before, a record every 0.4 s", "127.0.3.4", 64, true, 400ms},
  };
  for (const Shape& shape : shapes) {
    Client_check check;
    Server_process server(PLX_SERVER_PATH, check.arguments);
    if (shape.served_before) {
      ASSERT_EQ(plx_test::hellos(server.port(), shape.source, 1), 1) << shape.what;
    }
    Flood_peers dribblers(server.port(), shape.peers, {shape.source}, dribbled_hello(shape.every));
    ASSERT_TRUE(eventually([&] { return dribblers.connects >= shape.peers; }, 30s)) << shape.what;
    constexpr int tried = 30;
    EXPECT_GE(plx_test::hellos(server.port(), shape.source, tried), tried * 8 / 10) << shape.what << "\n"
                                                                              << server.output();
    // From elsewhere too.
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.1.1", 5), 4) << shape.what;
  }
}

// Dribblers from many addresses, 300 of them from 199, one of those served before: every kind
// of client is served past them, from that address, from one of its own never served and from
// one served before outside the flood.
TEST(SearchServerDribblers, DribblersFromManyAddressesCostNoKindOfClientItsHello) {
  for (const auto every : {650ms, 400ms}) {
    Client_check check;
    Server_process server(PLX_SERVER_PATH, check.arguments);
    ASSERT_EQ(plx_test::hellos(server.port(), "127.0.0.2", 1), 1);
    ASSERT_EQ(plx_test::hellos(server.port(), "127.0.0.1", 1), 1);
    Flood_peers dribblers(server.port(), 300, plx_test::loopback_sources(2, 199), dribbled_hello(every));
    ASSERT_TRUE(eventually([&] { return dribblers.connects >= 300; }, 30s));
    constexpr int tried = 30;
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.0.2", tried), tried * 9 / 10) << every.count() << " ms\n"
                                                                              << server.output();
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.1.1", 10), 9) << every.count() << " ms";
    EXPECT_GE(plx_test::hellos(server.port(), "127.0.0.1", 10), 9) << every.count() << " ms";
  }
}

// A client that sends its ClientHello at once in many records is served as one in one record,
// also when they hold more than the server looks at before its handshake begins.
TEST(SearchServerDribblers, AClientHelloInManyRecordsSentAtOnceIsServed) {
  Client_check check;
  Server_process server(PLX_SERVER_PATH, check.arguments);
  namespace asio = boost::asio;
  for (const std::size_t offered : {std::size_t{2000}, std::size_t{40000}}) {
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    const auto& identity = plx_test::test_pki().client;
    context.use_certificate(asio::buffer(identity.certificate), asio::ssl::context::pem);
    context.use_private_key(asio::buffer(identity.private_key), asio::ssl::context::pem);
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    // Application protocols the server takes no notice of make the ClientHello long, and the
    // smallest records the library writes cut it into many.
    std::string protocols;
    while (protocols.size() + 201 <= offered) protocols += static_cast<char>(200) + std::string(200, 'p');
    ASSERT_EQ(SSL_set_alpn_protos(stream.native_handle(), reinterpret_cast<const unsigned char*>(protocols.data()),
                                  static_cast<unsigned>(protocols.size())),
              0);
    ASSERT_EQ(SSL_set_max_send_fragment(stream.native_handle(), 512), 1);
    boost::system::error_code error;
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()}, error);
    ASSERT_FALSE(error) << error.message();
    stream.handshake(asio::ssl::stream_base::client, error);
    ASSERT_FALSE(error) << offered << " bytes: " << error.message() << "\n" << server.output();
    char word[4];
    net::put_u32(word, net::search_client_hello);
    asio::write(stream, asio::buffer(word), error);
    ASSERT_FALSE(error);
    asio::read(stream, asio::buffer(word), error);
    ASSERT_FALSE(error) << offered << " bytes\n" << server.output();
    EXPECT_EQ(net::get_u32(word), net::search_server_answer);
  }
}

// TLS 1.2 peers with a client certificate that send their ClientHello at once and, after the
// server's flight, their own flight (Certificate, ClientKeyExchange, CertificateVerify) with its
// handshake bytes in records of `piece` bytes, one every `every`; each reconnects when closed.
class Late_dribblers {
 public:
  Late_dribblers(std::uint16_t port, int peers, const char* source, std::size_t piece,
                 std::chrono::milliseconds every)
      : port_(port), source_(source), piece_(piece), every_(every) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    plx_test::use_identity(context_, plx_test::test_pki().client);
    for (int i = 0; i < peers; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Late_dribblers() {
    stopping_ = true;
    for (std::thread& thread : threads_) thread.join();
    SSL_CTX_free(context_);
  }
  Late_dribblers(const Late_dribblers&) = delete;
  Late_dribblers& operator=(const Late_dribblers&) = delete;

  std::atomic<int> flights{0};  // the server's flights answered with a dribble

 private:
  // What is waiting on `socket` within `limit`, into `into`: false when the server closed it
  // (or nothing came and `limit` was the whole wait for its flight).
  bool read_some(int socket, std::string& into, std::chrono::milliseconds limit) {
    pollfd watched{socket, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) return true;
    char bytes[4096];
    const ssize_t got = ::recv(socket, bytes, sizeof bytes, 0);
    if (got <= 0) return false;
    into.append(bytes, static_cast<std::size_t>(got));
    return true;
  }

  void run() {
    while (!stopping_) {
      const int socket = plx_test::connected_socket(port_, source_);
      if (socket >= 0) {
        dribble(socket);
        ::close(socket);
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  void dribble(int socket) {
    SSL* ssl = SSL_new(context_);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    std::string flight = plx_test::drained(out);
    bool open = ::send(socket, flight.data(), flight.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(flight.size());
    // The server's flight, until the library has its own to send.
    flight.clear();
    const auto began = std::chrono::steady_clock::now();
    while (open && !stopping_ && flight.empty() && std::chrono::steady_clock::now() - began < 20s) {
      std::string got;
      open = read_some(socket, got, 100ms);
      if (!got.empty()) {
        BIO_write(in, got.data(), static_cast<int>(got.size()));
        SSL_connect(ssl);
        flight = plx_test::drained(out);
      }
    }
    SSL_free(ssl);
    if (!open || flight.empty()) return;
    ++flights;
    for (const std::string& record : pieces(flight)) {
      if (stopping_ || ::send(socket, record.data(), record.size(), MSG_NOSIGNAL) < 0) return;
      std::string ignored;
      const auto sent = std::chrono::steady_clock::now();
      while (!stopping_ && std::chrono::steady_clock::now() - sent < every_)
        if (!read_some(socket, ignored, 20ms)) return;
    }
    std::string ignored;
    while (!stopping_ && read_some(socket, ignored, 20ms)) {
    }
  }

  // The handshake records' bytes before the ChangeCipherSpec in records of `piece_` bytes, then
  // the ChangeCipherSpec and the Finished as they were.
  std::vector<std::string> pieces(const std::string& flight) const {
    std::string handshake;
    std::size_t at = 0;
    while (at + 5 <= flight.size() && flight[at] == '\x16') {
      const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(flight[at + 3])) << 8 |
                                 static_cast<unsigned char>(flight[at + 4]);
      handshake += flight.substr(at + 5, length);
      at += 5 + length;
    }
    std::vector<std::string> records;
    for (std::size_t from = 0; from < handshake.size(); from += piece_) {
      const std::string body = handshake.substr(from, piece_);
      records.push_back(std::string("\x16\x03\x03", 3) + static_cast<char>(body.size() >> 8) +
                        static_cast<char>(body.size() & 0xff) + body);
    }
    records.push_back(flight.substr(at));
    return records;
  }

  const std::uint16_t port_;
  const char* const source_;
  const std::size_t piece_;
  const std::chrono::milliseconds every_;
  SSL_CTX* context_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

// The same clock runs after the server's flight: peers that dribble their own flight there
// give way to their address's clients once they owe the rest of a message for the stall time.
TEST(SearchServerDribblers, AFlightDribbledAfterTheServersHoldsNoPlaceEither) {
  struct Shape {
    const char* what;
    const char* source;
    int peers;
    bool served_before;
  };
  const std::vector<Shape> shapes = {
      {"4 from an address never served", "127.0.3.5", 4, false},
      {"64 from an address served before", "127.0.3.6", 64, true},
  };
  for (const Shape& shape : shapes) {
    Client_check check;
    Server_process server(PLX_SERVER_PATH, check.arguments);
    if (shape.served_before) {
      ASSERT_EQ(plx_test::hellos(server.port(), shape.source, 1), 1) << shape.what;
    }
    Late_dribblers dribblers(server.port(), shape.peers, shape.source, 20, 400ms);
    ASSERT_TRUE(eventually([&] { return dribblers.flights >= shape.peers; }, 30s)) << shape.what << "\n"
                                                                                   << server.output();
    constexpr int tried = 30;
    EXPECT_GE(plx_test::hellos(server.port(), shape.source, tried), tried * 8 / 10) << shape.what << "\n"
                                                                              << server.output();
  }
}

}  // namespace server_dribblers_test
