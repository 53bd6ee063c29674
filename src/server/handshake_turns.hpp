#pragma once
// The handshakes the server begins for connections before their hello. Each costs it a key
// exchange and a signature, a millisecond or more of a processor, and a peer that sends a
// ClientHello and then stalls costs as much as a client; so they are begun at a rate, not as
// fast as anyone sends ClientHellos. Addresses from which a client was served lately have a
// rate of their own, which strangers cannot take. A connection past its rate waits for its
// turn as a plain socket (its ClientHello unread, no TLS state), and turns go first to the
// address whose last turn was longest ago: a flood's many connections from its addresses
// wait behind a newcomer from an address of its own.
//
// Time is given by the caller, so that a test can force each order. Safe from any thread.

#include "server/startup_allowance.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net {

struct Handshake_rates {
  int strangers = 200;  // handshakes begun a second for addresses not served lately
  int served = 400;     // for addresses from which a client was served lately
};

// "STRANGERS:SERVED", each from 1; nullopt when the text is not that.
std::optional<Handshake_rates> parse_handshake_rates(const std::string& text);
std::string handshake_rates_text(const Handshake_rates& rates);

class Handshake_turns {
 public:
  using Clock = std::chrono::steady_clock;
  using Source = Startup_allowance::Source;
  using Ticket = Startup_allowance::Ticket;

  // Each rate's turns may come a tenth of a second's worth at once (at least one).
  Handshake_turns(const Handshake_rates& rates, Clock::time_point now = Clock::now());

  // The connection of `ticket`, from `source`, asks for its turn: true when it may begin now,
  // false when it waits for `due` to name it. Within its source's turns it comes after those
  // that asked before it, or before them with `newest_first` (admission_rules::newest_turn_first).
  bool ask(Ticket ticket, const Source& source, bool served, Clock::time_point now = Clock::now(),
           bool newest_first = false);
  // A waiting one that is gone; nothing when it is not waiting.
  void cancel(Ticket ticket);
  // The waiting ones whose turn has come by `now`, in their turns' order.
  std::vector<Ticket> due(Clock::time_point now = Clock::now());
  // When the next waiting one's turn comes; nullopt when none waits.
  std::optional<Clock::time_point> next_turn() const;

  std::size_t waiting() const;
  // Handshakes begun so far, for strangers and for addresses served lately.
  std::uint64_t begun(bool served) const;

 private:
  struct Rate {
    explicit Rate(int per_second, Clock::time_point now);
    void fill(Clock::time_point now);
    bool take(Clock::time_point now);
    Clock::time_point next(Clock::time_point now) const;

    double per_second;
    double most;
    double turns;
    Clock::time_point filled;
    std::map<Source, std::deque<Ticket>> queued;
    std::set<std::pair<Clock::time_point, Source>> order;  // addresses with some waiting, by their last turn
    std::map<Source, Clock::time_point> last_turn;
    std::uint64_t begun = 0;
    Clock::time_point last_of(const Source& source) const;
    void turn_given(const Source& source, Clock::time_point now);
  };

  Rate& rate(bool served) { return served ? served_ : strangers_; }

  mutable std::mutex mutex_;
  Rate strangers_;
  Rate served_;
  struct Waiting {
    Source source;
    bool served;
  };
  std::unordered_map<Ticket, Waiting> waiting_;
};

}  // namespace net
