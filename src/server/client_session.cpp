/*
 * Turns the blocks a client sends into a search and governs how long that search lives. Settings
 * are checked and kept first; the hosts message then takes a search slot, builds the session from
 * those settings and starts it; seeds, progress, stop and resume act on that session. mutex_
 * guards the settings, the session and the flags, while payloads are inflated and parsed outside
 * it. Once released_ is set, no job starts, resumes or seeds a search; release() ends the session
 * and gives the slot back.
 */
#include "server/client_session.hpp"

#include "evo/engine/search_session.hpp"
#include "evo/settings/settings.hpp"
#include "evo/settings/settings_archive.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "server/server_shared.hpp"
#include "utility/archive_io.hpp"

#include <sstream>
#include <stdexcept>

namespace net {

namespace {

// A relation that reads a variable its context lacks would index past the data.
void check_relation_variables(const evo::Original_settings& settings) {
  // With 3 names a highest index of 2 passes and 3 throws. The count is cast to int to keep the
  // comparison signed.
  const int highest = settings.search_relation.max_variable_index();
  const auto names = static_cast<int>(settings.context.variable_names.size());
  if (highest >= names)
    throw std::runtime_error("the target relation reads the variable " + std::to_string(highest) + " of " +
                             std::to_string(names));
}

}  // namespace

Client_session::Client_session(Server_shared& shared) : shared_(shared) {}

Client_session::~Client_session() {
  std::shared_ptr<evo::Search_session> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(session_);
  }
  // Empty when release() has run or no search was started; a slot is held only along with a
  // session, so none is owed then.
  if (!session) return;
  session->request_stop();
  session.reset();
  if (holds_slot_) shared_.searches.fetch_sub(1);
}

Client_session::Outcome Client_session::answer(bool error, const std::string& message, std::string line) {
  Outcome outcome;
  if (!line.empty()) outcome.lines.push_back(std::move(line));
  outcome.frame = reply_frame(error, message);
  return outcome;
}

// The block inflated, within the budget; nullopt (with the closing outcome) when it would
// pass it. A damaged block gives the empty text, which no record loads from.
std::optional<Client_session::Inflated> Client_session::inflate(const std::shared_ptr<Received_block>& block,
                                                                Outcome& refusal, std::uint32_t max_raw) {
  // Draws on the same budget as the block's own hold, and travels with the text so that the charge
  // lasts while the caller reads it.
  Inflated inflated{{}, Budget_hold(block->hold.budget())};
  if (Connection::inflate_block(*block, inflated.text, inflated.hold, max_raw) == Inflate_result::refused) {
    refusal.lines.push_back("Error reading buffer: the inflated payload would pass the server's memory budget of " +
                            std::to_string(inflated.hold.budget() ? inflated.hold.budget()->limit() : 0) + " bytes");
    refusal.close = true;
    return std::nullopt;
  }
  *block = Received_block();
  return inflated;
}

Client_session::Outcome Client_session::on_settings(const std::shared_ptr<Received_block>& block) {
  Outcome refusal;
  const std::uint32_t cap = shared_.options.max_settings_bytes;
  // Checked before inflating: too large a block is answered with an error, while one that passes
  // the memory budget closes the connection.
  if (block->oversized != 0) {
    const std::string why = "the settings announce " + std::to_string(block->oversized) + " bytes, more than the " +
                            std::to_string(cap) + " this server takes";
    return answer(true, "Invalid settings: " + why, "Invalid settings: " + why);
  }
  std::optional<Inflated> payload = inflate(block, refusal, cap);
  if (!payload) return refusal;
  auto settings = evo::make_shared_original_settings();
  const std::size_t size = payload->text.size();
  try {
    hv::load_text_archive(payload->text, *settings);
    // Either call may throw; settings_ is set only after both pass, so a bad text leaves earlier
    // settings in place.
    check_relation_variables(*settings);
  } catch (const std::exception& e) {
    const std::string why = std::string("Invalid settings: ") + e.what();
    return answer(true, why, why);
  }
  // The text may be a hundred MiB: let go before the settings are handed on.
  payload.reset();
  {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }
  return answer(false, "Settings received", "Settings received: " + std::to_string(size) + " bytes");
}

