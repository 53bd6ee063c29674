// The server's allowance for connections before their handshake and hello: the limits'
// text, the rising refusal between begin and full, who is closed for room at full and past a
// source's share, in their order, and the sources spared.

#include "server/startup_allowance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include <string>
#include <vector>

namespace startup_allowance_test {

using net::Startup_allowance;
using net::Startup_limits;
using Verdict = Startup_allowance::Verdict;
using Stage = Startup_allowance::Stage;
using Room = Startup_allowance::Room;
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
int refused_at(Startup_allowance& allowance, int waiting, int draws, Stage stage = Stage::silent) {
  std::vector<Startup_allowance::Ticket> held;
  // Each step a first-bytes grace later: the silent ones have had theirs when room is made.
  auto now = Startup_allowance::Clock::now();
  auto later = [&now] { return now += net::admission_rules::first_bytes_grace; };
  for (int i = 0; i < waiting; ++i) allowance.remember(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)));
  for (int i = 0; i < waiting; ++i) {
    const auto decision =
        allowance.admit(boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)), Stage::silent, later());
    EXPECT_EQ(decision.verdict, Verdict::admitted);
    held.push_back(decision.ticket);
  }
  int refused = 0;
  const auto newcomer = make_address("192.168.0.1");
  for (int i = 0; i < draws; ++i) {
    const auto decision = allowance.admit(newcomer, stage, later());
    EXPECT_EQ(decision.waiting, waiting);
    if (decision.verdict == Verdict::admitted) {
      allowance.leave(decision.ticket);
      // At full the longest waiting made room: it comes back.
      if (decision.closed != 0) {
        held.erase(std::find(held.begin(), held.end(), decision.closed));
        held.push_back(allowance.admit(boost::asio::ip::address_v4(0x0A000000u), Stage::silent, later()).ticket);
      }
    } else {
      ++refused;
    }
  }
  for (const auto ticket : held) allowance.leave(ticket);
  EXPECT_EQ(allowance.waiting(), 0);
  return refused;
}

TEST(StartupAllowance, RefusalRisesFromTheRateAtBeginAndAtFullTheLessAdvancedMakeRoom) {
  const Startup_limits limits{20, 40, 60, 1000};
  struct Case {
    int waiting;
    Stage stage;
    double share;  // of newcomers refused
  };
  // 40 % at 20 waiting, then linearly up: 70 % at 40, nearly all at 59, for those that have
  // not sent a whole ClientHello. At full none is refused: each closes the longest-waiting
  // silent one.
  const std::vector<Case> cases = {
      {0, Stage::silent, 0},   {19, Stage::silent, 0},     {20, Stage::silent, 0.4}, {40, Stage::partial, 0.7},
      {59, Stage::silent, 0.985}, {60, Stage::silent, 0}, {59, Stage::hello, 0},    {60, Stage::hello, 0},
  };
  for (const Case& c : cases) {
    Startup_allowance allowance(limits, 12345);
    const int draws = c.stage == Stage::hello ? 400 : 4000;
    const double share = static_cast<double>(refused_at(allowance, c.waiting, draws, c.stage)) / draws;
    EXPECT_NEAR(share, c.share, 0.03) << c.waiting << " waiting, stage " << static_cast<int>(c.stage);
  }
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
  // A first-bytes grace apart: each silent one has had its grace when the next comes.
  auto now = Startup_allowance::Clock::now();
  for (const Case& c : cases) {
    now += net::admission_rules::first_bytes_grace;
    const auto decision = allowance.admit(make_address(c.address), Stage::silent, now);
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

// At full a newcomer closes the longest waiting of the address that holds the most, when that
// holds more than the newcomer's would; else the longest waiting anywhere that has shown no
// more than the newcomer and no whole ClientHello (refused ones first); else it is refused.
TEST(StartupAllowance, AFullAllowanceClosesFromTheBusiestAddressOrWhatHasShownLess) {
  Startup_allowance allowance(Startup_limits{4, 0, 4, 100, 100}, 1);
  auto from = [](int i) { return boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)); };
  // Each a first-bytes grace after the one before: a silent one has had its grace when the next
  // comes.
  auto now = Startup_allowance::Clock::now();
  auto step = [&now] { return now += net::admission_rules::first_bytes_grace; };
  const auto hello = allowance.admit(from(1), Stage::hello, step()).ticket;
  const auto silent = allowance.admit(from(2), Stage::silent, step()).ticket;
  const auto later = allowance.admit(from(3), Stage::silent, step()).ticket;
  const auto refused = allowance.admit(from(4), Stage::hello, step()).ticket;
  allowance.set_stage(refused, Stage::refused);
  ASSERT_EQ(allowance.waiting(), 4);
  struct Case {
    Stage stage;
    Verdict verdict;
    Startup_allowance::Ticket closed;
  };
  const std::vector<Case> cases = {
      {Stage::hello, Verdict::admitted, refused},  // the one refused after its hello first
      {Stage::silent, Verdict::admitted, silent},  // then the silent ones, for a silent one too
      {Stage::hello, Verdict::admitted, later},
      {Stage::partial, Verdict::admitted, 6},      // the silent newcomer
      {Stage::partial, Verdict::admitted, 8},      // one part of a ClientHello for another
      {Stage::hello, Verdict::admitted, 9},
      {Stage::silent, Verdict::full, 0},           // none left but whole ClientHellos
  };
  int next = 10;
  for (const Case& c : cases) {
    const auto decision = allowance.admit(from(next++), c.stage, step());
    EXPECT_EQ(decision.verdict, c.verdict) << next;
    EXPECT_EQ(decision.closed, c.closed) << next;
    EXPECT_EQ(decision.room, Room::allowance) << next;
    EXPECT_EQ(allowance.waiting(), 4);
  }
  EXPECT_TRUE(allowance.is_waiting(hello));
  // Three whole ClientHellos from one address and one elsewhere: even a silent newcomer from a
  // third closes the busy address's longest waiting; one more from it closes no more of the others.
  Startup_allowance busy(Startup_limits{4, 0, 4, 100, 100}, 1);
  std::vector<Startup_allowance::Ticket> flood;
  for (int i = 0; i < 3; ++i) flood.push_back(busy.admit(from(1), Stage::hello, step()).ticket);
  const auto other = busy.admit(from(2), Stage::handshake, step()).ticket;
  const auto silent_one = busy.admit(from(3), Stage::silent, step());
  EXPECT_EQ(silent_one.verdict, Verdict::admitted);
  EXPECT_EQ(silent_one.closed, flood[0]);
  const auto again = busy.admit(from(1), Stage::hello, step());
  EXPECT_EQ(again.closed, silent_one.ticket);  // has shown less
  EXPECT_EQ(busy.admit(from(1), Stage::hello, step()).verdict, Verdict::full);
  EXPECT_TRUE(busy.is_waiting(other));
  // Strangers from as many addresses as places cannot keep out a newcomer from an address
  // served lately: it closes the longest-waiting stranger, whatever it has shown.
  Startup_allowance spread(Startup_limits{4, 0, 4, 100, 100}, 1);
  const auto served = make_address("192.168.7.7");
  spread.remember(served);
  std::vector<Startup_allowance::Ticket> strangers;
  for (int i = 0; i < 4; ++i) strangers.push_back(spread.admit(from(i), Stage::handshake).ticket);
  EXPECT_EQ(spread.admit(from(9), Stage::hello).verdict, Verdict::full);
  const auto own = spread.admit(served, Stage::hello);
  EXPECT_EQ(own.verdict, Verdict::admitted);
  EXPECT_EQ(own.closed, strangers[0]);
  spread.set_stage(own.ticket, Stage::handshake);
  EXPECT_EQ(spread.admit(served, Stage::hello).closed, strangers[1]);
  // Never one of its own: with strangers gone, it is refused like any other.
  Startup_allowance ours(Startup_limits{2, 0, 2, 100, 100}, 1);
  ours.remember(served);
  ours.remember(make_address("192.168.7.8"));
  ours.admit(served, Stage::handshake);
  ours.admit(make_address("192.168.7.8"), Stage::handshake);
  EXPECT_EQ(ours.admit(served, Stage::hello).verdict, Verdict::full);
}

