/*
 * Decides whether a new connection may join those still waiting to get through startup, and which
 * waiting one is closed to make room for it. The admit method walks an ordered rule table and,
 * unless a rule turns the newcomer away, adds an entry under a new ticket. Later events
 * (set_stage, wrote, heard, shown) move that entry between lists, until leave or a closing removes
 * it. The lists are ordered by ticket or by time, for all entries and per source, so the oldest
 * stands in front. One mutex guards them: the helpers run with it held and do not take it.
 */
#include "server/startup_allowance.hpp"

#include <algorithm>
#include <charconv>

namespace net {

namespace {

// Accepts only a whole, non-negative decimal number: "12x" fails because parsing stops before the
// end, "-5" because of the sign, and a number too large for int with an error. The value may
// already be overwritten when this returns false ("12x" leaves 12), so a caller must drop it then.
bool parse_number(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// Reads either one number or begin:rate:full, and leaves the other fields of base as they came.
// "10:30:100" gives begin 10, rate 30 and full 100; "10:30" and "10:30:100:5" both give nullopt,
// the latter because its last part "100:5" is no number.
std::optional<Startup_limits> parse_startup_limits(const std::string& text, Startup_limits base) {
  const std::string_view all(text);
  const auto first = all.find(':');
  if (first == std::string_view::npos) {
    int both = 0;
    if (!parse_number(all, both) || both < 1) return std::nullopt;
    // With begin equal to full there is no stretch between them in which newcomers are drawn: "20"
    // lets 20 wait, and the state of being crowded never holds.
    base.begin = base.full = both;
    base.rate = 100;
    return base;
  }
  const auto second = all.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // Parsed into a copy, as a failed part may leave a half-read value behind.
  Startup_limits limits = base;
  if (!parse_number(all.substr(0, first), limits.begin) ||
      !parse_number(all.substr(first + 1, second - first - 1), limits.rate) ||
      !parse_number(all.substr(second + 1), limits.full))
    return std::nullopt;
  // A begin of 0 is allowed and means pressed from the first connection on. The bound on rate
  // keeps the percentage computed in admit between rate and 100.
  if (limits.full < 1 || limits.begin > limits.full || limits.rate > 100) return std::nullopt;
  return limits;
}

// Writes the three-part form that parse_startup_limits reads back to the same three values; limits
// given as "20" come out as "20:100:20".
std::string startup_limits_text(const Startup_limits& limits) {
  return std::to_string(limits.begin) + ":" + std::to_string(limits.rate) + ":" + std::to_string(limits.full);
}

// A nonzero seed makes the draws repeatable. Zero selects the clock instead, so it cannot serve as
// a seed itself.
Startup_allowance::Startup_allowance(const Startup_limits& limits, std::uint64_t seed) : limits_(limits) {
  if (seed != 0) {
    random_ = hv::random_state_from_word(seed);
  } else {
    hv::seed_from_clock(random_);
  }
}

// Makes the key under which connections are counted together: an IPv4 address fills the first 4 of
// its 16 bytes, an IPv6 address gives its first 8 and a mark in the last.
Startup_allowance::Source Startup_allowance::source_of(const boost::asio::ip::address& address) {
  Source source{};
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), source.begin());
    return source;
  }
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return source_of(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  // One holder of an IPv6 network usually has a whole /64 to pick addresses from.
  const auto bytes = v6.to_bytes();
  std::copy(bytes.begin(), bytes.begin() + 8, source.begin());
  source[15] = 6;  // never equal to an IPv4 key, whose last 12 bytes are 0
  return source;
}

// Takes the facts about the newcomer once, then applies the first rule that fits and can act. The
// mutex is held throughout, also while spoken runs, so that callback must not call back into a
// method here that locks. A verdict of wait, drawn, in line or full leaves no entry behind;
// otherwise the newcomer is entered and decision.closed names the one that went for it, if one
// did.
Startup_allowance::Decision Startup_allowance::admit(const boost::asio::ip::address& address, Stage stage,
                                                     Clock::time_point now, const Spoken& spoken, bool may_wait,
                                                     bool returning, bool may_queue, Ticket in_line) {
  namespace rules = admission_rules;
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  Decision decision;
  // Those standing in line have no entry yet, so they do not count here.
  decision.waiting = static_cast<int>(entries_.size());
  decision.pressed = decision.waiting >= limits_.begin;
  const bool spared = returning || is_remembered(source, now);
  decision.served_source = spared;
  const bool at_full = decision.waiting >= limits_.full;
  const auto found = per_source_.find(source);
  Share* const share = found != per_source_.end() ? &found->second : nullptr;
  const int own = share != nullptr ? share->count : 0;
  const int share_size = spared ? limits_.per_served_source : limits_.per_source;
  // Its stalled ones have given their places in the share away: they are closed when more of
  // them wait than a quarter of the share, or for room at full.
  const int stalled = share != nullptr ? stalled_in(share->awaiting, now) : 0;
  decision.from_source = own - stalled;
  // Those waiting in line before it have the next places.
  const int ahead = ahead_in_line(source, in_line, now);
  // With 5 held, 2 of them stalled, 1 ahead in line and a share of 4, the sum is 5 - 2 + 1 = 4,
  // and the share is full for this newcomer although only 3 places are in use.
  const bool share_full = own - stalled + ahead >= share_size;
  const bool whole = stage >= Stage::hello;
  auto state_holds = [&](rules::State state) {
    switch (state) {
      case rules::State::owes_first_bytes:
        // A newcomer without a whole hello is put off only while room is scarce; at other times it
        // gets its entry at once.
        return may_wait && !whole && (decision.pressed || share_full || at_full);
      case rules::State::crowded:
        return decision.pressed && !at_full && !spared;
      case rules::State::share_full:
        return share_full;
      case rules::State::stalled_past_share:
        // Stalled ones count here too. They no longer fill the share, so without this second bound
        // one source could pile up stalled connections beside it.
        return own >= share_size + admission_rules::stalled_beside(share_size);
      case rules::State::allowance_full:
        return at_full;
    }
    return false;
  };
  auto newcomer_is = [&](rules::Newcomer newcomer) {
    switch (newcomer) {
      case rules::Newcomer::any:
        return true;
      case rules::Newcomer::not_whole:
        return !whole;
      case rules::Newcomer::whole:
        return whole;
      case rules::Newcomer::returning:
        return returning;
      case rules::Newcomer::whole_charged:
        return whole && charges_held(source, now) > 0;
      case rules::Newcomer::whole_queueing:
        return whole && may_queue && !returning;
      case rules::Newcomer::served_within:
        // A spared source always gets the plain share. Beyond that it goes on only while spared
        // entries are fewer than half of full: with full at 100, while at most 49 of them wait.
        return spared && (own < limits_.per_source || 2 * spared_waiting_ < limits_.full);
    }
    return false;
  };
  const Picking picking{source, stage, own, now, spoken};
  // The order of the table is the policy. A rule that fits but finds nobody to close, no charge to
  // pay, no place in line or a lucky draw passes the newcomer to the next one, and a newcomer that
  // no rule stops is admitted.
  for (const rules::Rule& rule : rules::rules) {
    if (!state_holds(rule.state) || !newcomer_is(rule.newcomer)) continue;
    switch (rule.action) {
      case rules::Action::wait_for_bytes:
        decision.verdict = Verdict::wait;
        decision.rule = &rule;
        return decision;
      case rules::Action::draw: {
        // From `rate` percent at begin towards 100 % at full.
        const int span = std::max(1, limits_.full - limits_.begin);
        // With limits 10:30:100 and 55 waiting this is 30 + 70 * 45 / 90 = 65 percent. The product
        // is taken in 64 bits so that large limits cannot overflow it before the division.
        const int percent = limits_.rate + static_cast<int>(std::int64_t{100 - limits_.rate} *
                                                            (decision.waiting - limits_.begin) / span);
        if (hv::random_int(random_, 0, 99) < percent) {
          decision.verdict = Verdict::drawn;
          decision.rule = &rule;
          return decision;
        }
        continue;
      }
      case rules::Action::close:
      case rules::Action::close_for_charge: {
        const Ticket picked = pick(rule.pick, picking);
        if (picked == 0) continue;
        // The charge is paid only once there is someone to close, so a source loses none for a
        // rule that does nothing.
        if (rule.action == rules::Action::close_for_charge) {
          if (!pay_charge(source, now)) continue;
          decision.charged = true;
        }
        decision.closed = picked;
        decision.room = rule.state == rules::State::allowance_full ? Room::allowance : Room::source;
        decision.rule = &rule;
        remove(picked);
        break;
      }
      case rules::Action::line: {
        decision.room = Room::source;
        const auto line = lines_.find(source);
        const int in_line_now = line != lines_.end() ? static_cast<int>(line->second.size()) : 0;
        // A newcomer that comes back with its line ticket keeps that ticket, and with it its place
        // before those who came later.
        if (in_line != 0 && in_line_.count(in_line) != 0) {
          decision.verdict = Verdict::in_line;
          decision.ticket = in_line;
          decision.rule = &rule;
          return decision;
        }
        // Two bounds hold the line: one for this source, by the size of its share, and one for all
        // lines together, which never hold more tickets than limits_.full.
        if (in_line_now < admission_rules::line_length(share_size) && static_cast<int>(in_line_.size()) < limits_.full) {
          decision.verdict = Verdict::in_line;
          decision.ticket = ++last_ticket_;
          decision.rule = &rule;
          lines_[source].insert(decision.ticket);
          in_line_.emplace(decision.ticket, In_line{source, now});
          return decision;
        }
        continue;
      }
      case rules::Action::refuse:
        decision.verdict = Verdict::full;
        decision.room = rule.state == rules::State::allowance_full ? Room::allowance : Room::source;
        decision.rule = &rule;
        return decision;
    }
    break;  // closed one: the newcomer takes its place
  }
  // The line ticket has done its work, and left in place it would still count as ahead of others
  // from this source. An unknown ticket or 0 changes nothing. The entry gets a fresh ticket, so
  // tickets of entries follow the order of admission.
  remove_from_line(in_line);
  decision.ticket = ++last_ticket_;
  add(decision.ticket, source, stage, spared, returning, now);
  return decision;
}

// Finds the entry to close for one kind of pick, or 0 when there is none. It removes nothing:
// admit does that, after any charge is paid.
Startup_allowance::Ticket Startup_allowance::pick(admission_rules::Pick which, const Picking& at) {
  using admission_rules::Pick;
  const auto found = per_source_.find(at.source);
  const Share* const own = found != per_source_.end() ? &found->second : nullptr;
  // A newcomer pushes out only entries at its own stage or below, and none past partial.
  const Stage no_more = std::min(at.stage, Stage::partial);
  // The source holding the most, when it holds more than the newcomer's would.
  const Share* busiest = nullptr;
  // The newcomer would hold own + 1, so with 2 held by its source another must hold at least 4 to
  // count as busiest. Closing one there then leaves it with no fewer than the newcomer's source.
  if (!by_count_.empty() && by_count_.rbegin()->first > at.own + 1) busiest = &per_source_[by_count_.rbegin()->second];
  switch (which) {
    case Pick::none:
      return 0;
    case Pick::own_hung_up:
      return own != nullptr ? longest_hung_up(own->by_stage, at) : 0;
    case Pick::own_no_more:
      return own != nullptr ? longest_waiting(own->by_stage, no_more, at, true, true) : 0;
    case Pick::own_unanswered:
      return own != nullptr ? longest_waiting(own->by_stage, Stage::handshake, at, true) : 0;
    case Pick::own_unanswered_aged:
      return own != nullptr ? longest_unanswered_aged(own->by_stage, at) : 0;
    case Pick::own_stalled:
      return own != nullptr ? longest_stalled(own->awaiting, at.now, at.spoken) : 0;
    case Pick::busiest_no_more:
      return busiest != nullptr ? longest_waiting(busiest->by_stage, Stage::partial, at, false) : 0;
    case Pick::busiest_stalled:
      return busiest != nullptr ? longest_stalled(busiest->awaiting, at.now, at.spoken) : 0;
    case Pick::busiest_waiting_turn:
      return busiest != nullptr ? first_unspoken(busiest->by_stage[stage_index(Stage::hello)], at) : 0;
    case Pick::any_no_more:
      return longest_waiting(by_stage_, no_more, at, false);
    case Pick::any_stalled:
      return longest_stalled(awaiting_, at.now, at.spoken);
    case Pick::busiest_stranger_unanswered:
      // Goes from the source with the most entries downwards, passing over remembered ones, and
      // stops at the first stranger: when that one has nobody to close, no smaller source is
      // tried.
      for (auto it = by_count_.rbegin(); it != by_count_.rend() && it->first > at.own + 1; ++it) {
        if (is_remembered(it->second, at.now)) continue;
        return longest_waiting(per_source_[it->second].by_stage, Stage::handshake, at, false);
      }
      return 0;
    case Pick::stranger_waiting_turn_drawn: {
      // Drawn with the part of the allowance they hold: where they are all there is, a fresh
      // client gets in as often as the flood's newcomers do.
      const auto& waiting_turn = strangers_by_stage_[stage_index(Stage::hello)];
      if (waiting_turn.empty() || entries_.empty()) return 0;
      const int held = static_cast<int>(waiting_turn.size());
      // With 25 such strangers among 100 entries, the draws 0 to 24 out of 0 to 99 go on, a chance
      // of one in four.
      if (hv::random_int(random_, 0, static_cast<int>(entries_.size()) - 1) >= held) return 0;
      // Never for a newcomer whose address would then hold more: a flood does not take turns
      // with itself.
      for (const Ticket ticket : waiting_turn) {
        if (at.spoken && at.spoken(ticket)) continue;
        const auto share = per_source_.find(entries_.at(ticket).source);
        if (share != per_source_.end() && share->second.count >= at.own + 1) return ticket;
      }
      return 0;
    }
    case Pick::stranger_unanswered:
      return longest_waiting(strangers_by_stage_, Stage::handshake, at, false);
  }
  return 0;
}

// Counts the tickets of this source's line that came before in_line, or the whole line when
// in_line is 0, and drops expired ones on the way. With 3, 5 and 8 in line, ticket 8 has 2 ahead
// and a newcomer without a ticket has 3.
int Startup_allowance::ahead_in_line(const Source& source, Ticket in_line, Clock::time_point now) {
  const auto line = lines_.find(source);
  if (line == lines_.end()) return 0;
  int ahead = 0;
  for (auto it = line->second.begin(); it != line->second.end() && (in_line == 0 || *it < in_line);) {
    // The iterator moves on first, as remove_from_line erases the element it stood on.
    const Ticket waiting = *it++;
    const auto found = in_line_.find(waiting);
    // One that stopped coming again without saying so keeps its place no longer than this.
    if (found == in_line_.end() || now - found->second.since > line_kept) {
      remove_from_line(waiting);
      // Removing the last ticket erases the whole set from lines_, and the iterator and its end
      // with it, so the loop must not look at them again.
      if (lines_.count(source) == 0) return ahead;
      continue;
    }
    ++ahead;
  }
  return ahead;
}

// Keeps in_line_ and lines_ in step: each ticket is in both or in neither, and a source without
// tickets has no line.
void Startup_allowance::remove_from_line(Ticket in_line) {
  const auto found = in_line_.find(in_line);
  if (found == in_line_.end()) return;
  const auto line = lines_.find(found->second.source);
  if (line != lines_.end()) {
    line->second.erase(in_line);
    if (line->second.empty()) lines_.erase(line);
  }
  in_line_.erase(found);
}

void Startup_allowance::leave_line(Ticket in_line) {
  std::lock_guard lock(mutex_);
  remove_from_line(in_line);
}

// Enters a ticket that must be new. The counts are raised here and lowered in remove, so served
// has to stay as it is between the two, or change together with spared_waiting_ as in unmark.
void Startup_allowance::add(Ticket ticket, const Source& source, Stage stage, bool served, bool returning,
                            Clock::time_point now) {
  Entry added;
  added.source = source;
  added.stage = stage;
  added.served = served;
  added.returning = returning;
  added.since = now;
  const Entry& entry = entries_.emplace(ticket, added).first->second;
  Share& own = per_source_[source];
  count_source(source, own.count, own.count + 1);
  ++own.count;
  if (served) ++spared_waiting_;
  enlist(ticket, entry);
}

// Refused ones are the first to go whatever they did before; others go for what they have
// shown only while their peer has not answered, and then only once they stall.
void Startup_allowance::enlist(Ticket ticket, const Entry& entry) {
  Share& share = per_source_[entry.source];
  if (entry.awaiting) {
    awaiting_.insert({*entry.awaiting, ticket});
    share.awaiting.insert({*entry.awaiting, ticket});
  }
  // Such an entry stays out of the stage lists, so the picks by stage cannot reach it; only its
  // place in the awaiting lists, by which stalled ones are found, remains.
  if (entry.stage != Stage::refused && (entry.answered || entry.returning)) return;
  const auto stage = static_cast<std::size_t>(entry.stage);
  by_stage_[stage].insert(ticket);
  share.by_stage[stage].insert(ticket);
  if (!entry.served && !entry.returning) strangers_by_stage_[stage].insert(ticket);
}

// Must run before stage, source or awaiting change, since they are the keys under which the ticket
// is found; changed first, they would leave a stale ticket in the old lists. Erasing from a list
// the ticket is not in does nothing.
void Startup_allowance::unlist(Ticket ticket, const Entry& entry) {
  const auto stage = static_cast<std::size_t>(entry.stage);
  by_stage_[stage].erase(ticket);
  strangers_by_stage_[stage].erase(ticket);
  if (entry.awaiting) awaiting_.erase({*entry.awaiting, ticket});
  const auto share = per_source_.find(entry.source);
  if (share == per_source_.end()) return;
  share->second.by_stage[stage].erase(ticket);
  if (entry.awaiting) share->second.awaiting.erase({*entry.awaiting, ticket});
}

// Moves a source in the ordering by count: from 2 to 3 entries, the pair with 2 goes and the one
// with 3 comes. A count of 0 has no pair, so a source that comes or goes needs no special case.
void Startup_allowance::count_source(const Source& source, int before, int after) {
  // A certificate's places are no address a flood comes from: the busiest address is looked
  // for among addresses only.
  if (is_certificate_source(source)) return;
  if (before > 0) by_count_.erase({before, source});
  if (after > 0) by_count_.insert({after, source});
}

// The smallest ticket, which is the oldest, that spoken does not claim. With holding_place,
// stalled ones are passed over too: they no longer fill the share, so closing one would free no
// place in it.
Startup_allowance::Ticket Startup_allowance::first_unspoken(const std::set<Ticket>& tickets, const Picking& at,
                                                            bool holding_place) const {
  for (const Ticket ticket : tickets) {
    if (at.spoken && at.spoken(ticket)) continue;
    if (holding_place && !holds_place(ticket, at.now)) continue;
    return ticket;
  }
  return 0;
}

bool Startup_allowance::holds_place(Ticket ticket, Clock::time_point now) const {
  const auto found = entries_.find(ticket);
  return found != entries_.end() && !(found->second.awaiting && now - *found->second.awaiting >= limits_.stall);
}

// Lower stages go first whatever their age: ticket 9 at stage index 1 is picked before ticket 3 at
// index 2. Within a stage the oldest goes.
Startup_allowance::Ticket Startup_allowance::longest_waiting(const By_stage& tickets, Stage last, const Picking& at,
                                                             bool holding_place, bool first_bytes_grace) const {
  for (std::size_t stage = 0; stage <= stage_index(last); ++stage) {
    const Ticket longest = first_unspoken(tickets[stage], at, holding_place);
    if (longest == 0) continue;
    // Oldest first: where the longest waiting keeps its place, so do the rest of its stage.
    if (first_bytes_grace &&
        admission_rules::keeps_place_for_first_bytes(stage == stage_index(Stage::silent), at.stage == Stage::silent,
                                                     at.now - entries_.at(longest).since))
      continue;
    return longest;
  }
  return 0;
}

// Picks the oldest across the two stages among entries admitted at least limits_.stall ago that
// still hold their place. If hello gives 7, handshake can improve on it only with a smaller
// ticket, so its scan stops at the first larger one.
Startup_allowance::Ticket Startup_allowance::longest_unanswered_aged(const By_stage& tickets,
                                                                     const Picking& at) const {
  // Tickets come in the order of arrival: the smaller came first, and is the older.
  Ticket longest = 0;
  for (const Stage stage : {Stage::hello, Stage::handshake}) {
    for (const Ticket ticket : tickets[stage_index(stage)]) {
      if (longest != 0 && ticket > longest) break;
      const Entry& entry = entries_.at(ticket);
      if (at.now - entry.since < limits_.stall) continue;
      if ((at.spoken && at.spoken(ticket)) || !holds_place(ticket, at.now)) continue;
      longest = ticket;
      break;
    }
  }
  return longest;
}

// Asks hung_up_ about entries from the oldest on, with the mutex held, and finds none when no such
// callback is set.
Startup_allowance::Ticket Startup_allowance::longest_hung_up(const By_stage& tickets, const Picking& at) const {
  if (!hung_up_) return 0;
  Ticket longest = 0;
  for (const auto& stage : tickets) {
    for (const Ticket ticket : stage) {
      if (longest != 0 && ticket > longest) break;
      if (!holds_place(ticket, at.now) || !hung_up_(ticket)) continue;
      longest = ticket;
      break;
    }
  }
  return longest;
}

// The set is ordered by the time since which an answer is owed, so the stalled ones stand in front
// and the count ends at the first that has not stalled.
int Startup_allowance::stalled_in(const Awaiting& awaiting, Clock::time_point now) const {
  int stalled = 0;
  for (auto it = awaiting.begin(); it != awaiting.end() && now - it->first >= limits_.stall; ++it) ++stalled;
  return stalled;
}

Startup_allowance::Ticket Startup_allowance::longest_stalled(const Awaiting& awaiting, Clock::time_point now,
                                                             const Spoken& spoken) const {
  for (auto it = awaiting.begin(); it != awaiting.end() && now - it->first >= limits_.stall; ++it)
    if (!spoken || !spoken(it->second)) return it->second;
  return 0;
}

// Adds one charge, up to a bound that follows the source's share. Charges older than charges_kept
// lapse together: after such a gap the count starts again from 0.
void Startup_allowance::charge(const Source& source, Clock::time_point now) {
  // A certificate's places hold handshakes done: none of them is charged.
  if (is_certificate_source(source)) return;
  const int most =
      admission_rules::most_charges(is_remembered(source, now) ? limits_.per_served_source : limits_.per_source);
  Charges& charges = charges_[source];
  if (now - charges.last > admission_rules::charges_kept) charges.count = 0;
  charges.count = std::min(most, charges.count + 1);
  charges.last = now;
  if (charges_.size() <= remembered_sources) return;
  // The table stays small: the source charged longest ago goes.
  auto oldest = charges_.begin();
  for (auto it = charges_.begin(); it != charges_.end(); ++it)
    if (it->second.last < oldest->second.last) oldest = it;
  charges_.erase(oldest);
}

// Uses up one charge and says whether there was one. Lapsed charges are erased and pay for
// nothing.
bool Startup_allowance::pay_charge(const Source& source, Clock::time_point now) {
  const auto found = charges_.find(source);
  if (found == charges_.end()) return false;
  if (now - found->second.last > admission_rules::charges_kept) {
    charges_.erase(found);
    return false;
  }
  if (--found->second.count <= 0) charges_.erase(found);
  return true;
}

int Startup_allowance::charges_of(const boost::asio::ip::address& address, Clock::time_point now) {
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  return charges_held(source, now);
}

int Startup_allowance::charges_held(const Source& source, Clock::time_point now) const {
  const auto found = charges_.find(source);
  return found == charges_.end() || now - found->second.last > admission_rules::charges_kept ? 0 : found->second.count;
}

void Startup_allowance::finished(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  if (found != entries_.end()) found->second.finished = true;
}

// Takes an entry out of every list and count. An unknown ticket is ignored, so leave may follow
// for one that admit or shown has closed already.
void Startup_allowance::remove(Ticket ticket) {
  const auto found = entries_.find(ticket);
  if (found == entries_.end()) return;
  unlist(ticket, found->second);
  if (found->second.served) --spared_waiting_;
  const auto share = per_source_.find(found->second.source);
  if (share != per_source_.end()) {
    count_source(share->first, share->second.count, share->second.count - 1);
    if (--share->second.count <= 0) per_source_.erase(share);
  }
  entries_.erase(found);
}

void Startup_allowance::set_stage(Ticket ticket, Stage stage) {
  std::lock_guard lock(mutex_);
  move(ticket, stage);
}

void Startup_allowance::move(Ticket ticket, Stage stage) {
  const auto found = entries_.find(ticket);
  if (found == entries_.end() || found->second.stage == stage) return;
  unlist(ticket, found->second);
  found->second.stage = stage;
  enlist(ticket, found->second);
}

// Notes when the server first wrote, which leave measures from, and starts the wait for an answer.
void Startup_allowance::wrote(Ticket ticket, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(ticket);
    if (found == entries_.end()) return;
    if (!found->second.flight) found->second.flight = now;
  }
  // The block above has ended because owes takes the mutex itself. The entry may go in between,
  // and owes looks it up again.
  owes(ticket, now);
}

