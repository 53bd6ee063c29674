// The turns of the handshakes the server begins before the hello: their rates' text, each
// rate and its burst, the order of turns among addresses (the one whose last turn was longest
// ago first), the served addresses' own rate, and the waiting ones that leave.

#include "server/handshake_turns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handshake_turns_test {

using net::Handshake_rates;
using net::Handshake_turns;
using Ticket = Handshake_turns::Ticket;
using namespace std::chrono_literals;

Handshake_turns::Source source(int i) {
  return net::Startup_allowance::source_of(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)));
}

TEST(HandshakeTurns, RatesAreReadFromTheirText) {
  struct Case {
    const char* text;
    bool valid;
    int strangers, served;
  };
  const std::vector<Case> cases = {
      {"200:400", true, 200, 400}, {"1:1", true, 1, 1},    {"0:10", false, 0, 0}, {"10:0", false, 0, 0},
      {"10", false, 0, 0},         {"10:20:30", false, 0, 0}, {"a:b", false, 0, 0}, {"", false, 0, 0},
      {"-1:5", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto rates = net::parse_handshake_rates(c.text);
    ASSERT_EQ(rates.has_value(), c.valid) << c.text;
    if (!rates) continue;
    EXPECT_EQ(rates->strangers, c.strangers) << c.text;
    EXPECT_EQ(rates->served, c.served) << c.text;
    EXPECT_EQ(net::handshake_rates_text(*rates), c.text);
  }
}

// A tenth of a second's worth at once, then one each 1/rate s.
TEST(HandshakeTurns, TurnsComeAtTheirRate) {
  const auto start = Handshake_turns::Clock::now();
  Handshake_turns turns(Handshake_rates{100, 100}, start);
  Ticket next = 1;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(turns.ask(next++, source(i), false, start)) << i;
  EXPECT_FALSE(turns.ask(next++, source(10), false, start));
  EXPECT_FALSE(turns.ask(next++, source(11), false, start));
  EXPECT_TRUE(turns.due(start + 5ms).empty());
  ASSERT_TRUE(turns.next_turn());
  EXPECT_GT(*turns.next_turn(), start + 9ms);
  EXPECT_LE(*turns.next_turn(), start + 11ms);
  EXPECT_EQ(turns.due(start + 11ms), std::vector<Ticket>{11});
  EXPECT_EQ(turns.due(start + 22ms), std::vector<Ticket>{12});
  EXPECT_FALSE(turns.next_turn());
  EXPECT_EQ(turns.begun(false), 12u);
  EXPECT_EQ(turns.begun(true), 0u);
  // Idle, the burst comes back, no more.
  const auto later = start + 10s;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(turns.ask(next++, source(20 + i), false, later)) << i;
  EXPECT_FALSE(turns.ask(next++, source(30), false, later));
}

// Turns go first to the address whose last turn was longest ago (never, for a newcomer's):
// many connections from a few addresses wait behind one from an address of its own, and the
// flood's addresses take turns with each other.
TEST(HandshakeTurns, TheAddressWhoseLastTurnWasLongestAgoGoesFirst) {
  const auto start = Handshake_turns::Clock::now();
  Handshake_turns turns(Handshake_rates{10, 10}, start);  // one at a time, each 100 ms
  Ticket next = 1;
  std::vector<Ticket> from_a, from_b;
  ASSERT_TRUE(turns.ask(next++, source(1), false, start));  // A's first, at once
  for (int i = 0; i < 3; ++i) {
    from_a.push_back(next);
    EXPECT_FALSE(turns.ask(next++, source(1), false, start));
  }
  for (int i = 0; i < 2; ++i) {
    from_b.push_back(next);
    EXPECT_FALSE(turns.ask(next++, source(2), false, start + 1ms));
  }
  const Ticket newcomer = next++;
  EXPECT_FALSE(turns.ask(newcomer, source(3), false, start + 50ms));
  std::vector<Ticket> order;
  for (int step = 1; step <= 6; ++step)
    for (const Ticket ticket : turns.due(start + step * 101ms)) order.push_back(ticket);
  // B has never had a turn, nor has the newcomer's address; B asked first. Then A, whose turn
  // was at the start, and so on.
  const std::vector<Ticket> expected = {from_b[0], newcomer, from_a[0], from_b[1], from_a[1], from_a[2]};
  EXPECT_EQ(order, expected);
}

// Strangers cannot take the served addresses' turns, and a served address's connection
// waits only behind those of served addresses.
TEST(HandshakeTurns, ServedAddressesHaveTurnsOfTheirOwn) {
  const auto start = Handshake_turns::Clock::now();
  Handshake_turns turns(Handshake_rates{10, 20}, start);
  Ticket next = 1;
  EXPECT_TRUE(turns.ask(next++, source(1), false, start));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(turns.ask(next++, source(2 + i % 5), false, start));
  EXPECT_TRUE(turns.ask(next++, source(100), true, start));
  EXPECT_TRUE(turns.ask(next++, source(100), true, start));
  const Ticket served = next++;
  EXPECT_FALSE(turns.ask(served, source(100), true, start));
  const auto due = turns.due(start + 51ms);
  EXPECT_EQ(due, std::vector<Ticket>{served});  // the strangers' next is at 100 ms
  EXPECT_EQ(turns.waiting(), 50u);
  EXPECT_EQ(turns.begun(true), 3u);
}

// An address whose connections end unanswered (charged) has its turns newest first: a client
// that comes among its flood does not wait behind the ones that will end so; another address's
// turns stay first come.
TEST(HandshakeTurns, AChargedAddressesNewcomerIsNotQueuedBehindItsOlderOnes) {
  const auto start = Handshake_turns::Clock::now();
  Handshake_turns turns(Handshake_rates{10, 10}, start);
  ASSERT_TRUE(turns.ask(1, source(1), false, start));
  for (Ticket flood = 2; flood <= 4; ++flood) EXPECT_FALSE(turns.ask(flood, source(1), false, start, true));
  EXPECT_FALSE(turns.ask(5, source(1), false, start + 1ms, net::admission_rules::newest_turn_first(1)));
  EXPECT_FALSE(turns.ask(6, source(2), false, start + 2ms, net::admission_rules::newest_turn_first(0)));
  EXPECT_FALSE(turns.ask(7, source(2), false, start + 3ms, net::admission_rules::newest_turn_first(0)));
  std::vector<Ticket> order;
  for (int step = 1; step <= 6; ++step)
    for (const Ticket ticket : turns.due(start + step * 101ms)) order.push_back(ticket);
  const std::vector<Ticket> expected = {6, 5, 7, 4, 3, 2};
  EXPECT_EQ(order, expected);
}

TEST(HandshakeTurns, AWaitingOneThatLeavesTakesNoTurn) {
  const auto start = Handshake_turns::Clock::now();
  Handshake_turns turns(Handshake_rates{10, 10}, start);
  ASSERT_TRUE(turns.ask(1, source(1), false, start));
  EXPECT_FALSE(turns.ask(2, source(1), false, start));
  EXPECT_FALSE(turns.ask(3, source(2), false, start));
  EXPECT_FALSE(turns.ask(4, source(2), false, start));
  turns.cancel(3);
  turns.cancel(4);  // the last of its address: the address waits no more
  turns.cancel(4);
  turns.cancel(99);
  EXPECT_EQ(turns.waiting(), 1u);
  EXPECT_EQ(turns.due(start + 101ms), std::vector<Ticket>{2});
  EXPECT_FALSE(turns.next_turn());
  EXPECT_TRUE(turns.due(start + 1s).empty());
}

}  // namespace handshake_turns_test
