#pragma once
// Heap allocations of the benchmark executable, for the benchmarks whose paths must not
// allocate. The executable replaces the global operator new once (allocation_counter.cpp);
// every allocation, of any thread, is counted.

#include <cstdint>

namespace plx_bench {

// Allocations since the program started; read before and after the measured calls.
std::uint64_t allocation_count();

}  // namespace plx_bench