// A source served lately has a larger share, and its connections that have sent a whole
// ClientHello are never closed for its strangers: those fill only its share, and newcomers
// past it are refused.
TEST(StartupAllowance, ASourceServedLatelyKeepsItsClientsAndItsShareHolds) {
  Startup_allowance allowance(Startup_limits{1, 100, 100, 2, 3}, 1);
  const auto now = Startup_allowance::Clock::now();
  const auto client = make_address("192.168.7.7");
  allowance.remember(client, now);
  EXPECT_TRUE(allowance.is_served(client, now));
  EXPECT_EQ(allowance.share_of(client, now), 3);
  EXPECT_EQ(allowance.share_of(make_address("192.168.9.9"), now), 2);
  const auto stranger1 = allowance.admit(client, Stage::silent, now);
  const auto stranger2 = allowance.admit(client, Stage::partial, now);
  const auto stranger3 = allowance.admit(client, Stage::silent, now);
  ASSERT_EQ(stranger3.verdict, Verdict::admitted);
  EXPECT_TRUE(stranger3.pressed);  // its handshake gets the short deadline all the same
  EXPECT_TRUE(stranger3.served_source);
  struct Case {
    Stage stage;
    Verdict verdict;
    Startup_allowance::Ticket closed;
  };
  const std::vector<Case> cases = {
      {Stage::hello, Verdict::admitted, stranger1.ticket},  // the silent ones first
      {Stage::silent, Verdict::admitted, stranger3.ticket},  // one silent for another
      {Stage::hello, Verdict::admitted, 5},                  // the silent newcomer
      {Stage::hello, Verdict::admitted, stranger2.ticket},   // then a part of a ClientHello
      {Stage::hello, Verdict::full, 0},                      // never a whole ClientHello
      {Stage::partial, Verdict::full, 0},
  };
  // A first-bytes grace apart: a silent one has had its grace when the next comes.
  auto at = now;
  for (const Case& c : cases) {
    at += net::admission_rules::first_bytes_grace;
    const auto decision = allowance.admit(client, c.stage, at);
    EXPECT_EQ(decision.verdict, c.verdict) << static_cast<int>(c.stage);
    EXPECT_EQ(decision.closed, c.closed) << static_cast<int>(c.stage);
    EXPECT_EQ(decision.room, Room::source);
    EXPECT_EQ(decision.from_source, 3);
  }
  EXPECT_EQ(allowance.waiting(), 3);
  // Elsewhere, a silent newcomer is drawn (100 % from begin); from the client's address it is spared.
  EXPECT_EQ(allowance.admit(make_address("192.168.9.9"), Stage::silent, now).verdict, Verdict::drawn);
  // Remembered for a day; then its share is a stranger's, and a silent one meets the draw.
  const auto later = now + Startup_allowance::remembered + std::chrono::minutes(1);
  EXPECT_EQ(allowance.admit(client, Stage::silent, later).verdict, Verdict::drawn);
  EXPECT_EQ(allowance.admit(client, Stage::hello, later).verdict, Verdict::full);
}

