#include "desktop/shell/project_file_guard.hpp"

#include "utility/random.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <limits.h>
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

// What a process's stat line says of it; empty fields where it cannot be read.
struct ProcessStat {
  std::string command;  // the name the kernel keeps: the executable's, cut to 15 bytes
  std::string start;    // when it started, in clock ticks after the boot (the 22nd field)
};

ProcessStat processStat(long pid) {
  ProcessStat stat;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return stat;
  char buffer[1024];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const std::string line(buffer, n);
  // The command name in parentheses may hold blanks and parentheses of its own.
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return stat;
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    if (field == 22) {
      stat.command = line.substr(open + 1, close - open - 1);
      stat.start = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      return stat;
    }
    if (end == std::string::npos) return stat;
    at = end;
  }
  return stat;
}

std::string processStart(long pid) { return processStat(pid).start; }

// The name of the file a process runs, from the kernel's own link to it (read, never
// followed), without the mark of a file replaced since it started (an updated program);
// empty where the link cannot be read (another user's process).
std::string executableName(long pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return std::string();
  std::string path(target, static_cast<std::size_t>(n));
  constexpr std::string_view replaced = " (deleted)";
  if (path.ends_with(replaced)) path.resize(path.size() - replaced.size());
  return path.substr(path.rfind('/') + 1);
}

// Whether process `pid` runs this program: its executable has our executable's name (so a
// window of another build or version counts), or, where its link cannot be read, its command
// name is ours. A process that shows neither may be ours.
bool runsThisProgram(long pid) {
  const std::string theirs = executableName(pid);
  const std::string ours = executableName(::getpid());
  if (!theirs.empty() && !ours.empty()) return theirs == ours;
  const std::string command = processStat(pid).command;
  return command.empty() || command == processStat(::getpid()).command;
}

// What stands under a lock's name.
enum class LockKind { missing, lock, foreignFile, directory, link, pipe, otherKind, unreadable };

struct ReadLock {
  LockKind kind = LockKind::missing;
  std::string content;
  dev_t device = 0;
  ino_t inode = 0;
  std::string host;
  long pid = 0;
  std::string start;
  std::string user;
  std::string since;

  bool isLock() const { return kind == LockKind::lock; }
};

LockKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return LockKind::foreignFile;
  if (S_ISDIR(mode)) return LockKind::directory;
  if (S_ISLNK(mode)) return LockKind::link;
  if (S_ISFIFO(mode)) return LockKind::pipe;
  return LockKind::otherKind;
}

// The file under the lock's name, read without following a link and without waiting on a
// pipe someone put there; only a regular file of a lock's size is read at all.
ReadLock readLock(const std::string& path) {
  ReadLock lock;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Not opened (a link, a file this user may not read): what it is, from its own entry.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) lock.kind = kindOfMode(info.st_mode);
    else if (errno != ENOENT) lock.kind = LockKind::unreadable;
    if (lock.kind == LockKind::foreignFile) lock.kind = LockKind::unreadable;
    return lock;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    lock.kind = LockKind::unreadable;
    return lock;
  }
  lock.kind = kindOfMode(info.st_mode);
  lock.device = info.st_dev;
  lock.inode = info.st_ino;
  if (lock.kind != LockKind::foreignFile || static_cast<std::size_t>(info.st_size) > maxLockBytes) {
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
  if (!first) lock.kind = LockKind::lock;
  return lock;
}

// Whether the lock's holder may still run. A holder on another host cannot be asked.
bool holderAlive(const ReadLock& lock) {
  if (lock.host != hostName()) return true;
  // An id beyond a process id's range would name another process once cut to fit.
  if (lock.pid <= 0 || lock.pid > std::numeric_limits<pid_t>::max()) return false;
  if (::kill(static_cast<pid_t>(lock.pid), 0) != 0 && errno == ESRCH) return false;
  // Every lock of ours names its process's start time: one without it cannot be told from a
  // process that took the id since, and would otherwise count as held for as long as the
  // id is in use (process 1: for ever).
  if (lock.start.empty()) return false;
  const std::string start = processStart(lock.pid);
  // A process whose start cannot be read (another user's, under a /proc that hides it) may
  // be the holder.
  if (!start.empty() && start != lock.start) return false;
  // Anyone can read any process's start time, so a lock may name a live process that is no
  // window at all (process 1, with its own start time), which would hold the file for ever.
  return runsThisProgram(lock.pid);
}

