/*
 * Gives out handshake turns from two separate counts that refill with time, one for strangers and
 * one for addresses served lately. ask() grants a turn at once when nobody of that kind waits and
 * a whole turn is there; otherwise the ticket joins its source's queue, and later calls of due()
 * name it. next_turn() tells the caller when to call due() again. For each waiting source, order,
 * queued and last_turn must agree, and one mutex guards them all.
 */
#include "server/handshake_turns.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace net {

namespace {

// The whole text must be a number: from_chars skips no leading space or plus sign, and the test of
// `end` refuses 200x.
bool parse_rate(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 1000000;
}

// Addresses whose last turn is this old, with none waiting, are forgotten once many are kept.
constexpr std::chrono::seconds remembered_turns{60};
constexpr std::size_t many_turns_kept = 4096;

}  // namespace

std::optional<Handshake_rates> parse_handshake_rates(const std::string& text) {
  const std::string_view all(text);
  const auto colon = all.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Handshake_rates rates;
  // The split is at the first colon, so 1:2:3 leaves 2:3 as the second rate, which is refused.
  if (!parse_rate(all.substr(0, colon), rates.strangers) || !parse_rate(all.substr(colon + 1), rates.served))
    return std::nullopt;
  return rates;
}

std::string handshake_rates_text(const Handshake_rates& rates) {
  return std::to_string(rates.strangers) + ":" + std::to_string(rates.served);
}

// Starts full. A rate of 200 allows 20 turns at once; a rate of 5 would allow 0.5, raised to 1
// because take() needs a whole turn.
Handshake_turns::Rate::Rate(int rate, Clock::time_point now)
    : per_second(std::max(1, rate)), most(std::max(1.0, per_second / 10)), turns(most), filled(now) {}

void Handshake_turns::Rate::fill(Clock::time_point now) {
  if (now <= filled) return;
  turns = std::min(most, turns + per_second * std::chrono::duration<double>(now - filled).count());
  filled = now;
}

bool Handshake_turns::Rate::take(Clock::time_point now) {
  fill(now);
  if (turns < 1) return false;
  turns -= 1;
  ++begun;
  return true;
}

Handshake_turns::Clock::time_point Handshake_turns::Rate::next(Clock::time_point now) const {
  const double missing = 1 - turns;
  if (missing <= 0) return std::max(now, filled);
  // At 200 a second with 0.4 turns left, 0.6 is missing: 3 ms after the last fill. The cast drops
  // fractions of a tick, so one is added lest due() come just too early.
  return filled + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(missing / per_second)) +
         Clock::duration(1);
}

Handshake_turns::Clock::time_point Handshake_turns::Rate::last_of(const Source& source) const {
  const auto found = last_turn.find(source);
  // An address with no turn on record sorts before those that have one.
  return found == last_turn.end() ? Clock::time_point::min() : found->second;
}

void Handshake_turns::Rate::turn_given(const Source& source, Clock::time_point now) {
  last_turn[source] = now;
  if (last_turn.size() <= many_turns_kept) return;
  for (auto it = last_turn.begin(); it != last_turn.end();) {
    // A source still waiting must keep its time: it is part of its key in `order`, which cancel()
    // rebuilds from here.
    if (now - it->second > remembered_turns && queued.count(it->first) == 0) {
      it = last_turn.erase(it);
    } else {
      ++it;
    }
  }
}

Handshake_turns::Handshake_turns(const Handshake_rates& rates, Clock::time_point now)
    : strangers_(rates.strangers, now), served_(rates.served, now) {}

bool Handshake_turns::ask(Ticket ticket, const Source& source, bool served, Clock::time_point now,
                          bool newest_first) {
  std::lock_guard lock(mutex_);
  Rate& own = rate(served);
  // Past those already waiting no one goes first.
  if (own.order.empty() && own.take(now)) {
    own.turn_given(source, now);
    return true;
  }
  std::deque<Ticket>& queue = own.queued[source];
  if (queue.empty()) own.order.insert({own.last_of(source), source});
  if (newest_first) {
    queue.push_front(ticket);
  } else {
    queue.push_back(ticket);
  }
  waiting_[ticket] = Waiting{source, served};
  return false;
}

void Handshake_turns::cancel(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(ticket);
  if (found == waiting_.end()) return;
  Rate& own = rate(found->second.served);
  const Source source = found->second.source;
  waiting_.erase(found);
  const auto queue = own.queued.find(source);
  if (queue == own.queued.end()) return;
  queue->second.erase(std::remove(queue->second.begin(), queue->second.end(), ticket), queue->second.end());
  if (!queue->second.empty()) return;
  own.order.erase({own.last_of(source), source});
  own.queued.erase(queue);
}

std::vector<Handshake_turns::Ticket> Handshake_turns::due(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<Ticket> turns;
  for (Rate* own : {&served_, &strangers_}) {
    // Testing `order` first spends no turn when nobody waits. If A has two tickets and B one,
    // neither had a turn before and A sorts first, the turns go A, B, A.
    while (!own->order.empty() && own->take(now)) {
      const Source source = own->order.begin()->second;
      own->order.erase(own->order.begin());
      const auto queue = own->queued.find(source);
      const Ticket ticket = queue->second.front();
      queue->second.pop_front();
      waiting_.erase(ticket);
      turns.push_back(ticket);
      own->turn_given(source, now);
      if (queue->second.empty()) {
        own->queued.erase(queue);
      } else {
        // The same time turn_given() has just stored, so cancel() can find this entry.
        own->order.insert({now, source});
      }
    }
  }
  return turns;
}

std::optional<Handshake_turns::Clock::time_point> Handshake_turns::next_turn() const {
  std::lock_guard lock(mutex_);
  std::optional<Clock::time_point> next;
  for (const Rate* own : {&served_, &strangers_}) {
    if (own->order.empty()) continue;
    // Counted from the last fill, as nothing is refilled here; the time may already be past.
    const Clock::time_point at = own->next(own->filled);
    if (!next || at < *next) next = at;
  }
  return next;
}

std::size_t Handshake_turns::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::uint64_t Handshake_turns::begun(bool served) const {
  std::lock_guard lock(mutex_);
  return served ? served_.begun : strangers_.begun;
}

}  // namespace net
