#pragma once
// net::Client: one search, run on the user's search servers, in a local search, or on both,
// behind one interface: pause, resume, stop, the running, paused and connected states, seeds
// for every participant, and a combined progress record (counts summed, generations the
// largest, fronts merged).
//
// The servers are dealt into groups: host i goes to group i mod max(g, 1); the last host of a
// group is connected and the others are its fail-over hosts, handed to it with command 200.
// Participants are numbered from `local_index`: the local search, then each group from the
// first number of its own.
//
// Used from the interface thread only; the connections work on the I/O service's thread.
// Asio and OpenSSL stay behind the pimpl.

#include "net/connection_timings.hpp"
#include "net/host_list.hpp"
#include "net/peer_trust.hpp"
#include "net/server_status.hpp"
#include "utility/logger.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace evo {
class Original_settings;
class Search_session;
class Search_progress;
}  // namespace evo

namespace net {

class Client {
 public:
  // Lines go to `log`. The connections verify their servers with `trust` (the system's
  // authorities alone when empty); a TLS context that cannot be made fails here.
  explicit Client(std::ostream& log, const Peer_trust& trust = {});
  // Closes the logs, then stops everything (request_stop, stop, stop_now).
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Takes the settings over (the caller's pointer is left empty) once their relation is an
  // equation with at least one function; std::runtime_error otherwise, with nothing stored.
  void set_original_settings(std::shared_ptr<evo::Original_settings>& settings);
  // Starts the search on the hosts in `group_count` groups and, with `local`, locally.
  void start(const Host_list& hosts, int group_count, bool local, int local_index, int participant_count);
  // Deals the hosts and opens one connection per non-empty group; `counter` is the next
  // participant number and grows by each group's size.
  void connect_hosts(const Host_list& hosts, int group_count, std::int32_t* counter, int participant_count);

  void pause();
  void resume();
  // Return at once when nothing runs.
  void pause_and_wait();
  void resume_and_wait();
  void request_stop();
  // request_stop, then every connection is closed: at once when it has no socket, else after
  // its server took its leave or the timings' stop grace, whichever comes first.
  void stop();
  void stop_now();
  bool is_running() const;
  bool is_connected() const;
  bool is_paused() const;
  // Started on servers only, none of them runs the search now and each has failed at least
  // once (it is trying again, or busy): the search waits for a server.
  bool is_waiting_for_servers() const;
  // One per connection, in group order.
  std::vector<Server_status> server_statuses() const;
  // To every connection and to the local search; the local search's answer (false without one).
  bool queue_seed(const std::string& text, std::uint64_t tag);

  evo::Search_progress collect_progress();
  // The same with its time stamp cleared.
  evo::Search_progress get_progress();

  // The connections of the last start, in group order, and a copy of one's last progress
  // (for status displays and tests).
  std::size_t connection_count() const;
  evo::Search_progress connection_progress(std::size_t i) const;

  // ---- Members ----
  std::shared_ptr<hv::Logger> logger;  // every connection's log writes into it
  std::shared_ptr<evo::Original_settings> original_settings;
  std::shared_ptr<evo::Search_session> local_search;
  bool started = false;
  bool paused = false;
  std::int32_t group_count = 2;
  std::int32_t local_index = 0;
  std::int32_t next_participant = 1;
  std::int32_t participant_count = 1;
  // For the connections of the next start.
  Connection_timings timings;

  struct Impl;

 private:
  // Stops and drops the connections and the local search of a previous start.
  void drop_previous();

  std::unique_ptr<Impl> impl_;
};

}  // namespace net