// Connections in their handshake, from one source: the server's flight went out at `t0`, and
// their peers answer at `answered` after it (never, when not given).
using std::chrono::milliseconds;
using namespace std::chrono_literals;

std::vector<Startup_allowance::Ticket> in_handshake(Startup_allowance& allowance, const boost::asio::ip::address& from,
                                                    int count, Startup_allowance::Clock::time_point t0,
                                                    bool marked = false) {
  std::vector<Startup_allowance::Ticket> tickets;
  for (int i = 0; i < count; ++i) {
    const auto decision = allowance.admit(from, Stage::hello, t0, {}, false, marked);
    EXPECT_EQ(decision.verdict, Verdict::admitted);
    allowance.set_stage(decision.ticket, Stage::handshake);
    allowance.wrote(decision.ticket, t0);
    tickets.push_back(decision.ticket);
  }
  return tickets;
}

// A source's share full of handshakes whose peers owe an answer: a newcomer of that source is
// let in once they have stalled, and only then; one whose peer answered, before or after the
// stall time, holds its place again until it has said nothing more for the stall time. Their
// ClientHello, or a ticket, changes nothing.
TEST(StartupAllowance, StalledConnectionsLeaveTheirSourcesShareToItsNewcomers) {
  const Startup_limits limits{100, 30, 1000, 2, 64, 500ms};
  const auto from = make_address("10.0.0.1");
  struct Case {
    const char* what;
    std::optional<milliseconds> answered;  // after the flight
    milliseconds newcomer;                 // after the flight
    bool marked;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"just before the stall time", std::nullopt, 499ms, false, Verdict::full},
      {"at the stall time", std::nullopt, 500ms, false, Verdict::admitted},
      {"long after", std::nullopt, 9s, false, Verdict::admitted},
      {"marked by a ticket, stalled", std::nullopt, 500ms, true, Verdict::admitted},
      {"answered just before the stall time", 499ms, 998ms, false, Verdict::full},
      {"answered just before the stall time, then silent for it", 499ms, 999ms, false, Verdict::admitted},
      {"answered just after the stall time", 501ms, 1000ms, false, Verdict::full},
      {"answered, then silent for long", 499ms, 9s, false, Verdict::admitted},
      {"stalled, then answering after the newcomer came", 600ms, 550ms, false, Verdict::admitted},
  };
  for (const Case& c : cases) {
    Startup_allowance allowance(limits, 1);
    const auto t0 = Startup_allowance::Clock::now();
    const auto held = in_handshake(allowance, from, 2, t0, c.marked);
    auto answer = [&] {
      for (const auto ticket : held) allowance.heard(ticket, t0 + *c.answered);
    };
    if (c.answered && *c.answered < c.newcomer) answer();
    const auto decision = allowance.admit(from, Stage::hello, t0 + c.newcomer);
    EXPECT_EQ(decision.verdict, c.verdict) << c.what;
    // It takes a stalled one's place: that one is not closed, nor is any other.
    EXPECT_EQ(decision.closed, 0u) << c.what;
    for (const auto ticket : held) EXPECT_TRUE(allowance.is_waiting(ticket)) << c.what;
    if (c.answered && *c.answered >= c.newcomer) answer();
  }
  // The stalled ones wait beside the share, and a quarter of it more (at least one); past that
  // the one stalled longest goes. What waits for its handshake's turn never stalls.
  Startup_allowance allowance(limits, 1);
  const auto t0 = Startup_allowance::Clock::now();
  const auto stalled = in_handshake(allowance, from, 2, t0);
  const auto one = allowance.admit(from, Stage::hello, t0 + 1s);
  EXPECT_EQ(one.verdict, Verdict::admitted);
  EXPECT_EQ(one.closed, 0u);
  const auto two = allowance.admit(from, Stage::hello, t0 + 1s);
  EXPECT_EQ(two.verdict, Verdict::admitted);
  EXPECT_EQ(two.closed, stalled[0]);
  EXPECT_EQ(allowance.admit(from, Stage::hello, t0 + 9s).verdict, Verdict::full);
  EXPECT_TRUE(allowance.is_waiting(stalled[1]));
}

