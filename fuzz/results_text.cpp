// The results text archive.

#include "results_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return plx_fuzz::results_target(data, size, nullptr);
}
