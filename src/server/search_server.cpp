#include "server/search_server.hpp"

#include "server/first_bytes.hpp"
#include "server/handshake_turns.hpp"
#include "server/server_connection.hpp"
#include "server/server_shared.hpp"
#include "utility/logger.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <openssl/ssl.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using Admission_clock = Startup_allowance::Clock;

// TLS handshakes are the heaviest thing the I/O does: one thread per usable processor lets a
// burst of new clients use them all, while each connection's steps still run one at a time.
int io_thread_count() { return std::clamp(usable_cpus(), 2, 8); }

// A refused connection is reset rather than closed: it leaves no TIME_WAIT behind, however
// many a flood brings.
void reset(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// Refusals come in runs (a flood, a full server): said once per run, with counts.
void refuse(Server_shared& shared, tcp::socket& socket, const std::string& kind, const std::string& why) {
  shared.refusals.note(kind, [&] { return "Connection from " + peer_text(socket) + " refused: " + why; });
  reset(socket);
}

// On the socket's strand: the admitted connection is made there.
void open_connection(const std::shared_ptr<Server_shared>& shared, const std::shared_ptr<tcp::socket>& socket,
                     const asio::ip::address& address, const Admission::Entry& entry,
                     const Handshake_deadline& deadline, bool speaking, const std::string& label) {
  if (shared->stopping) {
    shared->admission.leave(entry.ticket);
    reset(*socket);
    return;
  }
  auto connection = std::make_shared<Server_connection>(shared, label, std::move(*socket), address, entry.ticket,
                                                        deadline, speaking);
  connection->enlist();
  connection->start();
}

// What the first bytes of a connection show, looked at without reading them (the TLS library
// reads them once its handshake begins). A ClientHello split into records is looked at whole,
// up to a size no client's reaches.
First_bytes first_bytes(tcp::socket& socket) {
  thread_local std::array<unsigned char, 32768> look;
  const ssize_t got = ::recv(socket.native_handle(), look.data(), look.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return First_bytes::gone;
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? First_bytes::none : First_bytes::gone;
  const auto size = static_cast<std::size_t>(got);
  return first_bytes_shown(look.data(), size, size == look.size());
}

// Whose ticket of ours the whole first record of a connection, looked at without reading it,
// offers, when it is a ClientHello that offers one.
std::optional<std::string> offered_ticket(tcp::socket& socket, Session_tickets& tickets) {
  std::array<unsigned char, 5 + 16384 + 256> record;
  const ssize_t got = ::recv(socket.native_handle(), record.data(), record.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got <= 0) return std::nullopt;
  return tickets.holder_of(record.data(), static_cast<std::size_t>(got));
}

// A peer whose records no TLS client sends is no client: it goes at once, counted nowhere.
constexpr const char* malformed_kind = "with handshake records no TLS client sends";
constexpr const char* malformed_why =
    "its handshake records are none a TLS client sends (one that carries nothing, or more than 16 KB)";

Admission::Stage stage_of(First_bytes bytes) {
  switch (bytes) {
    case First_bytes::none:
    case First_bytes::gone:
      return Admission::Stage::silent;
    case First_bytes::part:
      return Admission::Stage::partial;
    default:
      return Admission::Stage::hello;
  }
}

}  // namespace

// The turns of the handshakes (server/handshake_turns.hpp), with the timer that gives the
// waiting ones theirs, on the accepting thread, where the newcomers wait.
class Turn_keeper : public std::enable_shared_from_this<Turn_keeper> {
 public:
  Turn_keeper(asio::io_context& io, const Handshake_rates& rates) : io_(io), timer_(io), turns_(rates) {}

  // `go` runs now (true) or later, on the keeper's thread (false).
  // A returning client's turns are taken as from a source of their own, so that it waits
  // behind no flood from its address.
  // `charges`: its address's (Startup_allowance::charges_of), which set the order of its turns.
  bool ask(Admission::Ticket ticket, const asio::ip::address& address, bool served, bool returning, int charges,
           std::function<void()> go) {
    Startup_allowance::Source source = Startup_allowance::source_of(address);
    if (returning) source[14] = 1;  // an IPv4 key's and an IPv6 /64's are 0 there
    {
      std::lock_guard lock(mutex_);
      if (turns_.ask(ticket, source, served || returning, Handshake_turns::Clock::now(),
                     admission_rules::newest_turn_first(charges)))
        return true;
      waiting_[ticket] = std::move(go);
    }
    asio::post(io_, [self = shared_from_this()] { self->arm(); });
    return false;
  }

  void cancel(Admission::Ticket ticket) {
    std::lock_guard lock(mutex_);
    turns_.cancel(ticket);
    waiting_.erase(ticket);
  }

  // On the keeper's thread.
  void stop() {
    stopped_ = true;
    timer_.cancel();
    std::lock_guard lock(mutex_);
    waiting_.clear();
  }

 private:
  // On the keeper's thread.
  void arm() {
    if (stopped_) return;
    std::optional<Handshake_turns::Clock::time_point> next;
    {
      std::lock_guard lock(mutex_);
      next = turns_.next_turn();
    }
    if (!next || (armed_ && *next >= armed_at_)) return;
    armed_ = true;
    armed_at_ = *next;
    timer_.expires_at(*next);
    timer_.async_wait([self = shared_from_this()](const error_code& error) {
      if (error) return;
      self->armed_ = false;
      self->give_turns();
    });
  }

  void give_turns() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      for (const Admission::Ticket ticket : turns_.due()) {
        const auto found = waiting_.find(ticket);
        if (found == waiting_.end()) continue;
        now.push_back(std::move(found->second));
        waiting_.erase(found);
      }
    }
    for (auto& go : now) go();
    arm();
  }

  asio::io_context& io_;
  asio::steady_timer timer_;
  bool armed_ = false;
  bool stopped_ = false;
  Handshake_turns::Clock::time_point armed_at_;
  std::mutex mutex_;
  Handshake_turns turns_;
  std::unordered_map<Admission::Ticket, std::function<void()>> waiting_;
};