// A peer that began its ClientHello and has not finished it owes the rest from its first
// bytes: a later part restarts no clock, the whole message stops it, and the server's write
// then starts the clock of the answer. Stalled so, it leaves its place in the share.
TEST(StartupAllowance, AClientHelloBegunIsOwedFromItsFirstBytesUntilItIsWhole) {
  const Startup_limits limits{100, 30, 1000, 2, 64, 500ms};
  const auto from = make_address("10.0.0.1");
  using Step = std::function<void(Startup_allowance&, Startup_allowance::Ticket, Startup_allowance::Clock::time_point)>;
  const Step part = [](Startup_allowance& a, auto ticket, auto at) { a.owes(ticket, at); };
  const Step whole = [](Startup_allowance& a, auto ticket, auto) { a.owes_nothing(ticket); };
  const Step wrote = [](Startup_allowance& a, auto ticket, auto at) { a.wrote(ticket, at); };
  const Step heard = [](Startup_allowance& a, auto ticket, auto at) { a.heard(ticket, at); };
  struct Case {
    const char* what;
    std::vector<std::pair<milliseconds, Step>> steps;
    milliseconds looked;
    bool stalled;
  };
  const std::vector<Case> cases = {
      {"part of it just within the stall time", {{0ms, part}}, 499ms, false},
      {"part of it for the stall time", {{0ms, part}}, 500ms, true},
      {"a second part just within it", {{0ms, part}, {450ms, part}}, 500ms, true},
      {"whole within it, the server not answering yet", {{0ms, part}, {450ms, whole}}, 9s, false},
      {"whole, then the server's flight", {{0ms, part}, {450ms, whole}, {450ms, wrote}}, 949ms, false},
      {"whole, then the server's flight unanswered", {{0ms, part}, {450ms, whole}, {450ms, wrote}}, 950ms, true},
      {"its answer owed, a whole message changes nothing", {{0ms, wrote}, {100ms, heard}, {200ms, whole}}, 600ms,
       true},
      {"its answer owed, a part changes nothing", {{0ms, wrote}, {400ms, part}}, 500ms, true},
  };
  for (const Case& c : cases) {
    Startup_allowance allowance(limits, 1);
    const auto t0 = Startup_allowance::Clock::now();
    std::vector<Startup_allowance::Ticket> held;
    for (int i = 0; i < 2; ++i) {
      const auto decision = allowance.admit(from, Stage::partial, t0);
      ASSERT_EQ(decision.verdict, Verdict::admitted) << c.what;
      for (const auto& [after, step] : c.steps) step(allowance, decision.ticket, t0 + after);
      held.push_back(decision.ticket);
    }
    for (const auto ticket : held) EXPECT_EQ(allowance.has_stalled(ticket, t0 + c.looked), c.stalled) << c.what;
    // A newcomer that has shown no more than they have takes a stalled one's place, and finds
    // the share full while they owe within the stall time.
    const auto newcomer = allowance.admit(from, Stage::silent, t0 + c.looked);
    EXPECT_EQ(newcomer.verdict, c.stalled ? Verdict::admitted : Verdict::full) << c.what;
    EXPECT_EQ(newcomer.closed, 0u) << c.what;
  }
}

