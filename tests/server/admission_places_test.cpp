// The places of the clients served and of their certificates, in the server's own objects:
// the admission's tickets, and one Server_connection whose handlers the test runs itself, one
// at a time and in the order it picks, so that each order of a close for room, the hello, a
// failed write and the peer's close happens exactly, not by luck under load.

#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/tls.hpp"
#include "server/admission.hpp"
#include "server/server_connection.hpp"
#include "server/server_shared.hpp"
#include "support/eventually.hpp"
#include "support/test_pki.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace admission_places_test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::Admission;
using Place = Admission::Place;
using plx_test::eventually;

const asio::ip::address here = asio::ip::make_address("127.0.0.1");
const asio::ip::address elsewhere = asio::ip::make_address("127.0.0.2");

// A connection that is only told it was closed for room.
struct Told : net::Waiting_connection {
  void close_for_room(const std::string& reason) override { reasons.push_back(reason); }
  std::vector<std::string> reasons;
};

net::Admission_limits small_limits(int per_client) {
  net::Admission_limits limits;
  limits.max_connections = 4;
  limits.per_client = per_client;
  // One waits at a time: each newcomer closes the one before it.
  limits.startups = net::Startup_limits{1, 0, 1, 4};
  limits.seed = 1;
  return limits;
}

// Whether `admission` has a place for one more of `fingerprint`'s connections now (taken and
// given back at once).
bool has_a_place_for(Admission& admission, const std::string& fingerprint) {
  const Admission::Entry probe = admission.enter(elsewhere, -1, Admission::Stage::hello);
  const Place place = admission.serve(probe.ticket, elsewhere, fingerprint);
  if (place != Place::served) {
    admission.leave(probe.ticket);
    return false;
  }
  admission.release(probe.ticket);
  return true;
}

TEST(AdmissionPlaces, ATicketClosedForRoomIsNotServed) {
  Admission admission(small_limits(1));
  auto told = std::make_shared<Told>();
  // Taken with part of a ClientHello at its accept: the newcomer's whole one closes it for room.
  const Admission::Entry first = admission.enter(here, -1, Admission::Stage::partial);
  std::string closed_for;
  ASSERT_TRUE(admission.attach(first.ticket, told, closed_for));
  const Admission::Entry newcomer = admission.enter(elsewhere, -1, Admission::Stage::hello);
  ASSERT_EQ(told->reasons.size(), 1u);
  // Its hello was read before it heard: no place, neither the server's nor its certificate's.
  EXPECT_EQ(admission.serve(first.ticket, here, "AB"), Place::closed);
  EXPECT_EQ(admission.served(), 0);
  EXPECT_EQ(admission.served_with("AB"), 0);
  admission.leave(newcomer.ticket);
  EXPECT_EQ(admission.waiting(), 0);
  EXPECT_TRUE(has_a_place_for(admission, "AB"));
}

// Newcomers that look for their first bytes holding no place: a quarter of all from one address,
// all of them from many, and each one's end gives its room back once.
TEST(AdmissionPlaces, LookersForFirstBytesAreBoundedByAddressAndInAll) {
  Admission admission(small_limits(1));
  const std::size_t all = admission.early_places();
  const auto address = [](std::size_t i) {
    return asio::ip::address_v4(0x7F010000u + static_cast<unsigned>(i));
  };
  std::size_t from_one = 0;
  while (from_one <= all && admission.begin_look(here)) ++from_one;
  EXPECT_EQ(from_one, all / 4);
  admission.end_look(here);
  EXPECT_TRUE(admission.begin_look(here));
  std::size_t elsewhere_looking = 0;
  for (std::size_t i = 0; elsewhere_looking <= all && admission.begin_look(address(i / 8)); ++i) ++elsewhere_looking;
  EXPECT_EQ(from_one + elsewhere_looking, all);
  // Gone from one that looked no more ends nothing; the room comes back once.
  admission.end_look(elsewhere);
  EXPECT_FALSE(admission.begin_look(elsewhere));
  admission.end_look(address(0));
  EXPECT_TRUE(admission.begin_look(elsewhere));
}

