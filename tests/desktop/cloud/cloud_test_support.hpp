#pragma once
// Small builders for the cloud tests: products, instances, a record on a fixed local clock, and
// the keys of a tree's children in order.

#include "desktop/cloud/cloud_settings.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/ptree.hpp>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace plx_test {

using boost::property_tree::ptree;

// A tree of (key, text) children in the given order.
inline ptree tree_of(std::initializer_list<std::pair<const char*, const char*>> children) {
  ptree t;
  for (const auto& [key, text] : children) t.push_back(ptree::value_type(key, ptree(text)));
  return t;
}

inline ptree product(const char* name, const char* code, const char* cores, const char* ami,
                     const char* price = "1.00") {
  ptree p = tree_of({{"name", name},
                     {"product_code", code},
                     {"purchase_url", "https://example.invalid/subscribe"},
                     {"ami_id", ami},
                     {"instance_type", "c3.8xlarge"},
                     {"instances", "2"},
                     {"total_cores", cores},
                     {"total_price", price}});
  return p;
}

// An instance of the listing with the given state code (nullptr: no code) and security group.
inline ptree instance(const char* id, const char* code, const char* group = "plexadyne-group") {
  ptree i;
  i.put("instanceId", id);
  if (code) i.put("instanceState.code", code);
  i.put("groupSet.item.groupName", group);
  return i;
}

inline std::vector<std::string> child_keys(const ptree& t) {
  std::vector<std::string> keys;
  for (const auto& child : t) keys.push_back(child.first);
  return keys;
}

// 2014-Jun-15 08:05:09 and three quarters of a second: events keep whole seconds.
inline boost::posix_time::ptime fixed_local_time() {
  using namespace boost::posix_time;
  return ptime(boost::gregorian::date(2014, boost::gregorian::Jun, 15),
               hours(8) + minutes(5) + seconds(9) + milliseconds(750));
}
inline constexpr const char* fixed_local_time_text = "2014-Jun-15 08:05:09";

inline void fix_clock(evo::Cloud_settings& record) { record.local_clock = fixed_local_time; }

}  // namespace plx_test
