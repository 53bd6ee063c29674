#include "utility/temp_file.hpp"

#include "utility/system_info.hpp"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace fs = boost::filesystem;

namespace {

std::atomic<Rename_function> rename_override{nullptr};
std::atomic<Fsync_function> fsync_override{nullptr};

int do_rename(const char* from, const char* to) {
  Rename_function f = rename_override.load();
  return f ? f(from, to) : ::rename(from, to);
}

int do_fsync(int fd) {
  Fsync_function f = fsync_override.load();
  return f ? f(fd) : ::fsync(fd);
}

[[noreturn]] void raise_errno(const char* what, const std::string& p1, int err) {
  throw fs::filesystem_error(what, fs::path(p1),
                             boost::system::error_code(err, boost::system::system_category()));
}

[[noreturn]] void raise_errno(const char* what, const std::string& p1, const std::string& p2,
                              int err) {
  throw fs::filesystem_error(what, fs::path(p1), fs::path(p2),
                             boost::system::error_code(err, boost::system::system_category()));
}

std::string unique_name() { return fs::unique_path("%%%%-%%%%-%%%%-%%%%").string(); }

std::string parent_directory(const std::string& p) {
  fs::path parent = fs::path(p).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Creates a new empty file in `directory`; returns its path. A taken name is drawn again; the
// bound only guards against a directory that answers EEXIST to everything.
std::string create_exclusive_file(const std::string& directory) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string p = (fs::path(directory) / unique_name()).string();
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    if (errno != EEXIST) raise_errno("hv::Temp_file", p, errno);
  }
  raise_errno("hv::Temp_file", directory, EEXIST);
}

constexpr char save_marker[] = ".tmp-";
constexpr std::size_t save_suffix_digits = 6;

std::string save_prefix(const std::string& file_name) { return "." + file_name + save_marker; }

bool is_save_temporary_of(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + save_suffix_digits || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < entry.size(); ++i)
    if (!((entry[i] >= '0' && entry[i] <= '9') || (entry[i] >= 'a' && entry[i] <= 'f'))) return false;
  return true;
}

struct Locked_file {
  std::string path;
  int fd = -1;
};

// A new empty file ".<file_name>.tmp-xxxxxx" in `directory`, open and locked.
Locked_file create_locked_save_file(const std::string& directory, const std::string& file_name) {
  const std::string prefix = save_prefix(file_name);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string p = (fs::path(directory) / (prefix + fs::unique_path("%%%%%%").string())).string();
    const int fd = create_locked_file(p);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      raise_errno("hv::Temp_file", p, errno);
    }
    return {std::move(p), fd};
  }
  raise_errno("hv::Temp_file", directory, EEXIST);
}

// Removes the temporary files of earlier saves of `file_name` that no save holds any more, its
// own (`own_path`) aside.
void remove_abandoned_save_files(const std::string& directory, const std::string& file_name,
                                 const std::string& own_path) {
  const std::string prefix = save_prefix(file_name);
  const std::string own_name = fs::path(own_path).filename().string();
  remove_unlocked_files(directory, [&](const std::string& name) {
    return name != own_name && is_save_temporary_of(name, prefix);
  });
}

// Flushes a regular file's data to disk; the caller must not rename a file over a good one
// before its content is safe.
void sync_file(const std::string& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) raise_errno("hv::move_file", p, errno);
  if (do_fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    raise_errno("hv::move_file", p, err);
  }
  ::close(fd);
}

// Makes a finished rename durable. Some file systems refuse fsync on a directory; the rename
// itself has happened either way, so a failure here is not reported.
void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool is_regular_file(const std::string& p, struct stat* st) {
  return ::lstat(p.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// Removes a file on scope exit unless released, and drops its lock; for the copy beside the
// destination.
class Unlink_guard {
 public:
  explicit Unlink_guard(Locked_file f) : file_(std::move(f)) {}
  ~Unlink_guard() {
    if (!file_.path.empty()) ::unlink(file_.path.c_str());
    if (file_.fd >= 0) ::close(file_.fd);
  }
  void release() { file_.path.clear(); }
  Unlink_guard(const Unlink_guard&) = delete;
  Unlink_guard& operator=(const Unlink_guard&) = delete;

 private:
  Locked_file file_;
};

void copy_contents(const std::string& source, const std::string& target, mode_t mode) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) raise_errno("hv::move_file", source, errno);
  int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (out < 0) {
    int err = errno;
    ::close(in);
    raise_errno("hv::move_file", target, err);
  }
  auto fail = [&](const std::string& p, int err) {
    ::close(in);
    ::close(out);
    raise_errno("hv::move_file", p, err);
  };
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(source, errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(target, errno);
      }
      done += w;
    }
  }
  if (::fchmod(out, mode) != 0 || do_fsync(out) != 0) fail(target, errno);
  ::close(in);
  if (::close(out) != 0) raise_errno("hv::move_file", target, errno);
}

