// What bounds plexadyne-server (a real process on 127.0.0.1): its deadlines, its memory, its
// accept loop when descriptors run out, and its caps on searches and connections.

#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/test_connection.hpp"
#include "net/wire_records.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/sanitizer.hpp"
#include "support/server_process.hpp"
#include "support/test_pki.hpp"
#include "utility/archive_io.hpp"
#include "utility/io_service.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

namespace server_limits_test {

using namespace std::chrono_literals;
using plx_test::frame_header;
using plx_test::Protocol_client;
using plx_test::Raw_client;
using plx_test::Server_process;
using Layer = Raw_client::Layer;
using Kind = plx_test::Connection_event::Kind;
using Clock = std::chrono::steady_clock;

TEST(SearchServerLimits, EachDeadlineClosesThePeerThatOutstaysIt) {
  const std::chrono::milliseconds handshake = 1000ms, frame = 1500ms, idle = 2500ms;
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--handshake-timeout", "1", "--frame-timeout", "1.5",
                                          "--idle-timeout", "2.5"});
  struct Case {
    const char* what;
    Layer layer;
    bool greet;
    std::string bytes;  // sent at once
    bool trickle;       // then one byte every 200 ms
    std::chrono::milliseconds deadline;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"silent TCP peer", Layer::tcp, false, "", false, handshake, "without a TLS handshake and hello within 1 s"},
      {"half a hello", Layer::tls, false, std::string("PL", 2), false, handshake,
       "without a TLS handshake and hello within 1 s"},
      {"half a command word", Layer::tls, true, std::string("\0\0", 2), false, frame, "Frame not finished within 1.5 s"},
      {"half a settings frame", Layer::tls, true, frame_header(net::command::settings, 100) + "abc", false, frame,
       "Frame not finished within 1.5 s"},
      {"trickling peer", Layer::tls, true, frame_header(net::command::settings, 1000), true, frame,
       "Frame not finished within 1.5 s"},
      {"no search", Layer::tls, true, "", false, idle, "No search started within 2.5 s"},
  };
  for (const Case& c : cases) {
    Raw_client client(server.port(), c.layer);
    ASSERT_TRUE(client.connected()) << c.what;
    if (c.greet) {
      ASSERT_TRUE(client.greet()) << c.what;
    }
    const auto started = Clock::now();
    if (!c.bytes.empty()) {
      ASSERT_TRUE(client.write(c.bytes)) << c.what;
    }
    bool closed = false;
    if (c.trickle) {
      // Each byte travels in a record of its own: the server sees every one arrive.
      while (!closed && Clock::now() - started < 30s) {
        client.write(std::string(1, 'x'));
        closed = client.closed_within(200ms);
      }
    } else {
      closed = client.closed_within(30s);
    }
    const auto took = Clock::now() - started;
    EXPECT_TRUE(closed) << c.what;
    EXPECT_GE(took, c.deadline * 9 / 10) << c.what;
    EXPECT_TRUE(server.wait_for_output(c.line, 10s)) << c.what << "\n" << server.output();
  }
  // Clients that keep to the deadlines are served all the while.
  Protocol_client protocol;
  auto healthy = protocol.greeted(server.port());
  EXPECT_EQ(protocol.start_search(healthy), net::Error_code(false, "Search started"));
  // Past the deadline that a connection with a search does not have.
  const auto polling = Clock::now();
  while (Clock::now() - polling < idle + 500ms) ASSERT_TRUE(healthy->poll()) << healthy->log_text();
}

