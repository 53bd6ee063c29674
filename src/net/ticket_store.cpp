#include "net/ticket_store.hpp"

#include "net/tls.hpp"
#include "utility/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace net {

namespace {

constexpr const char* header = "Plexadyne session tickets 1";
// A session with its ticket and the server's certificate takes one or two kilobytes; the bound
// keeps a whole file of them within what read_text_file reads.
constexpr std::size_t max_session_bytes = 8192;
static_assert(ticket_store_max_entries * (2 * max_session_bytes + 512) < pem_file_max_bytes,
              "a full tickets file must stay readable");

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of lower-case hex text; nullopt when it is none.
std::optional<std::string> bytes_of(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

bool is_host(const std::string& text) {
  return !text.empty() && text.size() <= 255 &&
         std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// One entry's line: host, port, fingerprint ("-" for none), session.
std::optional<Kept_ticket> parse_line(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(' ', from)) != std::string::npos; from = at + 1)
    fields.push_back(line.substr(from, at - from));
  fields.push_back(line.substr(from));
  if (fields.size() != 4 || !is_host(fields[0])) return std::nullopt;
  Kept_ticket entry;
  entry.key.host = fields[0];
  const std::string& port = fields[1];
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), entry.key.port);
  if (error != std::errc() || end != port.data() + port.size() || entry.key.port < 1 || entry.key.port > 65535)
    return std::nullopt;
  if (fields[2] != "-") {
    if (fingerprint_bytes(fields[2]).empty()) return std::nullopt;
    entry.key.fingerprint = fields[2];
  }
  if (fields[3].size() > 2 * max_session_bytes) return std::nullopt;
  auto session = bytes_of(fields[3]);
  if (!session) return std::nullopt;
  entry.session = std::move(*session);
  return entry;
}

std::string line_of(const Kept_ticket& e) {
  return e.key.host + " " + std::to_string(e.key.port) + " " + (e.key.fingerprint.empty() ? "-" : e.key.fingerprint) +
         " " + hex_of(e.session);
}

// `entries` with `entry` as the newest, and no more than the file keeps.
void put_newest(std::vector<Kept_ticket>& entries, const Kept_ticket& entry) {
  entries.erase(
      std::remove_if(entries.begin(), entries.end(), [&](const Kept_ticket& e) { return e.key == entry.key; }),
      entries.end());
  entries.push_back(entry);
  if (entries.size() > ticket_store_max_entries)
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(ticket_store_max_entries));
}

// Whether a waiter of lock_within, given up, still waits for its lock.
std::atomic<bool> waiter_left{false};

// Takes the exclusive lock of `fd` within `deadline`. When it is not had, the descriptor is
// closed: at once, or by the thread still waiting for the lock, as soon as it comes (which
// lets it go again at once).
bool lock_within(int fd, std::chrono::milliseconds deadline) {
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return true;
  // A lock held past a whole deadline is most likely held still (by a run stopped in its
  // write): one thread waits for it at a time, however many tickets come meanwhile.
  if (waiter_left) {
    ::close(fd);
    return false;
  }
  // A blocking wait is served in turn as the holders let go, where tries at intervals could
  // miss every gap between two keeps of a busy run; flock has no deadline of its own, so a
  // thread waits.
  struct Waiting {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool locked = false;
    bool abandoned = false;
  };
  auto waiting = std::make_shared<Waiting>();
  try {
    std::thread([waiting, fd] {
      int result;
      while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      std::lock_guard lock(waiting->mutex);
      waiting->done = true;
      waiting->locked = result == 0;
      if (waiting->abandoned) {
        ::close(fd);
        waiter_left = false;
      }
      waiting->changed.notify_all();
    }).detach();
  } catch (const std::exception&) {
    ::close(fd);
    return false;
  }
  std::unique_lock lock(waiting->mutex);
  if (!waiting->changed.wait_for(lock, deadline, [&] { return waiting->done; })) {
    waiting->abandoned = true;
    waiter_left = true;
    return false;
  }
  if (!waiting->locked) ::close(fd);
  return waiting->locked;
}

