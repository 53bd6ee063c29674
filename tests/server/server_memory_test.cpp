// What a client's settings can cost plexadyne-server's memory (a real process on 127.0.0.1):
// a deflate bomb announcing far more than any project's settings is refused as its first bytes
// arrive, alone or six at once, and one announcing just the cap costs a few times the cap, and
// is given back afterwards. The refusal is an answer, and the connection stays in step for
// settings that fit.

#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "server/protocol_client.hpp"
#include "server/raw_client.hpp"
#include "support/eventually.hpp"
#include "support/server_process.hpp"
#include "support/sanitizer.hpp"
#include "support/zero_bomb.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace server_memory_test {

using namespace std::chrono_literals;
using plx_test::count_of;
using plx_test::eventually;
using plx_test::Protocol_client;
using plx_test::Raw_client;
using plx_test::Server_process;

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

std::string settings_frame(const std::string& block) {
  return plx_test::frame_header(net::command::settings, static_cast<std::uint32_t>(block.size())) + block;
}

// Sends `block` as settings from `count` clients at once, each from an address of its own;
// returns once the server has answered each.
void send_at_once(Server_process& server, const std::string& block, int count, const std::string& answer) {
  const std::size_t before = count_of(server.output(), answer);
  std::vector<std::thread> senders;
  for (int i = 0; i < count; ++i)
    senders.emplace_back([&, i] {
      const std::string source = "127.0.0." + std::to_string(30 + i);
      Raw_client client(server.port(), Raw_client::Layer::tls, nullptr, source.c_str());
      ASSERT_TRUE(client.greet());
      ASSERT_TRUE(client.write(settings_frame(block)));
      ASSERT_TRUE(eventually([&] { return count_of(server.output(), answer) >= before + count; }, 60s))
          << server.output();
    });
  for (std::thread& sender : senders) sender.join();
}

// A client served (a search running) is what the server holds at rest; a peak is measured
// from there.
std::uint64_t settle(Server_process& server, Protocol_client& protocol,
                     std::shared_ptr<plx_test::Test_connection>& served) {
  served = protocol.greeted(server.port());
  EXPECT_EQ(protocol.start_search(served), net::Error_code(false, "Search started"));
  EXPECT_TRUE(served->poll());
  return plx_test::resident_bytes(server.pid());
}

TEST(SearchServerMemory, ATenMegabyteBombAnnouncingAGigabyteCostsNextToNothingAloneAndSixAtOnce) {
  if (plx_test::under_thread_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is not the server's";
  const std::string bomb = plx_test::zero_bomb(10 * mib, 1u << 30);
  Server_process server(PLX_SERVER_PATH);
  Protocol_client protocol;
  std::shared_ptr<plx_test::Test_connection> served;
  const std::uint64_t idle = settle(server, protocol, served);
  ASSERT_GT(idle, 0u);
  const std::string answer = "Invalid settings: the settings announce 1073741824 bytes, more than the 134217728";
  for (int count : {1, 6}) {
    send_at_once(server, bomb, count, answer);
    const std::uint64_t peak = plx_test::peak_resident_bytes(server.pid());
    EXPECT_LE(peak, idle + 100 * mib) << count << " at once: " << idle / mib << " MiB at rest, peak " << peak / mib
                                      << " MiB";
    EXPECT_TRUE(served->poll()) << served->log_text();
  }
}

TEST(SearchServerMemory, ABombAnnouncingTheCapCostsAFewTimesTheCap) {
  if (plx_test::under_thread_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is not the server's";
  const std::uint32_t cap = 16u << 20;
  // Exactly the cap of zeros, a valid stream: it inflates in full, and no settings load from it.
  const std::string bomb = net::compress_payload(std::string(cap, '\0'), 9);
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-settings", "16"});
  Protocol_client protocol;
  std::shared_ptr<plx_test::Test_connection> served;
  const std::uint64_t idle = settle(server, protocol, served);
  send_at_once(server, bomb, 1, "Invalid settings: ");
  const std::uint64_t peak = plx_test::peak_resident_bytes(server.pid());
  EXPECT_LE(peak, idle + 4 * std::uint64_t{cap}) << idle / mib << " MiB at rest, peak " << peak / mib << " MiB";
}

// What six bombs at the cap took is given back: the allocator used to keep some 70 to 140 MB of
// them for good.
TEST(SearchServerMemory, SixBombsAtTheCapLeaveTheServerAsItWas) {
  if (plx_test::under_thread_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is not the server's";
  const std::string bomb = plx_test::zero_bomb(600u << 10, 128u << 20);
  // Six at the cap fit the budget on a machine of any size: each is answered, none cut off.
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--memory-budget", "1024"});
  Protocol_client protocol;
  std::shared_ptr<plx_test::Test_connection> served;
  const std::uint64_t idle = settle(server, protocol, served);
  for (int run = 0; run < 2; ++run) send_at_once(server, bomb, 6, "Invalid settings: ");
  std::uint64_t now = 0;
  EXPECT_TRUE(eventually(
      [&] {
        now = plx_test::resident_bytes(server.pid());
        return now <= idle + 20 * mib;
      },
      60s))
      << idle / mib << " MiB at rest, " << now / mib << " MiB after";
  EXPECT_TRUE(served->poll()) << served->log_text();
}

TEST(SearchServerMemory, SettingsPastTheCapAreAnsweredAndTheConnectionGoesOn) {
  Server_process server(PLX_SERVER_PATH, {"--workers", "1", "--max-settings", "1"});
  Protocol_client protocol;
  auto c = protocol.greeted(server.port());
  // Announced past the cap, and sent in full: read to its end, none of it kept.
  const std::string big(3 << 20, 'x');
  const std::string block = net::compress_payload(big, 0);
  c->send_bytes(settings_frame(block));
  ASSERT_TRUE(c->next());
  c->receive_error_code();
  const auto refused = c->next();
  ASSERT_TRUE(refused && refused->kind == plx_test::Connection_event::Kind::error_code) << c->log_text();
  EXPECT_EQ(refused->code, net::Error_code(true, "Invalid settings: the settings announce 3145728 bytes, more than "
                                                   "the 1048576 this server takes"));
  EXPECT_EQ(protocol.start_search(c), net::Error_code(false, "Search started")) << c->log_text();
}

}  // namespace server_memory_test
