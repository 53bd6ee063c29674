#include "utility/temp_file.hpp"

#include "utility/system_info.hpp"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include <fcntl.h>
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

// Removes a file on scope exit unless released; for the copy beside the destination.
class Unlink_guard {
 public:
  explicit Unlink_guard(std::string p) : path_(std::move(p)) {}
  ~Unlink_guard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }
  Unlink_guard(const Unlink_guard&) = delete;
  Unlink_guard& operator=(const Unlink_guard&) = delete;

 private:
  std::string path_;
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
  const std::string sibling = create_exclusive_file(dir);
  Unlink_guard guard(sibling);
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

std::string temp_file_path() { return (fs::path(temp_directory_string()) / unique_name()).string(); }

std::string absolute_path(const std::string& path) { return fs::absolute(fs::path(path)).string(); }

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

Temp_file::~Temp_file() {
  if (path_.empty()) return;
  try {
    if (fs::exists(fs::symlink_status(path_))) fs::remove_all(path_);
  } catch (const std::exception& e) {
    std::cerr << "Caught exception cleaning temporary file: " << e.what() << "\n";
  }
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
}

bool use_compression() { return true; }

Rename_function set_rename_function(Rename_function f) { return rename_override.exchange(f); }

Fsync_function set_fsync_function(Fsync_function f) { return fsync_override.exchange(f); }

}  // namespace hv
