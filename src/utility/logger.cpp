/*
 * Implements an output stream that prefixes each line with an optional time and label and copies
 * it to several targets. Text written to a Logger gathers in its Buffer, apart for each thread,
 * until a flush, a full buffer or the destructor hands it to the Logger_sink, which splits it into
 * lines and writes them to the targets. A target that is itself a Logger gets the lines directly
 * in its sink and adds its own prefix. Buffer and sink work under the sink's recursive mutex,
 * which lets these calls nest in one thread.
 */
#include "utility/logger.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace hv {

namespace {

boost::posix_time::ptime local_now() { return boost::posix_time::microsec_clock::local_time(); }

// "2026-Dec-14": plain year, English month abbreviation, two-digit day; no locale involved.
std::string format_date(const boost::gregorian::date& day) {
  static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%d-%s-%02d", static_cast<int>(day.year()),
                              months[day.month() - 1], static_cast<int>(day.day()));
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Only a target whose type is exactly Logger is a nested Logger; a class derived from it is
// written like any other stream.
Logger* as_nested_logger(std::ostream* target) {
  // typeid of a dereferenced pointer gives the object's dynamic type, so a derived class compares
  // unequal although a dynamic_cast would accept it.
  return typeid(*target) == typeid(Logger) ? static_cast<Logger*>(target) : nullptr;
}

}  // namespace

// A default Boost date is not-a-date, which differs from any real day. With date lines on, the
// first line written is therefore preceded by one.
Logger_sink::Logger_sink(const std::string& label)
    : label_(label),
      last_day_(std::make_shared<boost::gregorian::date>()),
      mutex_(std::make_shared<std::recursive_mutex>()),
      clock_(local_now) {}

Logger_sink::~Logger_sink() {
  // Waits for a write in progress in another thread. The lock is released at the end of this body,
  // before the mutex member goes.
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  closed_ = true;
}

std::streamsize Logger_sink::write(const char* text, std::streamsize n) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  // Reports the text as accepted although it is dropped, so that writing to a closed Logger does
  // not look like a stream failure.
  if (closed_) return n;
  std::vector<std::unique_lock<std::recursive_mutex>> nested;
  // Nested sinks are locked for the whole write, not per line, so other threads cannot put lines
  // of their own into them between two lines of this text.
  lock_nested_targets(nested);
  split_lines(text, n, true);
  flush();
  return n;
}

// Always from this Logger towards its targets: two writers take the locks they share in the same
// order.
void Logger_sink::lock_nested_targets(std::vector<std::unique_lock<std::recursive_mutex>>& held) const {
  for (std::ostream* target : targets_) {
    Logger* nested = as_nested_logger(target);
    if (nested == nullptr) continue;
    Logger_sink& sink = nested->sink();
    // Locked before its targets are read one level down. A Logger reached by two paths is locked
    // twice, which the recursive mutex allows, and each entry in held undoes one of them.
    held.emplace_back(*sink.mutex_);
    sink.lock_nested_targets(held);
  }
}

