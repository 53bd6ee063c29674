#pragma once
// One connection to the server, from its accept to its close: it waits for the first bytes,
// shakes hands, reads the hello and takes a place among the clients served (server/admission.hpp),
// then reads the client's commands and hands the work to its session (server/client_session.hpp).
// Its socket and timers belong to its strand; the jobs on the worker threads hand back the
// lines to log and the frame to send.
//
// Until it is served, a connection writes no line of its own: a flood's connections would
// write millions. How it ended goes to the server's summary of connections closed before their
// hello (server/run_summary.hpp). Once served, its lines are the client's.

#include "net/connection.hpp"
#include "net/tls.hpp"
#include "server/admission.hpp"
#include "server/client_session.hpp"
#include "server/search_server.hpp"
#include "utility/logger.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace net {

struct Server_shared;

// A connection's one deadline for its TLS handshake and hello, from its first bytes on: what
// it waited for its handshake's turn, and the TLS library's part of the handshake, all within
// it, so that a peer that dribbles its ClientHello has no more time than one that sends it and
// stalls. `limit`, the whole of it, is what the line of one closed at it says.
struct Handshake_deadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds limit{0};
};

// The handshake deadline's length for a connection admitted while many wait (`crowded`) or not.
std::chrono::milliseconds handshake_limit(const Server_options& options, bool crowded);

class Server_connection : public Connection, public Waiting_connection {
 public:
  // Admitted with `ticket`, to be closed at `deadline` unless its hello has come; `speaking`:
  // its first bytes had arrived at the accept.
  Server_connection(std::shared_ptr<Server_shared> shared, const std::string& label,
                    boost::asio::ip::tcp::socket&& socket, const boost::asio::ip::address& source,
                    Admission::Ticket ticket, Handshake_deadline deadline, bool speaking);
  ~Server_connection() override;

  void enlist();
  void start();

  void on_disconnect(bool was_open) override;
  void on_frame_begun() override;
  void close_for_room(const std::string& reason) override;

  // The server is stopping: closed, and the lines of the operations this ends (their aborted
  // reads and writes) are not errors of anyone's, so they are not written.
  void shut_down();
  // From the stopping thread: the search is asked to leave its loops now; joined later.
  bool stop_search_now(bool wait) { return session_.stop_now(wait); }

 private:
  using Outcome = Client_session::Outcome;

  // A deadline closes the connection unless it is cancelled or armed again first; the
  // generation tells an expiry that was already on its way from a current one.
  struct Deadline {
    explicit Deadline(const boost::asio::any_io_executor& executor) : timer(executor) {}
    boost::asio::steady_timer timer;
    std::uint64_t generation = 0;
  };

  // The lines the connection's base writes (its failures): the client's once it is served,
  // before that only the last is kept, as the reason the connection ended.
  class Line_gate : public std::streambuf {
   public:
    explicit Line_gate(std::ostream& log) : log_(log) {}
    void open() { open_ = true; }
    const std::string& last_line() const { return last_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;

   private:
    void put(char c);
    std::ostream& log_;
    bool open_ = false;
    std::string line_;
    std::string last_;
  };

  std::shared_ptr<Server_connection> self();
  void log(const std::string& line);

  void arm(Deadline& deadline, std::chrono::milliseconds after, std::function<void()> on_expiry);
  void cancel(Deadline& deadline);
  // Closes at `after` with the client's line `what` + the time + `outcome`.
  void arm_closing(Deadline& deadline, std::chrono::milliseconds after, const std::string& what,
                   const char* outcome = ": closing");
  // Before the hello: the deadline's expiry goes into the summary as `kind` + its limit.
  void arm_before_hello(const Handshake_deadline& deadline, const std::string& kind);
  void arm_idle();
  void check_idle();
  void arm_silence();

  void begin_handshake();
  // Each TLS record the connection writes and each message it reads, while it waits: the
  // allowance is told when the server has written and its peer owes an answer, and each time
  // the peer moves the handshake on, so that one that stops is the first to give way
  // (server/startup_allowance.hpp).
  static void on_record(int write_p, int version, int content_type, const void* bytes, std::size_t size, SSL* ssl,
                        void* self);
  void on_written();
  void on_handshake_moved(int message_type);
  void on_server_handshake(const boost::system::error_code& error);
  void read_hello();
  void on_hello();
  // Refused after its hello for `why`: counted by `kind`, said when first of a run.
  void refuse_after_hello(const std::string& kind, const std::string& why);
  // Ends a connection not served, for the summary: `kind` counts it, `first_line` is its own
  // line when it is the first of its kind in a run (by default "Connection from ... closed
  // before its hello: " + kind).
  void end_before_hello(const std::string& kind, const std::string& first_line = {});
  // No longer counted among the connections before their hello.
  void stop_waiting();

  // Past its client's cap: each request is answered busy until the client closes.
  void read_busy_command();
  void answer_busy();

  void next_command();
  void on_command(std::uint32_t word);
  void frame_done() { cancel(frame_deadline_); }
  template <class Job>
  void run_on(boost::asio::thread_pool& pool, Job job);
  void with_block(Outcome (Client_session::*job)(const std::shared_ptr<Received_block>&), std::uint32_t max_raw);
  void finish(const Outcome& outcome);

  std::shared_ptr<Server_shared> shared_;
  hv::Logger logger_;
  Line_gate gate_;
  std::ostream gate_stream_;
  Deadline deadline_;  // the handshake's, then the idle one, then the silence one
  Deadline frame_deadline_;
  Deadline write_deadline_;
  const boost::asio::ip::address source_;
  const Admission::Ticket ticket_;
  const Handshake_deadline handshake_deadline_;
  const bool speaking_;
  bool waiting_ = false;  // counted in the admission's allowance
  bool served_ = false;   // holds a place among the clients served; its lines are written
  bool busy_ = false;     // refused after its hello, past its client's cap
  bool refused_ = false;  // said among the refusals already
  bool searching_ = false;
  bool greeted_ = false;
  bool disconnected_ = false;
  bool enlisted_ = false;
  bool owed_ = false;     // the server has written: its peer owes it each next step
  // Its Certificate message, and whether the admission was told what it showed.
  enum class Certificate_message { none, read, told };
  Certificate_message certificate_ = Certificate_message::none;
  std::chrono::steady_clock::time_point idle_since_;
  std::string end_kind_;  // why it ended before its hello, when the server ended it
  std::string end_line_;
  Client_certificate_note note_;
  std::string peer_;
  std::list<std::weak_ptr<Server_connection>>::iterator entry_;
  Client_session session_;
};

}  // namespace net
