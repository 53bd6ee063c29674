// A connection's first records against plexadyne-server (a real process on 127.0.0.1): its
// handshake has one deadline from its first bytes on, however slowly its ClientHello came, and
// records no TLS peer sends are no ClientHello: such a connection goes at once, answered
// nothing. Other addresses of 127.0.0.0/8 stand for other machines.

#include "server/flood_peers.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server_first_records_test {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using plx_test::Client_check;
using plx_test::eventually;
using plx_test::Server_process;

// A plain TCP peer from `source` that sends what it is given and notes what comes back.
class Peer {
 public:
  Peer(std::uint16_t port, const char* source) : fd_(plx_test::connected_socket(port, source)) {}
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes) {
    if (!first_sent_) first_sent_ = Steady::now();
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Whether the server closed (or reset) the connection within `limit`, reading what it sends
  // on the way into received().
  bool closed_within(std::chrono::milliseconds limit) {
    const auto until = Steady::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char bytes[4096];
      const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
      if (n <= 0) {
        closed_at_ = Steady::now();
        return true;
      }
      received_.append(bytes, static_cast<std::size_t>(n));
    }
  }
  const std::string& received() const { return received_; }
  // From its first byte sent to the close seen.
  double lived_seconds() const { return std::chrono::duration<double>(closed_at_ - *first_sent_).count(); }

 private:
  int fd_ = -1;
  std::optional<Steady::time_point> first_sent_;
  Steady::time_point closed_at_;
  std::string received_;
};

// Under `--handshake-timeout 4` each of these peers is closed at that deadline from its first
// byte: one that sends its ClientHello at once and stalls, one that dribbles it in 16 records
// whole only 3 s on and then stalls (which used to be given the whole deadline again from there,
// closed at 7 s), and one that never finishes it.
TEST(SearchServerFirstRecords, AHandshakeHasOneDeadlineFromItsFirstByteHoweverItsClientHelloCame) {
  Client_check check({"--handshake-timeout", "4"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  const std::string hello = plx_test::client_hello_bytes();
  const std::vector<std::string> records = plx_test::split_into_records(hello, 16);
  struct Shape {
    const char* what;
    const char* source;
    std::vector<std::string> pieces;  // one every 0.2 s
  };
  const std::vector<Shape> shapes = {
      {"a ClientHello at once", "127.0.3.1", {hello}},
      {"a ClientHello in 16 records, whole at 3 s", "127.0.3.2", records},
      {"15 of its 16 records", "127.0.3.3", std::vector<std::string>(records.begin(), records.end() - 1)},
  };
  std::vector<double> lived(shapes.size(), -1);
  std::vector<bool> answered(shapes.size(), false);
  std::vector<std::thread> peers;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    peers.emplace_back([&, i] {
      Peer peer(server.port(), shapes[i].source);
      if (!peer.connected()) return;
      for (const std::string& piece : shapes[i].pieces) {
        if (!peer.send(piece)) return;
        if (&piece != &shapes[i].pieces.back()) std::this_thread::sleep_for(200ms);
      }
      if (peer.closed_within(30s)) lived[i] = peer.lived_seconds();
      answered[i] = !peer.received().empty();
    });
  for (std::thread& peer : peers) peer.join();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    EXPECT_GE(lived[i], 3.9) << shapes[i].what;
    // The deadline and a margin for a loaded machine, well short of a second deadline.
    EXPECT_LT(lived[i], 5.5) << shapes[i].what;
  }
  EXPECT_TRUE(answered[0] && answered[1]) << "the whole ClientHellos met no handshake";
  EXPECT_NE(server.output().find("without a TLS handshake and hello within 4 s"), std::string::npos)
      << server.output();
}

// The header of a record of `length` bytes of handshake.
std::string record_header(std::size_t length) {
  std::string header("\x16\x03\x01", 3);
  header.push_back(static_cast<char>(length >> 8));
  header.push_back(static_cast<char>(length & 0xff));
  return header;
}

// An empty handshake record before a whole ClientHello, or the header of one over 2^14 bytes,
// is sent by no TLS client: the server closes such a connection at once (long before its
// handshake deadline of 300 s), having answered nothing (the empty record used to be skipped
// and the ClientHello after it shaken hands with, without a turn), and says why once.
TEST(SearchServerFirstRecords, RecordsNoTlsPeerSendsAreClosedAtOnceUnanswered) {
  Client_check check({"--handshake-timeout", "300"});
  Server_process server(PLX_SERVER_PATH, check.arguments);
  const std::string hello = plx_test::client_hello_bytes();
  struct Shape {
    const char* what;
    const char* source;
    std::string bytes;
    bool closed;  // at once, unanswered; else answered with the server's flight
  };
  const std::vector<Shape> shapes = {
      {"an empty record, then a whole ClientHello", "127.0.3.1", record_header(0) + hello, true},
      {"the header of a record of 2^14 + 1 bytes", "127.0.3.2", record_header((1 << 14) + 1), true},
      {"the header of a record of 2^14 + 1 bytes and part of its body", "127.0.3.3",
       record_header((1 << 14) + 1) + hello.substr(5), true},
      {"a whole ClientHello, then an empty record", "127.0.3.4", hello + record_header(0), false},
  };
  for (const Shape& shape : shapes) {
    Peer peer(server.port(), shape.source);
    ASSERT_TRUE(peer.connected()) << shape.what;
    ASSERT_TRUE(peer.send(shape.bytes)) << shape.what;
    if (shape.closed) {
      EXPECT_TRUE(peer.closed_within(20s)) << shape.what;
      EXPECT_EQ(peer.received().size(), 0u) << shape.what << ": answered";
    } else {
      EXPECT_TRUE(eventually([&] { return peer.closed_within(100ms) || !peer.received().empty(); }, 20s))
          << shape.what;
      EXPECT_GT(peer.received().size(), 0u) << shape.what << ": not answered";
    }
  }
  EXPECT_TRUE(eventually(
      [&] { return server.output().find("refused: its handshake records are none a TLS client sends") != std::string::npos; },
      20s))
      << server.output();
}

}  // namespace server_first_records_test