// With label "run" and separator ": ", "a\nb" written at a line start gives "run: a" and an
// unfinished "run: b". at_line_start_ is then false, so a following "c\n" completes that line as
// "run: bc" without a new prefix. date_check is false when an outer Logger passes its text in.
std::streamsize Logger_sink::split_lines(const char* text, std::streamsize n, bool date_check) {
  if (n <= 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  if (closed_) return n;
  std::size_t left = static_cast<std::size_t>(n);
  while (left > 0) {
    if (at_line_start_) {
      if (date_lines_) {
        write_date_line(date_check);
        flush();
      }
      at_line_start_ = false;
      write_prefix(Targets::all);
    }
    const char* newline = static_cast<const char*>(std::memchr(text, '\n', left));
    if (newline == nullptr) {
      write_to(Targets::all, text, left);
      break;
    }
    // The count includes the newline, so a nested Logger receives it too and knows that its own
    // line has ended.
    const std::size_t line = static_cast<std::size_t>(newline - text) + 1;
    write_to(Targets::all, text, line);
    flush();
    // The next prefix waits until more text arrives.
    at_line_start_ = true;
    text += line;
    left -= line;
  }
  return n;
}

// The time stamp goes to plain targets only (a nested Logger writes its own); the label goes to
// `label_targets`.
void Logger_sink::write_prefix(Targets label_targets) {
  if (write_time_) {
    write_time_stamp();
    write_to(Targets::plain, separator_);
  }
  if (!label_.empty()) {
    write_to(label_targets, label_);
    write_to(label_targets, separator_);
  }
}

// The day is recorded even when date_check is false, so a nested Logger fed from outside will not
// write a date line for that day later. The day is compared only when a line begins; one that runs
// past midnight stays whole.
void Logger_sink::write_date_line(bool date_check) {
  const boost::gregorian::date today = clock_().date();
  if (*last_day_ == today) return;
  *last_day_ = today;
  if (!date_check) return;
  write_prefix(Targets::plain);
  write_to(Targets::plain, format_date(today) + "\n");
}

void Logger_sink::write_time_stamp() {
  const boost::posix_time::time_duration time = clock_().time_of_day();
  const long hours = time.hours();
  // Noon and midnight are 12 on a 12-hour clock; the microseconds keep their leading zeros,
  // or .007615 would read as .7615 and stamps would look out of order.
  const long clock_hour = hours % 12 == 0 ? 12 : hours % 12;
  // Five past midnight gives "12:05:00.000000AM" and 13:05 gives "1:05:00.000000PM". The longest
  // stamp has 17 characters, well within the 30 bytes.
  char text[30];
  const int n = std::snprintf(text, sizeof text, "%i:%02i:%02i.%06i%s", static_cast<int>(clock_hour),
                              static_cast<int>(time.minutes()), static_cast<int>(time.seconds()),
                              static_cast<int>(time.total_microseconds() % 1000000),
                              hours < 12 ? "AM" : "PM");
  if (n > 0) write_to(Targets::plain, text, std::strlen(text));
}

// Plain targets are streams that are not a nested Logger. Targets::all reaches both kinds, and any
// other value only the nested ones.
void Logger_sink::write_to(Targets which, const char* text, std::size_t n) {
  for (std::ostream* target : targets_) {
    // Tested again for each target because the recursive mutex lets the writing thread itself
    // close this Logger from inside a target's write.
    if (closed_) return;
    Logger* nested = as_nested_logger(target);
    if (which == Targets::plain) {
      if (nested == nullptr && !target->fail())
        target->write(text, static_cast<std::streamsize>(n));
    } else if (nested != nullptr) {
      // Straight into the nested Logger's lines, past its buffer, without its date line.
      nested->sink().split_lines(text, static_cast<std::streamsize>(n), false);
    } else if (which == Targets::all) {
      target->write(text, static_cast<std::streamsize>(n));
    }
  }
}

void Logger_sink::flush() {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  for (std::ostream* target : targets_) {
    if (closed_) return;
    // For a nested Logger this also hands over what the calling thread had pending in that
    // Logger's own buffer.
    target->flush();
  }
}

void Logger_sink::imbue(const std::locale& locale) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  for (std::ostream* target : targets_) {
    if (closed_) return;
    target->imbue(locale);
  }
}

void Logger_sink::add_target(std::ostream& target) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  // Only the address is kept, so the target must stay alive until it is cleared or this Logger is
  // gone. A stream added twice gets each line twice.
  targets_.push_back(&target);
}

// Nothing is flushed first: text still pending in the buffer goes to whatever targets exist when
// it is handed over.
void Logger_sink::clear_targets() {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  targets_.clear();
}

// Taking the lock keeps a change out of the middle of another thread's write. The label is applied
// when a line starts in the sink, so pending text gets the new one.
void Logger_sink::set_label(const std::string& label) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  label_ = label;
}

void Logger_sink::set_separator(const std::string& separator) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  separator_ = separator;
}

void Logger_sink::set_write_time(bool write_time) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  write_time_ = write_time;
}

void Logger_sink::set_date_lines(bool date_lines) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  date_lines_ = date_lines;
}

void Logger_sink::set_clock(Local_clock clock) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  clock_ = std::move(clock);
}

// Later text is discarded, including what is still pending in the buffer at this moment.
void Logger_sink::close() {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  closed_ = true;
}

// Without a put area each character arrives through xsputn or overflow, where the lock is taken; a
// shared area would be filled without it.
Logger::Buffer::Buffer(const std::string& label) : sink_(label) { setp(nullptr, nullptr); }

