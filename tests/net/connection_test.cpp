/*
 * Checks the bytes a connection sends and accepts, the limits on what it receives, and which
 * servers it trusts. A test scripts a TLS peer, opens a Test_connection to it, starts an operation
 * and takes the outcome from next() as an event. Commands travel as 4-byte big-endian words;
 * objects travel as a 4-byte length and a block made of the raw length and a zlib stream. Failed
 * reads, undecodable blocks, throwing handlers and exceeded budgets end in a disconnect event and
 * a line in the log.
 */
#include "net/connection.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "support/eventually.hpp"
#include "support/protocol_frames.hpp"
#include "support/scripted_peer.hpp"
#include "support/test_pki.hpp"
#include "test_connection.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>

namespace {

using plx_test::Peer_step;
using plx_test::Scripted_peer;
using plx_test::Test_connection;
using Kind = plx_test::Connection_event::Kind;
using namespace std::chrono_literals;

using plx_test::object_frame;
using plx_test::record_frame;
std::string word(std::uint32_t value) { return plx_test::command_frame(value); }

// Closing a socket with unread bytes (the server's session tickets) resets it, and the peer may
// lose what it had not read yet: the tests wait until the peer holds what was sent.
bool wait_received(const Scripted_peer& peer, std::size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto received = peer.received();
    // received() is empty until the peer has a connection to report, so that is checked before the
    // first entry is used. Holding more bytes than asked for also ends the wait.
    if (!received.empty() && received[0].size() >= bytes) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Trusts the test CA; pins what it is given.
struct Trusting_client {
  // The CA file is written before the context is built, because building the context fails if the
  // file is missing.
  explicit Trusting_client(std::vector<std::string> pins = {}) {
    ca_file = files.write("ca.pem", plx_test::test_pki().ca.certificate);
    tls = std::make_unique<net::Client_tls_context>(net::Peer_trust{ca_file, std::move(pins)});
  }
  // Declared first and so destroyed last: the directory with the CA file outlives the TLS context.
  plx_test::Pem_directory files;
  std::string ca_file;
  std::unique_ptr<net::Client_tls_context> tls;
};

// Reads the sent bytes back from the peer and takes them apart by hand, so that the wire format is
// checked independently of the code that decodes it.
TEST(Frames, CommandAndCommandObjectFramesOnTheWire) {
  const auto& pki = plx_test::test_pki();
  Scripted_peer peer({Peer_step::read_bytes(4), Peer_step::await_close()}, &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  ASSERT_TRUE(connection->open(peer.port())) << connection->log_text();
  connection->send_command(net::command::progress);
  // Waiting for done before the next send fixes the order of the two frames on the wire.
  ASSERT_EQ(connection->next()->kind, Kind::done);
  const std::string archive = net::record_text(net::Error_code(false, "a payload that is the archive text"));
  connection->send_command_object(net::command::settings, archive);
  ASSERT_EQ(connection->next()->kind, Kind::done);
  // The 12 bytes are the first command, the second command and the block length, 4 each. The
  // compressed payload already includes its own raw length word.
  EXPECT_TRUE(wait_received(peer, 12 + net::compress_payload(archive).size()));
  connection->close_now();
  ASSERT_TRUE(peer.wait_finished(1, 10s));

  const std::string bytes = peer.received().at(0);
  ASSERT_GE(bytes.size(), 14u);
  // 0x191 is 401, high byte first. The explicit length 4 is needed because the text begins with
  // zero bytes, at which a plain literal would end.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x01\x91", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x00\x00\x01\x2C", 4));
  // The block length counts the raw length word as well, so the zlib stream starts at offset 16
  // and is n - 4 bytes long.
  const std::uint32_t n = net::get_u32(bytes.data() + 8);
  ASSERT_EQ(bytes.size(), 12 + n);
  EXPECT_EQ(net::get_u32(bytes.data() + 12), archive.size());
  // 0x78 0x9C is the two-byte header zlib writes for a 32 KiB window at its default compression
  // level.
  EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(bytes[17]), 0x9C);
  // The buffer has exactly the announced raw size, so a stream that holds more makes uncompress
  // fail instead of passing unnoticed.
  std::string inflated(archive.size(), '\0');
  uLongf size = inflated.size();
  ASSERT_EQ(::uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                         reinterpret_cast<const Bytef*>(bytes.data() + 16), n - 4),
            Z_OK);
  EXPECT_EQ(inflated, archive);
  // A Boost text archive opens with its signature preceded by the signature's length, and
  // "serialization::archive" has 22 characters.
  EXPECT_EQ(archive.rfind("22 serialization::archive ", 0), 0u);
}


TEST(Frames, OnlyWriteObjectAppliesTheArchiveHook) {
  const auto& pki = plx_test::test_pki();
  Scripted_peer peer({Peer_step::await_close()}, &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  // The hook replaces the whole text, so the payload on the wire shows whether it ran.
  connection->hack = [](std::ostringstream& text) { text.str("hacked"); };
  ASSERT_TRUE(connection->open(peer.port()));
  connection->send_object("original");
  ASSERT_EQ(connection->next()->kind, Kind::done);
  connection->send_command_object(300, "original");
  ASSERT_EQ(connection->next()->kind, Kind::done);
  // Here the 12 bytes are the length of the first block, then the command and the length of the
  // second.
  EXPECT_TRUE(wait_received(peer, 12 + net::compress_payload("hacked").size() + net::compress_payload("original").size()));
  connection->close_now();
  ASSERT_TRUE(peer.wait_finished(1, 10s));
  const std::string bytes = peer.received().at(0);
  const std::uint32_t first = net::get_u32(bytes.data());
  EXPECT_EQ(net::decompress_payload(bytes.substr(4, first)), "hacked");
  // The first frame takes 4 + first bytes. What follows starts with a command word, so the second
  // block begins at offset 8.
  const std::string second = bytes.substr(4 + first);
  EXPECT_EQ(net::get_u32(second.data()), 300u);
  EXPECT_EQ(net::decompress_payload(second.substr(8)), "original");
}

// The frames arrive whole and fail at different depths: too short to hold a raw length, a bad raw
// length, a broken stream, or a good stream whose text is no archive. The outcome is the same for
// each: a disconnect event and an extraction error in the log.
TEST(Frames, RepliesThatDoNotDecodeCloseTheConnection) {
  const auto& pki = plx_test::test_pki();
  std::string corrupt = net::compress_payload(net::record_text(net::Error_code(false, "fine")));
  // Changes one byte in the middle of the block, which leaves both length words intact and damages
  // just the compressed data.
  corrupt[corrupt.size() / 2] ^= 0x5A;
  std::string overlong = net::compress_payload(std::string(100, 'z'));
  // The raw length is the first word of the payload. Here it says 99 while the stream inflates to
  // 100 bytes, so the text is one byte too long.
  net::put_u32(overlong.data(), 99);
  std::string zero_raw = net::compress_payload("x");
  net::put_u32(zero_raw.data(), 0);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"block length 0", object_frame("")},
      {"1 byte", object_frame("\x01")},
      {"3 bytes", object_frame("abc")},
      {"raw length only", object_frame(std::string("\x00\x00\x00\x10", 4))},
      {"raw length 0", object_frame(zero_raw)},
      {"corrupt stream", object_frame(corrupt)},
      {"inflates beyond its raw length", object_frame(overlong)},
      {"not an archive", object_frame(net::compress_payload("hello"))},
  };
  for (const auto& [what, frame] : cases) {
    Scripted_peer peer({Peer_step::write(frame), Peer_step::await_close()}, &pki.server);
    Trusting_client client;
    auto connection = Test_connection::create(*client.tls);
    ASSERT_TRUE(connection->open(peer.port())) << what;
    connection->receive_error_code();
    const auto event = connection->next();
    ASSERT_TRUE(event) << what;
    EXPECT_EQ(event->kind, Kind::disconnect) << what;
    // The connection was still open when decoding failed; the failure is what closes it.
    EXPECT_TRUE(event->was_open) << what;
    EXPECT_NE(connection->log_text().find("Error extracting recieved object: "), std::string::npos)
        << what << ": " << connection->log_text();
  }
}

