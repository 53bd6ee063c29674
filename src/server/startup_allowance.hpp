#pragma once
// The server's allowance for connections that have not yet shown a trusted certificate and
// the hello: anyone who reaches the port can open them, so they get a place of their own,
// apart from the clients already served, and cannot crowd those out.
//
//   - From `begin` waiting connections on, a newcomer that has sent nothing yet is refused
//     with a probability that rises from `rate` percent at `begin` towards 100 % at `full`.
//   - At `full`, a newcomer is never refused: the longest-waiting connection that has not
//     finished its handshake is closed to make room for it. A client shakes hands in
//     milliseconds, so strangers would have to come back faster than the server shakes hands
//     to keep it out, however many places they hold.
//   - One source (an IPv4 address, an IPv6 /64) may have at most `per_source` waiting; a
//     newcomer past that closes the longest-waiting of its own source the same way.
//   - The first to go are the connections refused after their hello (they only wait to be
//     told so), then those that have sent nothing, and only then those in their handshake.
//   - A source from which a client was served lately is spared the draws, and its
//     connections that have begun their handshake are never closed for its share (strangers
//     from it, silent ones, still count against it): a neighbour behind the same address
//     cannot keep its clients out.
//
// Each admitted connection has a ticket, by which it tells what it has shown and that it
// left. The draws come from a seeded generator, so that a test can repeat them. Safe from any
// thread.

#include "utility/random.hpp"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace net {

struct Startup_limits {
  int begin = 256;
  int rate = 30;  // percent
  int full = 512;
  int per_source = 4;
};

// "BEGIN:RATE:FULL" (or a single number, which is both begin and full); nullopt when the text
// is not that, or when begin > full or rate > 100. The per-source limit is left as given.
std::optional<Startup_limits> parse_startup_limits(const std::string& text, Startup_limits base = {});
std::string startup_limits_text(const Startup_limits& limits);

class Startup_allowance {
 public:
  using Clock = std::chrono::steady_clock;
  using Source = std::array<unsigned char, 16>;
  using Ticket = std::uint64_t;  // from 1, in the order of arrival

  // `wait`: a silent newcomer that would close another for its place is to wait a moment for
  // its first bytes first (a client's come at once), and then come again.
  enum class Verdict { admitted, drawn, wait };

  // What a waiting connection has shown, in the order in which they are closed for room.
  enum class Stage { refused, silent, speaking };

  // Why a connection was closed to make room.
  enum class Room { none, source, allowance };

  struct Decision {
    Verdict verdict = Verdict::admitted;
    int waiting = 0;  // connections waiting when it arrived (its own not counted)
    bool pressed = false;  // admitted at or past `begin`: its handshake gets the short deadline
    Ticket ticket = 0;     // the newcomer's, when admitted
    Ticket closed = 0;     // the connection to close for it; no longer counted
    Room room = Room::none;
  };

  // How long a served source is remembered, and how many are.
  static constexpr std::chrono::hours remembered{24};
  static constexpr std::size_t remembered_sources = 1024;

  Startup_allowance(const Startup_limits& limits, std::uint64_t seed);

  // Tells whether a waiting connection counted silent has sent bytes since: its strand may not
  // have looked yet, and one that has is no silent stranger.
  using Spoken = std::function<bool(Ticket)>;

  // Counts the newcomer from `address` when it is admitted; `speaking`: its first bytes have
  // already arrived. `spoken`, when given, is asked before a silent connection is closed for room.
  // With `may_wait`, a silent newcomer that needs room is told to wait instead.
  Decision admit(const boost::asio::ip::address& address, bool speaking = false, Clock::time_point now = Clock::now(),
                 const Spoken& spoken = {}, bool may_wait = false);
  // What a waiting connection has shown since; nothing when it is no longer waiting.
  void set_stage(Ticket ticket, Stage stage);
  // A waiting connection is no longer waiting (served, or gone); nothing when it was closed
  // for room already.
  void leave(Ticket ticket);
  bool is_waiting(Ticket ticket) const;
  // A client from `address` was served: its source is spared for a while.
  void remember(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());

  int waiting() const;
  const Startup_limits& limits() const { return limits_; }

  // The key a source is counted under.
  static Source source_of(const boost::asio::ip::address& address);

 private:
  static constexpr std::size_t stages = 3;
  using By_stage = std::array<std::set<Ticket>, stages>;  // oldest first
  struct Entry {
    Source source;
    Stage stage;
  };
  struct Share {
    int count = 0;
    By_stage by_stage;
  };

  bool is_remembered(const Source& source, Clock::time_point now);
  // The longest-waiting of `tickets` in the first of the stages up to `last` that has one; 0 when
  // none. A silent one that has `spoken` is moved on to speaking first.
  Ticket longest_waiting(const By_stage& tickets, Stage last, const Spoken& spoken);
  void move(Ticket ticket, Stage stage);
  void remove(Ticket ticket);

  const Startup_limits limits_;
  mutable std::mutex mutex_;
  hv::Random_state random_;
  Ticket last_ticket_ = 0;
  std::unordered_map<Ticket, Entry> entries_;
  By_stage by_stage_;
  std::map<Source, Share> per_source_;
  std::map<Source, Clock::time_point> served_;
};

}  // namespace net