void Startup_allowance::owes(Ticket ticket, Clock::time_point since) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  // A debt already running keeps its start, so writing more does not put off the stall.
  if (found == entries_.end() || found->second.awaiting) return;
  unlist(ticket, found->second);
  found->second.awaiting = since;
  enlist(ticket, found->second);
}

void Startup_allowance::owes_nothing(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  // Once the peer has answered, its clock keeps running and is only set anew by heard or shown.
  if (found == entries_.end() || !found->second.awaiting || found->second.answered) return;
  unlist(ticket, found->second);
  found->second.awaiting.reset();
  enlist(ticket, found->second);
}

// Restarts the stall clock and marks the entry answered, which takes it off the stage lists unless
// it was refused: from then on it goes only when it stalls again.
void Startup_allowance::heard(Ticket ticket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  // What comes before the server has written (its ClientHello) answers nothing.
  if (found == entries_.end() || !found->second.awaiting) return;
  unlist(ticket, found->second);
  found->second.awaiting = now;
  found->second.answered = true;
  enlist(ticket, found->second);
}

// Puts up to 14 bytes of the digest in front and the mark in the last byte, so that the mark is
// never overwritten. An empty digest gives a key with the mark alone.
Startup_allowance::Source Startup_allowance::certificate_source(const std::string& digest) {
  Source source{};
  std::copy_n(digest.begin(), std::min<std::size_t>(digest.size(), 14), source.begin());
  source[15] = certificate_mark;
  return source;
}

