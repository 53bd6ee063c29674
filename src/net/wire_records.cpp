/*
 * Turns records and command payloads into Boost text archives and back. The record templates
 * choose a path by type at compile time: a property tree travels inside a wrapper, a progress
 * record loads through a fresh object, and the others are archived directly. Hosts and seeds
 * instead put several values into one archive by hand. Saving and loading must keep the same field
 * order, because a text archive carries values without names. Trees, progress records, hosts and
 * seeds are read into locals first and reach the caller only after the whole read succeeds.
 */
#include "net/wire_records.hpp"

#include "evo/settings/option_tree_archive.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/solution/pareto_front_archive.hpp"
#include "evo/solution/solution_archive.hpp"
#include "utility/archive_io.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/version.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>

#include <algorithm>
#include <sstream>
#include <string>

// Saving stores this number in the archive and load receives it back as its version argument, so a
// changed field layout needs a higher number here and a further branch in load.
BOOST_CLASS_VERSION(evo::Search_progress, 2)

namespace net {

// One body serves both directions, as & writes to an output archive and reads from an input one;
// swapping the two lines would change the wire form.
template <class Archive>
void Error_code::serialize(Archive& ar, unsigned int /*version*/) {
  ar& error;
  ar& message;
}

template <class Archive>
void Client_description::serialize(Archive& ar, unsigned int /*version*/) {
  ar& text;
}

namespace {

// The tree as the top-level object of an update message, in the library's own form.
struct Tree_record {
  // Borrowed from the caller, and not const because the same struct serves saving and loading.
  boost::property_tree::ptree* tree;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    evo::settings_archive_detail::Option_node node{tree, 0};
    ar& node;
  }
};

}  // namespace
}  // namespace net

namespace boost::serialization {

// Writes the current layout whatever the version argument says; the time member is not part of it.
template <class Archive>
void save(Archive& ar, const evo::Search_progress& p, unsigned int /*version*/) {
  ar << p.evaluations;
  ar << p.generations;
  ar << p.cpu_cores;
  ar << p.tracker;
}

template <class Archive>
void load(Archive& ar, evo::Search_progress& p, unsigned int version) {
  ar >> p.evaluations;
  ar >> p.generations;
  ar >> p.cpu_cores;
  if (version >= 2) {
    ar >> p.tracker;
  } else if (version == 1) {
    // Version 1 carried two bare fronts in place of the tracker, validation first; both have the
    // same type, so reading them in the wrong order would go unnoticed.
    evo::Training_front validation;
    evo::Training_front training;
    ar >> validation;
    ar >> training;
    p.tracker.set_fronts(std::move(validation), std::move(training));
  } else {
    evo::Training_front validation;
    ar >> validation;
    p.tracker.set_fronts(std::move(validation));
  }
}

template <class Archive>
void serialize(Archive& ar, evo::Search_progress& p, unsigned int version) {
  // Passes on to save or load above, depending on the direction of the archive.
  split_free(ar, p, version);
}

}  // namespace boost::serialization

// Class information as the top-level record writes it: none is tracked.
BOOST_CLASS_TRACKING(net::Tree_record, boost::serialization::track_never)

namespace net {

template <class T>
void save_record(std::ostream& out, const T& record) {
  if constexpr (std::is_same_v<T, boost::property_tree::ptree>) {
    const Tree_record wrapped{const_cast<boost::property_tree::ptree*>(&record)};
    hv::save_text_archive(out, wrapped);
  } else {
    hv::save_text_archive(out, record);
  }
}

template <class T>
std::string record_text(const T& record) {
  std::ostringstream out;
  save_record(out, record);
  return std::move(out).str();
}

template <class T>
void load_record(std::string_view text, T& record) {
  if constexpr (std::is_same_v<T, boost::property_tree::ptree>) {
    // Swapped in only after a complete read, so a text that throws midway leaves the caller's tree
    // as it was.
    boost::property_tree::ptree tree;
    Tree_record wrapped{&tree};
    hv::load_text_archive(text, wrapped);
    record.swap(tree);
  } else if constexpr (std::is_same_v<T, evo::Search_progress>) {
    // A fresh record, so that an old version's fronts replace nothing but what it carries;
    // the stamp stays the caller's.
    evo::Search_progress loaded;
    hv::load_text_archive(text, loaded);
    loaded.time = record.time;
    record = loaded;
  } else {
    hv::load_text_archive(text, record);
  }
}

// The template bodies are visible only in this source file, so a further record type needs its own
// line below or its callers will not link.
#define PLX_INSTANTIATE(T)                                   \
  template void save_record<T>(std::ostream&, const T&);     \
  template std::string record_text<T>(const T&);             \
  template void load_record<T>(std::string_view, T&);
PLX_INSTANTIATE(Error_code)
PLX_INSTANTIATE(Client_description)
PLX_INSTANTIATE(evo::Search_progress)
PLX_INSTANTIATE(boost::property_tree::ptree)
#undef PLX_INSTANTIATE

namespace {

using Host_entry = std::pair<std::string, std::int32_t>;

// The command payloads: several values in one archive, written as the library writes them.
struct Hosts_payload {
  Child_hosts* hosts;
  std::int32_t* index;
  std::int32_t* count;