// The allowance full: a newcomer from anywhere closes the longest stalled first, whatever it
// showed; a connection whose peer answers (its handshake moved on within the stall time) is
// never closed for room, not for a newcomer from an
// address served lately either, which may close strangers' that have not answered. A source
// holding the most gives up what waits for its handshake's turn, and, when it is a stranger's,
// a handshake under way not yet answered; a source served lately keeps its clients' handshakes.
TEST(StartupAllowance, AFullAllowanceClosesTheStalledFirstAndNeverAConnectionThatAnswers) {
  auto at = [](int i) { return boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)); };
  const Startup_limits limits{3, 0, 3, 100, 100, 500ms};
  Startup_allowance allowance(limits, 1);
  const auto t0 = Startup_allowance::Clock::now();
  const auto stalls_first = in_handshake(allowance, at(1), 1, t0)[0];
  const auto stalls_later = in_handshake(allowance, at(2), 1, t0 + 100ms)[0];
  const auto answers = in_handshake(allowance, at(3), 1, t0)[0];
  // Its peer moves its handshake on now and then, the last time 100 ms before each newcomer.
  auto answer_before = [&](milliseconds when) { allowance.heard(answers, t0 + when - 100ms); };
  const auto served = make_address("192.168.7.7");
  allowance.remember(served, t0);
  struct Case {
    boost::asio::ip::address from;
    milliseconds when;
    Verdict verdict;
    Startup_allowance::Ticket closed;
  };
  const std::vector<Case> cases = {
      {at(4), 400ms, Verdict::full, 0},  // none has stalled yet
      {at(4), 500ms, Verdict::admitted, stalls_first},
      {at(5), 600ms, Verdict::admitted, stalls_later},
  };
  std::vector<Startup_allowance::Ticket> newcomers;
  for (const Case& c : cases) {
    answer_before(c.when);
    const auto decision = allowance.admit(c.from, Stage::hello, t0 + c.when);
    EXPECT_EQ(decision.verdict, c.verdict) << c.from << " at " << c.when.count();
    EXPECT_EQ(decision.closed, c.closed) << c.from << " at " << c.when.count();
    if (decision.verdict == Verdict::admitted) newcomers.push_back(decision.ticket);
  }
  // From the address served lately: the strangers waiting for their turns, never the one answering.
  answer_before(9s);
  EXPECT_EQ(allowance.admit(served, Stage::hello, t0 + 9s).closed, newcomers[0]);
  EXPECT_EQ(allowance.admit(served, Stage::hello, t0 + 9s).closed, newcomers[1]);
  EXPECT_EQ(allowance.admit(served, Stage::hello, t0 + 9s).verdict, Verdict::full);
  EXPECT_TRUE(allowance.is_waiting(answers));
  // Strangers' newcomers take, as drawn, the places of strangers waiting for their turns, and
  // never the one answering.
  for (int i = 0; i < 20; ++i) {
    answer_before(10s);
    const auto decision = allowance.admit(at(10 + i), Stage::hello, t0 + 10s);
    EXPECT_NE(decision.closed, answers);
    EXPECT_EQ(decision.verdict, decision.closed != 0 ? Verdict::admitted : Verdict::full);
  }
  EXPECT_TRUE(allowance.is_waiting(answers));

  // A flood behind an address served lately takes strangers' places only while it holds less
  // than a stranger's share or those addresses less than half the allowance.
  struct Flood {
    int size;
    int full;
    bool takes;
  };
  for (const Flood flood : {Flood{1, 4, true}, Flood{3, 4, false}, Flood{3, 8, true}}) {
    Startup_allowance shared(Startup_limits{flood.full, 0, flood.full, 2, 100, 500ms}, 1);
    shared.remember(served, t0);
    in_handshake(shared, served, flood.size, t0);
    const auto stranger = in_handshake(shared, at(1), 1, t0)[0];
    for (int i = 2; i <= flood.full - flood.size; ++i) in_handshake(shared, at(i), 1, t0);
    const auto decision = shared.admit(served, Stage::hello, t0 + 100ms);
    EXPECT_EQ(decision.closed, flood.takes ? stranger : 0u) << flood.size << " of " << flood.full;
  }

  // Three handshakes under way from one source and one more elsewhere: a newcomer from a third
  // closes the busy source's longest waiting when that source is a stranger's, and nothing when
  // it had a client served lately; what waits for its turn there goes either way.
  for (const bool busy_served : {false, true}) {
    Startup_allowance busy(Startup_limits{4, 0, 4, 100, 100, 500ms}, 1);
    if (busy_served) busy.remember(at(1), t0);
    const auto flood = in_handshake(busy, at(1), 3, t0);
    in_handshake(busy, at(2), 1, t0);
    const auto decision = busy.admit(at(3), Stage::hello, t0 + 100ms);
    EXPECT_EQ(decision.verdict, busy_served ? Verdict::full : Verdict::admitted) << busy_served;
    EXPECT_EQ(decision.closed, busy_served ? 0u : flood[0]) << busy_served;
    Startup_allowance queued(Startup_limits{4, 0, 4, 100, 100, 500ms}, 1);
    if (busy_served) queued.remember(at(1), t0);
    const auto waiting_turn = queued.admit(at(1), Stage::hello, t0).ticket;
    in_handshake(queued, at(1), 2, t0);
    in_handshake(queued, at(2), 1, t0);
    EXPECT_EQ(queued.admit(at(3), Stage::hello, t0 + 100ms).closed, waiting_turn) << busy_served;
  }
}

