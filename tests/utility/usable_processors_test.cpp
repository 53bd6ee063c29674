// The processors a process may use: its affinity mask, held to the cgroup v2 quota of its
// cgroup or of any cgroup above it.

#include "utility/system_info.hpp"
#include "utility/usable_processors.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <map>
#include <string>

namespace {

// Stands in for the system, so that each case can set its own mask, thread count and cgroup files.
// The lambdas capture by value because they outlive this call's parameters. A path that is not in
// the map reads as empty text, which is how a missing file looks to the code under test.
hv::Processor_sources fake(int affinity, unsigned hardware, std::string membership,
                           std::map<std::string, std::string> files) {
  hv::Processor_sources s;
  s.affinity_count = [affinity] { return affinity; };
  s.hardware_threads = [hardware] { return hardware; };
  s.cgroup_membership = [membership] { return membership; };
  s.read_file = [files](const std::string& path) {
    const auto found = files.find(path);
    return found == files.end() ? std::string() : found->second;
  };
  return s;
}

TEST(Usable_processors, the_affinity_mask_held_to_every_quota_above_the_process) {
  // Only the line that starts with 0:: names the v2 cgroup; the other two are v1 entries and must
  // not lead to a directory.
  const std::string v1_and_v2 = "4:memory:/job\n1:cpu:/\n0::/batch.slice/job-7.scope\n";
  // The result is the smallest of the mask and the quotas on the way up, and at least 1. A quota
  // is its first number divided by the second, rounded up: 250000 / 100000 = 2.5 gives 3, and 5000
  // / 100000 = 0.05 gives 1. In the last row the root's quota of one processor is not applied
  // either, because a path with .. yields no directories to read.
  struct Case {
    const char* name;
    int affinity;
    unsigned hardware;
    std::string membership;
    std::map<std::string, std::string> files;
    int expected;
  } cases[] = {
      {"no cgroup", 3, 16, "", {}, 3},
      {"no quota", 3, 16, v1_and_v2, {{"/sys/fs/cgroup/batch.slice/job-7.scope/cpu.max", "max 100000\n"}}, 3},
      {"the job's quota, rounded up", 16, 16, v1_and_v2,
       {{"/sys/fs/cgroup/batch.slice/job-7.scope/cpu.max", "250000 100000\n"}}, 3},
      {"a parent's quota is tighter", 16, 16, v1_and_v2,
       {{"/sys/fs/cgroup/batch.slice/job-7.scope/cpu.max", "800000 100000\n"},
        {"/sys/fs/cgroup/batch.slice/cpu.max", "200000 100000\n"}}, 2},
      {"the mask is tighter than the quota", 2, 16, v1_and_v2,
       {{"/sys/fs/cgroup/batch.slice/cpu.max", "600000 100000"}}, 2},
      {"a quota below one processor still gives one", 8, 8, "0::/\n", {{"/sys/fs/cgroup/cpu.max", "5000 100000"}}, 1},
      {"an unreadable mask falls back to the hardware count", 0, 6, "", {}, 6},
      {"nothing known gives one", 0, 0, "", {}, 1},
      {"a damaged quota is no quota", 4, 4, "0::/a\n", {{"/sys/fs/cgroup/a/cpu.max", "lots 100000"}}, 4},
      {"a path out of the hierarchy is not followed", 4, 4, "0::/../etc\n", {{"/sys/fs/cgroup/cpu.max", "100000 100000"}}, 4},
  };
  for (const Case& c : cases) {
    // Puts the case's name into any failure message, as all rows share one check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hv::usable_processors(fake(c.affinity, c.hardware, c.membership, c.files)), c.expected);
  }
}

TEST(Usable_processors, cpu_max_texts) {
  // 0 means that no limit is known. Malformed texts give the same, so a damaged file cannot lower
  // the count.
  EXPECT_EQ(hv::cpu_max_processors("max 100000"), 0);
  EXPECT_EQ(hv::cpu_max_processors("100000 100000\n"), 1);
  // One microsecond over a full processor already counts as a second one.
  EXPECT_EQ(hv::cpu_max_processors("100001 100000"), 2);
  EXPECT_EQ(hv::cpu_max_processors("300000 100000"), 3);
  EXPECT_EQ(hv::cpu_max_processors(""), 0);
  EXPECT_EQ(hv::cpu_max_processors("100000"), 0);
  EXPECT_EQ(hv::cpu_max_processors("-1 100000"), 0);
  // A period of 0 has to be caught before the division.
  EXPECT_EQ(hv::cpu_max_processors("100000 0"), 0);
  // The list runs from the process's own cgroup up to the mount point, which is included, so that
  // a quota set on a parent is found.
  EXPECT_EQ(hv::cgroup_v2_directories("0::/a/b\n"),
            (std::vector<std::string>{"/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup"}));
  EXPECT_EQ(hv::cgroup_v2_directories("0::/\n"), (std::vector<std::string>{"/sys/fs/cgroup"}));
  EXPECT_TRUE(hv::cgroup_v2_directories("1:cpu:/x\n").empty());
}

// This process's own count is its affinity mask here (the machine sets no quota that the test
// could not see in the same files), and the local search's worker rule is bounded by it.
TEST(Usable_processors, this_process_and_the_worker_rule) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The pid 0 asks for the calling thread's own mask.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // An upper bound and not an equality, since a quota can push the count below the mask.
  EXPECT_LE(hv::usable_processors(), CPU_COUNT(&set));
  EXPECT_GE(hv::usable_processors(), 1);
  EXPECT_LE(hv::worker_thread_count(), hv::usable_processors());
}

}  // namespace
