#pragma once
// The server's allowance for connections that have not yet shown a trusted certificate and
// the hello: anyone who reaches the port can open them, so they get a place of their own,
// apart from the clients already served, and cannot crowd those out. A newcomer comes with
// what it has shown (its first bytes are waited for a moment before: a client's come at once).
// What it finds is measured here: how many wait, its address's share (`per_source`, or
// `per_served_source` for an address from which a client was served lately or a program known
// by its ticket) and its line, which of them have stalled, the charges its address holds; the
// table of rules (server/admission_rules.hpp) decides what is done, and the connections a rule
// names are found here.
//
// A connection has stalled when its peer owes the rest of a message it began (a ClientHello
// sent in records one by one) and has not finished it within `stall` of its first bytes, when
// the server has written to it (its handshake's flight) and its peer has not moved the
// handshake on within `stall` since, or, its handshake done, has not said its hello within
// `stall` of the handshake's end. Only a handshake message of the peer's moves it on (a record
// that moves nothing, such as the compatibility ChangeCipherSpec, resets no clock), and each one
// starts the clock again. A stalled connection holds no place in its address's share. One whose
// peer has sent what the server has not read yet (its strand busy, say) is never closed for
// room: it may have answered, or shown more than it is counted for. A connection whose
// handshake is done and showed a certificate waits for its hello in its certificate's places
// rather than in its address's share (`shown`).
//
// Each admitted connection has a ticket, by which it tells what it has shown and that it
// left. The draws come from a seeded generator, so that a test can repeat them. Safe from any
// thread.

#include "server/admission_rules.hpp"
#include "utility/random.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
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
#include <utility>

namespace net {

struct Startup_limits {
  int begin = 256;
  int rate = 30;  // percent
  int full = 512;
  int per_source = 4;
  int per_served_source = 64;  // a source from which a client was served lately
  // With nothing back from the peer this long after the server wrote to it, a connection has
  // stalled. Real clients answer a flight within milliseconds (at most some 30 ms on a machine
  // loaded three times over); the rest is room for a slow link.
  std::chrono::milliseconds stall{500};
};

// "BEGIN:RATE:FULL" (or a single number, which is both begin and full); nullopt when the text
// is not that, or when begin > full or rate > 100. The per-source limits are left as given.
std::optional<Startup_limits> parse_startup_limits(const std::string& text, Startup_limits base = {});
std::string startup_limits_text(const Startup_limits& limits);

class Startup_allowance {
 public:
  using Clock = std::chrono::steady_clock;
  using Source = std::array<unsigned char, 16>;
  using Ticket = std::uint64_t;  // from 1, in the order of arrival

  // `full`: refused, its source's share (`room` source) or the allowance (`room` allowance)
  // holding none that may go for it. `wait`: one that has sent no whole ClientHello and would
  // be drawn or need room is to wait a moment for its first bytes first (a client's come at
  // once), and then come again. `in_line`: one with a whole ClientHello whose source's share is
  // full, none of it stalled or to be closed for it, waits in its source's line for the next
  // place there (`ticket` its place in line), and comes again.
  enum class Verdict { admitted, drawn, full, wait, in_line };

  // What a waiting connection has shown, in the order in which they are closed for room.
  enum class Stage { refused, silent, partial, hello, handshake };

  // Why a connection was closed to make room, or the newcomer refused.
  enum class Room { none, source, allowance };

  struct Decision {
    Verdict verdict = Verdict::admitted;
    int waiting = 0;  // connections waiting when it arrived (its own not counted)
    int from_source = 0;  // of those, from its source
    bool pressed = false;  // admitted at or past `begin`: its handshake gets the short deadline
    bool served_source = false;  // from a source served lately
    Ticket ticket = 0;     // the newcomer's, when admitted
    Ticket closed = 0;     // the connection to close for it; no longer counted
    Room room = Room::none;
    bool charged = false;  // closed, its handshake not answered, for a charge of its source's
    const admission_rules::Rule* rule = nullptr;  // the rule that decided; none when admitted without one
  };

  // How long a served source is remembered, and how many are.
  static constexpr std::chrono::hours remembered{24};
  static constexpr std::size_t remembered_sources = 1024;

  Startup_allowance(const Startup_limits& limits, std::uint64_t seed);

  // Tells whether the peer of a waiting connection has sent bytes the server has not looked at
  // yet: it may have shown more, or answered, since. Such a one is passed over when one is
  // closed for room, whatever it was counted.
  using Spoken = std::function<bool(Ticket)>;
  // Tells whether the peer of a waiting connection has closed its side; asked only of a full
  // share's own connections. Without it, none has.
  void set_hung_up(std::function<bool(Ticket)> hung_up) { hung_up_ = std::move(hung_up); }

