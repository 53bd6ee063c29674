// Boost.Serialization of the results object and what it holds (progress history, series,
// entries, statistics), instantiated for the XML and text archives. The element names, their
// order, the class versions and the readers of older versions are those of stored project
// files: Results 3 (reads 0 to 2), Progress_history 0, Progress_series 1 (reads 0),
// Progress_series_entry 0, Results_statistics 0.

#include "evo/settings/results.hpp"
#include "math/expr/expr_archive.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"
#include "utility/random.hpp"

#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace evo {

namespace {

using boost::serialization::make_nvp;

// A resume record in the library's own std::pair form ("first", the equation strings as a
// vector; "second", the age), its strings read without trusting the stored count.
struct Resume_record_form {
  std::vector<std::string>& strings;
  long long& age;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    auto stored = hv::archived_vector(strings);
    ar& make_nvp("first", stored);
    ar& make_nvp("second", age);
  }
};

struct Resume_record_items {
  template <class Archive>
  static void save(Archive& ar, const Resume_record& record) {
    const Resume_record_form form{const_cast<std::vector<std::string>&>(record.first),
                                  const_cast<long long&>(record.second)};
    ar << make_nvp("item", form);
  }
  template <class Archive>
  static void load(Archive& ar, Resume_record& record) {
    Resume_record_form form{record.first, record.second};
    ar >> make_nvp("item", form);
  }
};

// The records of version 0: string vectors without ages.
struct String_vector_items {
  template <class Archive>
  static void save(Archive& ar, const std::vector<std::string>& strings) {
    const auto stored = hv::archived_vector(const_cast<std::vector<std::string>&>(strings));
    ar << make_nvp("item", stored);
  }
  template <class Archive>
  static void load(Archive& ar, std::vector<std::string>& strings) {
    auto stored = hv::archived_vector(strings);
    ar >> make_nvp("item", stored);
  }
};

// Reads the date-time library's own form of a duration ("is_special", then the special
// value's text or hours, minutes, seconds and fractional seconds), checking the fields: the
// library builds the duration from them unchecked, and a damaged hour count overflows.
struct Duration_reader {
  boost::posix_time::time_duration& duration;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    bool is_special = false;
    ar& make_nvp("is_special", is_special);
    if (is_special) {
      std::string text;
      ar& make_nvp("sv_time_duration", text);
      duration = boost::posix_time::time_duration(boost::gregorian::special_value_from_string(text));
      return;
    }
    std::int64_t hours = 0, minutes = 0, seconds = 0, fraction = 0;
    ar& make_nvp("time_duration_hours", hours);
    ar& make_nvp("time_duration_minutes", minutes);
    ar& make_nvp("time_duration_seconds", seconds);
    ar& make_nvp("time_duration_fractional_seconds", fraction);
    const auto within = [](std::int64_t v, std::int64_t limit) { return v > -limit && v < limit; };
    if (!within(hours, max_duration_hours) || !within(minutes, 60) || !within(seconds, 60) ||
        !within(fraction, 1'000'000))
      throw hv::archive_error("statistics duration out of range: " + std::to_string(hours) + "h " +
                              std::to_string(minutes) + "m " + std::to_string(seconds) + "s " +
                              std::to_string(fraction) + "us");
    duration = boost::posix_time::time_duration(hours, minutes, seconds, fraction);
  }

  // About 228000 years: far inside the microsecond count's range.
  static constexpr std::int64_t max_duration_hours = 2'000'000'000;
};

}  // namespace

template <class Archive>
void Progress_series_entry::serialize(Archive& ar, unsigned int /*version*/) {
  ar& make_nvp("best_fitness", best_fitness);
  ar& make_nvp("total_duration_in_seconds", total_duration_in_seconds);
  ar& make_nvp("total_generations", total_generations);
  ar& make_nvp("total_evaluations", total_evaluations);
}

template <class Archive>
void Progress_series::serialize(Archive& ar, unsigned int version) {
  ar& make_nvp("label", label);
  if (Archive::is_saving::value || version >= 1) {
    auto stored = hv::archived_vector(points);
    ar& make_nvp("points", stored);
    return;
  }
  // Version 0 kept (duration, best error) pairs; their counts are unknown.
  std::vector<std::pair<double, double>> pairs;
  auto stored = hv::archived_vector(pairs);
  ar& make_nvp("points", stored);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  points.clear();
  points.reserve(pairs.size());
  for (const auto& [seconds, best] : pairs) points.push_back({best, seconds, nan, nan});
}