TEST(Frames, AnOversizedBlockLengthEndsTheReadAtOnce) {
  const auto& pki = plx_test::test_pki();
  // The announced length is 4294967295. The peer then stays silent for 5 s, so a client that
  // waited for the block could not finish within the 3 s allowed below.
  Scripted_peer peer({Peer_step::write("\xFF\xFF\xFF\xFF"), Peer_step::stall(5s)}, &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  ASSERT_TRUE(connection->open(peer.port()));
  const auto started = std::chrono::steady_clock::now();
  connection->receive_error_code();
  const auto event = connection->next();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, Kind::disconnect);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  const std::string log = connection->log_text();
  // The line has to name both the announced length and the limit it exceeds.
  EXPECT_NE(log.find("Error reading buffer size: "), std::string::npos) << log;
  EXPECT_NE(log.find("4294967295"), std::string::npos) << log;
  EXPECT_NE(log.find(std::to_string(net::max_block_length)), std::string::npos) << log;
}

// Each read has its own error line, so the log shows whether the connection broke off in a
// command, a length or a block.
TEST(Frames, ReadErrorsAndTheirLines) {
  const auto& pki = plx_test::test_pki();
  struct Case {
    const char* what;
    std::vector<Peer_step> script;
    bool command;
    const char* line;
  };
  // The first two scripts end before a 4-byte word is complete and differ in what the client was
  // reading. The third announces 0x20 = 32 bytes and delivers 3, so the length is read well and
  // the block is not.
  const std::vector<Case> cases = {
      {"command cut short", {Peer_step::write("\x00\x00"), Peer_step::close()}, true, "Error reading command id: "},
      {"length cut short", {Peer_step::write("\x00\x00"), Peer_step::close()}, false, "Error reading buffer size: "},
      {"block cut short", {Peer_step::write(std::string("\x00\x00\x00\x20", 4) + "abc"), Peer_step::close()}, false,
       "Error reading buffer: "},
  };
  for (const Case& c : cases) {
    Scripted_peer peer(c.script, &pki.server);
    Trusting_client client;
    auto connection = Test_connection::create(*client.tls);
    ASSERT_TRUE(connection->open(peer.port())) << c.what;
    if (c.command) connection->receive_command();
    else connection->receive_error_code();
    const auto event = connection->next();
    ASSERT_TRUE(event) << c.what;
    EXPECT_EQ(event->kind, Kind::disconnect) << c.what;
    EXPECT_NE(connection->log_text().find(c.line), std::string::npos) << c.what << ": " << connection->log_text();
  }
}