  // Counts the newcomer from `address`, which has shown `stage`, when it is admitted, as the
  // table of rules decides (admission_rules::rules). One `returning` (its ClientHello offers a
  // ticket of ours) counts as from a source served lately, wherever it comes from, and is closed
  // for room only once it stalls. `spoken`, when given, is asked before one is closed for room.
  // With `may_wait`, one may be told to wait for its first bytes; with `may_queue`, to wait in
  // its source's line; `in_line`, its place in line when it comes again.
  Decision admit(const boost::asio::ip::address& address, Stage stage = Stage::silent,
                 Clock::time_point now = Clock::now(), const Spoken& spoken = {}, bool may_wait = false,
                 bool returning = false, bool may_queue = false, Ticket in_line = 0);
  // One waiting in line no longer is (gone, or given up).
  void leave_line(Ticket in_line);
  // How long a place in line is kept for one that does not come again.
  static constexpr std::chrono::seconds line_kept{5};
  // What a waiting connection has shown since; nothing when it is no longer waiting.
  void set_stage(Ticket ticket, Stage stage);
  // The server has written to the peer of a waiting connection: from `now` on it owes an
  // answer (a later write before one changes nothing).
  void wrote(Ticket ticket, Clock::time_point now = Clock::now());
  // The peer of a waiting connection has moved its handshake on since the server wrote: it is
  // answering, and owes the next step from `now` on.
  void heard(Ticket ticket, Clock::time_point now = Clock::now());
  // The peer of a waiting connection began at `since` a message it has not finished (its
  // ClientHello, in records that come one by one): it owes the rest from then on, unless it
  // owes an answer already.
  void owes(Ticket ticket, Clock::time_point since);
  // The message it owed is whole, the server not having written yet: it owes nothing until
  // the server writes (nothing when its peer has answered the server already).
  void owes_nothing(Ticket ticket);
  // The handshake of a waiting connection is done and showed a certificate: from `now` on it
  // owes its hello, and it waits in that certificate's places (`certificate`, a key of its own,
  // `places` of them) rather than in its address's share; no longer `returning`. The one to close
  // for it, longest stalled of the certificate's when they hold more than their places and a
  // quarter of them more stalled; 0 when none; no longer counted.
  // `spoken` as at admit.
  Ticket shown(Ticket ticket, const Source& certificate, int places, Clock::time_point now = Clock::now(),
               const Spoken& spoken = {});
  // A waiting connection marked by a ticket no longer is: from now on it counts as any other
  // of its address.
  void unmark(Ticket ticket, Clock::time_point now = Clock::now());
  // Whether a waiting connection has stalled by `now`.
  bool has_stalled(Ticket ticket, Clock::time_point now = Clock::now()) const;
  // A waiting connection is no longer waiting (served, or gone); nothing when it was closed
  // for room already. One that lived through the server's flight (admission_rules::
  // flight_lived) and ended unanswered, its handshake not done, charges its source.
  void leave(Ticket ticket, Clock::time_point now = Clock::now());
  bool is_waiting(Ticket ticket) const;
  // A client from `address` was served: its source is spared for a while.
  void remember(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());
  // Whether a client from `address`'s source was served lately.
  bool is_served(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());
  // The share of waiting connections of `address`'s source.
  int share_of(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());

  int waiting() const;
  const Startup_limits& limits() const { return limits_; }
  // What it holds about waiting connections, for the tests that look for a count leaked: all
  // of it 0 once every connection has gone and every line been left.
  struct Counts {
    std::size_t entries = 0;
    std::size_t sources = 0;  // with connections waiting
    std::size_t busiest = 0;  // addresses ranked by what they hold
    std::size_t listed = 0;   // in the lists of those that may be closed for room
    std::size_t awaiting = 0;
    std::size_t in_line = 0;
    int spared = 0;
  };
  Counts counts() const;

  // The key a source is counted under.
  static Source source_of(const boost::asio::ip::address& address);
  // Its handshake is done: from now on it is no longer one of its source's handshakes that end
  // unanswered (a charge) when it goes.
  void finished(Ticket ticket);
  // The charges its source holds now.
  int charges_of(const boost::asio::ip::address& address, Clock::time_point now = Clock::now());

  // The key of a certificate's places, from its SHA-256 digest (raw bytes); never an address's.
  static Source certificate_source(const std::string& digest);

 private:
  static constexpr std::size_t stages = 5;
  using By_stage = std::array<std::set<Ticket>, stages>;  // oldest first
  // Those whose peer owes an answer, by when it began to.
  using Awaiting = std::set<std::pair<Clock::time_point, Ticket>>;
  struct Entry {
    Source source{};
    Stage stage = Stage::silent;
    bool served = false;  // its source, when it came
    bool returning = false;  // goes only once it stalls
    bool answered = false;  // its peer has answered the server; goes only once it stalls
    bool finished = false;  // its handshake is done
    std::optional<Clock::time_point> awaiting;  // since when its peer owes an answer
    Clock::time_point since{};  // admitted
    std::optional<Clock::time_point> flight;  // when the server first wrote to it
  };
  struct Charges {
    int count = 0;
    Clock::time_point last;
  };
  struct Share {
    int count = 0;
    By_stage by_stage;
    Awaiting awaiting;
  };

