// The server's allowance for connections before their handshake and hello: the limits'
// text, the rising refusal between begin and full, the per-source share and the sources spared.

#include "server/startup_allowance.hpp"

#include <gtest/gtest.h>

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
int refused_at(Startup_allowance& allowance, int waiting, int draws) {
  for (int i = 0; i < waiting; ++i) allowance.remember(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)));
  for (int i = 0; i < waiting; ++i)
    EXPECT_EQ(allowance.admit(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i))).verdict,
              Verdict::admitted);
  int refused = 0;
  const auto newcomer = make_address("192.168.0.1");
  for (int i = 0; i < draws; ++i) {
    const auto decision = allowance.admit(newcomer);
    EXPECT_EQ(decision.waiting, waiting);
    if (decision.verdict == Verdict::admitted) {
      allowance.leave(newcomer);
    } else {
      ++refused;
    }
  }
  for (int i = 0; i < waiting; ++i) allowance.leave(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)));
  EXPECT_EQ(allowance.waiting(), 0);
  return refused;
}

TEST(StartupAllowance, RefusalRisesFromTheRateAtBeginToAllAtFull) {
  const Startup_limits limits{20, 40, 60, 1000};
  struct Case {
    int waiting;
    double share;  // of newcomers refused
  };
  // 40 % at 20 waiting, then linearly up: 70 % at 40, every one from 60 on.
  for (const Case& c : std::vector<Case>{{0, 0}, {19, 0}, {20, 0.4}, {40, 0.7}, {59, 0.985}, {60, 1}}) {
    Startup_allowance allowance(limits, 12345);
    const int draws = 4000;
    const double share = static_cast<double>(refused_at(allowance, c.waiting, draws)) / draws;
    EXPECT_NEAR(share, c.share, 0.03) << c.waiting << " waiting";
  }
}

TEST(StartupAllowance, TheDrawsRepeatForOneSeed) {
  const Startup_limits limits{0, 50, 100, 1000};
  auto verdicts = [&](std::uint64_t seed) {
    Startup_allowance allowance(limits, seed);
    std::string seen;
    const auto address = make_address("192.168.0.1");
    for (int i = 0; i < 200; ++i) {
      const bool admitted = allowance.admit(address).verdict == Verdict::admitted;
      if (admitted) allowance.leave(address);
      seen += admitted ? 'a' : 'r';
    }
    return seen;
  };
  EXPECT_EQ(verdicts(7), verdicts(7));
  EXPECT_NE(verdicts(7), verdicts(8));
}

TEST(StartupAllowance, OneSourceHoldsOnlyItsShare) {
  Startup_allowance allowance(Startup_limits{100, 30, 200, 2}, 1);
  struct Case {
    const char* address;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"127.0.0.2", Verdict::admitted},
      {"127.0.0.2", Verdict::admitted},
      {"127.0.0.2", Verdict::source_full},
      {"::ffff:127.0.0.2", Verdict::source_full},  // the same IPv4 address
      {"127.0.0.3", Verdict::admitted},            // another address has a share of its own
      {"2001:db8:1:2::1", Verdict::admitted},
      {"2001:db8:1:2:ffff::9", Verdict::admitted},
      {"2001:db8:1:2:1234::1", Verdict::source_full},  // the same /64
      {"2001:db8:1:3::1", Verdict::admitted},
  };
  for (const Case& c : cases) EXPECT_EQ(allowance.admit(make_address(c.address)).verdict, c.verdict) << c.address;
  EXPECT_EQ(allowance.waiting(), 6);
  // One that leaves makes room for the next from its address.
  allowance.leave(make_address("127.0.0.2"));
  EXPECT_EQ(allowance.admit(make_address("127.0.0.2")).verdict, Verdict::admitted);
}

TEST(StartupAllowance, ASourceServedLatelyIsSparedTheDrawsButNotItsShare) {
  Startup_allowance allowance(Startup_limits{1, 100, 1, 2}, 1);
  const auto now = Startup_allowance::Clock::now();
  const auto client = make_address("192.168.7.7");
  const auto stranger = make_address("192.168.9.9");
  allowance.remember(client, now);
  // A stranger fills the allowance; the client's address is still admitted, up to its share.
  ASSERT_EQ(allowance.admit(make_address("10.1.1.1"), now).verdict, Verdict::admitted);
  EXPECT_EQ(allowance.admit(stranger, now).verdict, Verdict::full);
  const auto spared = allowance.admit(client, now);
  EXPECT_EQ(spared.verdict, Verdict::admitted);
  EXPECT_TRUE(spared.pressed);  // its handshake gets the short deadline all the same
  EXPECT_EQ(allowance.admit(client, now).verdict, Verdict::admitted);
  EXPECT_EQ(allowance.admit(client, now).verdict, Verdict::source_full);
  allowance.leave(client);
  allowance.leave(client);
  // Remembered for a day.
  EXPECT_EQ(allowance.admit(client, now + Startup_allowance::remembered + std::chrono::minutes(1)).verdict,
            Verdict::full);
}

TEST(StartupAllowance, TheSourcesRememberedStayFewTheOldestGoingFirst) {
  Startup_allowance allowance(Startup_limits{1, 100, 1, 4}, 1);
  const auto start = Startup_allowance::Clock::now();
  const auto first = make_address("10.0.0.1");
  allowance.remember(first, start);
  for (std::size_t i = 0; i < Startup_allowance::remembered_sources; ++i)
    allowance.remember(boost::asio::ip::address_v4(0x0B000000u + static_cast<unsigned>(i)),
                       start + std::chrono::seconds(1 + i));
  ASSERT_EQ(allowance.admit(make_address("10.9.9.9"), start).verdict, Verdict::admitted);  // now full
  EXPECT_EQ(allowance.admit(first, start).verdict, Verdict::full);
  EXPECT_EQ(allowance.admit(boost::asio::ip::address_v4(0x0B000000u), start).verdict, Verdict::admitted);
}

}  // namespace startup_allowance_test
