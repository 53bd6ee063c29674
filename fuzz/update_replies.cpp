// The update service's reply: the property tree of the update protocol's payload (first byte
// even) or the stored last reply's XML archive (odd), then the cloud offer the desktop takes
// from it into its cloud record.

#include "cloud_fixture.hpp"

#include "evo/settings/option_tree_archive.hpp"
#include "net/wire_records.hpp"
#include "utility/archive_io.hpp"

#include <boost/property_tree/ptree.hpp>

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = plx_fuzz::bytes(data + 1, size - 1);
  boost::property_tree::ptree reply;
  try {
    if (data[0] % 2 == 0) {
      net::load_record(text, reply);
    } else {
      evo::settings_archive_detail::Option_node node{&reply, 0};
      hv::load_xml_archive(text, "last_update", node);
    }
  } catch (const hv::archive_error&) {
    return 0;
  }
  evo::Cloud_settings record(std::make_shared<plx_fuzz::Memory_secret_store>());
  CloudState::applyCloudOffer(record, reply);
  plx_fuzz::query(record);
  CloudState::applyCloudOffer(record, reply);
  plx_fuzz::query(record);
  return 0;
}
