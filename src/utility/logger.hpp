#pragma once
// hv::Logger: the log stream of long-running activities (server connections, the update
// check, a search's log). It copies everything written to it to a list of target streams and
// starts every line with the time of day and an optional label:
//
//     3:04:05.123456PM> server-1> text of the line
//
// Before the first line of each calendar day (the very first line included) it writes a date
// line, "3:04:05.123456PM> server-1> 2026-Dec-14". A Logger may be a target of another; it
// then receives the other's label and text behind its own time stamp and label, but neither
// the other's time stamp nor its date lines.
//
// Threads: any thread may write to a Logger, flush it, change its fields or close it. Each
// thread's text waits in a buffer of its own until that thread flushes (std::flush,
// std::endl), until 4096 bytes have gathered, or until the Logger is destroyed, so that lines
// of different threads do not run into each other. Text that comes through a Logger that
// targets this one (a connection's log writing into a search's log, say) is written under
// both Loggers' locks, a whole hand-over at a time. The locks are taken from the writing
// Logger towards its targets, so Loggers must not target each other in a circle. What
// manipulators set (width, precision) is the stream's own and shared by all its writers.

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <functional>
#include <ios>
#include <locale>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace hv {

class Logger;

// The local time of now with microseconds; replaceable so that tests can control the time
// stamps and the day changes.
using Local_clock = std::function<boost::posix_time::ptime()>;

// The device under a Logger's buffer: splits text into lines and writes them, with their
// prefixes, to the targets. Copies share the last date seen and the mutex; every operation
// holds the mutex, which is recursive because one write locks it again for its parts.
class Logger_sink {
public:
  explicit Logger_sink(const std::string& label);
  Logger_sink(const Logger_sink&) = default;
  Logger_sink& operator=(const Logger_sink&) = default;
  ~Logger_sink();

  // Takes all n characters (also when closed, when they are dropped) and flushes the targets.
  // The Loggers among the targets (and theirs) stay locked for the whole write, so that no
  // other writer's text lands inside it.
  std::streamsize write(const char* text, std::streamsize n);
  void flush();
  void imbue(const std::locale& locale);

  void add_target(std::ostream& target);
  void clear_targets();
  void set_label(const std::string& label);
  void set_separator(const std::string& separator);
  void set_write_time(bool write_time);
  void set_date_lines(bool date_lines);
  void set_clock(Local_clock clock);
  void close();

  std::recursive_mutex& mutex() const { return *mutex_; }

private:
  enum class Targets { plain, all, nested };

  std::streamsize split_lines(const char* text, std::streamsize n, bool date_check);
  void write_prefix(Targets label_targets);
  void write_date_line(bool date_check);
  void write_time_stamp();
  void write_to(Targets which, const char* text, std::size_t n);
  void write_to(Targets which, const std::string& text) { write_to(which, text.data(), text.size()); }
  void lock_nested_targets(std::vector<std::unique_lock<std::recursive_mutex>>& held) const;

  std::vector<std::ostream*> targets_;
  bool at_line_start_ = true;
  bool write_time_ = true;
  std::string label_;
  std::string separator_ = "> ";
  bool date_lines_ = true;
  std::shared_ptr<boost::gregorian::date> last_day_;
  bool closed_ = false;
  std::shared_ptr<std::recursive_mutex> mutex_;
  Local_clock clock_;
};

class Logger : public std::ostream {
public:
  // In every form the text copy, when kept, is the first target, then the given streams in
  // order. The Logger does not own its targets.
  explicit Logger(const std::string& label = "", bool keep_copy = false);
  Logger(std::ostream& target, const std::string& label, bool keep_copy = false);
  Logger(std::ostream& target1, std::ostream& target2, const std::string& label,
         bool keep_copy = false);
  // Hands any buffered text to the sink (errors are swallowed), then closes the sink.
  ~Logger() override;

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // A stream added twice is written twice.
  void add_target(std::ostream& target);
  // Removes every target, the text copy too.
  void clear_targets();
  // These show at the next line start.
  void set_label(const std::string& label);
  void set_separator(const std::string& separator);
  void set_write_time(bool write_time);
  void set_date_lines(bool date_lines);
  // Replaces the local clock (for tests).
  void set_clock(Local_clock clock);
  // From now on text, flushes and locale changes reach no target.
  void close();

  // Flushes, then returns everything the text copy received so far ("" when none is kept).
  std::string text();

private:
  friend class Logger_sink;

  // One buffer of up to 4096 bytes per writing thread, handed to the sink when full and on
  // that thread's flush. There is no put area: every character reaches xsputn or overflow,
  // which take the sink's lock.
  class Buffer : public std::streambuf {
  public:
    static constexpr std::size_t capacity = 4096;

    explicit Buffer(const std::string& label);
    Logger_sink& sink() { return sink_; }
    // Hands every thread's text to the sink, oldest buffer first.
    void hand_over_all();

  protected:
    std::streamsize xsputn(const char* text, std::streamsize n) override;
    int_type overflow(int_type c) override;
    int sync() override;
    void imbue(const std::locale& locale) override;

  private:
    struct Pending {
      std::thread::id writer;
      std::string text;
    };
    // Under the sink's lock.
    std::vector<Pending>::iterator pending_of_this_thread();
    void hand_over(std::vector<Pending>::iterator pending);

    Logger_sink sink_;
    std::vector<Pending> pending_;  // guarded by the sink's mutex
  };

  Logger_sink& sink() { return buffer_.sink(); }

  std::ostringstream copy_;
  Buffer buffer_;
};

}  // namespace hv