TEST(Frames, ReadsCommandsAndObjectsInHostOrder) {
  const auto& pki = plx_test::test_pki();
  // Both frames go out in a single write, so the command read has to take exactly 4 bytes and
  // leave the rest for the object read.
  Scripted_peer peer({Peer_step::write(word(net::search_server_answer) + record_frame(net::Error_code(false, "Search started"))),
                      Peer_step::await_close()},
                     &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  ASSERT_TRUE(connection->open(peer.port()));
  connection->receive_command();
  auto event = connection->next();
  ASSERT_EQ(event->kind, Kind::command);
  EXPECT_EQ(event->word, net::search_server_answer);
  connection->receive_error_code();
  event = connection->next();
  ASSERT_EQ(event->kind, Kind::error_code);
  EXPECT_EQ(event->code, net::Error_code(false, "Search started"));
}

// One close with a read outstanding gives two disconnect events. The close itself comes first with
// was_open set, and the aborted read follows with it cleared, so was_open tells the event that
// ended the connection from the later one.
TEST(Frames, CloseWithAReadPendingReportsOpenThenTheAbortedRead) {
  const auto& pki = plx_test::test_pki();
  Scripted_peer peer({Peer_step::await_close()}, &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  ASSERT_TRUE(connection->open(peer.port()));
  connection->receive_command();
  connection->close_now();
  auto first = connection->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, Kind::disconnect);
  EXPECT_TRUE(first->was_open);
  auto second = connection->next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, Kind::disconnect);
  EXPECT_FALSE(second->was_open);
  EXPECT_NE(connection->log_text().find("Error reading command id: "), std::string::npos);
}

