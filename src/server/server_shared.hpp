#pragma once
// What the server's connections share with it: the options, the log, the admission, the
// memory budget, the search slots, the I/O threads and the worker pools. Heavy (Asio): for
// the server's own .cpp files.

#include "net/byte_budget.hpp"
#include "net/tls.hpp"
#include "server/admission.hpp"
#include "server/session_tickets.hpp"
#include "server/run_summary.hpp"
#include "server/search_server.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace net {

class Server_connection;

std::string seconds_text(std::chrono::milliseconds time);
std::string seconds_text(double seconds);
// "ADDRESS:PORT" of the socket's peer; "an unknown address" when it is gone.
std::string peer_text(const boost::asio::ip::tcp::socket& socket);
// An object frame of one reply.
std::string reply_frame(bool error, const std::string& message);
// The processors this process may run on: a server pinned to a few cores (taskset, a
// container's CPU set or quota) sizes itself by those, not by the machine's.
int usable_cpus();

struct Server_shared {
  Server_shared(const Server_options& o, std::ostream& log_stream);

  bool take_search_slot();
  // A search's threads, a burst of connections and a large settings text leave the
  // allocator's arenas full of freed pages; a server that runs for months hands them back,
  // so that its memory follows what it serves. Queued behind the job that let go of the
  // memory, once for a run of them.
  void queue_trim();

  Server_options options;
  std::ostream& log;
  Client_policy clients;
  Session_tickets tickets;  // before the context that issues them, so that it outlives it
  std::shared_ptr<boost::asio::ssl::context> tls;
  const int max_searches;
  Admission admission;
  std::shared_ptr<Byte_budget> budget;
  std::atomic<int> searches{0};
  // The connections alive, for the stop to close; each takes its own entry out as it goes, so
  // that a burst of clients leaves nothing behind.
  std::mutex registry_mutex;
  std::list<std::weak_ptr<Server_connection>> registry;
  std::atomic<bool> trim_queued{false};
  std::atomic<bool> stopping{false};
  // Every connection's reads and writes, its handshake and its deadlines, on a strand each.
  // Declared before the pools and the summaries, so that it outlives the jobs they still hold
  // when destroyed.
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> io_work;
  std::vector<std::thread> io_threads;
  std::mutex io_mutex;
  std::condition_variable io_ended;
  int io_threads_ended = 0;
  // Inflating, parsing, building, starting, resuming and joining searches.
  boost::asio::thread_pool work;
  // Progress snapshots and stop requests: short, so a poll never waits behind a long job.
  boost::asio::thread_pool polls;
  // Connections refused (at the accept, or after their hello), and connections that ended
  // before their hello: a flood's, said once per run.
  Run_summary refusals;
  Run_summary closes;
};

}  // namespace net
