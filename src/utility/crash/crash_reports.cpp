/*
 * Lists, gathers and removes the crash reports left in the private directory. Each public function
 * opens the directory afresh, lets scan pick the acceptable records, and then works relative to
 * that descriptor, so file names stay tied to the directory that was checked. Nothing is kept
 * between calls. A refused or absent directory gives an empty list, so the callers simply do
 * nothing.
 */
#include "utility/crash/crash_reports.hpp"

#include "utility/crash/crash_directory.hpp"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <optional>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// One accepted record file; dump_name stays empty when the record names no acceptable dump.
struct Report {
  std::string record_name;
  std::string dump_name;
  std::optional<boost::property_tree::ptree> info;  // empty when the record is not JSON
};

// An open directory descriptor that closes itself; -1 when the directory was refused.
class Directory_handle {
 public:
  explicit Directory_handle(const std::string& directory) {
    try {
      // False means that looking for reports never creates the directory.
      fd_ = open_private_directory(directory, false);
    } catch (const std::exception&) {
      fd_ = -1;
    }
  }
  ~Directory_handle() {
    if (fd_ >= 0) ::close(fd_);
  }
  Directory_handle(const Directory_handle&) = delete;
  Directory_handle& operator=(const Directory_handle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The content of a regular file of ours in the directory, up to the cap; nothing for a link,
// another user's file, or anything that cannot be read.
std::optional<std::string> read_own_file(int dir_fd, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the S_ISREG
  // test then refuses.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char buffer[8192];
  while (content.size() < crash_file_read_cap) {
    // The last request shrinks to the room left, so the content ends exactly at the cap and a
    // longer file is cut there.
    const std::size_t want = std::min(sizeof buffer, crash_file_read_cap - content.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The name comes from inside a record, so it must not lead elsewhere: "../x.dmp" is refused,
// "17_1.dmp" passes.
bool is_plain_dump_name(const std::string& name) {
  return name.find('/') == std::string::npos && ends_with(name, ".dmp");
}

std::vector<Report> scan(int dir_fd) {
  std::vector<Report> reports;
  if (dir_fd < 0) return reports;
  // fdopendir takes the descriptor over; list through a copy.
  DIR* dir = ::fdopendir(::dup(dir_fd));
  // A duplicated descriptor shares its read position with dir_fd, so the rewind below makes the
  // listing start at the first entry.
  if (!dir) return reports;
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("error_", 0) != 0 || !ends_with(name, ".txt")) continue;
    struct stat st;
    // A running Crash_dumper holds its files empty until a signal comes; skipping size 0 keeps
    // remove_crash_reports away from them.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_size == 0)
      continue;
    const std::optional<std::string> text = read_own_file(dir_fd, name);
    if (!text || text->empty()) continue;
    Report report{name, "", std::nullopt};
    try {
      std::istringstream in(*text);
      boost::property_tree::ptree info;
      boost::property_tree::read_json(in, info);
      // A record without FILENAME is still gathered, only without a dump.
      const std::string dump = info.get<std::string>("FILENAME", "");
      if (is_plain_dump_name(dump)) report.dump_name = dump;
      report.info = std::move(info);
    } catch (const std::exception&) {
      // Not JSON: listed, so that it is removed, but never gathered.
    }
    reports.push_back(std::move(report));
  }
  ::closedir(dir);
  return reports;
}

// Adds a slash only where needed: "/a" and "b" give "/a/b", "/a/" and "b" the same, and an empty
// directory gives "b".
std::string join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> find_crash_reports(const std::string& directory) {
  Directory_handle dir(directory);
  std::vector<std::pair<std::string, std::string>> result;
  // The first of the pair is a joined path, the second a bare file name, possibly empty.
  for (const Report& r : scan(dir.fd())) result.emplace_back(join(directory, r.record_name), r.dump_name);
  return result;
}

void add_crash_reports(boost::property_tree::ptree& tree, const std::string& directory) {
  Directory_handle dir(directory);
  boost::property_tree::ptree errors;
  for (Report& r : scan(dir.fd())) {
    if (!r.info) continue;
    boost::property_tree::ptree entry;
    entry.add_child("error_info", *r.info);
    // A dump that is named but cannot be read is entered as an empty string, so the record itself
    // is not lost.
    if (!r.dump_name.empty()) entry.put("error_dump", read_own_file(dir.fd(), r.dump_name).value_or(""));
    // Children with empty keys are how property_tree represents a JSON array.
    errors.push_back({"", std::move(entry)});
  }
  // Without reports the tree gets no "errors" key at all.
  if (!errors.empty()) tree.add_child("errors", errors);
}

void remove_crash_reports(const std::string& directory) {
  Directory_handle dir(directory);
  // The scan has finished before the first unlink, so deleting cannot disturb the listing. Records
  // that are not JSON are removed too, but a dump goes only when its record names it.
  for (const Report& r : scan(dir.fd())) {
    ::unlinkat(dir.fd(), r.record_name.c_str(), 0);
    if (!r.dump_name.empty()) ::unlinkat(dir.fd(), r.dump_name.c_str(), 0);
  }
}

}  // namespace hv