// Every way a served connection's places can be given back, in each order and more than once:
// the places come back once, never twice.
TEST(AdmissionPlaces, EachPlaceComesBackOnceWhateverTheOrderOfTheEnds) {
  struct Case {
    const char* what;
    std::vector<const char*> ends;  // "release", "near cap", "leave", "serve"
  };
  const std::vector<Case> cases = {
      {"its close", {"release"}},
      {"its close twice", {"release", "release"}},
      {"the crowded idle deadline, then its close", {"near cap", "release"}},
      {"its close, then the crowded idle deadline", {"release", "near cap"}},
      {"its hello said twice, then its close", {"serve", "release"}},
      {"leaving the allowance after it was served, then its close", {"leave", "release", "release"}},
  };
  for (const Case& c : cases) {
    net::Admission_limits limits = small_limits(2);
    limits.max_connections = 1;  // so that one served is near the cap
    Admission admission(limits);
    const Admission::Entry entry = admission.enter(here, -1, Admission::Stage::hello);
    ASSERT_EQ(admission.serve(entry.ticket, here, "AB"), Place::served) << c.what;
    for (const char* end : c.ends) {
      const std::string name = end;
      if (name == "release") admission.release(entry.ticket);
      if (name == "near cap") admission.release_when_near_cap(entry.ticket);
      if (name == "leave") admission.leave(entry.ticket);
      if (name == "serve") {
        EXPECT_EQ(admission.serve(entry.ticket, here, "AB"), Place::closed) << c.what;
      }
    }
    EXPECT_EQ(admission.served(), 0) << c.what;
    EXPECT_EQ(admission.served_with("AB"), 0) << c.what;
    EXPECT_TRUE(has_a_place_for(admission, "AB")) << c.what;
    EXPECT_TRUE(has_a_place_for(admission, "AB")) << c.what;
  }
}

// Refused past its certificate's cap, it holds no place of the certificate's, whether it is then
// closed for room or goes by itself.
TEST(AdmissionPlaces, APeerPastItsCapHoldsNoPlaceWhateverEndsIt) {
  for (const bool closed_for_room : {true, false}) {
    Admission admission(small_limits(1));
    const Admission::Entry holder = admission.enter(here, -1, Admission::Stage::hello);
    ASSERT_EQ(admission.serve(holder.ticket, here, "AB"), Place::served);
    const Admission::Entry past = admission.enter(here, -1, Admission::Stage::hello);
    ASSERT_EQ(admission.serve(past.ticket, here, "AB"), Place::client_full);
    admission.refused(past.ticket);
    if (closed_for_room) {
      const Admission::Entry newcomer = admission.enter(elsewhere, -1, Admission::Stage::hello);
      admission.leave(newcomer.ticket);
    }
    admission.leave(past.ticket);
    admission.release(past.ticket);
    EXPECT_EQ(admission.served(), 1) << closed_for_room;
    EXPECT_EQ(admission.served_with("AB"), 1) << closed_for_room;
    admission.release(holder.ticket);
    EXPECT_EQ(admission.served_with("AB"), 0) << closed_for_room;
    EXPECT_EQ(admission.waiting(), 0) << closed_for_room;
  }
}

// ---- The marks of a certificate's tickets ----

// Newcomers with whole ClientHellos offering tickets of `holder`'s, from addresses of their
// own: whether each was marked as returning.
std::vector<bool> offered(Admission& admission, const std::string& holder, int count,
                          std::vector<Admission::Ticket>* tickets = nullptr) {
  std::vector<bool> marked;
  for (int i = 0; i < count; ++i) {
    const auto from = asio::ip::make_address_v4(0x7F000A00u + static_cast<unsigned>(i));
    const Admission::Entry entry = admission.enter(from, -1, Admission::Stage::hello, false, holder);
    EXPECT_TRUE(entry.admitted) << holder << " " << i;
    marked.push_back(entry.returning);
    if (tickets != nullptr) tickets->push_back(entry.ticket);
  }
  return marked;
}