// Moves the entry's count from one source to another and leaves it unlisted: the caller sets the
// other fields and then calls enlist.
void Startup_allowance::move_source(Ticket ticket, Entry& entry, const Source& to) {
  unlist(ticket, entry);
  const auto from = per_source_.find(entry.source);
  if (from != per_source_.end()) {
    count_source(from->first, from->second.count, from->second.count - 1);
    if (--from->second.count <= 0) per_source_.erase(from);
  }
  entry.source = to;
  Share& own = per_source_[to];
  count_source(to, own.count, own.count + 1);
  ++own.count;
}

// Once the client's certificate is known, its connection counts against the certificate and no
// longer against the address. Returns the stalled connection closed to keep the certificate within
// its places, or 0 when none had to go or none could. With 8 places, 10 held and 1 stalled, 9 are
// in use and the stalled one goes.
Startup_allowance::Ticket Startup_allowance::shown(Ticket ticket, const Source& certificate, int places,
                                                   Clock::time_point now, const Spoken& spoken) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  if (found == entries_.end()) return 0;
  Entry& entry = found->second;
  move_source(ticket, entry, certificate);
  entry.returning = false;
  entry.answered = true;
  entry.finished = true;
  entry.awaiting = now;
  enlist(ticket, entry);
  const Share& own = per_source_[certificate];
  const int stalled = stalled_in(own.awaiting, now);
  if (own.count - stalled <= places && own.count < places + admission_rules::stalled_beside(places)) return 0;
  const Ticket longest = longest_stalled(own.awaiting, now, spoken);
  if (longest != 0) remove(longest);
  return longest;
}

