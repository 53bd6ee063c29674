// The server's allowance for connections before their handshake and hello: the limits'
// text, the rising refusal between begin and full, the longest waiting closed for room at full
// and past a source's share, in their order, and the sources spared.

#include "server/startup_allowance.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace startup_allowance_test {

using net::Startup_allowance;
using net::Startup_limits;
using Verdict = Startup_allowance::Verdict;
using boost::asio::ip::make_address;

TEST(StartupAllowance, LimitsAreReadFromTheirText) {
  struct Case {
    const char* text;
    bool valid;
    int begin, rate, full;
  };
  const std::vector<Case> cases = {
      {"10:30:100", true, 10, 30, 100}, {"0:0:1", true, 0, 0, 1},    {"5:100:5", true, 5, 100, 5},
      {"50", true, 50, 100, 50},        {"100:30:10", false, 0, 0, 0}, {"10:101:100", false, 0, 0, 0},
      {"10:30", false, 0, 0, 0},        {"10:30:100:5", false, 0, 0, 0}, {"10:-1:100", false, 0, 0, 0},
      {"a:b:c", false, 0, 0, 0},        {"", false, 0, 0, 0},          {"0", false, 0, 0, 0},
      {"1:2:0", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto limits = net::parse_startup_limits(c.text, Startup_limits{1, 2, 3, 7});
    ASSERT_EQ(limits.has_value(), c.valid) << c.text;
    if (!limits) continue;
    EXPECT_EQ(limits->begin, c.begin) << c.text;
    EXPECT_EQ(limits->rate, c.rate) << c.text;
    EXPECT_EQ(limits->full, c.full) << c.text;
    EXPECT_EQ(limits->per_source, 7) << c.text;  // not part of the text
    if (std::string(c.text).find(':') != std::string::npos) {
      EXPECT_EQ(net::startup_limits_text(*limits), c.text);
    }
  }
}

// Holds `waiting` connections from as many addresses of 10.0.0.0/8 (served before, so that
// they are admitted), then counts how many of `draws` newcomers from 192.168.0.1 (each let go
// again at once) are refused.
int refused_at(Startup_allowance& allowance, int waiting, int draws, bool speaking = false) {
  std::vector<Startup_allowance::Ticket> held;
  for (int i = 0; i < waiting; ++i) allowance.remember(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)));
  for (int i = 0; i < waiting; ++i) {
    const auto decision = allowance.admit(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)));
    EXPECT_EQ(decision.verdict, Verdict::admitted);
    held.push_back(decision.ticket);
  }
  int refused = 0;
  const auto newcomer = make_address("192.168.0.1");
  for (int i = 0; i < draws; ++i) {
    const auto decision = allowance.admit(newcomer, speaking);
    EXPECT_EQ(decision.waiting, waiting);
    if (decision.verdict == Verdict::admitted) {
      allowance.leave(decision.ticket);
      // At full the longest waiting made room: it comes back.
      if (decision.closed != 0) {
        held.erase(std::find(held.begin(), held.end(), decision.closed));
        held.push_back(allowance.admit(boost::asio::ip::address_v4(0x0A000000u)).ticket);
      }
    } else {
      ++refused;
    }
  }
  for (const auto ticket : held) allowance.leave(ticket);
  EXPECT_EQ(allowance.waiting(), 0);
  return refused;
}

TEST(StartupAllowance, RefusalRisesFromTheRateAtBeginAndAtFullTheLongestWaitingMakeRoom) {
  const Startup_limits limits{20, 40, 60, 1000};
  struct Case {
    int waiting;
    double share;  // of newcomers refused
  };
  // 40 % at 20 waiting, then linearly up: 70 % at 40, nearly all at 59; none at full, where
  // each newcomer closes the longest waiting instead.
  for (const Case& c : std::vector<Case>{{0, 0}, {19, 0}, {20, 0.4}, {40, 0.7}, {59, 0.985}, {60, 0}}) {
    Startup_allowance allowance(limits, 12345);
    const int draws = 4000;
    const double share = static_cast<double>(refused_at(allowance, c.waiting, draws)) / draws;
    EXPECT_NEAR(share, c.share, 0.03) << c.waiting << " waiting";
  }
  // A newcomer whose first bytes are there is never drawn.
  Startup_allowance allowance(limits, 12345);
  EXPECT_EQ(refused_at(allowance, 59, 400, true), 0);
}