net::Admission_limits mark_limits(int per_client) {
  net::Admission_limits limits;
  limits.per_client = per_client;
  limits.seed = 1;
  return limits;
}

// However many of its tickets are offered, a certificate has at most its cap of connections
// marked and waiting at once; past that they come in as any newcomer. The bound is each
// certificate's own, and one that no longer waits makes room for a mark of the same
// certificate's, and only one.
TEST(AdmissionMarks, ACertificatesTicketsMarkAtMostItsCapWaitingAtOnce) {
  Admission admission(mark_limits(3));
  std::vector<Admission::Ticket> held;
  EXPECT_EQ(offered(admission, "AB", 5, &held), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(admission.marked("AB"), 3);
  EXPECT_EQ(offered(admission, "CD", 3), (std::vector<bool>{true, true, true})) << "another certificate's own";
  // One unmarked leaving gives none back; a marked one, once however often it is said.
  admission.leave(held[4]);
  EXPECT_EQ(offered(admission, "AB", 1), std::vector<bool>{false});
  admission.leave(held[0]);
  admission.leave(held[0]);
  EXPECT_EQ(offered(admission, "AB", 2), (std::vector<bool>{true, false}));
  // A mark taken late (its ClientHello whole only after it came in) counts the same.
  const Admission::Entry late = admission.enter(elsewhere, -1, Admission::Stage::partial);
  EXPECT_TRUE(admission.mark(late.ticket, "EF"));
  EXPECT_TRUE(admission.mark(late.ticket, "EF")) << "marked already";
  EXPECT_EQ(admission.marked("EF"), 1);
  admission.leave(late.ticket);
  EXPECT_EQ(admission.marked("EF"), 0);
  EXPECT_FALSE(admission.mark(late.ticket, "EF")) << "no longer waiting";
  EXPECT_EQ(admission.marked("EF"), 0);
}

// Every way a marked connection stops waiting, in each order and more than once: its mark
// comes back once, and the certificate then has its whole cap of marks again, no more.
TEST(AdmissionMarks, AMarkComesBackOnceWhateverTheOrderOfTheEnds) {
  struct Case {
    const char* what;
    std::vector<const char*> ends;  // "leave", "serve", "release", "closed for room", "attach"
  };
  const std::vector<Case> cases = {
      {"it goes before its hello", {"leave"}},
      {"it goes, said twice", {"leave", "leave"}},
      {"served, then its close", {"serve", "release"}},
      {"served, its hello said twice", {"serve", "serve", "release"}},
      {"closed for room, then its hello", {"closed for room", "serve", "leave"}},
      {"closed for room before it was made", {"closed for room", "attach", "leave"}},
      {"past its certificate's cap at its hello, then it goes", {"full serve", "leave", "release"}},
  };
  for (const Case& c : cases) {
    net::Admission_limits limits = small_limits(1);
    limits.per_client = 2;
    Admission admission(limits);
    if (std::string(c.ends.front()) == "full serve") {
      for (int i = 0; i < limits.per_client; ++i) {
        const Admission::Entry holder = admission.enter(elsewhere, -1, Admission::Stage::hello);
        ASSERT_EQ(admission.serve(holder.ticket, elsewhere, "AB"), Place::served) << c.what;
      }
    }
    // Taken for one that has sent part of a ClientHello, marked when the rest came: the one
    // waiting at a time that the next newcomer closes for room.
    const Admission::Entry entry = admission.enter(here, -1, Admission::Stage::partial);
    ASSERT_TRUE(entry.admitted) << c.what;
    ASSERT_TRUE(admission.mark(entry.ticket, "AB")) << c.what;
    for (const char* end : c.ends) {
      const std::string name = end;
      if (name == "leave") admission.leave(entry.ticket);
      if (name == "serve") admission.serve(entry.ticket, here, "AB");
      if (name == "full serve") {
        EXPECT_EQ(admission.serve(entry.ticket, here, "AB"), Place::client_full) << c.what;
        admission.refused(entry.ticket);
        EXPECT_EQ(admission.marked("AB"), 1) << c.what << ": it still waits, to be told";
      }
      if (name == "release") admission.release(entry.ticket);
      if (name == "closed for room") {
        const Admission::Entry newcomer = admission.enter(elsewhere, -1, Admission::Stage::hello);
        ASSERT_TRUE(newcomer.admitted) << c.what;
        EXPECT_EQ(admission.marked("AB"), 0) << c.what << ": closed, it no longer waits";
        admission.leave(newcomer.ticket);
      }
      if (name == "attach") {
        std::string closed_for;
        EXPECT_FALSE(admission.attach(entry.ticket, std::make_shared<Told>(), closed_for)) << c.what;
      }
    }
    EXPECT_EQ(admission.marked("AB"), 0) << c.what;
    EXPECT_EQ(admission.waiting(), 0) << c.what;
  }
}

// A mark is its certificate's: a connection whose handshake shows another certificate, or none,
// loses it at once, as does one whose handshake is done, and one that stalls gives it back when
// its certificate's next asks for it. The certificate's next is then marked, and only one.
TEST(AdmissionMarks, AMarkGoesWhenTheHandshakeShowsAnotherCertificateOrStalls) {
  struct Case {
    const char* what;
    std::function<void(Admission&, Admission::Ticket)> step;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"its own certificate shown", [](Admission& a, Admission::Ticket t) { a.certificate_seen(t, "AB"); }, true},
      {"another certificate shown", [](Admission& a, Admission::Ticket t) { a.certificate_seen(t, "CD"); }, false},
      {"no certificate shown", [](Admission& a, Admission::Ticket t) { a.certificate_seen(t, ""); }, false},
      {"its handshake done", [](Admission& a, Admission::Ticket t) { a.handshake_done(t, "AB"); }, false},
      {"the server wrote, its peer not answering", [](Admission& a, Admission::Ticket t) { a.wrote(t); }, false},
  };
  for (const Case& c : cases) {
    net::Admission_limits limits = mark_limits(2);
    limits.startups.stall = 1ms;
    Admission admission(limits);
    std::vector<Admission::Ticket> held;
    ASSERT_EQ(offered(admission, "AB", 2, &held), (std::vector<bool>{true, true})) << c.what;
    c.step(admission, held[0]);
    EXPECT_EQ(admission.waiting(), 2) << c.what << ": it still waits";
    // Each try a newcomer of an address of its own; a stall is seen once the stall time is past.
    unsigned next = 0;
    auto try_mark = [&] {
      const auto from = asio::ip::make_address_v4(0x7F001000u + next++);
      return admission.enter(from, -1, Admission::Stage::hello, false, std::string("AB")).returning;
    };
    if (c.kept) {
      EXPECT_FALSE(try_mark()) << c.what;
      EXPECT_EQ(admission.marked("AB"), 2) << c.what;
      continue;
    }
    EXPECT_TRUE(eventually(try_mark)) << c.what;
    EXPECT_FALSE(try_mark()) << c.what << ": one mark came back, no more";
    EXPECT_EQ(admission.marked("AB"), 2) << c.what;
  }
}