// A handler that throws must not leave the connection stalled.
class Throwing_connection : public Test_connection {
 public:
  // The constructor is private, which rules out make_shared. Ownership has to be shared because
  // the methods below call shared_from_this.
  static std::shared_ptr<Throwing_connection> make(net::Client_tls_context& tls) {
    return std::shared_ptr<Throwing_connection>(new Throwing_connection(tls));
  }
  void read_and_throw() {
    // self is captured so that the object lives until the posted work has run, even if the test
    // lets go of it first. Posting to the stream's executor keeps the work in line with the
    // connection's other handlers.
    auto self = shared_from_this();
    boost::asio::post(stream().get_executor(), [this, self] {
      read_command([](std::uint32_t) { throw std::runtime_error("handler failed"); });
    });
  }
  void send_and_throw() {
    auto self = shared_from_this();
    boost::asio::post(stream().get_executor(), [this, self] {
      // The exception comes from the completion, after the command has been written.
      write_command(401, [] { throw std::runtime_error("completion failed"); });
    });
  }

 private:
  explicit Throwing_connection(net::Client_tls_context& tls) : Test_connection(tls) {}
};

TEST(Frames, AThrowingHandlerOrCompletionClosesTheConnection) {
  const auto& pki = plx_test::test_pki();
  // The first pass throws while handling the word 5 that the peer sends; the second throws from
  // the completion of a write. Both have to end in the same kind of event and log line.
  for (const bool reading : {true, false}) {
    Scripted_peer peer({Peer_step::write(word(5)), Peer_step::await_close()}, &pki.server);
    Trusting_client client;
    auto connection = Throwing_connection::make(*client.tls);
    ASSERT_TRUE(connection->open(peer.port()));
    if (reading) connection->read_and_throw();
    else connection->send_and_throw();
    const auto event = connection->next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Kind::disconnect);
    EXPECT_TRUE(event->was_open);
    EXPECT_NE(connection->log_text().find(std::string("Error in connection handler: ") +
                                          (reading ? "handler failed" : "completion failed")),
              std::string::npos)
        << connection->log_text();
    // The peer sees the connection end (its script may be cut short by a reset).
    EXPECT_TRUE(peer.wait_finished(1, 10s));
  }
}

// A clock that moves 300 ms on every reading: each write seems slow, so the progress lines of
// a long send show without waiting for them.
Test_connection::Clock slow_clock() {
  // The time sits behind a shared_ptr, so copies of the returned function advance one common clock
  // instead of each starting over.
  auto now = std::make_shared<boost::posix_time::ptime>(boost::posix_time::time_from_string("2026-12-17 10:00:00"));
  return [now] {
    *now += boost::posix_time::milliseconds(300);
    return *now;
  };
}

