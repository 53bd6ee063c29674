#pragma once
// Log lines for events that come in runs: a flood's refusals, its connections closed before
// their hello. A line for each would grow the log by millions a day, so the first event of
// each kind in a run is written with its own line, the rest are counted and written with their
// counts by kind once a minute while the run goes on, and once more when a second has passed
// without one, which ends the run.
//
// Safe from any thread; the timer runs on a strand of the given I/O context.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

namespace net {

class Run_summary {
 public:
  using Clock = std::chrono::steady_clock;

  // What the summaries say: `events` counted in `seconds`, `kinds` their counts by kind
  // ("12 without ..., 3 closed ..."). `minute` is written each minute of a run, `ended` at its
  // end when it had more than one event.
  struct Texts {
    std::string counted;  // after each first line: "; further refusals are counted"
    std::function<std::string(long long events, double seconds, const std::string& kinds)> minute;
    std::function<std::string(long long events, double seconds, const std::string& kinds)> ended;
  };

  static constexpr std::chrono::seconds run_gap{1};
  static constexpr std::chrono::seconds summary_gap{60};
  // Kinds told apart in one run; more are counted as "other".
  static constexpr std::size_t most_kinds = 16;

  Run_summary(boost::asio::io_context& io, std::ostream& log, Texts texts);

  // One event of `kind` (its label in the counts); `first_line` gives its own line, asked only
  // when it is the first of its kind in the run.
  void note(const std::string& kind, const std::function<std::string()>& first_line);
  // No more lines; the timer is cancelled.
  void stop();

 private:
  void arm();
  void on_timer();
  std::string kinds_text(const std::map<std::string, long long>& counts) const;

  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::steady_timer timer_;
  std::ostream& log_;
  const Texts texts_;
  std::mutex mutex_;
  bool in_run_ = false;
  bool stopped_ = false;
  Clock::time_point run_began_;
  Clock::time_point said_at_;
  Clock::time_point last_event_;
  long long in_run_events_ = 0;
  long long since_said_ = 0;
  std::map<std::string, long long> run_kinds_;    // every kind of the run, to tell a first from the rest
  std::map<std::string, long long> since_kinds_;  // those since the last summary
};

}  // namespace net
