// The results XML archive, as a project file holds it.

#include "results_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return plx_fuzz::results_target(data, size, "results");
}
