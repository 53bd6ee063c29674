/*
 * Turns bursts of events into a few log lines. Callers of note() count events and write the
 * first-of-kind lines on their own thread, while a strand timer writes the summaries and ends the
 * run; one mutex guards the counters and both sides' log writes. A run's first event starts the
 * timer, which re-arms itself until the run ends.
 */
#include "server/run_summary.hpp"

#include <boost/asio/post.hpp>

namespace net {

namespace asio = boost::asio;

namespace {

double seconds_between(Run_summary::Clock::time_point from, Run_summary::Clock::time_point to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count()) / 1000.0;
}

}  // namespace

Run_summary::Run_summary(asio::io_context& io, std::ostream& log, Texts texts)
    : strand_(asio::make_strand(io)), timer_(strand_), log_(log), texts_(std::move(texts)) {}

void Run_summary::note(const std::string& kind, const std::function<std::string()>& first_line) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  const bool began = !in_run_;
  if (began) {
    in_run_ = true;
    run_began_ = said_at_ = now;
    in_run_events_ = since_said_ = 0;
    run_kinds_.clear();
    since_kinds_.clear();
  }
  // With 16 kinds known, a new one falls under "other", so the map never exceeds 17 entries.
  const std::string counted_as =
      run_kinds_.size() < most_kinds || run_kinds_.count(kind) != 0 ? kind : std::string("other");
  ++in_run_events_;
  last_event_ = now;
  if (++run_kinds_[counted_as] == 1) {
    // first_line runs with the mutex held, so it must not call note() or stop() on this object.
    log_ << first_line() << texts_.counted << std::endl;
  } else {
    ++since_said_;
    ++since_kinds_[counted_as];
  }
  // Posted because timer_ is touched only on the strand.
  if (began) asio::post(strand_, [this] { arm(); });
}

void Run_summary::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  asio::post(strand_, [this] { timer_.cancel(); });
}

void Run_summary::arm() {
  timer_.expires_after(run_gap);
  timer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) on_timer();
  });
}

void Run_summary::on_timer() {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  // A wait that had already expired is not undone by cancel().
  if (stopped_) return;
  // Events don't restart the timer: if the last came 0.4 s after arming, the check at 1 s re-arms
  // and the one at 2 s ends the run.
  if (now - last_event_ >= run_gap) {
    if (in_run_events_ > 1)
      log_ << texts_.ended(in_run_events_, seconds_between(run_began_, last_event_), kinds_text(run_kinds_))
           << std::endl;
    in_run_ = false;
    return;
  }
  if (now - said_at_ >= summary_gap) {
    if (since_said_ > 0)
      log_ << texts_.minute(since_said_, seconds_between(said_at_, now), kinds_text(since_kinds_)) << std::endl;
    said_at_ = now;
    since_said_ = 0;
    since_kinds_.clear();
  }
  arm();
}

std::string Run_summary::kinds_text(const std::map<std::string, long long>& counts) const {
  std::string text;
  for (const auto& [kind, count] : counts) {
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + kind;
  }
  return text;
}

}  // namespace net
