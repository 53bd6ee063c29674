#pragma once
// The records that travel as payloads of the search and update protocols, and their text
// archives: net::Error_code (class version 0), net::Client_description (0),
// evo::Search_progress (version 2 written; versions 0 and 1 read) and the property tree (0).
//
// Texts are written through hv::save_text_archive and read through hv::load_text_archive, so
// they ignore the user's locale, keep NaN and the infinities, and are checked as they load.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace evo {
class Search_progress;
}

namespace net {

// A server's reply status. A default value says that no reply has replaced it.
struct Error_code {
  bool error = true;
  std::string message = "Error code not set";

  Error_code() = default;
  Error_code(bool error_flag, std::string text) : error(error_flag), message(std::move(text)) {}
  bool operator==(const Error_code&) const = default;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

struct Client_description {
  std::string text;
  bool operator==(const Client_description&) const = default;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// The text archive of one record, written to `out` or returned. Instantiated for the four
// record types above.
template <class T>
void save_record(std::ostream& out, const T& record);
template <class T>
std::string record_text(const T& record);
// Loads one record from a text archive; hv::archive_error when it does not read. A progress
// record of version 0 or 1 puts its front or fronts into the tracker (validation, then
// training); its `time` is left as it was.
template <class T>
void load_record(std::string_view text, T& record);

// The payloads of the search protocol's commands 200 (the child hosts in the library's own
// collection form, then the participant index and count) and 301 (a seed's text, then its
// tag). Loading grows the list as entries arrive, so a damaged count cannot allocate. The
// participant numbers must lie within the search: a count of at least 0 (0 standing for one
// participant) and an index from 0 to the count, where an index equal to the count names no
// share of the work (what a client with one server and no local search sends); others raise
// hv::archive_error.
using Child_hosts = std::deque<std::pair<std::string, std::int32_t>>;
void save_hosts(std::ostream& out, const Child_hosts& hosts, std::int32_t participant_index,
                std::int32_t participant_count);
void load_hosts(std::string_view text, Child_hosts& hosts, std::int32_t& participant_index,
                std::int32_t& participant_count);
void save_seed(std::ostream& out, const std::string& seed, std::uint64_t tag);
void load_seed(std::string_view text, std::string& seed, std::uint64_t& tag);

}  // namespace net