// ---- One Server_connection, its handlers run by the test ----

// A blocking client with the test PKI's client certificate, on an I/O context of its own.
class Client {
 public:
  explicit Client(std::uint16_t port) : tls_(asio::ssl::context::tls_client) {
    const auto& pki = plx_test::test_pki();
    tls_.use_certificate(asio::buffer(pki.client.certificate), asio::ssl::context::pem);
    tls_.use_private_key(asio::buffer(pki.client.private_key), asio::ssl::context::pem);
    tls_.set_verify_mode(asio::ssl::verify_none);
    stream_ = std::make_unique<Stream>(io_, tls_);
    boost::system::error_code error;
    stream_->next_layer().connect({here, port}, error);
    if (!error) stream_->handshake(asio::ssl::stream_base::client, error);
    connected_ = !error;
  }
  bool connected() const { return connected_; }
  bool write_word(std::uint32_t word) {
    char bytes[4];
    net::put_u32(bytes, word);
    boost::system::error_code error;
    asio::write(*stream_, asio::buffer(bytes), error);
    return !error;
  }
  // The next word, none when the server closed without one.
  std::optional<std::uint32_t> read_word() {
    char bytes[4];
    boost::system::error_code error;
    asio::read(*stream_, asio::buffer(bytes), error);
    if (error) return std::nullopt;
    return net::get_u32(bytes);
  }
  // Closes, with the TCP close (the server reads the end of the stream).
  void close() {
    boost::system::error_code ignored;
    stream_->next_layer().close(ignored);
  }
  // Resets the connection: the server's next write fails.
  void reset() {
    boost::system::error_code ignored;
    stream_->next_layer().set_option(asio::socket_base::linger(true, 0), ignored);
    stream_->next_layer().close(ignored);
  }