// A connection charges its source only when it lived through the server's flight and ended
// with its handshake unanswered: not one closed as the flight came, nor one that began its
// ClientHello and ended before the server wrote, nor one whose peer answered (refused at its
// certificate), nor one done. A newcomer with a whole ClientHello that finds the share full, none
// stalled, pays a charge by closing the longest-waiting of its source that has not answered and
// has waited at least the stall time: never a client in the milliseconds of its handshake. The
// charges are at most a quarter of the share (at least one) and forgotten a minute after the last.
TEST(StartupAllowance, OnlyHandshakesLivedUnansweredChargeAndAChargeIsPaidOnlyWithTheAged) {
  const auto from = make_address("10.0.0.1");
  const auto t0 = Startup_allowance::Clock::now();
  using Step = std::function<void(Startup_allowance&, Startup_allowance::Ticket)>;
  struct End {
    const char* what;
    Step steps;
    milliseconds ends;
    bool charges;
  };
  const std::vector<End> ends = {
      {"lived through its flight, unanswered", [&](auto& a, auto t) { a.wrote(t, t0); }, 300ms, true},
      {"closed as its flight came", [&](auto& a, auto t) { a.wrote(t, t0); }, 2ms, false},
      {"its ClientHello begun, gone before the server wrote", [&](auto& a, auto t) { a.owes(t, t0); }, 300ms, false},
      {"answered, then refused at its certificate",
       [&](auto& a, auto t) {
         a.wrote(t, t0);
         a.heard(t, t0 + 100ms);
       },
       300ms, false},
      {"done",
       [&](auto& a, auto t) {
         a.wrote(t, t0);
         a.finished(t);
       },
       300ms, false},
  };
  for (const End& end : ends) {
    Startup_allowance allowance(Startup_limits{100, 30, 1000, 2, 64, 500ms}, 1);
    const auto ending = allowance.admit(from, Stage::hello, t0).ticket;
    end.steps(allowance, ending);
    allowance.leave(ending, t0 + end.ends);
    EXPECT_EQ(allowance.charges_of(from, t0 + 300ms), end.charges ? 1 : 0) << end.what;
    // Two waited for their turns from t0 on, their flights at 300 ms: at 600 ms neither has
    // stalled, and both have waited the stall time.
    std::vector<Startup_allowance::Ticket> held;
    for (int i = 0; i < 2; ++i) held.push_back(allowance.admit(from, Stage::hello, t0).ticket);
    for (const auto ticket : held) allowance.wrote(ticket, t0 + 300ms);
    const auto decision = allowance.admit(from, Stage::hello, t0 + 600ms);
    EXPECT_EQ(decision.verdict, end.charges ? Verdict::admitted : Verdict::full) << end.what;
    EXPECT_EQ(decision.closed, end.charges ? held[0] : 0u) << end.what;
    EXPECT_EQ(decision.charged, end.charges) << end.what;
    EXPECT_EQ(allowance.charges_of(from, t0 + 600ms), 0) << end.what;
  }

  struct Case {
    const char* what;
    int ends;  // handshakes that lived their flights unanswered before
    Stage newcomer;
    bool first_answered;
    milliseconds held_for;  // how long the share's connections have waited when the newcomers come
    milliseconds when;      // of the newcomers, after the last end
    int displaced;          // of three newcomers
  };
  const std::vector<Case> cases = {
      {"one charge", 1, Stage::hello, false, 600ms, 100ms, 1},
      {"a charge each", 2, Stage::hello, false, 600ms, 100ms, 2},
      {"more than a quarter of the share", 9, Stage::hello, false, 600ms, 100ms, 2},
      {"part of a ClientHello", 2, Stage::partial, false, 600ms, 100ms, 0},
      {"the longest-waiting answering", 2, Stage::hello, true, 600ms, 100ms, 2},
      {"younger than the stall time", 2, Stage::hello, false, 499ms, 100ms, 0},
      {"a minute after the last", 2, Stage::hello, false, 600ms, 61s, 0},
  };
  for (const Case& c : cases) {
    // A share of 8, so that a quarter of it is 2.
    Startup_allowance allowance(Startup_limits{100, 30, 1000, 8, 64, 500ms}, 1);
    for (int i = 0; i < c.ends; ++i) {
      const auto ending = in_handshake(allowance, from, 1, t0)[0];
      allowance.leave(ending, t0 + 400ms);
    }
    // The share taken by ClientHellos that waited for their turns, the server's flights 100 ms
    // before the newcomers: none stalled.
    const auto come = t0 + 400ms + c.when;
    std::vector<Startup_allowance::Ticket> held;
    for (int i = 0; i < 8; ++i) held.push_back(allowance.admit(from, Stage::hello, come - c.held_for).ticket);
    for (const auto ticket : held) {
      allowance.set_stage(ticket, Stage::handshake);
      allowance.wrote(ticket, come - 100ms);
    }
    if (c.first_answered) allowance.heard(held[0], come - 50ms);
    std::vector<Startup_allowance::Ticket> displaced;
    for (int i = 0; i < 3; ++i) {
      const auto decision = allowance.admit(from, c.newcomer, come);
      if (decision.closed != 0) displaced.push_back(decision.closed);
      EXPECT_EQ(decision.verdict, decision.closed != 0 ? Verdict::admitted : Verdict::full) << c.what;
    }
    ASSERT_EQ(static_cast<int>(displaced.size()), c.displaced) << c.what;
    // The longest-waiting first, of those whose peers have not answered.
    const std::size_t skip = c.first_answered ? 1 : 0;
    for (std::size_t i = 0; i < displaced.size(); ++i) EXPECT_EQ(displaced[i], held[i + skip]) << c.what;
    EXPECT_TRUE(!c.first_answered || allowance.is_waiting(held[0])) << c.what;
  }
}

// A newcomer with a whole ClientHello that its source's share has no place for waits in line
// (a quarter of the share long, at least one) rather than being refused: a place that comes
// free goes to the longest in line, not to a newcomer that comes after; one that stops coming
// again keeps its place in line no longer than the line keeps it.
TEST(StartupAllowance, ANewcomerWithAWholeClientHelloWaitsInLineForTheNextPlaceOfItsSource) {
  const auto from = make_address("10.0.0.1");
  const auto t0 = Startup_allowance::Clock::now();
  Startup_allowance allowance(Startup_limits{100, 30, 1000, 8, 64, 500ms}, 1);
  auto come = [&](milliseconds when, Startup_allowance::Ticket in_line = 0, Stage stage = Stage::hello) {
    return allowance.admit(from, stage, t0 + when, {}, false, false, true, in_line);
  };
  const auto held = in_handshake(allowance, from, 8, t0);
  const auto first = come(100ms);
  const auto second = come(100ms);
  EXPECT_EQ(first.verdict, Verdict::in_line);
  EXPECT_EQ(second.verdict, Verdict::in_line);
  EXPECT_EQ(come(100ms).verdict, Verdict::full);  // the line is full
  EXPECT_EQ(come(100ms, 0, Stage::partial).verdict, Verdict::full);  // no whole ClientHello: never in line
  EXPECT_EQ(allowance.admit(from, Stage::hello, t0 + 100ms).verdict, Verdict::full);  // not asking for a line
  EXPECT_EQ(come(200ms, first.ticket).verdict, Verdict::in_line);  // still no place
  // Handshakes done leave (no charge for them), and a place comes free: not for a newcomer,
  // nor for the second in line, but for the first.
  auto served = [&](Startup_allowance::Ticket ticket, milliseconds when) {
    allowance.finished(ticket);
    allowance.leave(ticket, t0 + when);
  };
  served(held[0], 300ms);
  EXPECT_EQ(come(300ms).verdict, Verdict::full);
  EXPECT_EQ(come(300ms, second.ticket).verdict, Verdict::in_line);
  const auto placed = come(300ms, first.ticket);
  EXPECT_EQ(placed.verdict, Verdict::admitted);
  EXPECT_EQ(placed.closed, 0u);
  // One that gives up leaves the line; the second, gone without a word, keeps its place in line
  // only so long.
  served(held[1], 400ms);
  const auto third = come(400ms);
  EXPECT_EQ(third.verdict, Verdict::in_line);
  allowance.leave_line(third.ticket);
  const auto later = 100ms + Startup_allowance::line_kept;
  for (const auto ticket : held) allowance.heard(ticket, t0 + later);  // none stalled
  EXPECT_EQ(allowance.admit(from, Stage::hello, t0 + later).verdict, Verdict::full);
  EXPECT_EQ(allowance.admit(from, Stage::hello, t0 + later + 1ms).verdict, Verdict::admitted);
}