namespace {

// A newcomer until its handshake begins, holding a plain socket and timers, no TLS state, on
// the accepting thread (so that one closed for room is closed at once, its descriptor free
// for the one that took its place; its handshake moves it to a strand of the I/O threads).
// It meets the allowance at its accept with what it has shown; one that has sent no whole
// ClientHello and would be drawn or need room first waits a moment for its first bytes in a
// place of its own (a client's come at once, a flood's silent peers' never do) and meets it
// again. Admitted, it waits for the rest of its ClientHello if need be, then for its turn to
// shake hands.
class Newcomer : public Waiting_connection, public std::enable_shared_from_this<Newcomer> {
 public:
  Newcomer(std::shared_ptr<Server_shared> shared, std::shared_ptr<Turn_keeper> turns,
           std::shared_ptr<tcp::socket> socket, const tcp::endpoint& peer, std::string label)
      : shared_(std::move(shared)),
        turns_(std::move(turns)),
        socket_(std::move(socket)),
        deadline_(socket_->get_executor()),
        poll_(socket_->get_executor()),
        address_(peer.address()),
        protocol_(peer.protocol()),
        label_(std::move(label)) {}

  // A refusal here costs nothing but the reset.
  void arrive(First_bytes bytes) {
    bytes_ = bytes;
    if (bytes_ != First_bytes::none) spoke_at_ = Admission_clock::now();
    look_for_ticket();
    const Admission::Entry entry = shared_->admission.enter(address_, socket_->native_handle(), stage_of(bytes_),
                                                            !whole(), holder_, true);
    if (entry.in_line != 0) {
      wait_in_line(entry.in_line);
      return;
    }
    if (entry.wait) {
      place_ = shared_->admission.wait_for_bytes(address_, weak_from_this(), bytes_ == First_bytes::none);
      if (place_ == 0) {
        // Accepted before its first bytes came (or the rest of its ClientHello), a client would be
        // refused for a flood's newcomers, which it cannot be told from until it speaks.
        if (!looked_once_ && shared_->admission.begin_look(address_)) {
          look_once();
          return;
        }
        done_ = true;
        refuse_unplaced();
        return;
      }
      if (bytes_ == First_bytes::part) shared_->admission.sent_part(place_);
      wait_for_bytes();
      return;
    }
    if (!entry.admitted) {
      done_ = true;
      refuse(*shared_, *socket_, entry.kind, entry.refusal);
      return;
    }
    entry_ = entry;
    returning_ = entry.returning;
    admitted();
  }

