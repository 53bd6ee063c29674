// The settings text archive, as a search server receives it.

#include "settings_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return plx_fuzz::settings_target(data, size, nullptr);
}
