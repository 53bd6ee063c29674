#pragma once
// How many processors this process may use: the CPUs its affinity mask allows (taskset, a
// container's CPU set) and, where a cgroup v2 quota is set ("cpu.max" of its cgroup or of any
// cgroup above it), no more than that quota's share of time, rounded up. A batch job or a
// container limited either way must size its threads by this, not by the machine's count.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// What the count is read from; a test replaces any of them.
struct Processor_sources {
  // The CPUs in this process's affinity mask; 0 or less when it cannot be read.
  std::function<int()> affinity_count;
  // The machine's hardware thread count, the fallback of an unreadable mask.
  std::function<unsigned()> hardware_threads;
  // The text of /proc/self/cgroup; empty when there is none.
  std::function<std::string()> cgroup_membership;
  // The text of the file `path` (such as "/sys/fs/cgroup/job/cpu.max"); empty when it is missing.
  std::function<std::string(const std::string& path)> read_file;
};

// sched_getaffinity, std::thread::hardware_concurrency and the files under /proc and /sys/fs/cgroup.
Processor_sources system_processor_sources();

// The processors one cgroup v2 "cpu.max" text allows: "max PERIOD" (or an unreadable text)
// allows any number, 0 here; "QUOTA PERIOD" allows ceil(QUOTA / PERIOD), at least 1.
int cpu_max_processors(std::string_view cpu_max);

// The cgroup v2 directories of this process, innermost first, from the "0::PATH" line of
// /proc/self/cgroup's text: /sys/fs/cgroup/PATH and each parent up to /sys/fs/cgroup itself.
// Empty without such a line.
std::vector<std::string> cgroup_v2_directories(std::string_view membership);

// The affinity count (the hardware thread count when it is unknown), held to the smallest
// quota of the process's cgroups; never below 1.
int usable_processors(const Processor_sources& sources);
// With the system's sources, read once per call.
int usable_processors();

}  // namespace hv