// Takes back the mark of a returning client. The entry stays spared only if its source is
// remembered in its own right, and spared_waiting_ follows.
void Startup_allowance::unmark(Ticket ticket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  if (found == entries_.end() || !found->second.returning) return;
  Entry& entry = found->second;
  unlist(ticket, entry);
  if (entry.served) --spared_waiting_;
  entry.returning = false;
  entry.served = is_remembered(entry.source, now);
  if (entry.served) ++spared_waiting_;
  enlist(ticket, entry);
}

bool Startup_allowance::has_stalled(Ticket ticket, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  return found != entries_.end() && found->second.awaiting && now - *found->second.awaiting >= limits_.stall;
}

void Startup_allowance::leave(Ticket ticket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(ticket);
  if (found == entries_.end()) return;
  const Entry& entry = found->second;
  // Without a first write there is no flight, and the entry did not live in this sense.
  const bool lived = entry.flight && now - *entry.flight >= admission_rules::flight_lived(limits_.stall);
  // The charge comes before remove, which destroys the entry that is read here.
  if (admission_rules::charges(lived, entry.answered, entry.finished)) charge(entry.source, now);
  remove(ticket);
}

bool Startup_allowance::is_waiting(Ticket ticket) const {
  std::lock_guard lock(mutex_);
  return entries_.count(ticket) != 0;
}