// The cross-device path: the destination is replaced by a rename inside its own directory,
// so it holds either its old or its complete new content at every moment.
void move_across_devices(const std::string& source, const std::string& destination) {
  struct stat st;
  if (!is_regular_file(source, &st)) raise_errno("hv::move_file", source, destination, EXDEV);
  const std::string dir = parent_directory(destination);
  Locked_file locked = create_locked_save_file(dir, fs::path(destination).filename().string());
  const std::string sibling = locked.path;
  Unlink_guard guard(std::move(locked));
  copy_contents(source, sibling, st.st_mode & 07777);
  if (do_rename(sibling.c_str(), destination.c_str()) != 0)
    raise_errno("hv::move_file", sibling, destination, errno);
  guard.release();
  sync_directory(dir);
  boost::system::error_code ec;
  fs::remove(source, ec);
  if (ec) throw fs::filesystem_error("hv::move_file", fs::path(source), ec);
}

// The process umask, read without changing it: umask(2) can only be read by setting it,
// which would race with files other threads create meanwhile.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string value;
      status >> value;
      return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8)) & 0777;
    }
    status.ignore(4096, '\n');
  }
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

}  // namespace

int create_locked_file(const std::string& path) {
  // The lock is taken after the name exists, so a cleaner may find the file unlocked in between
  // and remove it: the file then has no link left, and the name, free again, is made anew.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st;
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0 || ::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = err;
      return -1;
    }
    if (st.st_nlink != 0) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

void remove_unlocked_files(const std::string& directory,
                           const std::function<bool(const std::string&)>& is_temporary) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!is_temporary(name)) continue;
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlinkat(dir_fd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

int sync_before_rename(int fd) { return do_fsync(fd); }

std::string temp_file_path() { return (fs::path(temp_directory_string()) / unique_name()).string(); }

std::string absolute_path(const std::string& path) { return fs::absolute(fs::path(path)).string(); }

std::string save_target(const std::string& path) {
  std::string p = path;
  // The kernel's own bound on a chain of links.
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) raise_errno("hv::save_target", path, ELOOP);
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) raise_errno("hv::save_target", p, errno);
    target.resize(static_cast<std::size_t>(n));
    const fs::path link_target(target);
    p = link_target.is_absolute() ? target : (fs::path(parent_directory(p)) / link_target).string();
  }
  const fs::path resolved(p);
  char real[PATH_MAX];
  if (::realpath(parent_directory(p).c_str(), real) == nullptr) return p;
  return (fs::path(real) / resolved.filename()).string();
}

void move_file(const std::string& source, const std::string& destination) {
  struct stat st;
  if (is_regular_file(source, &st)) sync_file(source);
  if (do_rename(source.c_str(), destination.c_str()) == 0) {
    sync_directory(parent_directory(destination));
    return;
  }
  const int err = errno;
  if (err != EXDEV) raise_errno("hv::move_file", source, destination, err);
  move_across_devices(source, destination);
}

Temp_file::Temp_file() : path_(temp_file_path()) {}

Temp_file::Temp_file(const std::string& directory) : path_(create_exclusive_file(directory)) {}

Temp_file::Temp_file(const std::string& directory, const std::string& file_name) {
  Locked_file f = create_locked_save_file(directory, file_name);
  path_ = std::move(f.path);
  lock_fd_ = f.fd;
  remove_abandoned_save_files(directory, file_name, path_);
}

Temp_file::~Temp_file() {
  if (!path_.empty()) {
    try {
      if (fs::exists(fs::symlink_status(path_))) fs::remove_all(path_);
    } catch (const std::exception& e) {
      std::cerr << "Caught exception cleaning temporary file: " << e.what() << "\n";
    }
  }
  // After the removal: unlocked, the file would count as a killed save's.
  release_lock();
}

void Temp_file::release_lock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

std::string Temp_file::path() const { return path_.empty() ? path_ : absolute_path(path_); }

void Temp_file::move_to(const std::string& destination) {
  struct stat st;
  mode_t mode;
  if (::stat(destination.c_str(), &st) == 0)
    mode = st.st_mode & 0777;
  else
    mode = 0666 & ~current_umask();
  if (::chmod(path_.c_str(), mode) != 0) raise_errno("hv::Temp_file::move_to", path_, errno);
  move_file(path_, destination);
  path_.clear();
  release_lock();
}

bool use_compression() { return true; }

Rename_function set_rename_function(Rename_function f) { return rename_override.exchange(f); }

Fsync_function set_fsync_function(Fsync_function f) { return fsync_override.exchange(f); }

}  // namespace hv