// A header announcing the largest block makes the server hold what arrives, not what is
// announced: 12 such connections used to take 3 GB.
TEST(SearchServerLimits, AnAnnouncedBlockCostsOnlyTheBytesThatArrive) {
  if (plx_test::under_thread_sanitizer)
    GTEST_SKIP() << "measures the server's resident memory against the normal allocator; the "
                    "thread sanitizer's allocator and shadow memory take several times as much";
  std::ifstream fixture(PLX_TEST_DATA_DIR "/server_tls-announced-block-256MiB", std::ios::binary);
  const std::string header((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  ASSERT_EQ(header.size(), 8u);
  ASSERT_GE(net::get_u32(header.data() + 4), net::max_block_length - 1);
  Server_process server(PLX_SERVER_PATH);
  {
    Raw_client warm(server.port(), Layer::tls);
    ASSERT_TRUE(warm.greet());
  }
  const std::uint64_t before = plx_test::resident_bytes(server.pid());
  ASSERT_GT(before, 0u);
  std::vector<std::unique_ptr<Raw_client>> clients;
  for (int i = 0; i < 12; ++i) {
    clients.push_back(std::make_unique<Raw_client>(server.port(), Layer::tls));
    ASSERT_TRUE(clients.back()->greet());
    ASSERT_TRUE(clients.back()->write(header + "x"));
  }
  // The I/O thread has read those headers by the time it answers a later hello.
  Raw_client sentinel(server.port(), Layer::tls);
  ASSERT_TRUE(sentinel.greet());
  const std::uint64_t after = plx_test::resident_bytes(server.pid());
  // Allowance: a connection's TLS state and buffers, far below one announced block.
  EXPECT_LT(after, before + 12 * (std::uint64_t{512} << 10)) << before << " -> " << after;
  for (auto& c : clients) EXPECT_FALSE(c->closed_within(10ms));
}

// 256 MiB of zeros in a quarter of a MB: it inflates on a worker thread and stops at the memory budget, while
// another client's search is polled as before.
TEST(SearchServerLimits, ADeflateBombIsRefusedWithoutHoldingUpAnotherClientsPoll) {
  const std::uint32_t raw = 256u << 20;
  std::string bomb(4, '\0');
  net::put_u32(bomb.data(), raw);
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out(1 << 16, '\0');
    for (std::uint32_t fed = 0; fed < raw; fed += zeros.size()) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z.avail_in = static_cast<uInt>(zeros.size());
      const int flush = fed + zeros.size() >= raw ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        bomb.append(out.data(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  // Settings of that size are taken, so that the budget is what stops them.
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--memory-budget", "64", "--max-settings", "512"});
  Protocol_client protocol;
  auto polled = protocol.greeted(server.port());
  ASSERT_EQ(protocol.start_search(polled), net::Error_code(false, "Search started"));
  ASSERT_TRUE(polled->poll());

  std::atomic<bool> bombed{false};
  std::thread bomber([&] {
    for (int i = 0; i < 3; ++i) {
      Raw_client client(server.port(), Layer::tls);
      if (!client.greet()) continue;
      client.write(frame_header(net::command::settings, static_cast<std::uint32_t>(bomb.size())) + bomb);
      client.closed_within(30s);
    }
    bombed = true;
  });
  auto longest = Clock::duration::zero();
  int polls = 0;
  while (!bombed) {
    const auto asked = Clock::now();
    ASSERT_TRUE(polled->poll()) << polled->log_text();
    longest = std::max(longest, Clock::now() - asked);
    ++polls;
  }
  bomber.join();
  EXPECT_TRUE(server.wait_for_output("would pass the server's memory budget of 67108864 bytes", 10s))
      << server.output();
  EXPECT_GT(polls, 0);
  // Inflating on the I/O thread held every poll for many seconds; the bound is loose so a loaded
  // machine passes (the server load benchmark measures the real figure).
  EXPECT_LE(longest, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms over "
                            << polls << " polls";

  // A block whose compressed bytes alone pass the budget is refused as it arrives.
  Raw_client large(server.port(), Layer::tls);
  ASSERT_TRUE(large.greet());
  std::string raw_length(4, '\0');
  net::put_u32(raw_length.data(), 400u << 20);
  large.write(frame_header(net::command::settings, 100u << 20) + raw_length + std::string(70u << 20, 'x'));
  EXPECT_TRUE(large.closed_within(30s));
  EXPECT_TRUE(server.wait_for_output("Error reading buffer: the frame would pass the server's memory budget", 10s))
      << server.output();
  EXPECT_TRUE(polled->poll());
}

TEST(SearchServerLimits, TheAcceptLoopOutlivesAFloodThatExhaustsTheDescriptors) {
  // The flood's address may hold every place (it would be refused at its fifth by default).
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-startups-per-source", "1000",
                                          "--max-startups-per-served-source", "1000"});
  {
    Raw_client warm(server.port(), Layer::tls);
    ASSERT_TRUE(warm.greet());
  }
  // The server itself runs short: a few descriptors above what it holds now.
  const rlimit low{40, 40};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
  std::vector<std::unique_ptr<Raw_client>> flood;
  for (int i = 0; i < 80; ++i) flood.push_back(std::make_unique<Raw_client>(server.port(), Layer::tcp));
  ASSERT_TRUE(server.wait_for_output("Cannot accept a connection: Too many open files", 20s)) << server.output();
  flood.clear();
  const auto ended = Clock::now();
  bool served = false;
  while (!served && Clock::now() - ended < 20s) {
    Raw_client client(server.port(), Layer::tls);
    served = client.connected() && client.greet();
  }
  const auto took = Clock::now() - ended;
  EXPECT_TRUE(served) << server.output();
  // An accept loop that gave up never served again; the bound is loose for a loaded machine.
  EXPECT_LT(took, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(server.wait_for_output("Accepting again after ", 10s)) << server.output();
  // One line for the whole run of failures.
  const std::string output = server.output();
  const auto first = output.find("Cannot accept a connection");
  EXPECT_EQ(output.find("Cannot accept a connection", first + 1), std::string::npos) << output;
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(SearchServerLimits, AStartPastTheSearchCapIsAnsweredServerBusy) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-searches", "2"});
  Protocol_client protocol;
  auto first = protocol.greeted(server.port());
  auto second = protocol.greeted(server.port());
  auto third = protocol.greeted(server.port());
  EXPECT_EQ(protocol.start_search(first), net::Error_code(false, "Search started"));
  EXPECT_EQ(protocol.start_search(second), net::Error_code(false, "Search started"));
  const auto busy = protocol.start_search(third);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->error);
  EXPECT_TRUE(net::is_server_busy_message(busy->message)) << busy->message;
  EXPECT_NE(busy->message.find('2'), std::string::npos) << busy->message;
  EXPECT_TRUE(server.wait_for_output("Search refused: Server busy", 5s)) << server.output();

  // The two admitted searches go on to the end as usual.
  for (const auto& c : {first, second}) {
    EXPECT_TRUE(plx_test::eventually([&] { return c->poll()->evaluations > 0; }, 20s)) << c->log_text();
    EXPECT_EQ(c->request(net::command::stop), net::Error_code(false, "Search stopped"));
  }
  // A slot given back is taken by the next start.
  first->send_command(net::command::close);
  EXPECT_EQ(first->next()->kind, Kind::done);
  EXPECT_TRUE(plx_test::eventually(
      [&] {
        auto c = protocol.greeted(server.port());
        const auto reply = protocol.start_search(c);
        return reply && !reply->error;
      },
      20s))
      << server.output();
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

// Clients that arrive together shake hands on the server's several I/O threads at once; each must
// still meet the whole exchange on its own connection, the cap counted exactly.
TEST(SearchServerLimits, ClientsArrivingTogetherAreEachAnsweredOnTheirOwnConnection) {
  // All from one address at once: more than it may have waiting by default.
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-searches", "2", "--max-startups-per-source", "64"});
  Protocol_client protocol;
  constexpr int count = 24;
  std::atomic<int> started{0};
  std::atomic<int> busy{0};
  std::atomic<int> polled{0};
  // No search ends (and gives its slot back) before every client has had its answer.
  std::latch answered(count);
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i)
    clients.emplace_back([&] {
      auto c = protocol.greeted(server.port());
      const auto reply = protocol.start_search(c);
      answered.arrive_and_wait();
      ASSERT_TRUE(reply) << c->log_text();
      if (!reply->error) {
        ++started;
        if (plx_test::eventually([&] { return c->poll()->evaluations > 0; }, 30s)) ++polled;
        EXPECT_EQ(c->request(net::command::stop), net::Error_code(false, "Search stopped")) << c->log_text();
      } else {
        EXPECT_TRUE(net::is_server_busy_message(reply->message)) << reply->message;
        ++busy;
        // A refused client keeps its connection: its polls are answered (with nothing running).
        const auto progress = c->poll();
        ASSERT_TRUE(progress) << c->log_text();
        EXPECT_EQ(progress->evaluations, 0);
      }
      c->send_command(net::command::close);
      EXPECT_EQ(c->next()->kind, Kind::done);
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(polled.load(), 2);
  EXPECT_EQ(busy.load(), count - 2);
  const std::string output = server.output();
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(SearchServerLimits, AConnectionPastTheCapIsClosedAtOnce) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-connections", "2"});
  Raw_client first(server.port(), Layer::tls);
  Raw_client second(server.port(), Layer::tls);
  ASSERT_TRUE(first.greet());
  ASSERT_TRUE(second.greet());
  Raw_client third(server.port(), Layer::tcp);
  EXPECT_TRUE(third.closed_within(10s));
  EXPECT_TRUE(server.wait_for_output("refused: 2 connections are open, the most this server takes", 5s))
      << server.output();
  // One gone, a place is free again.
  first.close();
  EXPECT_TRUE(plx_test::eventually(
      [&] {
        Raw_client next(server.port(), Layer::tls);
        return next.connected() && next.greet();
      },
      10s));
}

}  // namespace server_limits_test