  void refuse_unplaced() {
    refuse(*shared_, *socket_, "with its address's places to wait for first bytes full",
           "as many from its address as its share wait for their first bytes, none of them for long, or as "
           "many are being closed");
  }

  // Its first bytes, or the end of the grace, whichever comes first; it holds no place. One that
  // has sent part of a ClientHello looks at the end of the grace for the rest.
  void look_once() {
    looked_once_ = true;
    looking_ = true;
    poll_.expires_after(admission_rules::first_bytes_grace);
    poll_.async_wait([self = shared_from_this()](const error_code&) { self->look_ended(); });
    if (bytes_ == First_bytes::none)
      socket_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code&) { self->look_ended(); });
  }

  // The first of the look's two ends: the other, cancelled or come at the same moment, finds
  // the look over (the socket may be closed by then).
  void look_ended() {
    if (!std::exchange(looking_, false)) return;
    poll_.cancel();
    error_code ignored;
    socket_->cancel(ignored);
    looked_at_once();
  }

  void looked_at_once() {
    shared_->admission.end_look(address_);
    if (done_) return;
    const First_bytes bytes = first_bytes(*socket_);
    if (bytes == First_bytes::gone || shared_->stopping) {
      done_ = true;
      reset(*socket_);
      return;
    }
    if (bytes == First_bytes::malformed) {
      done_ = true;
      refuse(*shared_, *socket_, malformed_kind, malformed_why);
      return;
    }
    if (bytes == First_bytes::none) {
      done_ = true;
      refuse_unplaced();
      return;
    }
    arrive(bytes);
  }

  void close_for_room(const std::string& reason) override {
    asio::dispatch(socket_->get_executor(), [self = shared_from_this(), reason] {
      if (self->done_) return;
      if (self->entry_.ticket == 0) {
        self->finish();
        refuse(*self->shared_, *self->socket_, reason,
               "newer ones needed its place while it waited for its first bytes");
        return;
      }
      // No longer counted: its place went to the newcomer, and its turn, if it waits for one,
      // goes to the next.
      self->turns_->cancel(self->entry_.ticket);
      self->entry_.ticket = 0;
      self->end(reason);
    });
  }

 private:
  // What is more than can be looked at goes on to the TLS library, which reads the rest.
  bool whole() const {
    return bytes_ == First_bytes::hello || bytes_ == First_bytes::more || bytes_ == First_bytes::other;
  }

  // From its first bytes until its ClientHello is seen whole its peer owes the rest, and stalls
  // when that takes the stall time: a client's comes at once. What goes on to the TLS library
  // unseen whole (more than can be looked at, or what the library may take for something else)
  // owes it on until the server answers (Server_connection).
  void tell_debt() {
    if (entry_.ticket == 0 || !spoke_at_) return;
    if (bytes_ == First_bytes::hello) {
      shared_->admission.owes_nothing(entry_.ticket);
    } else {
      shared_->admission.owes(entry_.ticket, *spoke_at_);
    }
  }

  // Once, when its ClientHello is whole (each look counts a use of the ticket). One admitted
  // before is marked now if its certificate has room.
  void look_for_ticket() {
    if (bytes_ != First_bytes::hello || ticket_looked_) return;
    ticket_looked_ = true;
    holder_ = offered_ticket(*socket_, shared_->tickets);
    if (holder_ && entry_.ticket != 0) returning_ = shared_->admission.mark(entry_.ticket, *holder_);
  }

  void wait_for_bytes() {
    if (done_) return;
    if (shared_->stopping) {
      finish();
      reset(*socket_);
      return;
    }
    deadline_.expires_after(Admission::first_bytes_wait);
    deadline_.async_wait([self = shared_from_this()](const error_code& error) {
      if (!error && !self->done_ && self->entry_.ticket == 0) self->enter();
    });
    watch();
  }

  // Waits for its first bytes, then for the rest of its ClientHello (a whole one is often in
  // one segment; when not, it is looked at again, each time a little later).
  void watch() {
    if (bytes_ == First_bytes::none) {
      socket_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& error) {
        // Cancelled when it entered, or left waiting: the one that goes on is asked anew.
        if (self->done_ || error == asio::error::operation_aborted) return;
        self->looked(error ? First_bytes::gone : first_bytes(*self->socket_));
      });
      return;
    }
    poll_.expires_after(poll_after_);
    poll_after_ = std::min(poll_after_ * 2, std::chrono::milliseconds(100));
    poll_.async_wait([self = shared_from_this()](const error_code& error) {
      if (error || self->done_) return;
      self->looked(first_bytes(*self->socket_));
    });
  }

  void looked(First_bytes bytes) {
    if (bytes == First_bytes::malformed) {
      if (entry_.ticket == 0) {
        finish();
        refuse(*shared_, *socket_, malformed_kind, malformed_why);
        return;
      }
      end(malformed_kind);
      return;
    }
    bytes_ = bytes;
    if (!spoke_at_ && bytes != First_bytes::none && bytes != First_bytes::gone) spoke_at_ = Admission_clock::now();
    look_for_ticket();
    if (bytes == First_bytes::gone) {
      if (entry_.ticket == 0) {
        finish();
        reset(*socket_);
        return;
      }
      end("closed by their peer");
      return;
    }
    if (entry_.ticket == 0) {
      if (whole()) {
        enter();
        return;
      }
      if (bytes == First_bytes::part) shared_->admission.sent_part(place_);
      watch();
      return;
    }
    shared_->admission.set_stage(entry_.ticket, stage_of(bytes));
    tell_debt();
    if (whole()) {
      ask_turn();
    } else {
      watch();
    }
  }

  // After its moment's wait: what it has shown now is what it is taken for.
  void enter() {
    stop_waiting();
    const Admission::Entry entry =
        shared_->admission.enter(address_, socket_->native_handle(), stage_of(bytes_), false, holder_, true);
    if (entry.in_line != 0) {
      wait_in_line(entry.in_line);
      return;
    }
    take(entry);
  }

  // What the admission said when it came again.
  void take(const Admission::Entry& entry) {
    if (!entry.admitted) {
      finish();
      refuse(*shared_, *socket_, entry.kind, entry.refusal);
      return;
    }
    entry_ = entry;
    returning_ = entry.returning;
    admitted();
  }

  // Its address's share is held by handshakes not yet answered: rather than refused (which a
  // flood's peers would only meet by coming again at once, ahead of it), it waits in its
  // address's line, as a plain socket, looking again now and then, and takes the next place
  // there in its turn.
  void wait_in_line(Admission::Ticket in_line) {
    in_line_ = in_line;
    in_line_since_ = std::chrono::steady_clock::now();
    waited_in_line_ = true;
    look_in_line();
  }

  void look_in_line() {
    poll_.expires_after(Admission::line_look);
    poll_.async_wait([self = shared_from_this()](const error_code& error) {
      if (!error && !self->done_) self->enter_from_line();
    });
  }

  void enter_from_line() {
    if (shared_->stopping || first_bytes(*socket_) == First_bytes::gone) {
      finish();
      reset(*socket_);
      return;
    }
    const Admission::Entry entry = shared_->admission.enter(address_, socket_->native_handle(), stage_of(bytes_),
                                                            false, holder_, true, in_line_);
    if (entry.in_line != 0) {
      if (std::chrono::steady_clock::now() - in_line_since_ < Admission::line_wait) {
        look_in_line();
        return;
      }
      finish();
      refuse(*shared_, *socket_, "with its address's share full while it waited in line",
             "its address's share was held by handshakes not yet answered for " +
                 seconds_text(Admission::line_wait) + " s while it waited in line");
      return;
    }
    take(entry);  // out of the line either way: the admission's, or stop_waiting's
  }

  void admitted() {
    if (shared_->stopping) {
      end("the server stopping");
      return;
    }
    std::string closed_for;
    if (!shared_->admission.attach(entry_.ticket, weak_from_this(), closed_for)) {
      entry_.ticket = 0;
      end(closed_for);
      return;
    }
    // One deadline for its whole handshake, from its first bytes (from now when it has sent none,
    // or waited for its place in its address's line, which is the server's wait, not its peer's).
    const auto limit = handshake_limit(shared_->options, entry_.pressed);
    const auto now = Admission_clock::now();
    const auto from = spoke_at_ && !waited_in_line_ ? std::min(*spoke_at_, now) : now;
    handshake_deadline_ = {from + limit, limit};
    deadline_.expires_at(handshake_deadline_.at);
    deadline_.async_wait([self = shared_from_this(), limit](const error_code& error) {
      if (error || self->done_) return;
      self->end("without a TLS handshake and hello within " + seconds_text(limit) + " s");
    });
    tell_debt();
    if (whole()) {
      ask_turn();
    } else {
      watch();
    }
  }

  void ask_turn() {
    // What is no TLS handshake costs nothing to refuse, and takes no turn.
    if (bytes_ == First_bytes::other) {
      begin();
      return;
    }
    poll_.cancel();
    // A handshake begun for a peer that has gone is spent on nothing, and its turn would keep a
    // client of its address waiting (a look at the bytes sees its ClientHello, not the end behind).
    if (Admission::peer_hung_up(socket_->native_handle())) {
      end("closed by their peer");
      return;
    }
    const bool now = turns_->ask(entry_.ticket, address_, entry_.served_source, returning_,
                                 shared_->admission.charges_of(address_), [self = shared_from_this()] {
                                   if (!self->done_) self->turn_came();
                                 });
    if (now) begin();
  }

  // Its peer may have gone while it waited for its turn.
  void turn_came() {
    if (Admission::peer_hung_up(socket_->native_handle())) {
      end("closed by their peer");
      return;
    }
    begin();
  }

  // Its handshake begins on a strand of the I/O threads, the socket moved there.
  void begin() {
    finish();
    error_code error;
    const tcp::socket::native_handle_type descriptor = socket_->release(error);
    auto moved = std::make_shared<tcp::socket>(asio::make_strand(shared_->io));
    if (!error) moved->assign(protocol_, descriptor, error);
    if (error) {
      shared_->admission.leave(entry_.ticket);
      return;
    }
    shared_->admission.set_stage(entry_.ticket, Admission::Stage::handshake);
    asio::post(moved->get_executor(), [shared = shared_, moved, address = address_, entry = entry_,
                                       deadline = handshake_deadline_, label = label_] {
      open_connection(shared, moved, address, entry, deadline, true, label);
    });
  }

  void finish() {
    done_ = true;
    stop_waiting();
  }

  // Out of its place for first bytes, its timers and its wait stopped.
  void stop_waiting() {
    if (place_ != 0) {
      shared_->admission.done_waiting(place_);
      place_ = 0;
    }
    if (in_line_ != 0) {
      shared_->admission.leave_line(in_line_);
      in_line_ = 0;
    }
    deadline_.cancel();
    poll_.cancel();
    error_code ignored;
    socket_->cancel(ignored);
  }

  // Ends an admitted one before its handshake, for the summary of connections closed before
  // their hello.
  void end(const std::string& kind) {
    finish();
    if (entry_.ticket != 0) {
      turns_->cancel(entry_.ticket);
      shared_->admission.leave(entry_.ticket);
    }
    if (!shared_->stopping) {
      shared_->closes.note(kind, [&] { return "Connection from " + peer_text(*socket_) + " closed before its hello: " + kind; });
    }
    reset(*socket_);
  }

  std::shared_ptr<Server_shared> shared_;
  std::shared_ptr<Turn_keeper> turns_;
  std::shared_ptr<tcp::socket> socket_;
  asio::steady_timer deadline_;
  asio::steady_timer poll_;
  const asio::ip::address address_;
  const tcp::endpoint::protocol_type protocol_;
  const std::string label_;
  std::uint64_t place_ = 0;
  bool looked_once_ = false;  // looked for its first bytes once, holding no place
  bool looking_ = false;      // that look under way
  Admission::Ticket in_line_ = 0;  // its place in its address's line
  std::chrono::steady_clock::time_point in_line_since_;
  bool waited_in_line_ = false;
  First_bytes bytes_ = First_bytes::none;
  std::optional<Admission_clock::time_point> spoke_at_;  // when its first bytes were seen
  std::chrono::milliseconds poll_after_{5};
  Admission::Entry entry_;
  Handshake_deadline handshake_deadline_;  // from its admission on
  bool ticket_looked_ = false;
  std::optional<std::string> holder_;  // of the ticket of ours its ClientHello offers
  bool returning_ = false;  // marked by it as its certificate's
  bool done_ = false;
};

}  // namespace

