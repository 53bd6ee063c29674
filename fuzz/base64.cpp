// The base64 reader.

#include "fuzz_support.hpp"
#include "utility/text.hpp"

#include <stdexcept>

// Input the decoder rejects ends the run quietly. Accepted input is compared by its decoded bytes,
// not its text, so differently written base64 may still pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string decoded;
  try {
    decoded = hv::base64_decode(reinterpret_cast<const char*>(data), size);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  const std::string encoded = hv::base64_encode(decoded.data(), decoded.size());
  plx_fuzz::require(hv::base64_decode(encoded.data(), encoded.size()) == decoded, "base64 reads back as written");
  return 0;
}