// Separate entries keep the pieces of one thread's line from mixing with another's. The caller
// must hold the sink's mutex, and the iterator is good only until pending_ next changes.
std::vector<Logger::Buffer::Pending>::iterator Logger::Buffer::pending_of_this_thread() {
  const std::thread::id self = std::this_thread::get_id();
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [&](const Pending& p) { return p.writer == self; });
  if (found != pending_.end()) return found;
  pending_.push_back(Pending{self, {}});
  return pending_.end() - 1;
}

// The entry goes before the text is written, so that the buffers of threads that have ended
// do not pile up.
void Logger::Buffer::hand_over(std::vector<Pending>::iterator pending) {
  const std::string text = std::move(pending->text);
  pending_.erase(pending);
  if (!text.empty()) sink_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Takes the text of all threads, not just the caller's, starting with the oldest entry.
void Logger::Buffer::hand_over_all() {
  std::lock_guard<std::recursive_mutex> lock(sink_.mutex());
  while (!pending_.empty()) hand_over(pending_.begin());
}

std::streamsize Logger::Buffer::xsputn(const char* text, std::streamsize n) {
  std::lock_guard<std::recursive_mutex> lock(sink_.mutex());
  std::streamsize left = n;
  while (left > 0) {
    // Looked up again on each pass because hand_over erases the entry. If capacity were 100, 250
    // characters would be handed over as 100 and 100, with 50 left pending; exactly 100 would all
    // stay pending.
    auto pending = pending_of_this_thread();
    // A full buffer is handed over when more text arrives, not when it fills.
    if (pending->text.size() >= capacity) {
      hand_over(pending);
      continue;
    }
    const std::size_t take = std::min(static_cast<std::size_t>(left), capacity - pending->text.size());
    pending->text.append(text, take);
    text += take;
    left -= static_cast<std::streamsize>(take);
  }
  return n;
}

Logger::Buffer::int_type Logger::Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char one = traits_type::to_char_type(c);
    xsputn(&one, 1);
  }
  // An eof argument means there is no character to store. not_eof turns it into another value,
  // since returning eof itself would signal failure.
  return traits_type::not_eof(c);
}

int Logger::Buffer::sync() {
  std::lock_guard<std::recursive_mutex> lock(sink_.mutex());
  const std::thread::id self = std::this_thread::get_id();
  // Searches without pending_of_this_thread, which would add an empty entry for a thread that
  // flushes without having written. Other threads' unfinished text stays pending.
  const auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.writer == self; });
  if (found != pending_.end()) hand_over(found);
  sink_.flush();
  return 0;
}

void Logger::Buffer::imbue(const std::locale& locale) { sink_.imbue(locale); }

// The base class is constructed before buffer_, so it starts with no buffer, and init attaches the
// real one once it exists. The copy, if kept, is the first target.
Logger::Logger(const std::string& label, bool keep_copy) : std::ostream(nullptr), buffer_(label) {
  init(&buffer_);
  if (keep_copy) sink().add_target(copy_);
}

Logger::Logger(std::ostream& target, const std::string& label, bool keep_copy)
    : Logger(label, keep_copy) {
  sink().add_target(target);
}

Logger::Logger(std::ostream& target1, std::ostream& target2, const std::string& label,
               bool keep_copy)
    : Logger(label, keep_copy) {
  sink().add_target(target1);
  sink().add_target(target2);
}

// The targets are still written to here, so they must outlive the Logger unless they were cleared
// before.
Logger::~Logger() {
  try {
    buffer_.hand_over_all();
    sink().flush();
  } catch (...) {
    // A failure while handing over the last text must not leave the destructor.
  }
}

void Logger::add_target(std::ostream& target) { sink().add_target(target); }
void Logger::clear_targets() { sink().clear_targets(); }
void Logger::set_label(const std::string& label) { sink().set_label(label); }
void Logger::set_separator(const std::string& separator) { sink().set_separator(separator); }
void Logger::set_write_time(bool write_time) { sink().set_write_time(write_time); }
void Logger::set_date_lines(bool date_lines) { sink().set_date_lines(date_lines); }
void Logger::set_clock(Local_clock clock) { sink().set_clock(std::move(clock)); }
void Logger::close() { sink().close(); }

std::string Logger::text() {
  // Hands over the calling thread's pending text only; what other threads have not flushed is
  // absent from the result. Without keep_copy the copy was never a target and the result is empty.
  flush();
  std::lock_guard<std::recursive_mutex> lock(sink().mutex());
  return copy_.str();
}

}  // namespace hv
