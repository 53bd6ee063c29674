// The table of admission rules, and the allowance driven by random sequences of what
// connections do (connects with what they have shown, first bytes, whole ClientHellos, the
// server's flights, answers, handshakes done, closes before and after the flight, lines, time
// steps), from a few addresses, against a small model of what the table promises: no newcomer
// takes a place past its address's share, a charge is earned only by a connection that lived
// through its flight unanswered and paid only with one that waited the stall time unanswered,
// no connection whose peer answers is closed before it stalls, one whose peer has gone is the
// first its address gives up for its share, the charges stay within their bound and are
// forgotten in time, and nothing is left counted once every connection is gone.

#include "server/admission.hpp"
#include "server/admission_rules.hpp"
#include "server/startup_allowance.hpp"
#include "support/eventually.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace admission_rules_test {

using namespace std::chrono_literals;
using net::Startup_allowance;
using net::Startup_limits;
namespace rules = net::admission_rules;
using Verdict = Startup_allowance::Verdict;
using Stage = Startup_allowance::Stage;
using Clock = Startup_allowance::Clock;
using Ticket = Startup_allowance::Ticket;
using std::chrono::milliseconds;

// Every rule says why; the share's and the allowance's rules end in a refusal, so that nothing
// past them is admitted by default; each way a connection ends is in the end rules once.
TEST(AdmissionRules, EveryRuleHasItsReasonAndEveryEndIsDecidedOnce) {
  for (const rules::Rule& rule : rules::rules) {
    EXPECT_GT(std::string(rule.reason).size(), 20u);
    const bool closes = rule.action == rules::Action::close || rule.action == rules::Action::close_for_charge;
    EXPECT_EQ(closes, rule.pick != rules::Pick::none) << rule.reason;
  }
  for (const rules::State state : {rules::State::share_full, rules::State::allowance_full}) {
    const rules::Rule* last = nullptr;
    for (const rules::Rule& rule : rules::rules)
      if (rule.state == state) last = &rule;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->action, rules::Action::refuse);
    EXPECT_EQ(last->newcomer, rules::Newcomer::any);
  }
  std::set<int> ends;
  for (const rules::End_rule& rule : rules::end_rules) {
    EXPECT_TRUE(ends.insert(rule.flight_lived * 4 + rule.answered * 2 + rule.finished).second) << rule.reason;
    EXPECT_EQ(rule.charges, rule.flight_lived && !rule.answered && !rule.finished) << rule.reason;
  }
  EXPECT_EQ(ends.size(), 8u);
}

// A share of one: three whole ClientHellos from one address (one admitted, one in line, one
// refused), the one admitted ends, and a fourth comes while the one in line has not come again.
TEST(AdmissionRules, AShareOfOneWithItsLineWaitingAndNoneAdmittedTakesANewcomer) {
  Startup_allowance allowance(Startup_limits{256, 30, 512, 1, 64, 500ms}, 1);
  const auto from = boost::asio::ip::make_address("10.0.0.1");
  const auto t0 = Clock::now();
  auto come = [&](Ticket in_line = 0) { return allowance.admit(from, Stage::hello, t0, {}, false, false, true, in_line); };
  const auto first = come();
  ASSERT_EQ(first.verdict, Verdict::admitted);
  allowance.wrote(first.ticket, t0);
  const auto second = come();
  ASSERT_EQ(second.verdict, Verdict::in_line);
  EXPECT_EQ(come().verdict, Verdict::full);
  allowance.leave(first.ticket, t0 + 1ms);
  EXPECT_EQ(come().verdict, Verdict::full);  // the one in line has the place
  EXPECT_EQ(come(second.ticket).verdict, Verdict::admitted);
}

// A share of one, its place held by a ClientHello waiting for its turn, and beside it one that
// stalled in the middle of its ClientHello: a newcomer with a whole ClientHello may not close
// the stalled one, which holds no place, and so hold two places of one.
TEST(AdmissionRules, ANewcomerClosesForItsShareOnlyOneThatHoldsAPlace) {
  Startup_allowance allowance(Startup_limits{256, 30, 512, 1, 64, 500ms}, 1);
  const auto from = boost::asio::ip::make_address("10.0.0.1");
  const auto t0 = Clock::now();
  const auto dribbler = allowance.admit(from, Stage::partial, t0);
  ASSERT_EQ(dribbler.verdict, Verdict::admitted);
  allowance.owes(dribbler.ticket, t0);
  const auto holder = allowance.admit(from, Stage::hello, t0 + 600ms);
  ASSERT_EQ(holder.verdict, Verdict::admitted);  // the dribbler stalled: its place was free
  EXPECT_EQ(holder.closed, 0u);
  const auto newcomer = allowance.admit(from, Stage::hello, t0 + 700ms);
  EXPECT_EQ(newcomer.verdict, Verdict::full);
  EXPECT_EQ(newcomer.closed, 0u);
  EXPECT_TRUE(allowance.is_waiting(dribbler.ticket));
  EXPECT_TRUE(allowance.is_waiting(holder.ticket));
}

