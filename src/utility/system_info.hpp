#pragma once
// Small platform services: the processor's name and word size, processor load and memory
// figures from the Linux process file system, the number of worker threads a local search
// uses, lowering the calling thread's priority, and the system temporary directory.
//
// The readings of the hardware (cpuid, /proc files, the hardware thread count) have overloads
// that take the source, so that tests can supply it.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace hv {

// The four result registers of the processor identification instruction: EAX, EBX, ECX, EDX.
using Cpuid_registers = std::array<std::uint32_t, 4>;
using Cpuid_function = std::function<Cpuid_registers(std::uint32_t leaf, std::uint32_t subleaf)>;

// Runs the processor identification instruction (all zero on a processor without it).
Cpuid_registers cpuid(std::uint32_t leaf, std::uint32_t subleaf);

// The processor's brand text without leading blanks and tabs, or "unknown" when the processor
// lacks the extended brand leaves.
std::string cpu_name();
std::string cpu_name(const Cpuid_function& cpuid);

// Always 64.
int architecture_bits();

// Times of "/proc/stat", in clock ticks: user (user plus nice), system, iowait, total.
struct Cpu_times {
  double user = 0;
  double system = 0;
  double iowait = 0;
  double total = 0;
};

// Fills `times` from the first line named exactly "cpu" (the total over all processors);
// leaves it as it was when there is none or the file cannot be read.
void read_cpu_times(Cpu_times& times);
void read_cpu_times(Cpu_times& times, std::istream& proc_stat);

// Memory in bytes, and the processor load in percent of the interval since the previous
// reading by any thread (since the system's start for the first one).
struct System_info {
  double total_memory = 0;
  double virtual_size = 0;
  double resident_size = 0;
  double user_load = 0;
  double system_load = 0;
  double iowait_load = 0;
};

// Fills the three load fields. With no clock tick since the previous reading they are 0.
void cpu_load(System_info& info);
void cpu_load(System_info& info, std::istream& proc_stat);

// Fills the three memory fields: total physical memory, and this process's virtual and
// resident size from "/proc/self/stat". The process sizes stay as they were when the stat
// line cannot be read.
void read_memory_usage(System_info& info);
void read_memory_usage(System_info& info, std::istream& self_stat);

// Zeroes every field, then reads the memory figures and the load.
void system_info(System_info& info);

// The worker count's override (0: none; the user setting "maxLocalCpuCores") and maximum
// (32 at start). Both may be set from any thread.
void set_worker_thread_override(int n);
void set_max_worker_threads(int n);

// The number of worker threads a local search uses: the override when it is not 0, else the
// smaller of the maximum and the processors this process may use (usable_processors, given
// here as `hardware_threads`; 4 when the count is outside 1 to 300); never below 1.
int worker_thread_count();
int worker_thread_count(unsigned hardware_threads);

// The number of physical processor cores, which sets how many parse and import workers run:
// the override when it is not 0 (set from any thread; tests force a worker count with it),
// else what Boost.Thread reports (physical_concurrency, which falls back to the hardware
// thread count); never below 1.
void set_physical_core_override(int n);
int physical_core_count();
int physical_core_count(unsigned reported_cores);

// Sets the calling thread's nice value to 10 (only that thread's). On failure logs the reason
// under SYSTEM at ERROR and returns false.
bool lower_thread_priority();

// The first of TMPDIR, TMP, TEMP and TEMPDIR that is set, else "/tmp". Raises
// boost::filesystem::filesystem_error (not a directory) when that text is empty or names no
// existing directory.
std::string temp_directory_string();

// Creates the directory and its missing parents: true when it was created, false when it
// existed. Failures raise boost::filesystem::filesystem_error.
bool create_directories(const char* path);
bool create_directories(const std::string& path);

}  // namespace hv
