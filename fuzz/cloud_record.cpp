// The cloud record the desktop keeps between runs (its XML archive, once unscrambled and
// uncompressed): the queries of the cloud tab run on what loaded; what loaded is written and
// reads again, never with the secret key in it.

#include "cloud_fixture.hpp"

#include "utility/archive_io.hpp"

#include <sstream>

namespace {

bool load(std::string_view text, evo::Cloud_settings& record) {
  try {
    hv::load_xml_archive(text, "cloud_settings", record);
    return true;
  } catch (const hv::archive_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto store = std::make_shared<plx_fuzz::Memory_secret_store>();
  evo::Cloud_settings record(store);
  if (!load(plx_fuzz::bytes(data, size), record)) return 0;
  plx_fuzz::query(record);
  std::ostringstream written;
  hv::save_xml_archive(written, "cloud_settings", record);
  evo::Cloud_settings again(store);
  plx_fuzz::require(load(written.str(), again), "a written cloud record reads again");
  plx_fuzz::require(!again.secret_key_migrated, "a written cloud record holds no secret key");
  return 0;
}