// A share of four: three partial ClientHellos and, newest, a connection taken in before its
// first bytes came. Within its grace no newcomer takes its place, whatever it has sent (the
// other program behind its address with a whole ClientHello, a flood's partial or silent
// newcomer); once it has had its grace, it is the first to go.
TEST(AdmissionRules, AConnectionTakenInSilentKeepsItsPlaceInTheShareForItsFirstBytes) {
  for (const Stage newcomer : {Stage::silent, Stage::partial, Stage::hello}) {
    SCOPED_TRACE(static_cast<int>(newcomer));
    Startup_allowance allowance(Startup_limits{256, 30, 512, 4, 64, 500ms}, 1);
    const auto from = boost::asio::ip::make_address("10.0.0.1");
    const auto t0 = Clock::now();
    std::vector<Ticket> parts;
    for (int i = 0; i < 3; ++i) {
      const auto part = allowance.admit(from, Stage::partial, t0);
      ASSERT_EQ(part.verdict, Verdict::admitted);
      parts.push_back(part.ticket);
    }
    const auto silent = allowance.admit(from, Stage::silent, t0);
    ASSERT_EQ(silent.verdict, Verdict::admitted);
    const auto within = allowance.admit(from, newcomer, t0 + rules::first_bytes_grace / 2);
    EXPECT_NE(within.closed, silent.ticket);
    EXPECT_TRUE(allowance.is_waiting(silent.ticket));
    if (newcomer != Stage::silent) {
      // Its place comes from one that has spoken, the longest waiting.
      EXPECT_EQ(within.verdict, Verdict::admitted);
      EXPECT_EQ(within.closed, parts.front());
    }
    const auto past = allowance.admit(from, newcomer, t0 + rules::first_bytes_grace);
    EXPECT_EQ(past.verdict, Verdict::admitted);
    EXPECT_EQ(past.closed, silent.ticket);
  }
}

// A newcomer waiting for its first bytes that is only told it was closed for room.
struct Told : net::Waiting_connection {
  void close_for_room(const std::string& reason) override { reasons.push_back(reason); }
  std::vector<std::string> reasons;
};

// Past its address's places to wait for first bytes (twice its share), a newcomer closes the
// longest waiting there only once that one has had its grace: before, the newcomer gets no
// place, and a client whose ClientHello comes a moment after its connect keeps its own however
// fast silent peers come after it.
TEST(AdmissionRules, APlaceToWaitForFirstBytesIsNeverGivenUpWithinItsGrace) {
  net::Admission_limits limits;
  limits.startups = Startup_limits{256, 30, 512, 2, 64, 500ms};
  limits.seed = 1;
  net::Admission admission(limits);
  const auto from = boost::asio::ip::make_address("10.0.0.1");
  std::vector<std::shared_ptr<Told>> waiting;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_shared<Told>());
    ASSERT_NE(admission.wait_for_bytes(from, waiting.back(), true), 0u);
  }
  const auto newcomer = std::make_shared<Told>();
  // Neither a silent newcomer nor one that has sent part of a ClientHello (a flood's dribbler,
  // coming faster than a client's ClientHello follows its connect).
  for (const bool silent : {true, false}) {
    const auto place = admission.wait_for_bytes(from, newcomer, silent);
    if (std::chrono::steady_clock::now() - began < rules::first_bytes_grace) {
      EXPECT_EQ(place, 0u) << silent;
      EXPECT_TRUE(waiting.front()->reasons.empty()) << silent;
    }
  }
  // Once it has had its grace, the longest waiting goes for a newcomer, and no other.
  ASSERT_TRUE(plx_test::eventually([&] { return admission.wait_for_bytes(from, newcomer, true) != 0; }, 10s));
  EXPECT_EQ(waiting.front()->reasons.size(), 1u);
  for (std::size_t i = 1; i < waiting.size(); ++i) EXPECT_TRUE(waiting[i]->reasons.empty());
}

