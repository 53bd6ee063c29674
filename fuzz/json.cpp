// The JSON reader.

#include "fuzz_support.hpp"
#include "utility/detailed_error.hpp"
#include "utility/json.hpp"

#include <json/value.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json::Value value;
  try {
    hv::parse_json_into(value, std::string(plx_fuzz::bytes(data, size)));
  } catch (const hv::json_parse_error&) {
    return 0;
  }
  const std::string compact = hv::write_json_compact(value);
  (void)hv::write_json_styled(value);
  // What is written reads again (texts that are no valid UTF-8 may come back escaped).
  try {
    (void)hv::parse_json(compact);
  } catch (const hv::json_parse_error&) {
    plx_fuzz::require(false, "written JSON reads again");
  }
  return 0;
}