  template <class Archive>
  void save_to(Archive& ar) const {
    const boost::serialization::collection_size_type size(hosts->size());
    ar << size;
    const boost::serialization::item_version_type item_version(boost::serialization::version<Host_entry>::value);
    ar << item_version;
    for (const Host_entry& entry : *hosts) ar << boost::serialization::make_nvp("item", entry);
    ar << *index;
    ar << *count;
  }

  template <class Archive>
  void load_from(Archive& ar) {
    boost::serialization::collection_size_type size;
    ar >> size;
    // Archives of library version 3 or lower have no item version here; reading one regardless
    // would swallow the start of the first entry.
    if (boost::serialization::library_version_type(3) < ar.get_library_version()) {
      boost::serialization::item_version_type item_version(0);
      ar >> item_version;
    }
    hosts->clear();
    for (std::size_t i = 0; i < size; ++i) {
      Host_entry entry;
      ar >> boost::serialization::make_nvp("item", entry);
      hosts->push_back(std::move(entry));
    }
    ar >> *index;
    ar >> *count;
  }
};

}  // namespace

void save_hosts(std::ostream& out, const Child_hosts& hosts, std::int32_t participant_index,
                std::int32_t participant_count) {
  hv::imbue_archive_locale(out);
  boost::archive::text_oarchive archive(out, hv::archive_flags);
  // The cast is harmless because save_to only reads through these pointers.
  Hosts_payload{const_cast<Child_hosts*>(&hosts), &participant_index, &participant_count}.save_to(archive);
}

void load_hosts(std::string_view text, Child_hosts& hosts, std::int32_t& participant_index,
                std::int32_t& participant_count) {
  Child_hosts loaded;
  std::int32_t index = 0;
  std::int32_t count = 0;
  hv::archive_detail::guarded([&] {
    hv::Archive_source source(text);
    hv::Text_iarchive archive(source);
    Hosts_payload{&loaded, &index, &count}.load_from(archive);
  });
  // A count of 4 accepts indexes 0 to 4 and rejects 5; a count of 0 is treated as 1, so index 1
  // passes and 2 throws. The check precedes the handover, so a rejected message changes none of
  // the caller's values.
  if (count < 0 || index < 0 || index > std::max(count, std::int32_t{1}))
    throw hv::archive_error("invalid hosts message: participant " + std::to_string(index) + " of " +
                            std::to_string(count) + " lies outside the search");
  hosts.swap(loaded);
  participant_index = index;
  participant_count = count;
}

void save_seed(std::ostream& out, const std::string& seed, std::uint64_t tag) {
  hv::imbue_archive_locale(out);
  boost::archive::text_oarchive archive(out, hv::archive_flags);
  // The seed goes before the tag, the order in which load_seed reads them.
  archive << seed;
  archive << tag;
}

void load_seed(std::string_view text, std::string& seed, std::uint64_t& tag) {
  std::string loaded;
  std::uint64_t loaded_tag = 0;
  hv::archive_detail::guarded([&] {
    hv::Archive_source source(text);
    hv::Text_iarchive archive(source);
    archive >> loaded;
    archive >> loaded_tag;
  });
  // Reached only when both values were read, so seed and tag change together or not at all.
  seed.swap(loaded);
  tag = loaded_tag;
}

}  // namespace net