 private:
  using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
  asio::io_context io_;
  asio::ssl::context tls_;
  std::unique_ptr<Stream> stream_;
  bool connected_ = false;
};

// The executor of the connection under test: what the I/O context hands it (the completion of
// a read, a write, a timer; a posted close) waits in a queue until the test runs it. The I/O
// itself (the reads and writes on the socket) happens when the test polls the context.
class Turns {
 public:
  class Executor {
   public:
    explicit Executor(Turns* turns) : turns_(turns) {}
    asio::execution_context& query(asio::execution::context_t) const noexcept { return turns_->io_; }
    constexpr asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
      return asio::execution::blocking.never;
    }
    Executor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
    template <class F>
    void execute(F&& f) const {
      turns_->hold(std::forward<F>(f));
    }
    friend bool operator==(const Executor& a, const Executor& b) noexcept { return a.turns_ == b.turns_; }
    friend bool operator!=(const Executor& a, const Executor& b) noexcept { return a.turns_ != b.turns_; }

   private:
    Turns* turns_;
  };

  explicit Turns(asio::io_context& io) : io_(io) {}
  ~Turns() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

  Executor executor() { return Executor(this); }

  // The I/O that is ready is done; what it completes waits here.
  void poll() {
    io_.restart();
    io_.poll();
  }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Runs the one waiting at `index` (0: the longest waiting).
  void run(std::size_t index) {
    std::function<void()> turn;
    {
      std::lock_guard lock(mutex_);
      turn = std::move(held_.at(index));
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    turn();
  }
  // Runs everything in the order it came, and what that brings, until nothing is ready.
  void settle() {
    for (;;) {
      poll();
      if (waiting() == 0) return;
      while (waiting() > 0) run(0);
    }
  }
  // Settles until `condition` holds; false when it still does not after `limit`.
  template <class Condition>
  bool settle_until(Condition condition, std::chrono::milliseconds limit = 20s) {
    return eventually(
        [&] {
          settle();
          return condition();
        },
        limit);
  }

 private:
  template <class F>
  void hold(F&& f) {
    // A completion may be movable only.
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    std::lock_guard lock(mutex_);
    held_.push_back([shared] { (*shared)(); });
  }

  asio::io_context& io_;
  std::mutex mutex_;
  std::deque<std::function<void()>> held_;
};

// A server's shared state over the test PKI, without the server's own threads, and a client
// with a certificate whose connection the test makes and drives.
class One_connection : public ::testing::Test {
 protected:
  One_connection() : acceptor_(io_, {here, 0}) {}

  ~One_connection() override { let_go(); }

  // Closes the connection and lets it go here, once the jobs it handed the worker pools have
  // let go of it: the last holder of the shared state must not be a thread of its own pools.
  void let_go() {
    if (connection_) {
      turns_.settle();
      connection_->close();
      EXPECT_TRUE(turns_.settle_until([&] { return connection_.use_count() == 1; }));
      connection_.reset();
    }
    turns_.settle();
    client_.reset();
  }

