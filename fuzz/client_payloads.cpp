// The payloads the program's clients decode: the first byte chooses the record whose text
// archive follows (a server's reply status, a search's progress, the update service's
// property tree) or a payload block still compressed. Progress is merged as the client merges
// every poll's answer.

#include "fuzz_support.hpp"

#include "evo/settings/search_progress.hpp"
#include "net/payload.hpp"
#include "net/wire_records.hpp"

#include <boost/property_tree/ptree.hpp>

namespace {

template <class T>
bool loads(std::string_view text, T& record) {
  try {
    net::load_record(text, record);
    return true;
  } catch (const hv::archive_error&) {
    return false;
  }
}

void reply_status(std::string_view text) {
  net::Error_code code;
  if (!loads(text, code)) return;
  net::Error_code again;
  plx_fuzz::require(loads(net::record_text(code), again) && again == code, "a reply status reads back");
}

void progress(std::string_view text) {
  evo::Search_progress p;
  if (!loads(text, p)) return;
  evo::Search_progress combined;
  combined.tracker.merge(p.tracker);
  combined.tracker.merge(p.tracker);
  evo::Search_progress again;
  plx_fuzz::require(loads(net::record_text(p), again), "a progress record reads back");
  plx_fuzz::require(again.evaluations == p.evaluations && again.cpu_cores == p.cpu_cores,
                    "a progress record keeps its counts");
}

void property_tree(std::string_view text) {
  boost::property_tree::ptree tree;
  if (!loads(text, tree)) return;
  boost::property_tree::ptree again;
  plx_fuzz::require(loads(net::record_text(tree), again) && again == tree, "a property tree reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = plx_fuzz::bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: reply_status(text); break;
    case 1: progress(text); break;
    case 2: property_tree(text); break;
    default: {
      const std::string inflated = net::decompress_payload(text);
      reply_status(inflated);
      progress(inflated);
      property_tree(inflated);
    }
  }
  return 0;
}