TEST(StartupAllowance, TheDrawsRepeatForOneSeed) {
  const Startup_limits limits{0, 50, 100, 1000};
  auto verdicts = [&](std::uint64_t seed) {
    Startup_allowance allowance(limits, seed);
    std::string seen;
    const auto address = make_address("192.168.0.1");
    for (int i = 0; i < 200; ++i) {
      const auto decision = allowance.admit(address);
      const bool admitted = decision.verdict == Verdict::admitted;
      if (admitted) allowance.leave(decision.ticket);
      seen += admitted ? 'a' : 'r';
    }
    return seen;
  };
  EXPECT_EQ(verdicts(7), verdicts(7));
  EXPECT_NE(verdicts(7), verdicts(8));
}

TEST(StartupAllowance, ASourcePastItsShareClosesItsOwnLongestWaiting) {
  Startup_allowance allowance(Startup_limits{100, 30, 200, 2}, 1);
  struct Case {
    const char* address;
    int closed;  // the index of the case whose connection makes room; -1: none
  };
  const std::vector<Case> cases = {
      {"127.0.0.2", -1},
      {"127.0.0.2", -1},
      {"127.0.0.2", 0},
      {"::ffff:127.0.0.2", 1},  // the same IPv4 address
      {"127.0.0.3", -1},        // another address has a share of its own
      {"2001:db8:1:2::1", -1},
      {"2001:db8:1:2:ffff::9", -1},
      {"2001:db8:1:2:1234::1", 5},  // the same /64
      {"2001:db8:1:3::1", -1},
  };
  std::vector<Startup_allowance::Ticket> tickets;
  for (const Case& c : cases) {
    const auto decision = allowance.admit(make_address(c.address));
    EXPECT_EQ(decision.verdict, Verdict::admitted) << c.address;
    EXPECT_EQ(decision.closed, c.closed < 0 ? 0 : tickets[static_cast<std::size_t>(c.closed)]) << c.address;
    EXPECT_EQ(decision.room, c.closed < 0 ? Startup_allowance::Room::none : Startup_allowance::Room::source)
        << c.address;
    tickets.push_back(decision.ticket);
  }
  EXPECT_EQ(allowance.waiting(), 6);
  EXPECT_FALSE(allowance.is_waiting(tickets[0]));
  // One closed for room is no longer counted; its own leave changes nothing.
  allowance.leave(tickets[0]);
  EXPECT_EQ(allowance.waiting(), 6);
  // One that leaves makes room for the next from its address.
  allowance.leave(tickets[2]);
  EXPECT_EQ(allowance.admit(make_address("127.0.0.2")).closed, 0u);
}

// The first to go are those refused after their hello, then the silent ones, and only then
// those in their handshake, each the longest waiting first.
TEST(StartupAllowance, AFullAllowanceClosesTheLongestWaitingThatHasNotShakenHands) {
  using Stage = Startup_allowance::Stage;
  Startup_allowance allowance(Startup_limits{4, 0, 4, 100}, 1);
  auto from = [](int i) { return boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)); };
  const auto speaking = allowance.admit(from(1), true).ticket;
  const auto silent = allowance.admit(from(2)).ticket;
  const auto later = allowance.admit(from(3)).ticket;
  const auto refused = allowance.admit(from(4), true).ticket;
  allowance.set_stage(refused, Stage::refused);
  ASSERT_EQ(allowance.waiting(), 4);
  struct Case {
    bool speaking;
    Startup_allowance::Ticket closed;
  };
  const std::vector<Case> cases = {{true, refused}, {false, silent}, {true, later}};
  int next = 10;
  for (const Case& c : cases) {
    const auto decision = allowance.admit(from(next++), c.speaking);
    EXPECT_EQ(decision.verdict, Verdict::admitted);
    EXPECT_EQ(decision.closed, c.closed);
    EXPECT_EQ(decision.room, Startup_allowance::Room::allowance);
    EXPECT_EQ(allowance.waiting(), 4);
  }
  // Left now: the speaking one of the start and the three newcomers; the silent newcomer goes
  // before the older speaking one.
  EXPECT_EQ(allowance.admit(from(next++)).closed, 6u);
  EXPECT_EQ(allowance.admit(from(next++)).closed, 8u);
  // A connection that spoke later is kept over a silent one that came after it.
  const auto quiet = allowance.admit(from(next++)).ticket;
  EXPECT_EQ(allowance.admit(from(next++)).closed, quiet);
  EXPECT_TRUE(allowance.is_waiting(speaking));
}