// The unit follows the size of the send: 200000 bytes are reported in KB and 11 << 20 = 11534336
// bytes in MB.
TEST(Frames, LongSendsReportTheirProgressInTheSizesUnit) {
  const auto& pki = plx_test::test_pki();
  struct Case {
    std::size_t bytes;
    const char* unit;
  };
  // Random text does not compress: the frame is about as long as the text.
  for (const Case c : {Case{200000, "KB"}, Case{11 << 20, "MB"}}) {
    Scripted_peer peer({Peer_step::await_close()}, &pki.server);
    Trusting_client client;
    auto connection = Test_connection::create(*client.tls);
    ASSERT_TRUE(connection->open(peer.port()));
    connection->set_clock(slow_clock());
    std::string text(c.bytes, '\0');
    std::uint32_t state = 12345;
    // A linear congruential generator whose unsigned state wraps modulo 2^32. The top byte is
    // taken because the low bits of such a generator repeat after short periods. The fixed
    // starting state gives the same text in every run.
    for (char& ch : text) ch = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    connection->send_object(text);
    // Allows a full minute, as the larger case sends about 11 MiB through TLS.
    const auto event = connection->next(60s);
    ASSERT_TRUE(event);
    ASSERT_EQ(event->kind, Kind::done);
    const std::string log = connection->log_text();
    EXPECT_NE(log.find("Sending data: "), std::string::npos) << c.bytes;
    // The unit is looked for twice, once closing the amounts sent and once closing the rate in
    // units per second.
    EXPECT_NE(log.find(std::string(" ") + c.unit + ")"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find(std::string(" ") + c.unit + "/s)"), std::string::npos);
  }
  // A frame that leaves in one write writes no line, however slow.
  Scripted_peer peer({Peer_step::await_close()}, &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  ASSERT_TRUE(connection->open(peer.port()));
  connection->set_clock(slow_clock());
  // A command is a 4-byte frame, so it leaves in one write even though the clock makes that write
  // look slow.
  connection->send_command(401);
  ASSERT_EQ(connection->next()->kind, Kind::done);
  EXPECT_EQ(connection->log_text().find("Sending data: "), std::string::npos);
}

// ---- TLS ----

TEST(Tls, TheServerMustProveItsNameOrBePinned) {
  const auto& pki = plx_test::test_pki();
  struct Case {
    const char* what;
    const plx_test::Pem_identity* server;
    std::string host;
    bool pin;
    bool connects;
  };
  // Three servers that are refused on the CA or the name fail without a pin. Two of them, the
  // self-signed one and the one from another CA, appear again with a pin and then connect, so
  // nothing but the pin makes the difference.
  const std::vector<Case> cases = {
      {"test CA, address", &pki.server, "127.0.0.1", false, true},
      {"test CA, name", &pki.server, "localhost", false, true},
      {"another CA", &pki.other_ca_server, "127.0.0.1", false, false},
      {"another name", &pki.wrong_name, "127.0.0.1", false, false},
      {"another name, by name", &pki.wrong_name, "localhost", false, false},
      {"self-signed", &pki.self_signed, "127.0.0.1", false, false},
      {"self-signed, pinned", &pki.self_signed, "127.0.0.1", true, true},
      {"another CA, pinned", &pki.other_ca_server, "localhost", true, true},
  };
  for (const Case& c : cases) {
    Scripted_peer peer({Peer_step::await_close()}, c.server);
    std::vector<std::string> pins;
    // The pin is the SHA-256 fingerprint of the very certificate this server presents, in its text
    // form.
    if (c.pin) pins.push_back(net::fingerprint_text(c.server->sha256));
    Trusting_client client(pins);
    auto connection = Test_connection::create(*client.tls);
    EXPECT_EQ(connection->open(peer.port(), c.host), c.connects) << c.what << ": " << connection->log_text();
    if (!c.connects) {
      // A refusal has to happen in the handshake; a failure to connect at all would leave a
      // different line.
      EXPECT_NE(connection->log_text().find("Error in SSL handshake: "), std::string::npos) << c.what;
    }
    connection->close_now();
    // The server name is read from the peer's record, so the peer has to finish with the
    // connection first.
    peer.wait_finished(1, 10s);
    if (c.connects) {
      // TLS server name indication carries host names and not IP addresses, so the peer sees
      // "localhost" for the name and an empty text for 127.0.0.1.
      EXPECT_EQ(peer.server_names().at(0), c.host == "localhost" ? "localhost" : "") << c.what;
    }
  }
}

TEST(Tls, FingerprintTexts) {
  const std::string raw = plx_test::test_pki().self_signed.sha256;
  const std::string text = net::fingerprint_text(raw);
  // 32 bytes give 64 hex digits, and the 31 colons between them bring the length to 95.
  EXPECT_EQ(text.size(), 95u);
  EXPECT_EQ(net::fingerprint_bytes(text), raw);
  std::string lower = text;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string bare;
  for (char c : lower)
    if (c != ':') bare.push_back(c);
  // Reading is more lenient than writing: lower case without colons yields the same bytes.
  EXPECT_EQ(net::fingerprint_bytes(bare), raw);
  // Dropping three characters removes one byte and its colon. The remaining 31 bytes are not a
  // fingerprint, and the result is an empty string, as it is for the non-hex "zz" below.
  EXPECT_EQ(net::fingerprint_bytes(text.substr(3)), "");
  EXPECT_EQ(net::fingerprint_bytes("zz" + bare.substr(2)), "");
  // One fingerprint is taken from each line. Spaces and the carriage return around it are trimmed,
  // and the empty line adds no entry.
  EXPECT_EQ(net::parse_fingerprints("  AA:BB \r\n\n cc\n"), (std::vector<std::string>{"AA:BB", "cc"}));
  EXPECT_EQ(net::pem_fingerprint(plx_test::test_pki().self_signed.certificate), raw);
}

// The CA file is loaded when the context is built, so a bad path shows there and not at the first
// handshake.
TEST(Tls, AMissingCaFileFailsTheContext) {
  EXPECT_THROW(net::Client_tls_context(net::Peer_trust{"/nonexistent/ca.pem", {}}), boost::system::system_error);
}

}  // namespace

namespace {

// Gives just the 4-byte length word, so a test can announce far more than it goes on to send.
std::string block_header(std::uint32_t length) {
  std::string bytes(4, '\0');
  net::put_u32(bytes.data(), length);
  return bytes;
}

// The receive buffer grows with what arrives: a block announced at 200 MiB of which 1000
// bytes came costs a step of one TLS record, not the announced length.
TEST(Frames, AnAnnouncedBlockHoldsOnlyWhatHasArrived) {
  // The peer announces 200 << 20 = 209715200 bytes and sends 1000 of them, the 4 of the raw length
  // and 996 of filler, then keeps the connection open without sending more.
  const auto& pki = plx_test::test_pki();
  // The block's own first word, its raw length, is one a receiver takes.
  Scripted_peer peer({Peer_step::write(block_header(200u << 20) + block_header(300u << 20) + std::string(996, 'x')),
                      Peer_step::stall(10s)},
                     &pki.server);
  Trusting_client client;
  auto connection = Test_connection::create(*client.tls);
  // A budget of 2^40 bytes is far above the announced sizes, so it measures what is held without
  // refusing anything.
  auto budget = std::make_shared<net::Byte_budget>(std::uint64_t{1} << 40);
  connection->set_receive_budget(budget);
  ASSERT_TRUE(connection->open(peer.port()));
  connection->receive_payload();
  // Waits for the first bytes to be charged; checking the upper limit sooner would pass on an
  // untouched budget.
  ASSERT_TRUE(plx_test::eventually([&] { return budget->used() > 0; }));
  // 64 KiB leaves room for several TLS records of at most 16 KiB, yet is a tiny part of the 200
  // MiB announced.
  EXPECT_LE(budget->used(), 64u << 10);
  connection->close_now();
}

// What a block holds of the budget is given back once it is handed over; a block or a text
// that would pass the budget ends the connection.
TEST(Frames, TheReceiveBudgetIsGivenBackAndRefusesWhatWouldPassIt) {
  const auto& pki = plx_test::test_pki();
  // A run of one letter compresses to a tiny block, so the same frame can pass a budget as a block
  // and exceed it once inflated.
  const std::string text(300000, 'a');
  const std::string fits = object_frame(net::compress_payload(text));
  struct Case {
    const char* what;
    std::uint64_t budget;
    std::string frame;
    bool refused;
  };
  // The first budget is 1048576 bytes, enough for the block and its 300000 bytes of text. In the
  // last case the block alone is 200004 bytes against a budget of 100000, so it has to be refused
  // before its contents matter.
  const std::vector<Case> cases = {
      {"within the budget", 1u << 20, fits, false},
      // 300 kB of text from about 1 kB of block: the inflated text passes the budget.
      {"text past the budget", 100000, fits, true},
      {"block past the budget", 100000, object_frame(std::string(4, '\0') + std::string(200000, 'x')), true},
  };
  for (const Case& c : cases) {
    Scripted_peer peer({Peer_step::write(c.frame), Peer_step::await_close()}, &pki.server);
    Trusting_client client;
    auto connection = Test_connection::create(*client.tls);
    auto budget = std::make_shared<net::Byte_budget>(c.budget);
    connection->set_receive_budget(budget);
    ASSERT_TRUE(connection->open(peer.port())) << c.what;
    connection->receive_payload();
    const auto event = connection->next();
    ASSERT_TRUE(event) << c.what;
    if (c.refused) {
      EXPECT_EQ(event->kind, Kind::disconnect) << c.what;
      // The line names the budget that was passed, which tells this refusal apart from a block
      // that merely fails to decode.
      EXPECT_NE(connection->log_text().find("memory budget of " + std::to_string(c.budget) + " bytes"),
                std::string::npos)
          << c.what << ": " << connection->log_text();
    } else {
      ASSERT_EQ(event->kind, Kind::payload) << c.what << ": " << connection->log_text();
      EXPECT_EQ(event->payload, text);
    }
    // The budget has to return to zero after a refusal as well as after a delivery; bytes left
    // charged would shrink it for later blocks. It is polled because the release may come shortly
    // after the event.
    EXPECT_TRUE(plx_test::eventually([&] { return budget->used() == 0; })) << c.what << ": " << budget->used();
    connection->close_now();
  }
}

}  // namespace
