// The data set's own binary stream, as read from a file or a message.

#include "fuzz_support.hpp"
#include "math/data/binary_stream.hpp"

#include <ios>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in{std::string(plx_fuzz::bytes(data, size))};
  math::Data_set d;
  try {
    d.read_binary(in);
  } catch (const math::BinaryDeserializationException&) {
    return 0;
  } catch (const std::ios_base::failure&) {
    return 0;  // a damaged compressed body: the compression library's own error
  }
  std::stringstream again;
  d.write_binary(again);
  math::Data_set back;
  back.read_binary(again);
  std::stringstream third;
  back.write_binary(third);
  plx_fuzz::require(third.str() == again.str(), "a written binary stream reads back as written");
  (void)d.compute_stats();
  return 0;
}