// A connection whose peer has sent what the server has not read yet is passed over when room
// is made, whatever it was counted: silent, part of a ClientHello, in its handshake or stalled
// by the clock (its answer unread while the server was busy).
TEST(StartupAllowance, OneWhosePeerHasSentWhatIsUnreadIsPassedOver) {
  const auto from = make_address("10.0.0.1");
  const auto t0 = Startup_allowance::Clock::now();
  struct Case {
    const char* what;
    Stage counted;
    bool stalled;
    bool charged;
  };
  const std::vector<Case> cases = {
      {"silent", Stage::silent, false, false},
      {"part of a ClientHello", Stage::partial, false, false},
      {"stalled", Stage::handshake, true, false},
      {"in its handshake, its source charged", Stage::handshake, false, true},
  };
  for (const Case& c : cases) {
    Startup_allowance allowance(Startup_limits{100, 30, 1000, 2, 64, 500ms}, 1);
    if (c.charged) allowance.leave(in_handshake(allowance, from, 1, t0)[0], t0 + 100ms);
    // Those charged for have waited the stall time.
    auto one = [&] {
      if (c.counted != Stage::handshake) return allowance.admit(from, c.counted, t0).ticket;
      const auto ticket = allowance.admit(from, Stage::hello, c.charged ? t0 - 500ms : t0).ticket;
      allowance.set_stage(ticket, Stage::handshake);
      allowance.wrote(ticket, t0);
      return ticket;
    };
    const auto spoke = one();
    const auto quiet = one();
    const auto spoken = [&](Startup_allowance::Ticket ticket) { return ticket == spoke; };
    const auto when = t0 + (c.stalled ? 600ms : 100ms);
    // Past its share with its stalled ones: the next of them, never the one that spoke.
    if (c.stalled) in_handshake(allowance, from, 1, when);
    const auto decision = allowance.admit(from, Stage::hello, when, spoken);
    EXPECT_EQ(decision.closed, quiet) << c.what;
    EXPECT_TRUE(allowance.is_waiting(spoke)) << c.what;
  }
}