  // `per_client`: the certificate's cap; `options` as the server's.
  void make_shared_state(int per_client, net::Server_options options = {}) {
    const auto& pki = plx_test::test_pki();
    options.certificate_file = files_.write("server.pem", pki.server.certificate);
    options.key_file = files_.write("server.key", pki.server.private_key);
    options.client_ca_file = files_.write("ca.pem", pki.ca.certificate);
    options.max_connections = 4;
    options.max_connections_per_client = per_client;
    // A connection that has answered the server goes for room only once it stalls: here at once,
    // so that one whose hello has come but not been handled yet is closed for a newcomer.
    options.startups = net::Startup_limits{1, 0, 1, 4, 64, 0ms};
    options.startup_seed = 1;
    shared_ = std::make_shared<net::Server_shared>(options, log_);
    shared_->clients.ca_file = options.client_ca_file;
    shared_->tls = net::make_server_context(options.certificate_file, options.key_file, shared_->clients);
    fingerprint_ = net::fingerprint_text(pki.client.sha256);
  }

  Admission& admission() { return shared_->admission; }

  // The server's connection of the next peer to connect, started; with `holder`, marked as
  // that certificate's by a ticket its ClientHello offers.
  void accept_connection(const char* holder) {
    asio::ip::tcp::socket socket(turns_.executor());
    acceptor_.accept(socket);
    // Taken for silent at its accept: a newcomer's whole ClientHello closes it for room.
    const Admission::Entry entry = admission().enter(here, socket.native_handle(), Admission::Stage::silent);
    ASSERT_TRUE(entry.admitted);
    ticket_ = entry.ticket;
    if (holder != nullptr) {
      ASSERT_TRUE(admission().mark(entry.ticket, holder));
    }
    const auto limit = shared_->options.handshake_timeout;
    connection_ = std::make_shared<net::Server_connection>(shared_, "client 1", std::move(socket), here, entry.ticket,
                                                           net::Handshake_deadline{std::chrono::steady_clock::now() + limit, limit},
                                                           true);
    connection_->start();
  }

  // The client connects and shakes hands (on a thread of its own, while the test runs the
  // server's side); the server's connection then waits for the hello.
  void connect(const char* holder = nullptr) {
    auto client = std::async(std::launch::async,
                             [port = acceptor_.local_endpoint().port()] { return std::make_unique<Client>(port); });
    accept_connection(holder);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(turns_.settle_until([&] { return client.wait_for(0s) == std::future_status::ready; }));
    client_ = client.get();
    ASSERT_TRUE(client_->connected());
    // Its side done, the server's follows with the client's last flight.
    ASSERT_TRUE(turns_.settle_until([&] { return SSL_is_init_finished(connection_->stream().native_handle()) == 1; }));
    turns_.settle();
  }

  // The hello sent and read by the server, whose completion waits, not run yet.
  void hello_read() {
    ASSERT_TRUE(client_->write_word(net::search_client_hello));
    ASSERT_TRUE(eventually([&] {
      turns_.poll();
      return turns_.waiting() > 0;
    }));
    ASSERT_EQ(turns_.waiting(), 1u);
  }

  // A newcomer that closes the connection for room; its own ticket leaves at once. The close
  // waits behind what waited before.
  void newcomer_closes_it() {
    const std::size_t before = turns_.waiting();
    const Admission::Entry newcomer = admission().enter(elsewhere, -1, Admission::Stage::hello);
    ASSERT_TRUE(newcomer.admitted);
    admission().leave(newcomer.ticket);
    ASSERT_EQ(turns_.waiting(), before + 1) << "the close for room was not posted";
  }

  // The peer closes before its hello and a newcomer closes the connection for room; the
  // handler of the close for room runs first when `room_first`, else the peer's.
  void closed_by_its_peer_and_for_room(bool room_first) {
    client_->close();
    ASSERT_TRUE(eventually([&] {
      turns_.poll();
      return turns_.waiting() > 0;
    }));
    newcomer_closes_it();
    turns_.run(room_first ? 1 : 0);
    turns_.run(0);
  }

  bool socket_has_failed() {
    pollfd polled{connection_->stream().next_layer().native_handle(), POLLIN, 0};
    return ::poll(&polled, 1, 0) == 1 && (polled.revents & (POLLERR | POLLHUP)) != 0;
  }