// The lock of a tickets file, held for as long as this lives: the file `<file>.lock` beside
// it, which only ever holds the lock.
class File_lock {
 public:
  // Throws std::runtime_error when the lock file cannot be used.
  explicit File_lock(const std::string& file) {
    const std::string path = file + ".lock";
    const auto unusable = [&](const std::string& why) {
      return std::runtime_error("Cannot lock the session tickets file " + file + ": " + why);
    };
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd_ < 0) throw unusable(failure_at(path, errno));
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
      ::close(fd_);
      throw unusable(path + " is not a file of this user's");
    }
  }
  ~File_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  File_lock(const File_lock&) = delete;
  File_lock& operator=(const File_lock&) = delete;

  // Whether the lock was had within `deadline`; once not, this holds nothing.
  bool take(std::chrono::milliseconds deadline) {
    const bool taken = lock_within(fd_, deadline);
    if (!taken) fd_ = -1;
    return taken;
  }

 private:
  int fd_ = -1;
};

// The keeps of every store that write their file off the thread that was given the ticket, one
// after another on a thread of their own, started at the first. Made at the first keep and
// ended at the process's exit (before the log it writes to, made earlier), once the keeps it
// still holds are done: a program that exits just after its handshake keeps its ticket too
// (and tells nobody then: what it would tell has gone).
class Later_keeps {
 public:
  static Later_keeps& all() {
    static Later_keeps keeps;
    return keeps;
  }
  // `keep` is told whether the process is ending.
  void add(std::function<void(bool)> keep) {
    std::lock_guard lock(mutex_);
    keeps_.push_back(std::move(keep));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_one();
  }
  ~Later_keeps() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Later_keeps() = default;
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ending_ || !keeps_.empty(); });
      if (keeps_.empty()) return;
      std::function<void(bool)> keep = std::move(keeps_.front());
      keeps_.pop_front();
      const bool ending = ending_;
      lock.unlock();
      keep(ending);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void(bool)>> keeps_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace

std::string ticket_file_text(const std::vector<Kept_ticket>& entries) {
  std::string text = std::string(header) + "\n";
  for (const Kept_ticket& e : entries) text += line_of(e) + "\n";
  return text;
}

bool is_keepable(const Kept_ticket& entry) {
  const std::string line = line_of(entry);
  if (line.find('\n') != std::string::npos) return false;
  const auto read_back = parse_line(line);
  return read_back && read_back->key == entry.key && read_back->session == entry.session;
}

std::optional<std::vector<Kept_ticket>> parse_ticket_file(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != header) return std::nullopt;
  std::vector<Kept_ticket> entries;
  // Every line whole, the last one too: a file cut short is no file.
  if (text.back() != '\n') return std::nullopt;
  while (std::getline(lines, line)) {
    auto entry = parse_line(line);
    if (!entry || entries.size() >= ticket_store_max_entries) return std::nullopt;
    for (const Kept_ticket& e : entries)
      if (e.key == entry->key) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Ticket_store& Ticket_store::of_folder(const std::string& folder) {
  static std::mutex making;
  // Never destroyed: a connection may end, and keep its ticket, while the process exits.
  static auto* const stores = new std::map<std::string, std::unique_ptr<Ticket_store>>;
  std::lock_guard lock(making);
  std::unique_ptr<Ticket_store>& store = (*stores)[folder];
  if (!store) store = std::make_unique<Ticket_store>(folder);
  return *store;
}

Ticket_store::Ticket_store(const std::string& folder)
    : file_(folder.empty() ? std::string() : folder + "/" + ticket_file_name) {
  entries_ = read_file();
}

std::vector<Kept_ticket> Ticket_store::read_file() const {
  if (file_.empty()) return {};
  remove_abandoned_writes(file_);
  try {
    // The user's alone, and the program's own: no file others may read or own, and none that
    // a link puts in its place.
    auto entries = parse_ticket_file(read_text_file(file_, "session tickets file", File_privacy::own_file));
    if (entries) return std::move(*entries);
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING, "The session tickets file %s is set aside: damaged",
            file_.c_str());
  } catch (const File_read_error& e) {
    if (e.code().value() == ENOENT)
      HV_DLOG(hv::log_component::NETWORK, hv::log_level::INFO, "No session tickets kept yet in %s", file_.c_str());
    else
      HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING, "The session tickets file is set aside: %s",
              e.what());
  } catch (const std::exception& e) {
    HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING, "The session tickets file %s is set aside: %s",
            file_.c_str(), e.what());
  }
  return {};
}

