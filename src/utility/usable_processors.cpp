/*
 * Works out how many processors this process may really use. The count starts from the CPU
 * affinity mask, or from the hardware thread count when the mask gives nothing, and is then
 * lowered to the tightest CPU quota found on the way from the process's own cgroup up to the root.
 * All system access goes through the function objects in Processor_sources, so the calculation can
 * run on supplied data.
 */
#include "utility/usable_processors.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace hv {

namespace {

// A file that cannot be opened reads as empty, which the parsers below take as no limit.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whole token must be a number. "12x" is refused although `value` may already hold 12, so
// callers must check the result before using it.
bool parse_count(std::string_view token, long long& value) {
  if (token.empty()) return false;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size();
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Processor_sources system_processor_sources() {
  Processor_sources s;
  s.affinity_count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Zero on failure makes usable_processors fall back to the hardware thread count.
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  };
  s.hardware_threads = [] { return std::thread::hardware_concurrency(); };
  s.cgroup_membership = [] { return file_text("/proc/self/cgroup"); };
  s.read_file = file_text;
  return s;
}

int cpu_max_processors(std::string_view cpu_max) {
  cpu_max = trimmed(cpu_max);
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return 0;
  long long quota = 0;
  long long period = 0;
  if (!parse_count(cpu_max.substr(0, space), quota) || !parse_count(trimmed(cpu_max.substr(space + 1)), period))
    return 0;  // "max", or nothing a quota can be read from
  if (quota <= 0 || period <= 0) return 0;
  // Rounds up, so a partial processor counts as one: "150000 100000" gives 2 and "50000 100000"
  // gives 1.
  const long long processors = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int>(std::clamp<long long>(processors, 1, std::numeric_limits<int>::max()));
}

std::vector<std::string> cgroup_v2_directories(std::string_view membership) {
  std::vector<std::string> directories;
  while (!membership.empty()) {
    // A last line without a newline ends at the end of the text.
    const std::size_t end = std::min(membership.find('\n'), membership.size());
    const std::string_view line = membership.substr(0, end);
    membership.remove_prefix(std::min(end + 1, membership.size()));
    // The unified hierarchy's line is "0::PATH"; the v1 hierarchies have other numbers.
    if (line.substr(0, 3) != "0::") continue;
    std::string path(trimmed(line.substr(3)));
    // A path that climbs out of the hierarchy names nothing to read.
    if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) return {};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Goes from the process's own group to the root: "/a/b" gives "/sys/fs/cgroup/a/b",
    // "/sys/fs/cgroup/a" and "/sys/fs/cgroup".
    for (;;) {
      directories.push_back("/sys/fs/cgroup" + (path == "/" ? std::string() : path));
      if (path == "/") break;
      const std::size_t slash = path.rfind('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
    break;
  }
  return directories;
}

int usable_processors(const Processor_sources& sources) {
  int count = sources.affinity_count ? sources.affinity_count() : 0;
  if (count <= 0) {
    const unsigned hardware = sources.hardware_threads ? sources.hardware_threads() : 0;
    count = static_cast<int>(std::min<unsigned>(hardware, std::numeric_limits<int>::max()));
  }
  // hardware_concurrency may return 0 when the number is unknown, and callers still get at least
  // 1.
  count = std::max(count, 1);
  if (!sources.cgroup_membership || !sources.read_file) return count;
  for (const std::string& directory : cgroup_v2_directories(sources.cgroup_membership())) {
    const int quota = cpu_max_processors(sources.read_file(directory + "/cpu.max"));
    // A parent's quota binds its children too, so the smallest wins. With 8 processors, no quota
    // on the own group and "400000 100000" on its parent, the result is 4.
    if (quota > 0) count = std::min(count, quota);
  }
  return count;
}

int usable_processors() { return usable_processors(system_processor_sources()); }

}  // namespace hv
