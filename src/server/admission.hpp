#pragma once
// Who the server lets in, in one place. A connection meets these rules in turn:
//
//   at the accept      a full server (as many clients served as it takes) refuses everyone;
//                      otherwise it waits a moment for its first bytes (a client's come at
//                      once) and then meets the allowance for connections before their hello,
//                      which admits it, perhaps closing a longer-waiting one to make room, or
//                      puts one with a whole ClientHello in its address's line for the next
//                      place there, or refuses it: its address's share or the allowance full,
//                      or its draw, for one that has not sent a whole ClientHello
//                      (server/startup_allowance.hpp)
//   its ClientHello    whole once its handshake message is, whatever records carry it; one
//                      whose peer has not finished it within the stall time of its first
//                      bytes has stalled, like one that stops answering (server/first_bytes.hpp).
//                      The server begins its handshake in its turn, at a rate for strangers
//                      and another for addresses served lately (server/handshake_turns.hpp).
//                      One that offers a ticket of ours counts as a returning client of the
//                      certificate the ticket was issued to (server/session_tickets.hpp): a
//                      certificate's tickets mark at most `per_client` connections waiting at
//                      once, however many it holds; past that one is a newcomer like any other
//   its handshake      one whose peer stops moving its handshake on for the stall time is the
//                      first to give way to a newcomer, and a mark of a ticket it holds goes
//                      back to its certificate; one whose peer answers is never closed for
//                      room. One whose handshake shows a certificate other than its ticket's
//                      (or none) loses the mark at once and counts as any of its address.
//                      Done, with a certificate, it waits for its hello in its certificate's
//                      places, `per_client` of them, not in its address's share, and gives way
//                      like any other once it stalls
//   at the hello       the client takes a place among the clients served, and a place among
//                      its certificate's own: one client (one certificate) may have at most
//                      `per_client` connections served, so that it cannot take every place;
//                      past that it is answered "Server busy" and closed. A connection already
//                      closed for room (its ticket no longer waits) takes no place: it goes
//   at the end         the places a ticket took are given back, once, however many of the
//                      connection's ends (its close, a failed write, the idle deadline) say so
//   while served       a connection that starts no search is closed after the idle deadline,
//                      sooner while the server is near its cap (server/server_connection.hpp)
//
// The refusals' reasons are said here too, for the log. Safe from any thread.

#include "server/startup_allowance.hpp"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace net {

inline constexpr int default_max_connections_per_client = 8;

struct Admission_limits {
  int max_connections = 512;  // clients served at once
  int per_client = default_max_connections_per_client;
  Startup_limits startups;
  std::uint64_t seed = 0;  // of the allowance's draws; 0: from the clock
};

// A connection that the admission may close to make room for a newer one.
class Waiting_connection {
 public:
  virtual ~Waiting_connection() = default;
  // Closes it (on its own strand, later) for `reason`.
  virtual void close_for_room(const std::string& reason) = 0;
};

class Admission {
 public:
  using Ticket = Startup_allowance::Ticket;

  struct Entry {
    bool admitted = false;
    std::string refusal;  // why not, when not admitted
    std::string kind;     // of refusal, to count it by
    Ticket ticket = 0;
    bool pressed = false;  // admitted while many wait: its handshake gets the short deadline
    bool served_source = false;  // from an address from which a client was served lately
    bool wait = false;     // to wait for its first bytes, then enter again
    Ticket in_line = 0;    // its place in its address's line: to come again (Startup_allowance::Verdict)
    bool returning = false;  // marked by its ticket as its certificate's
  };

  using Stage = Startup_allowance::Stage;

  // `closed`: the ticket no longer waits (closed for room, or gone), so it is not served.
  enum class Place { served, server_full, client_full, closed };

  explicit Admission(const Admission_limits& limits);