// A handshake done with a certificate leaves its address's share and waits for its hello in the
// certificate's places: beside them a quarter of them more that have stalled, past which the
// newest shown closes the certificate's longest stalled. A mark lost makes a stranger again of
// one that came as a returning client.
TEST(StartupAllowance, AHandshakeDoneWaitsInItsCertificatesPlacesAndAMarkLostMakesAStranger) {
  const Startup_limits limits{100, 30, 1000, 2, 64, 500ms};
  const auto from = make_address("10.0.0.1");
  const auto certificate = Startup_allowance::certificate_source(std::string(32, '\x5A'));
  EXPECT_NE(certificate, Startup_allowance::source_of(from));
  EXPECT_NE(certificate, Startup_allowance::source_of(make_address("5a5a:5a5a:5a5a:5a5a::1")));
  Startup_allowance allowance(limits, 1);
  const auto t0 = Startup_allowance::Clock::now();
  const auto done = in_handshake(allowance, from, 2, t0);
  EXPECT_EQ(allowance.admit(from, Stage::hello, t0 + 100ms).verdict, Verdict::full) << "its share full";
  for (const auto ticket : done) EXPECT_EQ(allowance.shown(ticket, certificate, 3, t0 + 100ms), 0u);
  EXPECT_EQ(allowance.admit(from, Stage::hello, t0 + 100ms).verdict, Verdict::admitted)
      << "the address's share is free again";
  // Three places and one stalled beside them: the fourth and fifth shown while none has
  // stalled close nothing; once some have, the next closes the longest stalled of them.
  std::vector<Startup_allowance::Ticket> more;
  for (unsigned i = 2; i <= 4; ++i)
    more.push_back(in_handshake(allowance, boost::asio::ip::address_v4(0x0A000000u + i), 1, t0 + 100ms)[0]);
  EXPECT_EQ(allowance.shown(more[0], certificate, 3, t0 + 200ms), 0u);
  EXPECT_EQ(allowance.shown(more[1], certificate, 3, t0 + 300ms), 0u);
  EXPECT_EQ(allowance.shown(more[2], certificate, 3, t0 + 650ms), done[0]);
  EXPECT_FALSE(allowance.is_waiting(done[0]));
  EXPECT_TRUE(allowance.has_stalled(done[1], t0 + 650ms));
  EXPECT_FALSE(allowance.has_stalled(more[0], t0 + 650ms));
  EXPECT_TRUE(allowance.is_waiting(done[1]));

  // A certificate's places are no address: however many wait there, the busiest address's
  // handshakes not yet answered still make room for a newcomer of an address of its own.
  Startup_allowance full(Startup_limits{5, 0, 5, 100, 100, 500ms}, 1);
  for (unsigned i = 1; i <= 3; ++i) {
    const auto shaken = in_handshake(full, boost::asio::ip::address_v4(0x0B000000u + i), 1, t0)[0];
    EXPECT_EQ(full.shown(shaken, certificate, 8, t0), 0u);
  }
  const auto flood = in_handshake(full, from, 2, t0);
  const auto newcomer = full.admit(make_address("10.9.9.9"), Stage::hello, t0 + 100ms);
  EXPECT_EQ(newcomer.verdict, Verdict::admitted);
  EXPECT_EQ(newcomer.closed, flood[0]);

  // The allowance full with one marked by a ticket, in its handshake: a newcomer from an address
  // served lately closes no returning client, and closes it once its mark is lost.
  Startup_allowance one(Startup_limits{1, 0, 1, 100, 100, 500ms}, 1);
  const auto served = make_address("192.168.7.7");
  one.remember(served, t0);
  const auto marked = in_handshake(one, from, 1, t0, true)[0];
  EXPECT_EQ(one.admit(served, Stage::hello, t0 + 100ms).verdict, Verdict::full);
  one.unmark(marked, t0 + 100ms);
  const auto decision = one.admit(served, Stage::hello, t0 + 100ms);
  EXPECT_EQ(decision.verdict, Verdict::admitted);
  EXPECT_EQ(decision.closed, marked);
}

TEST(StartupAllowance, TheSourcesRememberedStayFewTheOldestGoingFirst) {
  Startup_allowance allowance(Startup_limits{1, 100, 1000, 4}, 1);
  const auto start = Startup_allowance::Clock::now();
  const auto first = make_address("10.0.0.1");
  allowance.remember(first, start);
  for (std::size_t i = 0; i < Startup_allowance::remembered_sources; ++i)
    allowance.remember(boost::asio::ip::address_v4(0x0B000000u + static_cast<unsigned>(i)),
                       start + std::chrono::seconds(1 + i));
  ASSERT_EQ(allowance.admit(make_address("10.9.9.9"), Stage::hello, start).verdict, Verdict::admitted);  // now pressed
  EXPECT_EQ(allowance.admit(first, Stage::silent, start).verdict, Verdict::drawn);
  EXPECT_EQ(allowance.admit(boost::asio::ip::address_v4(0x0B000000u), Stage::silent, start).verdict, Verdict::admitted);
}

}  // namespace startup_allowance_test

namespace startup_allowance_test {

// A client of a source served lately that connects while many wait: counted at once, before its
// ClientHello came, it was silent, the first a newcomer with a whole ClientHello closed at full
// (one harvest of tickets from many addresses cost the served address's client 4 hellos in 30).
// It waits for its first bytes instead, as every newcomer past `begin` does, and comes in with
// its ClientHello, which no newcomer closes; below `begin` it is counted at once.
TEST(StartupAllowance, PastBeginAServedSourcesNewcomerWaitsForItsFirstBytes) {
  const auto now = Startup_allowance::Clock::now();
  const auto client = make_address("127.0.0.1");
  auto stranger = [](int i) { return boost::asio::ip::address_v4(0x0A000000u + static_cast<unsigned>(i)); };
  Startup_allowance allowance(Startup_limits{4, 30, 8, 4, 64, 500ms}, 1);
  allowance.remember(client, now);
  const auto early = allowance.admit(client, Stage::silent, now, {}, true);
  EXPECT_EQ(early.verdict, Verdict::admitted) << "below begin";
  allowance.leave(early.ticket, now);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(allowance.admit(stranger(i), Stage::hello, now).verdict, Verdict::admitted);
  EXPECT_EQ(allowance.admit(client, Stage::silent, now, {}, true).verdict, Verdict::wait);
  // Its ClientHello come, it is counted; the allowance full, a newcomer with a whole ClientHello
  const auto ours = allowance.admit(client, Stage::hello, now);
  ASSERT_EQ(ours.verdict, Verdict::admitted);
  // finds only a stranger's waiting for its turn to close, drawn, never the client's.
  for (int i = 0; i < 20; ++i) {
    const auto flood = allowance.admit(stranger(100 + i), Stage::hello, now);
    EXPECT_NE(flood.closed, ours.ticket);
    EXPECT_EQ(flood.verdict, flood.closed != 0 ? Verdict::admitted : Verdict::full);
  }
  EXPECT_TRUE(allowance.is_waiting(ours.ticket));
}

}  // namespace startup_allowance_test