LockHolder holderOf(const ReadLock& lock) {
  LockHolder holder;
  holder.user = QString::fromUtf8(lock.user.c_str());
  holder.host = QString::fromUtf8(lock.host.c_str());
  holder.pid = lock.pid;
  holder.since = QString::fromUtf8(lock.since.c_str());
  return holder;
}

QString lockText(const char* text) { return QCoreApplication::translate("ProjectFileLock", text); }

// Why what stands under the lock's name `name` is no lock that could be taken or replaced.
QString notALock(LockKind kind, const QString& name) {
  switch (kind) {
    case LockKind::directory:
      return lockText("%1 is a directory").arg(name);
    case LockKind::link:
      return lockText("%1 is a link").arg(name);
    case LockKind::pipe:
      return lockText("%1 is a named pipe").arg(name);
    case LockKind::otherKind:
      return lockText("%1 is not a regular file").arg(name);
    case LockKind::unreadable:
      return lockText("%1 cannot be read").arg(name);
    case LockKind::foreignFile:
    case LockKind::missing:
    case LockKind::lock:
      break;
  }
  return lockText("%1 is not a Plexadyne lock file").arg(name);
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

LockAttempt ProjectFileLock::acquire(const QString& fileName) {
  release();
  LockAttempt attempt;
  const QString lockFile = lockPathFor(fileName);
  const QString name = lockFile.mid(lockFile.lastIndexOf(QLatin1Char('/')) + 1);
  const std::string path = systemPath(lockFile);
  const std::string content = std::string(lockHeading) + "\nhost=" + hostName() +
                              "\npid=" + std::to_string(::getpid()) + "\nstart=" + processStart(::getpid()) +
                              "\nuser=" + userName() + "\nsince=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString() +
                              "\ntoken=" + hv::new_uuid_string() + "\n";
  // A second try after a stale lock went; a third in case another window replaced it first.
  for (int round = 0; round < 3; ++round) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const bool written = writeAll(fd, content);
      const int writeError = errno;
      if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        attempt.notLocked = lockText("%1 cannot be written (%2)").arg(name, systemError(writeError));
        return attempt;
      }
      lockedFile_ = fileName;
      lockPath_ = path;
      content_ = content;
      return attempt;
    }
    if (errno != EEXIST) {
      const int error = errno;
      if (error == EACCES || error == EPERM || error == EROFS) {
        const qsizetype slash = lockFile.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : lockFile.left(slash);
        attempt.notLocked = lockText("the folder %1 cannot be written (%2)").arg(folder, systemError(error));
      } else {
        attempt.notLocked = lockText("%1 cannot be made (%2)").arg(name, systemError(error));
      }
      return attempt;
    }
    const ReadLock existing = readLock(path);
    if (existing.kind == LockKind::missing) continue;  // gone meanwhile: try again
    if (!existing.isLock()) {
      attempt.notLocked = notALock(existing.kind, name);
      return attempt;
    }
    if (holderAlive(existing)) {
      attempt.heldBy = holderOf(existing);
      return attempt;
    }
    // Only the stale file that was read goes, not one that took its place since.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == existing.device && info.st_ino == existing.inode)
      ::unlink(path.c_str());
  }
  attempt.notLocked = lockText("%1 changed on every try").arg(name);
  return attempt;
}

std::optional<LockHolder> ProjectFileLock::otherHolder(const QString& fileName) const {
  const std::string path = systemPath(lockPathFor(fileName));
  const ReadLock existing = readLock(path);
  if (!existing.isLock() || (path == lockPath_ && existing.content == content_) || !holderAlive(existing))
    return std::nullopt;
  return holderOf(existing);
}

void ProjectFileLock::release() {
  if (lockPath_.empty()) return;
  const ReadLock now = readLock(lockPath_);
  if (now.isLock() && now.content == content_) ::unlink(lockPath_.c_str());
  lockedFile_.clear();
  lockPath_.clear();
  content_.clear();
}
