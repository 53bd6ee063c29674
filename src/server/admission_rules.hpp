#pragma once
// What the server does with connections before their hello, as one table: for each state a
// newcomer finds, the actions tried in order, each with its reason. The allowance
// (server/startup_allowance.hpp) measures the state and finds the connections a rule names;
// which rule applies, in which order, and what it does are decided here and nowhere else.
// The early places (server/admission.hpp) and the handshakes' turns (server/handshake_turns.hpp)
// read their rules here too.
//
// Words used below:
//   place        a waiting connection holds one in its address's share until it stalls
//   stalled      its peer owes what it began (the rest of a ClientHello, an answer to the
//                server's flight, the hello) for the stall time; it holds no place
//   shown        what a connection has sent: nothing, part of a ClientHello, a whole one
//                waiting for its handshake's turn, a handshake under way
//   answered     its peer has moved its handshake on since the server wrote: a client's does
//                within milliseconds; one that answers is never closed for room until it stalls
//   charge       an address earns one each time one of its connections lived through the
//                server's flight and ended with its handshake unanswered

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace net::admission_rules {

// The state a newcomer finds, in the order they are looked at.
enum class State : std::uint8_t {
  owes_first_bytes,    // it has sent no whole ClientHello and would be drawn or need room
  crowded,             // from `begin` waiting on, not yet `full`, from an address not served lately
  share_full,          // its address's places all held (those in its line before it count)
  stalled_past_share,  // its address holds a quarter of its share more stalled beside it
  allowance_full,      // `full` connections wait
};

// Which newcomers a rule is for.
enum class Newcomer : std::uint8_t {
  any,
  not_whole,       // has sent no whole ClientHello
  whole,           // has sent a whole ClientHello
  returning,       // its ClientHello offers a ticket of ours that still marks
  whole_charged,   // a whole ClientHello, its address charged
  whole_queueing,  // a whole ClientHello, asking for a place in its address's line
  served_within,   // from an address served lately, while that address holds less than a
                   // stranger's share or such addresses less than half of `full`
};

// The connections a rule may close, longest waiting first. None of them has spoken since the
// server last looked (what is unread may be an answer).
enum class Pick : std::uint8_t {
  none,                     // the rule closes nothing
  own_hung_up,              // of its address, holding a place, its peer closed its side
  own_no_more,              // of its address, holding a place, shown no more than the newcomer
                            // and no whole ClientHello
  own_unanswered,           // of its address, holding a place, its peer not answered
  own_unanswered_aged,      // as own_unanswered, and waiting at least the stall time
  own_stalled,              // of its address, stalled
  busiest_no_more,          // of the address holding the most (more than the newcomer's would),
                            // no whole ClientHello
  busiest_stalled,          // of that address, stalled
  busiest_waiting_turn,     // of that address, a whole ClientHello waiting for its turn
  any_no_more,              // anywhere, shown no more than the newcomer and no whole ClientHello
  any_stalled,              // anywhere, stalled
  busiest_stranger_unanswered,  // of the strangers' address holding the most, not answered
  stranger_waiting_turn_drawn,  // a stranger's whole ClientHello waiting for its turn, drawn with
                                // the part of the allowance such ones hold
  stranger_unanswered,      // a stranger's, not answered
};

enum class Action : std::uint8_t {
  wait_for_bytes,  // wait a moment for its first bytes, then come again
  draw,            // refused with a probability rising from `rate` at `begin` to 100 % at `full`
  close,           // the connection picked goes, the newcomer takes its place
  close_for_charge,  // so, and its address pays a charge
  line,            // waits in its address's line for the next place there
  refuse,          // refused: it costs nothing
};

struct Rule {
  State state;
  Newcomer newcomer;
  Pick pick;
  Action action;
  const char* reason;
};

// The newcomer's rules: the first whose state holds, whose newcomer it is and whose pick finds
// a connection (or that picks none) decides; a draw that spares the newcomer goes on. A
// newcomer that no rule decides is admitted.
inline constexpr Rule rules[] = {
    {State::owes_first_bytes, Newcomer::not_whole, Pick::none, Action::wait_for_bytes,
     "a client's first bytes come at once: taken silent, it would be the first to go for room in the moment "
     "before its ClientHello arrives"},
    {State::crowded, Newcomer::not_whole, Pick::none, Action::draw,
     "a flood's silent and partial peers cost a socket each: past begin they are thinned at random, more the "
     "fuller the allowance"},
    {State::share_full, Newcomer::any, Pick::own_hung_up, Action::close,
     "a connection whose peer has closed its side can never finish its handshake: its place is nobody's, and a "
     "flood that closes at once would otherwise keep it full between its accepts and its ends"},
    {State::share_full, Newcomer::any, Pick::own_no_more, Action::close,
     "one that has shown no more than the newcomer costs nothing to close but its peer's coming again, as the "
     "newcomer's refusal would; so a flood from one address displaces itself"},
    {State::share_full, Newcomer::returning, Pick::own_unanswered, Action::close,
     "a program known by its ticket waits behind no flood from its address"},
    {State::share_full, Newcomer::whole_charged, Pick::own_unanswered_aged, Action::close_for_charge,
     "an address whose connections end unanswered after the flight gives up one that has waited the stall time "
     "unanswered, a charge at a time: a client answers within milliseconds, so it is never the one"},
    {State::share_full, Newcomer::whole_queueing, Pick::none, Action::line,
     "rather than refused, which its peer meets only by coming again at once, it takes the next place in turn"},
    {State::share_full, Newcomer::any, Pick::none, Action::refuse,
     "its address holds its share, none stalled and none to go for it"},
    {State::stalled_past_share, Newcomer::any, Pick::own_stalled, Action::close,
     "stalled connections hold descriptors too: past a quarter of the share the longest stalled goes"},
    {State::allowance_full, Newcomer::any, Pick::busiest_no_more, Action::close,
     "the address holding the most gives what goes for room anywhere: a flood displaces itself"},
    {State::allowance_full, Newcomer::any, Pick::busiest_stalled, Action::close,
     "then what it has let stall"},
    {State::allowance_full, Newcomer::any, Pick::busiest_waiting_turn, Action::close,
     "then what still waits for its handshake's turn there, never a handshake under way"},
    {State::allowance_full, Newcomer::any, Pick::any_no_more, Action::close,
     "what has shown no more than the newcomer costs nothing to close"},
    {State::allowance_full, Newcomer::any, Pick::any_stalled, Action::close,
     "then what has stopped answering, whoever it is"},
    {State::allowance_full, Newcomer::any, Pick::busiest_stranger_unanswered, Action::close,
     "a flood of handshakes never finished gives way to a newcomer of an address of its own; an address served "
     "lately keeps its clients' handshakes"},
    {State::allowance_full, Newcomer::whole, Pick::stranger_waiting_turn_drawn, Action::close,
     "one stall per address looks at the door like a fresh client: a newcomer with a whole ClientHello takes the "
     "place of the stranger waiting longest for its turn as often as such ones fill the allowance, so fresh "
     "clients get a share in proportion"},
    {State::allowance_full, Newcomer::served_within, Pick::stranger_unanswered, Action::close,
     "strangers cannot take the places of addresses served lately, nor a flood behind a served address every "
     "stranger's"},
    {State::allowance_full, Newcomer::any, Pick::none, Action::refuse,
     "the allowance is full and nothing may go for the newcomer"},
};

// How long after the server's flight a connection must last, unanswered, to have lived through
// it: a peer that closed before the flight reached it, or as it came, has had no chance to answer,
// and a client answers within some 30 ms on a loaded machine. A part of the stall time.
inline std::chrono::milliseconds flight_lived(std::chrono::milliseconds stall) { return stall / 10; }

// A connection's end, and whether it charges its address.
struct End_rule {
  bool flight_lived;  // the server wrote, and it lasted flight_lived after
  bool answered;      // its peer moved the handshake on
  bool finished;      // its handshake done
  bool charges;
  const char* reason;
};

inline constexpr End_rule end_rules[] = {
    {true, false, false, true,
     "it lived through the flight and left it unanswered, as a flood that closes within the stall time does"},
    {false, false, false, false, "it ended before the flight or as it came: its peer had no chance to answer"},
    {true, true, false, false, "its peer answered: a client refused at its certificate, or one that went away"},
    {true, false, true, false, "its handshake was done"},
    {true, true, true, false, "its handshake was done"},
    {false, true, false, false, "its peer answered"},
    {false, false, true, false, "its handshake was done"},
    {false, true, true, false, "its handshake was done"},
};

inline bool charges(bool flight_lived_through, bool answered, bool finished) {
  for (const End_rule& rule : end_rules)
    if (rule.flight_lived == flight_lived_through && rule.answered == answered && rule.finished == finished)
      return rule.charges;
  return false;
}

// A quarter of a share, at least one: the bounds below are each that part of it.
inline int quarter_of_share(int share) { return share / 4 > 1 ? share / 4 : 1; }

// Charges an address holds at most (a quarter of its share, at least one), and how long they are
// kept after the last.
inline int most_charges(int share) { return quarter_of_share(share); }
inline constexpr std::chrono::minutes charges_kept{1};

// How many stalled connections an address (or a certificate's places) may hold beside its
// share: a quarter of it (at least one). They hold descriptors too; past them the longest
// stalled goes.
inline int stalled_beside(int share) { return quarter_of_share(share); }

// How many of an address's newcomers with a whole ClientHello may wait in its line for the
// next place there: a quarter of its share (at least one). They hold a socket each, no TLS
// state; past them one is refused, which costs nothing.
inline int line_length(int share) { return quarter_of_share(share); }

// A client's first bytes come within this of its connect, on a loaded machine too.
inline constexpr std::chrono::milliseconds first_bytes_grace{10};

// Whether a place, held `waited` by one that has sent nothing (`holder_silent`) or part of a
// ClientHello, is kept from a newcomer that has sent nothing (`newcomer_silent`) or more: within
// the grace, a place goes only from one that has spoken to one that has. A client taken in the
// moment before its ClientHello arrives is silent then, and a flood's newcomers, silent or
// sending parts, come faster than that moment lasts; the early places and the picks within an
// address's share both ask this.
inline bool keeps_place_for_first_bytes(bool holder_silent, bool newcomer_silent, std::chrono::nanoseconds waited) {
  return waited < first_bytes_grace && (holder_silent || newcomer_silent);
}

// The order of an address's handshake turns: first come, but newest first while the address
// is charged, since its older connections are the ones known to end unanswered and a client
// among them should not wait behind them.
inline bool newest_turn_first(int charges_held) { return charges_held > 0; }

}  // namespace net::admission_rules