  bool is_remembered(const Source& source, Clock::time_point now);
  // What the rules' picks look at: the newcomer and the time.
  struct Picking {
    Source source;
    Stage stage;
    int own;  // its source's waiting connections
    Clock::time_point now;
    const Spoken& spoken;
  };
  // The connection a rule of the table names for `at`'s newcomer; 0 when none.
  Ticket pick(admission_rules::Pick which, const Picking& at);
  static constexpr std::size_t stage_index(Stage stage) { return static_cast<std::size_t>(stage); }
  // Not stalled by `now`: it holds a place in its source's share.
  bool holds_place(Ticket ticket, Clock::time_point now) const;
  // The first of `tickets` (oldest first) that has not spoken (and, `holding_place`, holds one).
  Ticket first_unspoken(const std::set<Ticket>& tickets, const Picking& at, bool holding_place = false) const;
  // The longest-waiting of `tickets` in the first of the stages up to `last` that has one; 0 when
  // none. Those that have `spoken` are passed over, and with `first_bytes_grace` those that keep
  // their place for their first bytes from this newcomer (admission_rules::
  // keeps_place_for_first_bytes): a share's own, where a flood from a client's address churns
  // faster than a client's first bytes follow its connect; at full, room is made from the busiest
  // address at once, a newcomer's own address never paying for it.
  Ticket longest_waiting(const By_stage& tickets, Stage last, const Picking& at, bool holding_place,
                         bool first_bytes_grace = false) const;
  // The longest-waiting of `tickets` whose peer has not answered, its handshake begun or not,
  // holding a place and waiting for the stall time at least.
  Ticket longest_unanswered_aged(const By_stage& tickets, const Picking& at) const;
  // The longest-waiting of `tickets` holding a place whose peer has closed its side; 0 when none.
  Ticket longest_hung_up(const By_stage& tickets, const Picking& at) const;
  std::function<bool(Ticket)> hung_up_;
  int charges_held(const Source& source, Clock::time_point now) const;
  // The longest stalled of `awaiting` by `now` that has not `spoken`; 0 when none.
  Ticket longest_stalled(const Awaiting& awaiting, Clock::time_point now, const Spoken& spoken) const;
  // A charge of `source`'s paid, when it holds one.
  bool pay_charge(const Source& source, Clock::time_point now);
  void charge(const Source& source, Clock::time_point now);
  int stalled_in(const Awaiting& awaiting, Clock::time_point now) const;
  // The last byte of a certificate's key: an IPv4 key's is 0, an IPv6 /64's 6.
  static constexpr unsigned char certificate_mark = 0xCE;
  static bool is_certificate_source(const Source& source) { return source[15] == certificate_mark; }
  void add(Ticket ticket, const Source& source, Stage stage, bool served, bool returning, Clock::time_point now);
  // Out of its source's count and into `to`'s.
  void move_source(Ticket ticket, Entry& entry, const Source& to);
  void move(Ticket ticket, Stage stage);
  void remove(Ticket ticket);
  // In or out of the sets of those that may be closed for what they have shown, and of those
  // that owe an answer.
  void enlist(Ticket ticket, const Entry& entry);
  void unlist(Ticket ticket, const Entry& entry);
  void count_source(const Source& source, int before, int after);

  const Startup_limits limits_;
  mutable std::mutex mutex_;
  hv::Random_state random_;
  Ticket last_ticket_ = 0;
  std::unordered_map<Ticket, Entry> entries_;
  By_stage by_stage_;  // those whose peer has not answered, and those refused
  By_stage strangers_by_stage_;  // of those, the ones from sources not served lately
  Awaiting awaiting_;
  int spared_waiting_ = 0;  // those from sources served lately, or returning
  std::map<Source, Share> per_source_;
  // The addresses' sources with waiting connections, fewest first (no certificate's places).
  std::set<std::pair<int, Source>> by_count_;
  std::map<Source, Clock::time_point> served_;
  std::map<Source, Charges> charges_;
  // Those waiting in line for a place in their source's share, by source (oldest first), and
  // since when each waits.
  std::map<Source, std::set<Ticket>> lines_;
  struct In_line {
    Source source;
    Clock::time_point since;
  };
  std::unordered_map<Ticket, In_line> in_line_;
  // Those in `source`'s line before `in_line` (all of them for 0), the line's stale places
  // given up first.
  int ahead_in_line(const Source& source, Ticket in_line, Clock::time_point now);
  void remove_from_line(Ticket in_line);
};

}  // namespace net
