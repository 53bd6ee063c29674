#include "desktop/shell/project_file_guard.hpp"

#include "utility/random.hpp"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

std::string systemPath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

// The first line of every lock file; a file under the lock's name without it is not ours.
constexpr char lockHeading[] = "plexadyne project lock 1";
// More than any lock of ours holds: a larger file is not one.
constexpr std::size_t maxLockBytes = 4096;

// A value on one line of its own.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return oneLine(name);
}

std::string userName() {
  if (const struct passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr)
    return oneLine(entry->pw_name);
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return oneLine(user);
  return std::to_string(::geteuid());
}

// When the process started, in clock ticks after the boot (the 22nd field of its stat
// line); empty where it cannot be read.
std::string processStart(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return std::string();
  char buffer[1024];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const std::string line(buffer, n);
  // The command name in parentheses may hold blanks and parentheses of its own.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::string();
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    if (field == 22) return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) return std::string();
    at = end;
  }
  return std::string();
}

struct ReadLock {
  bool isLock = false;  // a regular file that holds a lock of ours
  std::string content;
  dev_t device = 0;
  ino_t inode = 0;
  std::string host;
  long pid = 0;
  std::string start;
  std::string user;
  std::string since;
};

// The file under the lock's name, read without following a link and without waiting on a
// pipe someone put there.
ReadLock readLock(const std::string& path) {
  ReadLock lock;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lock;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > maxLockBytes) {
    ::close(fd);
    return lock;
  }
  std::vector<char> buffer(maxLockBytes + 1);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == buffer.size()) break;
  }
  ::close(fd);
  if (got > maxLockBytes) return lock;
  lock.content.assign(buffer.data(), got);
  lock.device = info.st_dev;
  lock.inode = info.st_ino;

  std::size_t at = 0;
  bool first = true;
  while (at < lock.content.size()) {
    std::size_t end = lock.content.find('\n', at);
    if (end == std::string::npos) end = lock.content.size();
    const std::string line = lock.content.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != lockHeading) return lock;
      first = false;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "host") lock.host = value;
    else if (key == "pid") std::from_chars(value.data(), value.data() + value.size(), lock.pid);
    else if (key == "start") lock.start = value;
    else if (key == "user") lock.user = value;
    else if (key == "since") lock.since = value;
  }
  lock.isLock = !first;
  return lock;
}

// Whether the lock's holder may still run. A holder on another host cannot be asked.
bool holderAlive(const ReadLock& lock) {
  if (lock.host != hostName()) return true;
  if (lock.pid <= 0) return false;
  if (::kill(static_cast<pid_t>(lock.pid), 0) != 0 && errno == ESRCH) return false;
  // The process id may have passed to another process since the holder ended.
  const std::string start = processStart(lock.pid);
  return lock.start.empty() || start.empty() || start == lock.start;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ---- stamps ----------------------------------------------------------------------------------

std::string DiskStamp::toText() const {
  if (!exists) return std::string();
  return std::to_string(device) + ' ' + std::to_string(inode) + ' ' + std::to_string(size) + ' ' +
         std::to_string(modifiedNs) + ' ' + std::to_string(changedNs);
}

std::optional<DiskStamp> DiskStamp::fromText(const std::string& text) {
  DiskStamp stamp;
  stamp.exists = true;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  const auto field = [&](auto& value) {
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return false;
    at = next;
    if (at < end && *at == ' ') ++at;
    return true;
  };
  if (!field(stamp.device) || !field(stamp.inode) || !field(stamp.size) || !field(stamp.modifiedNs) ||
      !field(stamp.changedNs) || at != end)
    return std::nullopt;
  return stamp;
}

DiskStamp diskStampOf(const QString& fileName) {
  DiskStamp stamp;
  struct stat info {};
  if (::stat(systemPath(fileName).c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedNs = nanoseconds(info.st_mtim);
  stamp.changedNs = nanoseconds(info.st_ctim);
  return stamp;
}

// ---- the lock file ---------------------------------------------------------------------------

QString ProjectFileLock::lockPathFor(const QString& fileName) {
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  return fileName.left(slash + 1) + QStringLiteral(".~lock.") + fileName.mid(slash + 1) + QLatin1Char('#');
}

std::optional<LockHolder> ProjectFileLock::acquire(const QString& fileName) {
  release();
  const std::string path = systemPath(lockPathFor(fileName));
  const std::string content = std::string(lockHeading) + "\nhost=" + hostName() +
                              "\npid=" + std::to_string(::getpid()) + "\nstart=" + processStart(::getpid()) +
                              "\nuser=" + userName() + "\nsince=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString() +
                              "\ntoken=" + hv::new_uuid_string() + "\n";
  // A second try after a stale lock went; a third in case another window replaced it first.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const bool written = writeAll(fd, content);
      if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return std::nullopt;
      }
      lockedFile_ = fileName;
      lockPath_ = path;
      content_ = content;
      return std::nullopt;
    }
    if (errno != EEXIST) return std::nullopt;
    const ReadLock existing = readLock(path);
    if (!existing.isLock) {
      // Vanished meanwhile: try again; anything else is not ours to replace.
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) continue;
      return std::nullopt;
    }
    if (holderAlive(existing)) {
      LockHolder holder;
      holder.user = QString::fromUtf8(existing.user.c_str());
      holder.host = QString::fromUtf8(existing.host.c_str());
      holder.pid = existing.pid;
      holder.since = QString::fromUtf8(existing.since.c_str());
      return holder;
    }
    // Only the stale file that was read goes, not one that took its place since.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == existing.device && info.st_ino == existing.inode)
      ::unlink(path.c_str());
  }
  return std::nullopt;
}

void ProjectFileLock::release() {
  if (lockPath_.empty()) return;
  const ReadLock now = readLock(lockPath_);
  if (now.isLock && now.content == content_) ::unlink(lockPath_.c_str());
  lockedFile_.clear();
  lockPath_.clear();
  content_.clear();
}