  // A newcomer from `address` on the socket `descriptor`, which has shown `stage`. A connection
  // closed to make room for it is closed from here. With `may_wait`, one that has sent no whole
  // ClientHello and would be drawn or need room is told to `wait` instead: to wait for its
  // first bytes (at most `first_bytes_wait`, in a place of its own) and enter again.
  // `holder`: its ClientHello offers a ticket of ours, issued to that certificate's fingerprint
  // (Session_tickets::holder_of); admitted while the certificate has fewer than `per_client`
  // marked and waiting, it is marked as returning (Startup_allowance::admit) until it no longer
  // waits, whichever way it goes.
  // With `may_queue`, one with a whole ClientHello that its address's share has no place for
  // may be told to wait in line (`in_line`), and comes again with that place in line, every
  // `line_look` or so, for at most `line_wait`; it leaves the line with leave_line when it goes.
  Entry enter(const boost::asio::ip::address& address, int descriptor, Stage stage, bool may_wait = false,
              const std::optional<std::string>& holder = std::nullopt, bool may_queue = false, Ticket in_line = 0);
  void leave_line(Ticket in_line);
  static constexpr std::chrono::milliseconds line_look{5};
  static constexpr std::chrono::milliseconds line_wait{2000};
  // A waiting connection's ClientHello, whole only now, offers a ticket of `holder`'s: marked
  // as the certificate's when it has room, for its turn (the allowance took it as it came).
  // Whether it is marked.
  bool mark(Ticket ticket, const std::string& holder);
  // The connections marked as `holder`'s that wait now (those stalled among them may not have
  // given their marks back yet: that is done when the marks are asked for).
  int marked(const std::string& holder) const;
  // The handshake of `ticket`'s connection has shown the certificate `fingerprint` ("" for
  // none): a mark of another certificate's tickets goes at once, and it counts as any other of
  // its address.
  void certificate_seen(Ticket ticket, const std::string& fingerprint);
  // Its handshake is done, showing `fingerprint` ("" for none): its mark goes (it has shown
  // what it is), and with a certificate it waits for its hello in that certificate's places,
  // closing the certificate's longest stalled one past them.
  void handshake_done(Ticket ticket, const std::string& fingerprint);
  // A place for a newcomer from `address` waiting for its first bytes (at most
  // `first_bytes_wait`) before it enters: early_places in all, twice its share of the allowance
  // from one address. A newcomer past them closes the longest waiting there from its
  // address, or anywhere when all are taken, first those that have sent part of a ClientHello
  // and no more (a client's comes whole, or its rest at once); within
  // admission_rules::first_bytes_grace a place passes only from one that has sent part of a
  // ClientHello to a newcomer that has sent some too (keeps_place_for_first_bytes). A place is
  // free only once the one closed for it has gone, and as many as it has may be going at once:
  // past that, or with the one to close still within its grace, 0, no place.
  std::uint64_t wait_for_bytes(const boost::asio::ip::address& address,
                               const std::weak_ptr<Waiting_connection>& newcomer, bool silent);
  // A newcomer that wait_for_bytes had no place for looks once, for at most
  // admission_rules::first_bytes_grace and holding no place, whether its first bytes (or the
  // rest of its ClientHello) come: a client's do, and it meets the admission again as what it
  // has sent, which a flood's newcomers cannot push out. Lookers are early_places in all and a
  // quarter of them from one address; false when there is no room for another.
  bool begin_look(const boost::asio::ip::address& address);
  void end_look(const boost::asio::ip::address& address);
  // The one waiting in `place` has sent part of a ClientHello.
  void sent_part(std::uint64_t place);
  void done_waiting(std::uint64_t place);

  // A client's first bytes come at once after its connect; a flood's silent peers' never do.
  static constexpr std::chrono::milliseconds first_bytes_wait{200};
  static constexpr int min_early_places = 1024;
  std::size_t early_places() const;
  // The admitted connection of `ticket` made; false, with the reason in `closed_for`, when it
  // was closed for room before it was made, so that it must go at once.
  bool attach(Ticket ticket, const std::weak_ptr<Waiting_connection>& connection, std::string& closed_for);
  // Its handshake has begun.
  void speaking(Ticket ticket);
  // What a waiting connection has shown since it entered.
  void set_stage(Ticket ticket, Stage stage);
  // The server has written to a waiting connection's peer, which owes it an answer from now on;
  // the peer has answered (Startup_allowance::wrote, heard).
  void wrote(Ticket ticket);
  void heard(Ticket ticket);
  // A waiting connection's peer began its ClientHello at `since` and has not finished it; it
  // has, as the server sees before it answers (Startup_allowance::owes, owes_nothing).
  void owes(Ticket ticket, Startup_allowance::Clock::time_point since);
  void owes_nothing(Ticket ticket);
  // Refused after its hello: it only waits to be told, and is the first to go for room.
  void refused(Ticket ticket);
  // No longer waiting (served, or gone).
  void leave(Ticket ticket);

  // At the hello of a client from `address` with the certificate `fingerprint` ("" when it
  // showed none, and then only the server's cap counts): a place among the clients served,
  // held by `ticket`, which must still wait. Served, the connection no longer waits, and its
  // address is spared from now on.
  Place serve(Ticket ticket, const boost::asio::ip::address& address, const std::string& fingerprint);
  // The connection of `ticket` ends: the places it was served with are given back; nothing
  // when it was not served or gave them back already.
  void release(Ticket ticket);

  // The refusals' texts.
  std::string server_full_text() const;
  std::string client_full_text(const std::string& fingerprint) const;
  // The busy answer to a client past its cap.
  std::string client_busy_message() const;