TEST(StartupAllowance, ASourceServedLatelyKeepsItsClientsButNotItsStrangers) {
  Startup_allowance allowance(Startup_limits{1, 100, 100, 2}, 1);
  const auto now = Startup_allowance::Clock::now();
  const auto client = make_address("192.168.7.7");
  allowance.remember(client, now);
  // Strangers on the client's address hold its share; the client's connections, speaking,
  // take the strangers' places, then go past the share.
  const auto stranger1 = allowance.admit(client, false, now);
  const auto stranger2 = allowance.admit(client, false, now);
  ASSERT_EQ(stranger2.verdict, Verdict::admitted);
  EXPECT_TRUE(stranger2.pressed);  // its handshake gets the short deadline all the same
  const auto own1 = allowance.admit(client, true, now);
  EXPECT_EQ(own1.closed, stranger1.ticket);
  EXPECT_EQ(allowance.admit(client, true, now).closed, stranger2.ticket);
  const auto own3 = allowance.admit(client, true, now);
  EXPECT_EQ(own3.verdict, Verdict::admitted);
  EXPECT_EQ(own3.closed, 0u);
  // A silent one there finds no stranger to close and is let in; the next silent one closes it.
  const auto stranger3 = allowance.admit(client, false, now);
  EXPECT_EQ(stranger3.closed, 0u);
  EXPECT_EQ(allowance.admit(client, false, now).closed, stranger3.ticket);
  EXPECT_EQ(allowance.waiting(), 4);
  // Elsewhere, a silent newcomer is drawn (100 % from begin); from the client's address it is spared.
  EXPECT_EQ(allowance.admit(make_address("192.168.9.9"), false, now).verdict, Verdict::drawn);
  // Remembered for a day; then the share is kept like any other's: the silent one goes first,
  // then the longest-waiting of those in their handshake.
  const auto later = now + Startup_allowance::remembered + std::chrono::minutes(1);
  EXPECT_EQ(allowance.admit(client, false, later).verdict, Verdict::drawn);
  EXPECT_EQ(allowance.admit(client, true, later).closed, stranger3.ticket + 1);
  EXPECT_EQ(allowance.admit(client, true, later).closed, own1.ticket);
}

TEST(StartupAllowance, TheSourcesRememberedStayFewTheOldestGoingFirst) {
  Startup_allowance allowance(Startup_limits{1, 100, 1000, 4}, 1);
  const auto start = Startup_allowance::Clock::now();
  const auto first = make_address("10.0.0.1");
  allowance.remember(first, start);
  for (std::size_t i = 0; i < Startup_allowance::remembered_sources; ++i)
    allowance.remember(boost::asio::ip::address_v4(0x0B000000u + static_cast<unsigned>(i)),
                       start + std::chrono::seconds(1 + i));
  ASSERT_EQ(allowance.admit(make_address("10.9.9.9"), true, start).verdict, Verdict::admitted);  // now pressed
  EXPECT_EQ(allowance.admit(first, false, start).verdict, Verdict::drawn);
  EXPECT_EQ(allowance.admit(boost::asio::ip::address_v4(0x0B000000u), false, start).verdict, Verdict::admitted);
}

}  // namespace startup_allowance_test