void Startup_allowance::remember(const boost::asio::ip::address& address, Clock::time_point now) {
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  served_[source] = now;
  if (served_.size() <= remembered_sources) return;
  // The table stays small: the source served longest ago goes.
  auto oldest = served_.begin();
  for (auto it = served_.begin(); it != served_.end(); ++it)
    if (it->second < oldest->second) oldest = it;
  served_.erase(oldest);
}

// Also erases a source whose time has run out, so asking can change served_. An age of exactly
// `remembered` still counts.
bool Startup_allowance::is_remembered(const Source& source, Clock::time_point now) {
  const auto found = served_.find(source);
  if (found == served_.end()) return false;
  if (now - found->second <= remembered) return true;
  served_.erase(found);
  return false;
}

bool Startup_allowance::is_served(const boost::asio::ip::address& address, Clock::time_point now) {
  const Source source = source_of(address);
  std::lock_guard lock(mutex_);
  return is_remembered(source, now);
}

int Startup_allowance::share_of(const boost::asio::ip::address& address, Clock::time_point now) {
  return is_served(address, now) ? limits_.per_served_source : limits_.per_source;
}

// The sums count list places, not connections: an unanswered stranger adds 3 to listed (all,
// strangers, its source), and an entry that owes an answer adds 2 to awaiting. With nobody waiting
// or in line, every figure should come to 0.
Startup_allowance::Counts Startup_allowance::counts() const {
  std::lock_guard lock(mutex_);
  Counts counts;
  counts.entries = entries_.size();
  counts.sources = per_source_.size();
  counts.busiest = by_count_.size();
  for (const By_stage* lists : {&by_stage_, &strangers_by_stage_})
    for (const auto& tickets : *lists) counts.listed += tickets.size();
  for (const auto& [source, share] : per_source_) {
    for (const auto& tickets : share.by_stage) counts.listed += tickets.size();
    counts.awaiting += share.awaiting.size();
  }
  counts.awaiting += awaiting_.size();
  counts.in_line = in_line_.size() + lines_.size();
  counts.spared = spared_waiting_;
  return counts;
}

int Startup_allowance::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(entries_.size());
}

}  // namespace net