Client_session::Outcome Client_session::on_hosts(const std::shared_ptr<Received_block>& block) {
  Outcome refusal;
  const std::optional<Inflated> payload = inflate(block, refusal, max_small_payload_bytes);
  if (!payload) return refusal;
  Child_hosts hosts;
  std::int32_t index = 0;
  std::int32_t count = 0;
  Outcome outcome;
  try {
    load_hosts(payload->text, hosts, index, count);
  } catch (const std::exception& e) {
    outcome.lines.push_back(std::string("Error extracting recieved object: ") + e.what());
    outcome.close = true;
    return outcome;
  }
  std::ostringstream line;
  line << "Hosts received: [";
  for (std::size_t i = 0; i < hosts.size(); ++i)
    line << (i > 0 ? ", " : "") << hosts[i].first << ":" << hosts[i].second;
  line << "], participant " << index << " of " << count;
  outcome.lines.push_back(line.str());

  // Held to the end, start included: stop_now(false) skips this session meanwhile, and
  // stop_now(true) waits for the start.
  std::lock_guard lock(mutex_);
  // stop_now() or release() may have come while the payload was being read; a search started now
  // would outlive the stop.
  if (released_) {
    outcome.close = true;
    return outcome;
  }
  if (!settings_) {
    outcome.frame = reply_frame(true, "No settings received");
    return outcome;
  }
  participant_index_ = index;
  participant_count_ = count;
  try {
    // A second hosts message finds the session there: it keeps its slot and configuration, and is
    // only restarted with the new index and count.
    if (!session_) {
      if (!shared_.take_search_slot()) {
        const std::string busy = std::string(server_busy_prefix) + ": all " + std::to_string(shared_.max_searches) +
                                 " search slots of this server are taken; try another server";
        outcome.lines.push_back("Search refused: " + busy);
        outcome.frame = reply_frame(true, busy);
        return outcome;
      }
      // Set before anything below can throw, so that drop_search_locked() gives the slot back.
      holds_slot_ = true;
      auto session = std::make_shared<evo::Search_session>();
      session->configure(settings_, shared_.options.workers);
      session_ = std::move(session);
    }
    session_->restart(true, participant_index_, participant_count_);
  } catch (const std::exception& e) {
    // Frees the slot but keeps settings_, so a later hosts message can try again with a new
    // session.
    drop_search_locked();
    outcome.lines.push_back(std::string("Search not started: ") + e.what());
    outcome.frame = reply_frame(true, std::string("Invalid settings: ") + e.what());
    return outcome;
  }
  outcome.lines.push_back("Search started");
  outcome.frame = reply_frame(false, "Search started");
  outcome.search_started = true;
  return outcome;
}

Client_session::Outcome Client_session::on_seed(const std::shared_ptr<Received_block>& block) {
  Outcome refusal;
  const std::optional<Inflated> payload = inflate(block, refusal, max_small_payload_bytes);
  if (!payload) return refusal;
  std::string seed;
  std::uint64_t tag = 0;
  Outcome outcome;
  try {
    load_seed(payload->text, seed, tag);
  } catch (const std::exception& e) {
    outcome.lines.push_back(std::string("Error extracting recieved object: ") + e.what());
    outcome.close = true;
    return outcome;
  }
  bool usable = false;
  {
    std::lock_guard lock(mutex_);
    // Without a session, or once stopped, nothing is queued; the client is told so in a normal
    // reply, not an error.
    usable = session_ && !released_ && session_->queue_seed(seed, tag);
  }
  return answer(false, usable ? "Seed queued" : "Seed not usable",
                "Seed " + std::to_string(tag) + (usable ? " queued: " : " not usable: ") + seed);
}

Client_session::Outcome Client_session::on_progress() {
  evo::Search_progress progress;
  {
    std::lock_guard lock(mutex_);
    // With no session the reply carries a default Search_progress; one stopped by stop_now() can
    // still be read.
    if (session_) progress = session_->snapshot();
  }
  std::ostringstream text;
  save_record(text, progress);
  Outcome outcome;
  outcome.frame = Connection::object_frame(text.str());
  return outcome;
}

Client_session::Outcome Client_session::on_stop_request(const char* line, const char* message) {
  {
    std::lock_guard lock(mutex_);
    if (session_) session_->request_stop();
  }
  return answer(false, message, line);
}

Client_session::Outcome Client_session::on_resume() {
  {
    std::lock_guard lock(mutex_);
    // The test of released_ keeps a late resume from undoing stop_now().
    if (session_ && !released_) session_->restart(false, participant_index_, participant_count_);
  }
  return answer(false, "Search resumed", "Resume");
}

void Client_session::release() {
  std::shared_ptr<evo::Search_session> session;
  bool slot = false;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    // Moved out under the lock but ended outside it, so that joining the search's threads does not
    // hold up stop_now().
    session = std::move(session_);
    settings_.reset();
    slot = holds_slot_;
    // Cleared under the lock, so a second release() does not lower the count again.
    holds_slot_ = false;
  }
  if (session) {
    session->request_stop();
    session.reset();
  }
  if (slot) shared_.searches.fetch_sub(1);
  shared_.queue_trim();
}

bool Client_session::stop_now(bool wait) {
  // Not locked yet: without `wait`, a mutex held by a job makes this return false at once, with
  // nothing changed.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return false;
  }
  released_ = true;
  if (session_) session_->request_stop();
  return true;
}

// The caller holds mutex_, and the threads are joined under it. Clearing holds_slot_ keeps
// release() from giving the same slot back twice.
void Client_session::drop_search_locked() {
  std::shared_ptr<evo::Search_session> session = std::move(session_);
  if (session) {
    session->request_stop();
    session.reset();
  }
  if (holds_slot_) shared_.searches.fetch_sub(1);
  holds_slot_ = false;
}

}  // namespace net