// What the model knows of one waiting connection.
struct Connection {
  int source = 0;
  Stage stage = Stage::silent;
  Clock::time_point since;
  std::optional<Clock::time_point> flight;
  std::optional<Clock::time_point> owed;  // since when its peer owes the next step
  bool answered = false;
  bool finished = false;
  bool hung_up = false;  // its peer closed its side, unanswered
};

struct Charges {
  int count = 0;
  Clock::time_point last;
};

class Model {
 public:
  Model(const Startup_limits& limits, int sources, std::uint64_t seed)
      : limits_(limits), sources_(sources), allowance_(limits, seed) {
    random_ = hv::random_state_from_word(seed + 1000);
    allowance_.set_hung_up([this](Ticket ticket) {
      const auto found = waiting_.find(ticket);
      return found != waiting_.end() && found->second.hung_up;
    });
  }

  void run(int steps) {
    // The first address had a client served: a share of its own.
    allowance_.remember(address(0), now_);
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      switch (hv::random_int(random_, 0, 10)) {
        case 0:
        case 1:
          connect();
          break;
        case 2:
          first_bytes();
          break;
        case 3:
          turn();
          break;
        case 4:
          answer();
          break;
        case 5:
          done();
          break;
        case 6:
          close();
          break;
        case 7:
          come_again();
          break;
        case 8:
          hang_up();
          break;
        default:
          time_step();
          break;
      }
      check();
      if (::testing::Test::HasFailure()) return;
    }
    while (!waiting_.empty()) close();
    for (const Ticket ticket : lines_) allowance_.leave_line(ticket);
    lines_.clear();
    check();
    const auto counts = allowance_.counts();
    EXPECT_EQ(counts.entries, 0u);
    EXPECT_EQ(counts.sources, 0u);
    EXPECT_EQ(counts.busiest, 0u);
    EXPECT_EQ(counts.listed, 0u);
    EXPECT_EQ(counts.awaiting, 0u);
    EXPECT_EQ(counts.in_line, 0u);
    EXPECT_EQ(counts.spared, 0);
    // Forgotten in time.
    now_ += rules::charges_kept + 1s;
    for (int source = 0; source < sources_; ++source) EXPECT_EQ(allowance_.charges_of(address(source), now_), 0);
  }

  int admitted() const { return admitted_; }
  int closed_for_room() const { return closed_for_room_; }
  int charges_paid() const { return charges_paid_; }
  int charges_earned() const { return charges_earned_; }
  int hung_up_closed() const { return hung_up_closed_; }

 private:
  static boost::asio::ip::address address(int source) {
    return boost::asio::ip::address_v4(0x0A000001u + static_cast<unsigned>(source));
  }
  int share(int source) const { return source == 0 ? limits_.per_served_source : limits_.per_source; }
  bool stalled(const Connection& c) const { return c.owed && now_ - *c.owed >= limits_.stall; }
  int places_held(int source) const {
    int held = 0;
    for (const auto& [ticket, c] : waiting_)
      if (c.source == source && !stalled(c)) ++held;
    return held;
  }
  int charges(int source) const {
    const auto found = charges_.find(source);
    return found == charges_.end() || now_ - found->second.last > rules::charges_kept ? 0 : found->second.count;
  }
  Ticket any(const std::function<bool(const Connection&)>& which) {
    std::vector<Ticket> found;
    for (const auto& [ticket, c] : waiting_)
      if (which(c)) found.push_back(ticket);
    if (found.empty()) return 0;
    return found[static_cast<std::size_t>(hv::random_int(random_, 0, static_cast<int>(found.size()) - 1))];
  }

  void connect() { arrive(hv::random_int(random_, 0, sources_ - 1), 0); }

  void come_again() {
    if (lines_.empty()) return;
    const auto it = std::next(lines_.begin(), hv::random_int(random_, 0, static_cast<int>(lines_.size()) - 1));
    const Ticket in_line = *it;
    const int source = line_source_.at(in_line);
    lines_.erase(it);
    line_source_.erase(in_line);
    if (hv::random_int(random_, 0, 3) == 0) {
      allowance_.leave_line(in_line);
      return;
    }
    arrive(source, in_line, Stage::hello);
  }

  void arrive(int source, Ticket in_line, std::optional<Stage> shown = std::nullopt) {
    const Stage stage = shown ? *shown : static_cast<Stage>(hv::random_int(random_, 1, 3));
    const bool may_queue = in_line != 0 || hv::random_int(random_, 0, 1) == 1;
    const int held_before = places_held(source);
    const int charges_before = charges(source);
    const bool hung_up_held = std::any_of(waiting_.begin(), waiting_.end(), [&](const auto& waiting) {
      // One that answered before its peer went is not closed for room (its end is read soon).
      const Connection& c = waiting.second;
      return c.source == source && c.hung_up && !c.answered && !stalled(c);
    });
    const auto decision = allowance_.admit(address(source), stage, now_, {}, false, false, may_queue, in_line);
    if (decision.closed != 0) {
      const auto closed = waiting_.find(decision.closed);
      ASSERT_NE(closed, waiting_.end()) << "closed one that was not waiting";
      const Connection& c = closed->second;
      // One whose peer answers is never closed for room until it stalls.
      EXPECT_TRUE(!c.answered || stalled(c)) << "closed one that answers";
      // A place held by a peer that has gone is the first its address gives up for its share.
      const bool for_share = decision.rule != nullptr && decision.rule->state == rules::State::share_full;
      if (c.hung_up && for_share) ++hung_up_closed_;
      EXPECT_TRUE(!for_share || !hung_up_held || c.hung_up) << "closed one whose peer is there";
      // One taken in before its first bytes came keeps its place in its address's share until
      // they could have come, unless its peer has gone.
      EXPECT_FALSE(for_share && c.stage == Stage::silent && !c.hung_up && now_ - c.since < rules::first_bytes_grace)
          << "closed one taken in silent within its grace, by: " << (decision.rule ? decision.rule->reason : "");
      if (decision.charged) {
        EXPECT_EQ(c.source, source);
        EXPECT_GT(charges_before, 0) << "paid a charge it did not hold";
        EXPECT_FALSE(c.answered);
        EXPECT_GE(now_ - c.since, limits_.stall) << "paid a charge with one younger than the stall time";
        EXPECT_FALSE(stalled(c));
        auto& held = charges_[source];
        if (--held.count <= 0) charges_.erase(source);
        ++charges_paid_;
      }
      waiting_.erase(closed);
      ++closed_for_room_;
    }
    EXPECT_FALSE(decision.charged && decision.closed == 0);
    if (decision.verdict == Verdict::in_line) {
      EXPECT_EQ(stage, Stage::hello);
      lines_.insert(decision.ticket);
      line_source_[decision.ticket] = source;
      return;
    }
    if (decision.verdict != Verdict::admitted) return;
    ++admitted_;
    Connection c;
    c.source = source;
    c.stage = stage;
    c.since = now_;
    waiting_[decision.ticket] = c;
    // No newcomer takes a place past its address's share.
    const int held_after = places_held(source);
    EXPECT_TRUE(held_after <= share(source) || held_after <= held_before)
        << held_after << " places of " << share(source) << " held, " << held_before << " before";
    if (stage == Stage::partial) owes(decision.ticket);
  }

  void owes(Ticket ticket) {
    Connection& c = waiting_.at(ticket);
    allowance_.owes(ticket, now_);
    if (!c.owed) c.owed = now_;
  }

  void first_bytes() {
    const Ticket ticket = any([](const Connection& c) { return c.stage < Stage::hello; });
    if (ticket == 0) return;
    Connection& c = waiting_.at(ticket);
    if (c.stage == Stage::silent && hv::random_int(random_, 0, 1) == 0) {
      c.stage = Stage::partial;
      allowance_.set_stage(ticket, Stage::partial);
      owes(ticket);
      return;
    }
    c.stage = Stage::hello;
    allowance_.set_stage(ticket, Stage::hello);
    allowance_.owes_nothing(ticket);
    if (c.owed && !c.answered) c.owed.reset();
  }

  // Its turn: the handshake begins and the server writes its flight.
  void turn() {
    const Ticket ticket = any([](const Connection& c) { return c.stage == Stage::hello; });
    if (ticket == 0) return;
    Connection& c = waiting_.at(ticket);
    c.stage = Stage::handshake;
    allowance_.set_stage(ticket, Stage::handshake);
    allowance_.owes_nothing(ticket);
    if (c.owed && !c.answered) c.owed.reset();
    allowance_.wrote(ticket, now_);
    if (!c.flight) c.flight = now_;
    if (!c.owed) c.owed = now_;
  }

  void answer() {
    const Ticket ticket = any([](const Connection& c) { return c.flight && !c.finished; });
    if (ticket == 0) return;
    Connection& c = waiting_.at(ticket);
    allowance_.heard(ticket, now_);
    c.answered = true;
    c.owed = now_;
  }

  void done() {
    const Ticket ticket = any([](const Connection& c) { return c.answered && !c.finished; });
    if (ticket == 0) return;
    allowance_.finished(ticket);
    waiting_.at(ticket).finished = true;
  }

  // The peer closes its side before answering, as a flood does; the server does not know yet.
  void hang_up() {
    const Ticket ticket = any([](const Connection& c) { return !c.answered && !c.hung_up; });
    if (ticket != 0) waiting_.at(ticket).hung_up = true;
  }

  void close() {
    const Ticket ticket = any([](const Connection&) { return true; });
    if (ticket == 0) return;
    const Connection c = waiting_.at(ticket);
    waiting_.erase(ticket);
    allowance_.leave(ticket, now_);
    // Earned only by one that lived through its flight and left it unanswered.
    if (c.flight && now_ - *c.flight >= rules::flight_lived(limits_.stall) && !c.answered && !c.finished) {
      const int held = charges(c.source);
      charges_[c.source] = Charges{std::min(rules::most_charges(share(c.source)), held + 1), now_};
      ++charges_earned_;
    }
  }

  void time_step() {
    static const milliseconds steps[] = {1ms, 3ms, 20ms, 60ms, 200ms, 450ms, 700ms, 2s};
    now_ += steps[hv::random_int(random_, 0, 7)];
    if (hv::random_int(random_, 0, 199) == 0) now_ += rules::charges_kept;
  }

  void check() {
    EXPECT_EQ(allowance_.waiting(), static_cast<int>(waiting_.size()));
    for (int source = 0; source < sources_; ++source) {
      const int held = allowance_.charges_of(address(source), now_);
      EXPECT_EQ(held, charges(source)) << "charges of source " << source;
      EXPECT_LE(held, rules::most_charges(share(source)));
      EXPECT_GE(held, 0);
    }
    for (const auto& [ticket, c] : waiting_) {
      EXPECT_TRUE(allowance_.is_waiting(ticket));
      EXPECT_EQ(allowance_.has_stalled(ticket, now_), stalled(c));
    }
    const auto counts = allowance_.counts();
    EXPECT_GE(counts.spared, 0);
    EXPECT_LE(counts.sources, counts.entries);
  }

  const Startup_limits limits_;
  const int sources_;
  Startup_allowance allowance_;
  hv::Random_state random_;
  Clock::time_point now_ = Clock::now();
  std::map<Ticket, Connection> waiting_;
  std::set<Ticket> lines_;
  std::map<Ticket, int> line_source_;
  std::map<int, Charges> charges_;
  int admitted_ = 0;
  int closed_for_room_ = 0;
  int charges_paid_ = 0;
  int charges_earned_ = 0;
  int hung_up_closed_ = 0;
};

TEST(AdmissionRules, RandomSequencesKeepWhatTheTablePromises) {
  struct Shape {
    Startup_limits limits;
    int sources;
  };
  const std::vector<Shape> shapes = {
      {{6, 30, 10, 1, 4, 500ms}, 3},   {{6, 30, 10, 2, 4, 500ms}, 4},  {{100, 30, 100, 4, 8, 500ms}, 2},
      {{8, 100, 8, 4, 64, 500ms}, 5},  {{4, 0, 4, 1, 1, 50ms}, 3},     {{20, 50, 40, 8, 16, 500ms}, 3},
  };
  int charges_paid = 0;
  int hung_up_closed = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE("shape " + std::to_string(i) + ", seed " + std::to_string(seed));
      Model model(shapes[i].limits, shapes[i].sources, seed);
      model.run(3000);
      charges_paid += model.charges_paid();
      hung_up_closed += model.hung_up_closed();
      EXPECT_GT(model.admitted(), 0);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The sequences reach the charges' rule, not only the plain admissions.
  EXPECT_GT(charges_paid, 0);
  EXPECT_GT(hung_up_closed, 0);
}

}  // namespace admission_rules_test