struct Search_server::Impl : std::enable_shared_from_this<Search_server::Impl> {
  Impl(const Server_options& options, std::ostream& log)
      : shared(std::make_shared<Server_shared>(options, log)),
        acceptor(accept_io),
        retry_timer(accept_io) {
    Client_policy& clients = shared->clients;
    clients.any_client = options.any_client;
    if (!options.any_client) {
      if (options.client_ca_file.empty() && options.client_fingerprints_file.empty())
        throw std::runtime_error(
            "no client check: give --client-ca FILE or --client-fingerprints FILE (or --allow-any-client to "
            "serve every client that reaches the port)");
      clients.ca_file = options.client_ca_file;
      if (!options.client_fingerprints_file.empty())
        clients.fingerprints = read_fingerprint_file(options.client_fingerprints_file);
    }
    shared->tls = make_server_context(options.certificate_file, options.key_file, clients);
    shared->tickets.issue_from(shared->tls->native_handle());
    // The key exchange is most of a handshake's cost: only fast groups, whatever the system's
    // defaults prefer (a client that offers a slower one first is asked again for one of these).
    if (SSL_CTX_set1_groups_list(shared->tls->native_handle(), options.tls_groups.c_str()) != 1)
      throw std::runtime_error("Cannot use the TLS groups " + options.tls_groups);
    turns = std::make_shared<Turn_keeper>(accept_io, options.handshake_rates);
    fingerprint = fingerprint_text(pem_fingerprint(read_text_file(options.certificate_file, "certificate file")));
    warnings = certificate_warnings(options.certificate_file);
    if (options.any_client)
      warnings.push_back(
          "Warning: --allow-any-client: every client that reaches this port can run searches here; check clients "
          "with --client-ca or --client-fingerprints");
    error_code error;
    const asio::ip::address address = asio::ip::make_address(options.host, error);
    if (error) throw std::runtime_error("Cannot listen on " + options.host + ": " + error.message());
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint, error);
    if (error)
      throw std::runtime_error("Cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                               error.message());
    acceptor.listen();
    bound_port = acceptor.local_endpoint().port();
  }

