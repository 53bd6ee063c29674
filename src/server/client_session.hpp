#pragma once
// A served client's search: its settings once received, its search once started, and the jobs
// that act on them, which run on the server's worker threads. The jobs take turns on this
// state with the stopping thread; each hands back the lines to log and the reply to send, for
// the connection to do on its strand.

#include "net/connection.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace evo {
class Search_session;
class Original_settings;
}  // namespace evo

namespace net {

struct Server_shared;

class Client_session {
 public:
  struct Outcome {
    std::vector<std::string> lines;
    std::string frame;  // the reply; none with close
    bool close = false;
    bool search_started = false;
  };

  explicit Client_session(Server_shared& shared);
  // Normally released by release(); this is the last resort.
  ~Client_session();
  Client_session(const Client_session&) = delete;
  Client_session& operator=(const Client_session&) = delete;

  // A reply with its log line.
  static Outcome answer(bool error, const std::string& message, std::string line = {});

  // ---- The jobs ----
  Outcome on_settings(const std::shared_ptr<Received_block>& block);
  Outcome on_hosts(const std::shared_ptr<Received_block>& block);
  Outcome on_seed(const std::shared_ptr<Received_block>& block);
  Outcome on_progress();
  Outcome on_stop_request(const char* line, const char* message);
  Outcome on_resume();

  // Stops and joins the search's threads, and gives its slot back: the connection is done
  // with it.
  void release();
  // From the stopping thread: the search is asked to leave its loops now; joined later.
  // Skips a session whose job holds its state when `wait` is false.
  bool stop_now(bool wait);

 private:
  // A payload's text, charged to the budget while a job reads it.
  struct Inflated {
    std::string text;
    Budget_hold hold;
  };
  static std::optional<Inflated> inflate(const std::shared_ptr<Received_block>& block, Outcome& refusal,
                                         std::uint32_t max_raw);
  void drop_search_locked();

  Server_shared& shared_;
  std::mutex mutex_;
  std::shared_ptr<evo::Original_settings> settings_;
  std::shared_ptr<evo::Search_session> session_;
  std::int32_t participant_index_ = 0;
  std::int32_t participant_count_ = 0;
  bool holds_slot_ = false;
  bool released_ = false;
};

}  // namespace net