template <class Archive>
void Progress_history::serialize(Archive& ar, unsigned int /*version*/) {
  auto stored = hv::archived_vector(progress);
  ar& make_nvp("progress", stored);
}

template <class Archive>
void Results_statistics::serialize(Archive& ar, unsigned int /*version*/) {
  if constexpr (Archive::is_saving::value) {
    ar& make_nvp("duration", duration);
  } else {
    Duration_reader reader{duration};
    ar& make_nvp("duration", reader);
  }
  ar& make_nvp("cpu_cores", cpu_cores);
  ar& make_nvp("generations", generations);
  ar& make_nvp("evaluations", evaluations);
  ar& make_nvp("generation_rate", generation_rate);
  ar& make_nvp("evaluations_rate", evaluations_rate);
  ar& make_nvp("last_improved_evals", last_improved_evals);
}

template <class Archive>
void Results::serialize(Archive& ar, unsigned int version) {
  // Every save is a new identity; a load reads the two and forgets them.
  std::string uuid;
  std::string parent_uuid;
  if constexpr (Archive::is_saving::value) {
    uuid = hv::new_uuid_string();
    parent_uuid = hv::new_uuid_string();
  }
  ar& make_nvp("name", name);
  ar& make_nvp("uuid", uuid);
  ar& make_nvp("parent_uuid", parent_uuid);
  if constexpr (Archive::is_saving::value) {
    // The running search may be appending to it.
    std::string text = log_text_copy();
    ar& make_nvp("log_text", text);
  } else {
    std::string text;
    ar& make_nvp("log_text", text);
    std::lock_guard<std::mutex> hold(log_mutex());
    log_text = std::move(text);
  }

  if (!Archive::is_saving::value && version < 2) {
    // Before version 2 the history was its bare vector of series.
    auto series = hv::archived_vector(progress.progress);
    ar& make_nvp("progress", series);
  } else {
    ar& make_nvp("progress", progress);
  }
  ar& make_nvp("statistics", statistics);
  ar& make_nvp("solutions", solutions);

  if (!Archive::is_saving::value && version == 0) {
    std::vector<std::vector<std::string>> records;
    auto stored = hv::archived_vector<String_vector_items>(records);
    ar& make_nvp("resume_strings", stored);
    resume_strings.clear();
    resume_strings.reserve(records.size());
    for (std::vector<std::string>& strings : records) resume_strings.emplace_back(std::move(strings), 0);
  } else {
    auto stored = hv::archived_vector<Resume_record_items>(resume_strings);
    ar& make_nvp("resume_strings", stored);
  }

  if (!Archive::is_saving::value && version < 3) {
    // What a new results object holds, also when the load replaces an older object's state.
    has_search_context = false;
    search_context = math::Context();
    search_relation = default_relation();
    return;
  }
  ar& make_nvp("has_search_context", has_search_context);
  ar& make_nvp("search_context", search_context);
  ar& make_nvp("search_relation", search_relation);
}

}  // namespace evo

#define PLX_INSTANTIATE(Archive)                                                              \
  template void evo::Progress_series_entry::serialize<Archive>(Archive&, unsigned int);      \
  template void evo::Progress_series::serialize<Archive>(Archive&, unsigned int);            \
  template void evo::Progress_history::serialize<Archive>(Archive&, unsigned int);           \
  template void evo::Results_statistics::serialize<Archive>(Archive&, unsigned int);         \
  template void evo::Results::serialize<Archive>(Archive&, unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE

// A project holds its results through shared pointers, so they are tracked; their pointer
// serializers are made here so that every archive of a results object is written alike,
// whatever else a program links.
#define PLX_POINTER_SERIALIZERS(Archive) \
  template struct boost::archive::detail::ptr_serialization_support<Archive, evo::Results>;
PLX_POINTER_SERIALIZERS(boost::archive::xml_oarchive)
PLX_POINTER_SERIALIZERS(hv::Xml_iarchive)
PLX_POINTER_SERIALIZERS(boost::archive::text_oarchive)
PLX_POINTER_SERIALIZERS(hv::Text_iarchive)
#undef PLX_POINTER_SERIALIZERS