  void log(const std::string& line) { shared->log << line << std::endl; }

  // Accepts, and holds the newcomers until their handshakes begin, on a thread of its own:
  // the I/O service keeps a record per socket it has ever had open at once, and a flood's stay
  // packed together there instead of pinning pages all over the heaps where the connections'
  // TLS state comes and goes, and a flood's work there takes no more than that thread. The
  // connection itself is made on its strand.
  void accept() {
    auto socket = std::make_shared<tcp::socket>(accept_io);
    acceptor.async_accept(*socket, [self = shared_from_this(), socket](const error_code& error) {
      self->on_accept(error, socket);
    });
  }

  // Every accept error but the acceptor's close is passing (descriptors or buffers run out, a
  // peer gives up while queued): said once per run of them, tried again after a pause. While
  // descriptors come free one by one (the connections close on other threads), accepts that
  // succeed and fail by turns are one run until a second passes without a failure.
  void on_accept(const error_code& error, const std::shared_ptr<tcp::socket>& socket) {
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    const auto now = std::chrono::steady_clock::now();
    if (error) {
      if (failed_accepts == 0 || now - last_failed_accept > failure_run_gap ||
          (recovery_said && now - recovered_at > failure_run_gap)) {
        log("Cannot accept a connection: " + error.message() + "; trying again every " +
            seconds_text(shared->options.accept_retry) + " s");
        failed_accepts = 0;
        recovery_said = false;
      }
      ++failed_accepts;
      last_failed_accept = now;
      retry_timer.expires_after(shared->options.accept_retry);
      retry_timer.async_wait([self = shared_from_this()](const error_code& e) {
        if (!e) self->accept();
      });
      return;
    }
    if (failed_accepts > 0 && !recovery_said) {
      log("Accepting again after " + std::to_string(failed_accepts) + " failed accepts");
      recovery_said = true;
      recovered_at = now;
    }
    ++accepted;
    admit(socket);
    accept();
  }