  // The client was answered the hello.
  bool answered() { return client_->read_word() == net::search_server_answer; }

  asio::io_context io_;
  Turns turns_{io_};
  plx_test::Pem_directory files_;
  std::ostringstream log_;
  std::shared_ptr<net::Server_shared> shared_;
  std::string fingerprint_;
  asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<Client> client_;
  std::shared_ptr<net::Server_connection> connection_;
  Admission::Ticket ticket_ = 0;
};

// The race: a newcomer closes the connection for room after its hello has been read and before
// the hello's handler has run; the close may run first (the read's completion comes after the
// connection closed) or the handler (its place having gone to the newcomer already). Either
// way the connection is not served, holds no place, and is said among those closed for room.
TEST_F(One_connection, AHelloReadAsItIsClosedForRoomIsNeverServed) {
  for (const bool close_first : {true, false}) {
    SCOPED_TRACE(close_first ? "the close for room first" : "the hello's handler first");
    make_shared_state(1);
    connect();
    hello_read();
    newcomer_closes_it();
    // Waiting: the hello's read, then the close for room.
    turns_.run(close_first ? 1 : 0);
    turns_.run(0);
    turns_.settle();
    EXPECT_FALSE(connection_->is_open());
    EXPECT_EQ(admission().served(), 0) << log_.str();
    EXPECT_TRUE(has_a_place_for(admission(), fingerprint_)) << log_.str();
    EXPECT_FALSE(answered());
    EXPECT_EQ(log_.str().find("client 1> "), std::string::npos) << log_.str();
    EXPECT_NE(log_.str().find("closed before its hello: closed to make room for newer ones"), std::string::npos)
        << log_.str();
    let_go();
    log_.str("");
  }
}

// Served, and the answer to its hello cannot be written (the client reset the connection): the
// failed write closes it and gives both places back, once.
TEST_F(One_connection, AServedConnectionWhoseAnswerFailsGivesItsPlacesBack) {
  make_shared_state(1);
  connect();
  hello_read();
  client_->reset();
  ASSERT_TRUE(eventually([&] { return socket_has_failed(); }));
  turns_.run(0);  // the hello, served; its answer's write fails
  turns_.settle();
  EXPECT_FALSE(connection_->is_open());
  EXPECT_NE(log_.str().find("Error writing: "), std::string::npos) << log_.str();
  EXPECT_EQ(admission().served(), 0) << log_.str();
  EXPECT_TRUE(has_a_place_for(admission(), fingerprint_)) << log_.str();
}

// The client goes before its hello while a newcomer closes it for room, in either order.
TEST_F(One_connection, AClientGoneBeforeItsHelloWhileClosedForRoomLeavesNoPlaceTaken) {
  for (const bool close_first : {true, false}) {
    SCOPED_TRACE(close_first ? "the close for room first" : "the peer's close first");
    make_shared_state(1);
    connect();
    ASSERT_NO_FATAL_FAILURE(closed_by_its_peer_and_for_room(close_first));
    turns_.settle();
    EXPECT_FALSE(connection_->is_open());
    EXPECT_EQ(admission().served(), 0);
    EXPECT_EQ(admission().waiting(), 0);
    EXPECT_TRUE(has_a_place_for(admission(), fingerprint_));
    let_go();
  }
}

// Past its certificate's cap, answered and waiting to be told it is busy, then closed for room:
// the certificate's places stay those of its served connections.
TEST_F(One_connection, APeerPastItsCapClosedForRoomTakesNoPlaceOfItsCertificate) {
  make_shared_state(1);
  const Admission::Entry holder = admission().enter(elsewhere, -1, Admission::Stage::hello);
  ASSERT_EQ(admission().serve(holder.ticket, elsewhere, fingerprint_), Place::served);
  connect();
  hello_read();
  turns_.run(0);  // the hello: past the cap, answered
  turns_.settle();
  ASSERT_TRUE(answered());
  ASSERT_TRUE(connection_->is_open());
  newcomer_closes_it();
  turns_.settle();
  EXPECT_FALSE(connection_->is_open());
  EXPECT_EQ(admission().served(), 1);
  EXPECT_EQ(admission().served_with(fingerprint_), 1);
  admission().release(holder.ticket);
  EXPECT_EQ(admission().served(), 0);
  EXPECT_TRUE(has_a_place_for(admission(), fingerprint_));
}

