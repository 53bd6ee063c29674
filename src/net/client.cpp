/*
 * Runs one search over a set of server connections and an optional local session and joins their
 * states into single answers. A start drops what the last one left, deals the hosts into groups,
 * opens a connection for each non-empty group and then restarts the local session. Pause, resume
 * and stop mostly set flags that a connection's request loop reads on its next pass, so they
 * return before the servers have acted. Settings must be handed over before a start, because a
 * successful start lets them go.
 */
#include "net/client.hpp"

#include "evo/engine/search_session.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "net/client_connection.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>

#include <stdexcept>
#include <thread>
#include <vector>

namespace net {

// One TLS context serves the connections of every start. Each of them shares its ownership, since
// pending handlers can keep a connection alive longer than the client.
struct Client::Impl {
  explicit Impl(const Peer_trust& trust) : tls(std::make_shared<Client_tls_context>(trust)) {}
  std::shared_ptr<Client_tls_context> tls;
  std::vector<std::shared_ptr<Client_connection>> connections;
};

Client::Client(std::ostream& log, const Peer_trust& trust)
    : logger(std::make_shared<hv::Logger>(log, "")), impl_(std::make_unique<Impl>(trust)) {}

Client::~Client() {
  // A destructor is noexcept by default, so an exception leaving it would end the program.
  try {
    // The logs close first: a connection still held by its handlers can outlast this object, while
    // the stream written to belongs to the caller.
    logger->close();
    for (const auto& c : impl_->connections) c->close_log();
    request_stop();
    stop();
    stop_now();
  } catch (...) {
    // Nothing to report to: the logs are closed.
  }
}

void Client::set_original_settings(std::shared_ptr<evo::Original_settings>& settings) {
  const math::Expression& relation = settings->search_relation;
  if (relation.op.id != math::op::EQUATION_EQUAL)
    throw std::runtime_error("The search relation must be a valid equality, such as y = f(x).");
  if (relation.count_functions() == 0)
    throw std::runtime_error("The search relation must contain at least one function");
  original_settings = std::move(settings);
  settings.reset();
}

void Client::drop_previous() {
  // Dropping a connection does not stop it: a pending timer keeps it alive and polling. So
  // each is told to end, as stop_now does, before it is let go.
  for (const auto& c : impl_->connections) {
    // Both flags come before the close, because on_disconnect moves on to another host unless it
    // finds one of them set.
    c->stop_requested = true;
    c->closed = true;
    c->close_log();
    c->close();
  }
  impl_->connections.clear();
  if (local_search) {
    local_search->request_stop();
    local_search.reset();
  }
}

void Client::start(const Host_list& hosts, int groups, bool local, int index, int count) {
  started = true;
  paused = false;
  drop_previous();
  // With index 0 and a local search, the local search is participant 0, the servers count from 1,
  // and a count of 0 becomes 1. With index 3 the local number is 3 and the servers count from 4.
  if (index == 0 && local) {
    local_index = 0;
    next_participant = 1;
    if (count == 0) count = 1;
  } else {
    local_index = index;
    next_participant = index + 1;
  }
  group_count = groups;
  participant_count = count;
  try {
    connect_hosts(hosts, groups, &next_participant, count);
    if (local) {
      auto session = std::make_shared<evo::Search_session>();
      session->configure(original_settings, 0);
      session->restart(true, local_index, count);
      local_search = std::move(session);
    }
  } catch (...) {
    // After a throw is_running must not report a search on the strength of `started`. The settings
    // stay stored, so another start can use them.
    started = false;
    throw;
  }
  // Each connection has its own shared pointer to the settings, which it needs to set up a
  // replacement server.
  original_settings.reset();
}

void Client::connect_hosts(const Host_list& hosts, int groups, std::int32_t* counter, int count) {
  if (!original_settings) throw std::runtime_error("cannot start search: no original_settings set in net::Client");
  const std::size_t n = static_cast<std::size_t>(std::max(groups, 1));
  std::vector<Child_hosts> dealt(n);
  // Five hosts in two groups give hosts 0, 2, 4 and hosts 1, 3. With more groups than hosts, the
  // groups left empty are skipped below.
  for (std::size_t i = 0; i < hosts.size(); ++i) dealt[i % n].emplace_back(hosts[i].first, hosts[i].second);
  for (Child_hosts& group : dealt) {
    if (group.empty()) continue;
    // Taken before the pop, so that the connected host is counted too: with the counter at 1, a
    // group of three gets number 1 and the next group number 4.
    const auto size = static_cast<std::int32_t>(group.size());
    // The binding copies the pair, so host and port stay valid after pop_back removes the element.
    const auto [host, port] = group.back();
    group.pop_back();
    auto connection = Client_connection::create(impl_->tls, host, port, std::move(group), original_settings, logger,
                                                *counter, count, timings);
    impl_->connections.push_back(connection);
    connection->start();
    *counter += size;
  }
}

void Client::pause() {
  paused = true;
  for (const auto& c : impl_->connections) c->pause_requested = true;
  if (local_search) local_search->request_stop();
}

void Client::resume() {
  paused = false;
  for (const auto& c : impl_->connections) c->resume_requested = true;
  // The local search was paused by a stop, so resuming is a restart under the same participant
  // number; start passes true where this passes false.
  if (local_search) local_search->restart(false, local_index, participant_count);
}

void Client::pause_and_wait() {
  while (is_running() && !is_paused()) {
    pause();
    std::this_thread::yield();
  }
}

void Client::resume_and_wait() {
  while (is_running() && is_paused()) {
    resume();
    std::this_thread::yield();
  }
}

void Client::request_stop() {
  for (const auto& c : impl_->connections) {
    c->stop_requested = true;
    // Without a socket there may be no disconnect to clear `active` soon, and is_running would go
    // on counting the connection.
    if (!c->is_open()) c->active = false;
  }
  if (local_search) local_search->request_stop();
  started = false;
  paused = false;
}

void Client::stop() {
  started = false;
  request_stop();
  for (const auto& c : impl_->connections) {
    c->closed = true;
    // An open connection may be in the middle of an exchange: its own loop sends the close, and
    // wind_up only bounds the wait.
    if (!c->is_open()) c->close();
    else c->wind_up(timings.stop_grace);
  }
  if (local_search) local_search->request_stop();
}

void Client::stop_now() {
  started = false;
  stop();
  if (local_search) local_search->request_stop();
  // Cuts short the grace that stop allowed. Called off the I/O thread, close only posts, so a
  // socket can still be open on return.
  for (const auto& c : impl_->connections)
    if (c->is_open()) c->close();
}

bool Client::is_running() const {
  // Covers the time before the I/O thread has made a connection active. After a stop, the
  // connections still winding down keep the answer true.
  if (started) return true;
  for (const auto& c : impl_->connections)
    if (c->active) return true;
  return local_search && local_search->is_running();
}

bool Client::is_connected() const {
  for (const auto& c : impl_->connections)
    if (c->is_open()) return true;
  return false;
}

bool Client::is_paused() const { return paused && is_running(); }

bool Client::is_waiting_for_servers() const {
  if (!started || local_search || impl_->connections.empty()) return false;
  // A first attempt still under way is not known to fail yet.
  for (const auto& c : impl_->connections) {
    const Server_phase phase = c->status().phase;
    if (phase == Server_phase::running || phase == Server_phase::connecting) return false;
  }
  return true;
}

std::vector<Server_status> Client::server_statuses() const {
  std::vector<Server_status> statuses;
  statuses.reserve(impl_->connections.size());
  for (const auto& c : impl_->connections) statuses.push_back(c->status());
  return statuses;
}

bool Client::queue_seed(const std::string& text, std::uint64_t tag) {
  // push_seed only queues the text for the request loop, so the servers have no part in the
  // answer.
  for (const auto& c : impl_->connections) c->push_seed(text, tag);
  return local_search && local_search->queue_seed(text, tag);
}

namespace {

// Parts with 1000 evaluations at generation 40 and 500 at generation 60 give 1500 at generation
// 60. The cores come separately because a lost server's last record may still name some.
void add_to(evo::Search_progress& total, const evo::Search_progress& part, int cores) {
  total.evaluations += part.evaluations;
  total.cpu_cores += cores;
  total.generations = std::max(total.generations, part.generations);
  total.tracker.merge(part.tracker);
  if (!part.time.is_not_a_date_time() && part.time > total.time) total.time = part.time;
}

}  // namespace

evo::Search_progress Client::collect_progress() {
  evo::Search_progress total(0, 0, 0);
  total.clear_time();
  for (const auto& c : impl_->connections) {
    // Held for the copy alone, so that merging the fronts does not keep the I/O thread waiting.
    std::unique_lock lock(c->state_mutex);
    const evo::Search_progress part(c->progress);
    lock.unlock();
    const int cores = (!c->is_open() || !c->active) ? 0 : part.cpu_cores;
    add_to(total, part, cores);
  }
  if (local_search) {
    const evo::Search_progress part = local_search->snapshot();
    add_to(total, part, part.cpu_cores);
  }
  return total;
}

evo::Search_progress Client::get_progress() {
  evo::Search_progress progress = collect_progress();
  progress.time = boost::posix_time::ptime();
  return progress;
}

std::size_t Client::connection_count() const { return impl_->connections.size(); }

evo::Search_progress Client::connection_progress(std::size_t i) const {
  // An index past the last connection throws std::out_of_range. The returned copy is complete
  // before the lock is released.
  Client_connection& c = *impl_->connections.at(i);
  std::lock_guard lock(c.state_mutex);
  return c.progress;
}

}  // namespace net