  void admit(const std::shared_ptr<tcp::socket>& socket) {
    error_code error;
    const tcp::endpoint peer = socket->remote_endpoint(error);
    if (error) {  // gone while queued
      reset(*socket);
      return;
    }
    const First_bytes bytes = first_bytes(*socket);
    if (bytes == First_bytes::gone) {
      reset(*socket);
      return;
    }
    if (bytes == First_bytes::malformed) {
      refuse(*shared, *socket, malformed_kind, malformed_why);
      return;
    }
    std::make_shared<Newcomer>(shared, turns, socket, peer, "client " + std::to_string(accepted))->arrive(bytes);
  }

  void start_io() {
    const int count = io_thread_count();
    for (int i = 0; i < count; ++i) shared->io_threads.emplace_back([shared = shared] { run_io(*shared); });
    accept_work.emplace(asio::make_work_guard(accept_io));
    accept_thread = std::thread([this] { run_context(accept_io, shared->log); });
  }

  // A handler that throws is reported and the thread goes on, so that one bad handler cannot end
  // the server's networking.
  static void run_context(asio::io_context& io, std::ostream& log) {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        log << "Error in the server's I/O: " << e.what() << std::endl;
      } catch (...) {
        log << "Unknown error in the server's I/O" << std::endl;
      }
    }
  }

  static void run_io(Server_shared& shared) {
    run_context(shared.io, shared.log);
    std::lock_guard lock(shared.io_mutex);
    ++shared.io_threads_ended;
    shared.io_ended.notify_all();
  }

  // Closes the acceptor and every connection, each on its own strand; returns once all are closed.
  void close_all() {
    shared->stopping = true;
    shared->refusals.stop();
    shared->closes.stop();
    const bool running = !shared->io_threads.empty();
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> acceptor_closed = closed->get_future();
    auto close_acceptor = [this, closed] {
      error_code ignored;
      acceptor.close(ignored);
      retry_timer.cancel();
      turns->stop();
      closed->set_value();
    };
    if (running) asio::post(accept_io, close_acceptor);
    else close_acceptor();
    acceptor_closed.wait();
    // With the acceptor closed only the cancelled accept and retry, and the newcomers' waits,
    // are left there: the newcomers go with it, unserved.
    if (accept_thread.joinable()) {
      accept_work.reset();
      accept_io.stop();
      accept_thread.join();
    }
    std::vector<std::future<void>> pending;
    for (auto& weak : open_list()) {
      auto connection = weak.lock();
      if (!connection) continue;
      auto done = std::make_shared<std::promise<void>>();
      pending.push_back(done->get_future());
      auto close = [connection, done] {
        connection->shut_down();
        done->set_value();
      };
      if (running) asio::post(connection->executor(), close);
      else close();
    }
    for (auto& future : pending) future.wait();
  }

  // Lets the I/O threads finish what is left (every socket is closed, so only completions of
  // cancelled operations), then ends them.
  void stop_io() {
    shared->io_work.reset();
    {
      std::unique_lock lock(shared->io_mutex);
      shared->io_ended.wait_for(lock, std::chrono::seconds(1), [&] {
        return shared->io_threads_ended == static_cast<int>(shared->io_threads.size());
      });
    }
    shared->io.stop();
    for (std::thread& thread : shared->io_threads) thread.join();
    shared->io_threads.clear();
  }

  std::list<std::weak_ptr<Server_connection>> open_list() {
    std::lock_guard lock(shared->registry_mutex);
    return shared->registry;
  }

  std::shared_ptr<Server_shared> shared;
  std::string fingerprint;
  std::vector<std::string> warnings;
  asio::io_context accept_io;
  std::shared_ptr<Turn_keeper> turns;  // on accept_io
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> accept_work;
  std::thread accept_thread;
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  std::uint16_t bound_port = 0;
  std::uint64_t accepted = 0;
  static constexpr std::chrono::seconds failure_run_gap{1};
  int failed_accepts = 0;  // in the current run of failures
  std::chrono::steady_clock::time_point last_failed_accept;
  std::chrono::steady_clock::time_point recovered_at;
  bool recovery_said = false;
  bool stopped = false;
};