// Served and idle while the server is near its cap: the crowded idle deadline gives its places
// back and closes it, and the close gives nothing back a second time.
TEST_F(One_connection, AnIdleConnectionClosedNearTheCapGivesItsPlacesBackOnce) {
  net::Server_options options;
  options.crowded_idle_timeout = 1ms;
  make_shared_state(2, options);
  const Admission::Entry other = admission().enter(elsewhere, -1, Admission::Stage::hello);
  ASSERT_EQ(admission().serve(other.ticket, elsewhere, fingerprint_), Place::served);
  const Admission::Entry third = admission().enter(elsewhere, -1, Admission::Stage::hello);
  ASSERT_EQ(admission().serve(third.ticket, elsewhere, "CD"), Place::served);
  connect();
  hello_read();
  turns_.run(0);
  ASSERT_TRUE(turns_.settle_until([&] { return !connection_->is_open(); }));
  EXPECT_NE(log_.str().find("connections are open: closing"), std::string::npos) << log_.str();
  EXPECT_EQ(admission().served(), 2) << log_.str();
  EXPECT_EQ(admission().served_with(fingerprint_), 1) << log_.str();
}

// Marked by its certificate's ticket, the connection gives the mark back once, whichever of
// its hello, a close for room, its peer's close and a failed handshake comes first: at the end
// of a handshake that showed the certificate, from where it waits in that certificate's places.
TEST_F(One_connection, AMarkedConnectionGivesItsMarkBackOnceInEveryOrder) {
  const std::vector<const char*> orders = {"hello read, then the close for room",
                                           "hello read, its handler before the close for room",
                                           "the peer's close, then the close for room",
                                           "the close for room, then the peer's close",
                                           "served, then the peer's close",
                                           "the handshake fails"};
  for (const std::string order : orders) {
    SCOPED_TRACE(order);
    make_shared_state(2);
    if (order == "the handshake fails") {
      asio::ip::tcp::socket peer(io_);
      peer.connect(acceptor_.local_endpoint());
      accept_connection(fingerprint_.c_str());
      asio::write(peer, asio::buffer(std::string("\x16\x03\x01\x00\x04\x01\x00\x00\x00", 9)));
      ASSERT_TRUE(turns_.settle_until([&] { return !connection_->is_open(); })) << log_.str();
    } else {
      connect(fingerprint_.c_str());
      ASSERT_EQ(admission().marked(fingerprint_), 0) << "its handshake done";
      const bool peer_first = order.rfind("the peer's close", 0) == 0;
      if (order.rfind("hello read", 0) == 0) {
        hello_read();
        newcomer_closes_it();
        turns_.run(order.find("handler before") != std::string::npos ? 0 : 1);
        turns_.run(0);
      } else if (order.rfind("served", 0) == 0) {
        hello_read();
        turns_.run(0);
        turns_.settle();
        ASSERT_TRUE(answered());
        EXPECT_EQ(admission().marked(fingerprint_), 0) << "served, it no longer waits";
        client_->close();
        ASSERT_TRUE(turns_.settle_until([&] { return !connection_->is_open(); }));
      } else {
        ASSERT_NO_FATAL_FAILURE(closed_by_its_peer_and_for_room(!peer_first));
      }
      turns_.settle();
    }
    EXPECT_FALSE(connection_->is_open());
    EXPECT_EQ(admission().marked(fingerprint_), 0) << log_.str();
    EXPECT_EQ(admission().waiting(), 0) << log_.str();
    // Its certificate's next is marked again.
    const Admission::Entry first = admission().enter(elsewhere, -1, Admission::Stage::hello, false, fingerprint_);
    EXPECT_TRUE(first.returning);
    admission().leave(first.ticket);
    let_go();
    log_.str("");
  }
}

}  // namespace admission_places_test
