#include "server/admission.hpp"

#include "net/protocol.hpp"
#include "net/tls.hpp"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <vector>

namespace net {

Admission::Admission(const Admission_limits& limits)
    : limits_(limits), allowance_(limits.startups, limits.seed) {
  // Asked while the allowance decides, which it does under waiting_mutex_.
  allowance_.set_hung_up([this](Ticket ticket) { return has_hung_up(ticket); });
}

Admission::Entry Admission::enter(const boost::asio::ip::address& address, int descriptor, Stage stage,
                                  bool may_wait, const std::optional<std::string>& holder, bool may_queue,
                                  Ticket in_line) {
  Entry entry;
  // A full server has no place for another client, whoever it is.
  if (served_.load() >= limits_.max_connections) {
    entry.refusal = server_full_text();
    entry.kind = "with the server full";
    return entry;
  }
  std::shared_ptr<Waiting_connection> to_close;
  std::string reason;
  {
    std::lock_guard lock(waiting_mutex_);
    const auto spoken = [this](Ticket ticket) { return has_spoken(ticket); };
    // Past its certificate's marks, a ticket tells nothing: one holder may gather any number.
    const bool returning = holder && may_mark(*holder);
    const Startup_allowance::Decision decision = allowance_.admit(address, stage, Startup_allowance::Clock::now(),
                                                                  spoken, may_wait, returning, may_queue, in_line);
    // Closed for room, it no longer waits.
    if (decision.closed != 0) unmark(decision.closed);
    if (decision.verdict == Startup_allowance::Verdict::wait) {
      entry.wait = true;
      return entry;
    }
    if (decision.verdict == Startup_allowance::Verdict::in_line) {
      entry.in_line = decision.ticket;
      return entry;
    }
    const Startup_limits& startups = allowance_.limits();
    if (decision.verdict == Startup_allowance::Verdict::drawn) {
      entry.refusal = std::to_string(decision.waiting) + " connections are waiting for their handshake and hello " +
                      "(from " + std::to_string(startups.begin) + " on some that have not sent a ClientHello are " +
                      "refused, from " + std::to_string(startups.full) + " on the longest waiting make room)";
      entry.kind = "drawn while many waited";
      return entry;
    }
    if (decision.verdict == Startup_allowance::Verdict::full) {
      if (decision.room == Startup_allowance::Room::source) {
        entry.refusal = std::to_string(decision.from_source) +
                        " connections from its address are waiting for their handshake and hello, its share, "
                        "none stalled and none having shown less";
        entry.kind = "with its address's share full";
      } else {
        entry.refusal = std::to_string(decision.waiting) +
                        " connections are waiting for their handshake and hello, the most this server holds, and "
                        "none stalled, from a busier address or having shown less";
        entry.kind = "with the allowance full";
      }
      return entry;
    }
    entry.admitted = true;
    entry.ticket = decision.ticket;
    Waiting& waiting = waiting_[decision.ticket];
    waiting.descriptor = descriptor;
    // What it was taken for is what was looked at: for a silent one, nothing.
    waiting.seen = stage == Stage::silent ? 0 : unread(descriptor);
    entry.pressed = decision.pressed;
    entry.served_source = decision.served_source;
    if (returning) {
      add_mark(decision.ticket, *holder);
      entry.returning = true;
    }
    if (decision.closed != 0) {
      if (decision.charged) {
        reason = "closed to make room for newer ones from their address, whose connections end unanswered after the flight";
      } else if (decision.room == Startup_allowance::Room::source) {
        reason = "closed to make room for newer ones from their address";
      } else {
        reason = "closed to make room for newer ones, " + std::to_string(decision.waiting) + " waiting";
      }
      to_close = take_for_room(decision.closed, reason);
    }
  }
  if (to_close) to_close->close_for_room(reason);
  return entry;
}

std::shared_ptr<Waiting_connection> Admission::take_for_room(Ticket ticket, const std::string& reason) {
  const auto found = waiting_.find(ticket);
  if (found == waiting_.end()) return nullptr;
  std::shared_ptr<Waiting_connection> connection = found->second.connection.lock();
  if (connection) {
    waiting_.erase(found);
  } else {
    found->second.closed_for = reason;  // told at its attach
  }
  return connection;
}

std::uint64_t Admission::wait_for_bytes(const boost::asio::ip::address& address,
                                        const std::weak_ptr<Waiting_connection>& newcomer, bool silent) {
  const Startup_allowance::Source source = Startup_allowance::source_of(address);
  // Twice its share: a client's connection from a flooded address is the newest there, and lasts
  // until that many newer ones have come, time enough for its ClientHello on a loaded machine.
  const auto share = static_cast<std::size_t>(std::max(1, 2 * allowance_.share_of(address)));
  std::shared_ptr<Waiting_connection> to_close;
  std::uint64_t place = 0;
  {
    std::lock_guard lock(early_mutex_);
    const auto now = std::chrono::steady_clock::now();
    Early_places& own = early_by_source_[source];
    // Its own address's longest waiting first: a flood from one address displaces itself.
    Early_places* from = nullptr;
    if (own.waiting() >= share) {
      from = &own;
    } else if (all_early_.waiting() >= early_places()) {
      from = &all_early_;
    }
    if (from != nullptr) {
      const auto oldest = early_.find(from->first());
      // Those closed for newer ones hold their descriptors until their strands close them. And
      // a client's first bytes come at once: one is never closed before it has had a moment for
      // them, however fast a flood's newcomers come after it.
      if (own.closing >= share || all_early_.closing >= early_places() ||
          admission_rules::keeps_place_for_first_bytes(!oldest->second.part, silent, now - oldest->second.since)) {
        if (own.waiting() == 0 && own.closing == 0) early_by_source_.erase(source);
        return 0;
      }
      Early_places& theirs = early_by_source_[oldest->second.source];
      theirs.erase(oldest->second, oldest->first);
      all_early_.erase(oldest->second, oldest->first);
      ++theirs.closing;
      ++all_early_.closing;
      oldest->second.closing = true;
      to_close = oldest->second.newcomer.lock();
    }
    place = ++last_early_;
    early_.emplace(place, Early{source, newcomer, false, false, now});
    own.silent.insert(place);
    all_early_.silent.insert(place);
  }
  if (to_close) to_close->close_for_room("closed unheard for newer ones");
  return place;
}

void Admission::forget_early(std::map<std::uint64_t, Early>::iterator place) {
  const auto own = early_by_source_.find(place->second.source);
  if (place->second.closing) {
    --all_early_.closing;
    if (own != early_by_source_.end()) --own->second.closing;
  } else {
    all_early_.erase(place->second, place->first);
    if (own != early_by_source_.end()) own->second.erase(place->second, place->first);
  }
  if (own != early_by_source_.end() && own->second.waiting() == 0 && own->second.closing == 0)
    early_by_source_.erase(own);
  early_.erase(place);
}

bool Admission::begin_look(const boost::asio::ip::address& address) {
  const Startup_allowance::Source source = Startup_allowance::source_of(address);
  std::lock_guard lock(early_mutex_);
  const std::size_t all = early_places();
  auto& own = looking_by_source_[source];
  if (looking_ >= all || own >= all / 4) {
    if (own == 0) looking_by_source_.erase(source);
    return false;
  }
  ++own;
  ++looking_;
  return true;
}

void Admission::end_look(const boost::asio::ip::address& address) {
  const Startup_allowance::Source source = Startup_allowance::source_of(address);
  std::lock_guard lock(early_mutex_);
  const auto own = looking_by_source_.find(source);
  if (own == looking_by_source_.end()) return;
  --looking_;
  if (--own->second == 0) looking_by_source_.erase(own);
}

void Admission::sent_part(std::uint64_t place) {
  std::lock_guard lock(early_mutex_);
  const auto found = early_.find(place);
  if (found == early_.end() || found->second.closing || found->second.part) return;
  const auto own = early_by_source_.find(found->second.source);
  all_early_.silent.erase(place);
  all_early_.part.insert(place);
  if (own != early_by_source_.end()) {
    own->second.silent.erase(place);
    own->second.part.insert(place);
  }
  found->second.part = true;
}

// They hold a socket and a timer, no TLS state: twice the allowance, and never so few that a
// flood's newcomers push a client's out before its first bytes come.
std::size_t Admission::early_places() const {
  return static_cast<std::size_t>(std::max(min_early_places, 2 * allowance_.limits().full));
}

void Admission::done_waiting(std::uint64_t place) {
  std::lock_guard lock(early_mutex_);
  const auto found = early_.find(place);
  if (found != early_.end()) forget_early(found);
}

bool Admission::attach(Ticket ticket, const std::weak_ptr<Waiting_connection>& connection, std::string& closed_for) {
  std::lock_guard lock(waiting_mutex_);
  const auto found = waiting_.find(ticket);
  if (!allowance_.is_waiting(ticket)) {
    closed_for = found != waiting_.end() ? found->second.closed_for : std::string();
    if (closed_for.empty()) closed_for = "closed to make room for newer ones";
    if (found != waiting_.end()) waiting_.erase(found);
    unmark(ticket);
    return false;
  }
  waiting_[ticket].connection = connection;
  return true;
}

// A descriptor is read while its strand may close it, and a closed one's number may already be
// a newer connection's: at worst a connection is passed over once, or a closing one is closed
// again, which does nothing.
int Admission::unread(int descriptor) {
  int pending = 0;
  return descriptor >= 0 && ::ioctl(descriptor, FIONREAD, &pending) == 0 ? pending : 0;
}

bool Admission::has_spoken(Ticket ticket) const {
  const auto found = waiting_.find(ticket);
  return found != waiting_.end() && unread(found->second.descriptor) > found->second.seen;
}

bool Admission::peer_hung_up(int descriptor) {
  pollfd look{descriptor, POLLRDHUP, 0};
  return descriptor >= 0 && ::poll(&look, 1, 0) == 1 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// As unread: at worst one closing already is closed again.
bool Admission::has_hung_up(Ticket ticket) const {
  const auto found = waiting_.find(ticket);
  return found != waiting_.end() && peer_hung_up(found->second.descriptor);
}

void Admission::looked(Ticket ticket) {
  const auto found = waiting_.find(ticket);
  if (found != waiting_.end()) found->second.seen = unread(found->second.descriptor);
}

void Admission::leave_line(Ticket in_line) { allowance_.leave_line(in_line); }

void Admission::speaking(Ticket ticket) { set_stage(ticket, Stage::handshake); }

void Admission::set_stage(Ticket ticket, Stage stage) {
  std::lock_guard lock(waiting_mutex_);
  allowance_.set_stage(ticket, stage);
  if (stage != Stage::silent) looked(ticket);
}

void Admission::wrote(Ticket ticket) {
  std::lock_guard lock(waiting_mutex_);
  allowance_.wrote(ticket);
  looked(ticket);
}

void Admission::heard(Ticket ticket) {
  std::lock_guard lock(waiting_mutex_);
  allowance_.heard(ticket);
  looked(ticket);
}

void Admission::owes(Ticket ticket, Startup_allowance::Clock::time_point since) { allowance_.owes(ticket, since); }

void Admission::owes_nothing(Ticket ticket) { allowance_.owes_nothing(ticket); }

void Admission::refused(Ticket ticket) { allowance_.set_stage(ticket, Startup_allowance::Stage::refused); }

void Admission::leave(Ticket ticket) {
  std::lock_guard lock(waiting_mutex_);
  allowance_.leave(ticket);
  waiting_.erase(ticket);
  unmark(ticket);
}

bool Admission::mark(Ticket ticket, const std::string& holder) {
  std::lock_guard lock(waiting_mutex_);
  if (marked_.count(ticket) != 0) return true;
  if (!allowance_.is_waiting(ticket) || !may_mark(holder)) return false;
  add_mark(ticket, holder);
  return true;
}

int Admission::marked(const std::string& holder) const {
  std::lock_guard lock(waiting_mutex_);
  const auto found = marks_.find(holder);
  return found != marks_.end() ? static_cast<int>(found->second.size()) : 0;
}

bool Admission::may_mark(const std::string& holder) {
  const auto found = marks_.find(holder);
  if (found == marks_.end()) return true;
  if (static_cast<int>(found->second.size()) < limits_.per_client) return true;
  // A ticket crosses the network in the clear: one that a connection offers and then stalls
  // on holds its certificate's mark no longer than a plain stall holds its address's place.
  const auto now = Startup_allowance::Clock::now();
  std::vector<Ticket> stalled;
  for (const Ticket ticket : found->second)
    if (allowance_.has_stalled(ticket, now)) stalled.push_back(ticket);
  for (const Ticket ticket : stalled) lose_mark(ticket);
  const auto left = marks_.find(holder);
  return left == marks_.end() || static_cast<int>(left->second.size()) < limits_.per_client;
}

void Admission::add_mark(Ticket ticket, const std::string& holder) {
  marked_.emplace(ticket, holder);
  marks_[holder].insert(ticket);
}

void Admission::unmark(Ticket ticket) {
  const auto found = marked_.find(ticket);
  if (found == marked_.end()) return;
  const auto own = marks_.find(found->second);
  if (own != marks_.end()) {
    own->second.erase(ticket);
    if (own->second.empty()) marks_.erase(own);
  }
  marked_.erase(found);
}

void Admission::lose_mark(Ticket ticket) {
  unmark(ticket);
  allowance_.unmark(ticket);
}

void Admission::certificate_seen(Ticket ticket, const std::string& fingerprint) {
  std::lock_guard lock(waiting_mutex_);
  const auto found = marked_.find(ticket);
  if (found != marked_.end() && found->second != fingerprint) lose_mark(ticket);
}

void Admission::handshake_done(Ticket ticket, const std::string& fingerprint) {
  std::shared_ptr<Waiting_connection> to_close;
  const std::string reason = "closed to make room for newer ones of their certificate";
  {
    std::lock_guard lock(waiting_mutex_);
    lose_mark(ticket);
    allowance_.finished(ticket);
    looked(ticket);
    const std::string digest = fingerprint.empty() ? std::string() : fingerprint_bytes(fingerprint);
    if (digest.empty()) return;
    const Ticket closed = allowance_.shown(ticket, Startup_allowance::certificate_source(digest), limits_.per_client,
                                           Startup_allowance::Clock::now(),
                                           [this](Ticket waiting) { return has_spoken(waiting); });
    if (closed == 0) return;
    unmark(closed);
    to_close = take_for_room(closed, reason);
  }
  if (to_close) to_close->close_for_room(reason);
}

Admission::Place Admission::serve(Ticket ticket, const boost::asio::ip::address& address,
                                  const std::string& fingerprint) {
  // Trusted at the handshake and speaking the protocol: a client of ours, whose address the
  // allowance spares from now on, whether or not there is room for it now.
  allowance_.remember(address);
  // Under the waiting connections' lock, so that no newcomer closes this one for room between
  // the look and its leaving: it is either closed for room or served, never both.
  std::lock_guard waiting(waiting_mutex_);
  if (!allowance_.is_waiting(ticket)) {
    waiting_.erase(ticket);
    unmark(ticket);
    return Place::closed;
  }
  {
    std::lock_guard clients(clients_mutex_);
    if (served_.load() >= limits_.max_connections) return Place::server_full;
    if (!fingerprint.empty()) {
      const auto own = per_client_.find(fingerprint);
      if (own != per_client_.end() && own->second >= limits_.per_client) return Place::client_full;
      ++per_client_[fingerprint];
    }
    served_tickets_.emplace(ticket, fingerprint);
    served_.fetch_add(1);
  }
  allowance_.finished(ticket);
  allowance_.leave(ticket);
  waiting_.erase(ticket);
  unmark(ticket);
  return Place::served;
}

int Admission::release_when_near_cap(Ticket ticket) {
  std::lock_guard lock(clients_mutex_);
  const auto found = served_tickets_.find(ticket);
  const int now = served_.load();
  if (found == served_tickets_.end() || now < near_cap_count()) return 0;
  give_back(found);
  return now;
}

void Admission::release(Ticket ticket) {
  std::lock_guard lock(clients_mutex_);
  const auto found = served_tickets_.find(ticket);
  if (found != served_tickets_.end()) give_back(found);
}

void Admission::give_back(std::unordered_map<Ticket, std::string>::iterator served) {
  served_.fetch_sub(1);
  if (!served->second.empty()) {
    const auto own = per_client_.find(served->second);
    if (own != per_client_.end() && --own->second <= 0) per_client_.erase(own);
  }
  served_tickets_.erase(served);
}

int Admission::served_with(const std::string& fingerprint) const {
  std::lock_guard lock(clients_mutex_);
  const auto found = per_client_.find(fingerprint);
  return found != per_client_.end() ? found->second : 0;
}

std::string Admission::server_full_text() const {
  return std::to_string(served_.load()) + " connections are open, the most this server takes";
}

std::string Admission::client_full_text(const std::string& fingerprint) const {
  return "the client certificate SHA-256 " + fingerprint + " has " + std::to_string(limits_.per_client) +
         " connections open, the most one client may have";
}

std::string Admission::client_busy_message() const {
  return std::string(server_busy_prefix) + ": this client has " + std::to_string(limits_.per_client) +
         " connections open here, the most one client may have; try another server";
}

int Admission::near_cap_count() const { return limits_.max_connections - limits_.max_connections / 4; }

}  // namespace net