Search_server::Search_server(const Server_options& options, std::ostream& log)
    : impl_(std::make_shared<Impl>(options, log)) {}

Search_server::~Search_server() {
  try {
    stop();
  } catch (...) {
    // Destruction must not throw; stop reports nothing a caller could act on here.
  }
}

void Search_server::start() {
  if (impl_->stopped || !impl_->shared->io_threads.empty()) return;
  impl_->start_io();
  asio::post(impl_->accept_io, [impl = impl_] { impl->accept(); });
}

void Search_server::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->close_all();
  // Every search is asked to stop before any is joined, so that they wind down together;
  // those whose job holds them are asked once the job lets go.
  std::vector<std::shared_ptr<Server_connection>> busy;
  for (auto& weak : impl_->open_list())
    if (auto connection = weak.lock(); connection && !connection->stop_search_now(false))
      busy.push_back(std::move(connection));
  for (auto& connection : busy) connection->stop_search_now(true);
  busy.clear();
  impl_->shared->work.join();
  impl_->shared->polls.join();
  impl_->stop_io();
}

std::string Search_server::host() const { return impl_->shared->options.host; }
std::uint16_t Search_server::port() const { return impl_->bound_port; }
const std::string& Search_server::fingerprint() const { return impl_->fingerprint; }
const std::vector<std::string>& Search_server::warnings() const { return impl_->warnings; }
int Search_server::max_searches() const { return impl_->shared->max_searches; }
int Search_server::max_connections() const { return impl_->shared->admission.max_connections(); }
int Search_server::max_connections_per_client() const { return impl_->shared->admission.per_client(); }
std::uint64_t Search_server::memory_budget() const { return impl_->shared->budget->limit(); }
const Startup_limits& Search_server::startup_limits() const { return impl_->shared->admission.startup_limits(); }
const Handshake_rates& Search_server::handshake_rates() const { return impl_->shared->options.handshake_rates; }
int Search_server::open_connections() const { return impl_->shared->admission.served(); }
int Search_server::waiting_connections() const { return impl_->shared->admission.waiting(); }
int Search_server::running_searches() const { return impl_->shared->searches.load(); }

}  // namespace net