  // While three quarters of the clients the server takes are served, idle ones go sooner: an
  // idle client's place given back then, with the clients served before (0, keeping it, when
  // the server is not near its cap, another idle one having gone first: no more go than that;
  // and when `ticket` holds no place).
  int release_when_near_cap(Ticket ticket);

  int served() const { return served_.load(); }
  // The connections served with the certificate `fingerprint`.
  int served_with(const std::string& fingerprint) const;
  int waiting() const { return allowance_.waiting(); }
  int charges_of(const boost::asio::ip::address& address) { return allowance_.charges_of(address); }
  int max_connections() const { return limits_.max_connections; }
  int per_client() const { return limits_.per_client; }
  const Startup_limits& startup_limits() const { return allowance_.limits(); }

  // Whether the peer on `descriptor` has closed its side, seen even with bytes of it unread. A
  // TLS client never does before its handshake is done, so such a connection can only fail.
  static bool peer_hung_up(int descriptor);

 private:
  int near_cap_count() const;
  // Under clients_mutex_.
  void give_back(std::unordered_map<Ticket, std::string>::iterator served);

  const Admission_limits limits_;
  Startup_allowance allowance_;
  std::atomic<int> served_{0};
  // The waiting connections that can be closed for room, by ticket; guarded with the
  // allowance's tickets so that a connection is either found here or told at its attach.
  mutable std::mutex waiting_mutex_;
  struct Waiting {
    int descriptor = -1;  // to see whether bytes have come, before it is closed for room
    int seen = 0;  // the bytes unread on it when the server last looked at what it has shown
    std::weak_ptr<Waiting_connection> connection;
    std::string closed_for;  // closed for room before it was made
  };
  std::unordered_map<Ticket, Waiting> waiting_;
  // The bytes waiting to be read on `descriptor`.
  static int unread(int descriptor);
  // Under waiting_mutex_: its peer has sent more than the server has looked at, and is passed
  // over when room is made (Startup_allowance::Spoken); what is unread on it now is what the
  // server has looked at.
  bool has_spoken(Ticket ticket) const;
  // Whether the peer of a waiting connection has closed its side (Startup_allowance::set_hung_up).
  bool has_hung_up(Ticket ticket) const;
  void looked(Ticket ticket);
  // Under waiting_mutex_: the waiting connections marked by a ticket, and how many each
  // certificate has.
  std::unordered_map<Ticket, std::string> marked_;
  std::unordered_map<std::string, std::set<Ticket>> marks_;
  // `holder` has room for one more mark, once those of its marked connections that have
  // stalled have given theirs back.
  bool may_mark(const std::string& holder);
  void add_mark(Ticket ticket, const std::string& holder);
  // Its mark given back, when it has one: called wherever a ticket stops waiting.
  void unmark(Ticket ticket);
  // Its mark given back while it still waits: it counts as any other of its address.
  void lose_mark(Ticket ticket);
  // Under waiting_mutex_: the waiting connection of `ticket`, no longer counted, to be closed
  // for `reason` once the lock is let go (null when it is not made yet: told at its attach).
  std::shared_ptr<Waiting_connection> take_for_room(Ticket ticket, const std::string& reason);
  std::mutex early_mutex_;
  std::uint64_t last_early_ = 0;
  struct Early {
    Startup_allowance::Source source;
    std::weak_ptr<Waiting_connection> newcomer;
    bool part = false;     // has sent part of a ClientHello
    bool closing = false;  // closed for a newer one, on its way out
    std::chrono::steady_clock::time_point since;
  };
  struct Early_places {
    std::set<std::uint64_t> silent;  // oldest first
    std::set<std::uint64_t> part;
    std::size_t closing = 0;
    std::size_t waiting() const { return silent.size() + part.size(); }
    std::uint64_t first() const { return part.empty() ? *silent.begin() : *part.begin(); }
    void erase(const Early& early, std::uint64_t place) { (early.part ? part : silent).erase(place); }
  };
  std::map<std::uint64_t, Early> early_;  // waiting for their first bytes, or closing
  Early_places all_early_;
  std::map<Startup_allowance::Source, Early_places> early_by_source_;
  void forget_early(std::map<std::uint64_t, Early>::iterator place);
  std::size_t looking_ = 0;
  std::map<Startup_allowance::Source, std::size_t> looking_by_source_;
  // Guards the places: served_ changes only under it (and is read without it).
  mutable std::mutex clients_mutex_;
  std::map<std::string, int> per_client_;  // served connections by certificate fingerprint
  std::unordered_map<Ticket, std::string> served_tickets_;  // each served ticket's fingerprint
};

}  // namespace net