std::string Ticket_store::find(const Ticket_key& key) const {
  std::lock_guard lock(mutex_);
  for (const Kept_ticket& e : entries_)
    if (e.key == key) return e.session;
  return {};
}

void Ticket_store::keep_in_memory(const Kept_ticket& entry) {
  std::lock_guard lock(mutex_);
  put_newest(entries_, entry);
}

namespace {

// What the file would not read back as it is would cost every other entry at the next start:
// such a ticket is not kept at all.
bool check_keepable(const Kept_ticket& entry) {
  if (is_keepable(entry)) return true;
  HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING,
          "A session ticket of %s:%d is not kept: the tickets file would not read it back", entry.key.host.c_str(),
          entry.key.port);
  return false;
}

}  // namespace

std::string Ticket_store::keep(const Ticket_key& key, const std::string& session) {
  const Kept_ticket entry{key, session};
  if (!check_keepable(entry)) return {};
  keep_in_memory(entry);
  return file_.empty() ? std::string() : write_file(key);
}

void Ticket_store::keep_later(const Ticket_key& key, const std::string& session,
                              std::function<void(const std::string&)> tell) {
  const Kept_ticket entry{key, session};
  if (!check_keepable(entry)) return;
  // The next connection of this run offers it at once.
  keep_in_memory(entry);
  if (file_.empty()) return;
  Later_keeps::all().add([this, key, tell = std::move(tell)](bool ending) {
    const std::string problem = write_file(key);
    if (!problem.empty() && tell && !ending) tell(problem);
  });
}

std::string Ticket_store::write_file(const Ticket_key& key) {
  std::lock_guard writing(writing_);
  std::string why;
  try {
    File_lock lock(file_);
    if (!lock.take(ticket_lock_deadline)) {
      HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING,
              "The session ticket of %s:%d is not kept for the next start: another run of the program held the lock "
              "of %s for %lld ms",
              key.host.c_str(), key.port, file_.c_str(), static_cast<long long>(ticket_lock_deadline.count()));
      throw std::runtime_error("another run of the program has held the lock of " + file_ + " for over " +
                               std::to_string(ticket_lock_deadline.count()) + " ms");
    }
    // Another run of the program may have kept tickets of its own since this one read the
    // file: the file's entries count, and this run's others stand in for those it lost.
    std::vector<Kept_ticket> entries = read_file();
    {
      std::lock_guard lock_entries(mutex_);
      std::vector<Kept_ticket> older;
      for (const Kept_ticket& e : entries_)
        if (std::none_of(entries.begin(), entries.end(), [&](const Kept_ticket& f) { return f.key == e.key; }))
          older.push_back(e);
      entries.insert(entries.begin(), older.begin(), older.end());
      // This run's newest of `key`, which may have come since the keep that wrote it.
      const auto newest =
          std::find_if(entries_.begin(), entries_.end(), [&](const Kept_ticket& e) { return e.key == key; });
      if (newest != entries_.end()) put_newest(entries, *newest);
      entries_ = entries;
    }
    write_private_file(file_, ticket_file_text(entries), "session tickets file");
    said_.clear();
    return {};
  } catch (const std::exception& e) {
    why = e.what();
  }
  // The ticket still serves this run, from memory.
  HV_DLOG(hv::log_component::NETWORK, hv::log_level::WARNING, "%s", why.c_str());
  if (why == said_) return {};
  said_ = why;
  return "Session tickets are not kept for the next start: " + why;
}

}  // namespace net
