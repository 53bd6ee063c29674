#pragma once
// std::vector in Boost.Serialization's standard collection form, with a loader that trusts no
// count from the file.
//
// The library's own vector loader reserves and resizes to the stored count before reading a
// single element, so a damaged or crafted count allocates without bound. Archived_vector
// writes exactly what the library writes (the same class information: none for vectors of
// arithmetic types, as the library's collection traits say, and the usual class record
// otherwise; then "count", "item_version" and one "item" per element) and loads by growing the
// vector as elements arrive, so a bad count ends in the archive's input error instead. An
// item policy may check each element as it is loaded.
//
// Usage inside a serialize function:
//   auto names = hv::archived_vector(record.names);
//   ar & boost::serialization::make_nvp("names", names);
//
// Heavy: include only in the .cpp files that hold archive code.

#include <boost/mpl/int.hpp>
#include <boost/mpl/integral_c_tag.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace hv {

// Each element is one "item" in the library's own form.
struct Plain_items {
  template <class Archive, class T>
  static void save(Archive& ar, const T& x) {
    ar << boost::serialization::make_nvp("item", x);
  }
  template <class Archive, class T>
  static void load(Archive& ar, T& x) {
    ar >> boost::serialization::make_nvp("item", x);
  }
};

template <class T, class Items = Plain_items>
class Archived_vector {
 public:
  explicit Archived_vector(std::vector<T>& v) : v_(v) {}

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    if constexpr (Archive::is_saving::value) save(ar);
    else load(ar);
  }

 private:
  template <class Archive>
  void save(Archive& ar) const {
    const boost::serialization::collection_size_type count(v_.size());
    ar << boost::serialization::make_nvp("count", count);
    const boost::serialization::item_version_type item_version(
        boost::serialization::version<T>::value);
    ar << boost::serialization::make_nvp("item_version", item_version);
    for (const T& x : v_) Items::save(ar, x);
  }

  template <class Archive>
  void load(Archive& ar) {
    boost::serialization::collection_size_type count;
    ar >> boost::serialization::make_nvp("count", count);
    if (boost::serialization::library_version_type(3) < ar.get_library_version()) {
      boost::serialization::item_version_type item_version(0);
      ar >> boost::serialization::make_nvp("item_version", item_version);
    }
    v_.clear();
    // Room for every ordinary vector at once; beyond that only as elements actually arrive.
    v_.reserve(std::min<std::size_t>(count, 1024));
    for (std::size_t i = 0; i < count; ++i) {
      v_.emplace_back();
      Items::load(ar, v_.back());
    }
  }

  std::vector<T>& v_;
};

template <class Items = Plain_items, class T>
Archived_vector<T, Items> archived_vector(std::vector<T>& v) {
  return Archived_vector<T, Items>(v);
}

}  // namespace hv

namespace boost::serialization {

// The library writes no class information for vectors of arithmetic types and the usual
// class record for every other vector; the wrapper must write the same.
template <class T, class Items>
struct implementation_level<hv::Archived_vector<T, Items>> {
  typedef mpl::integral_c_tag tag;
  typedef mpl::int_<std::is_arithmetic_v<T> ? object_serializable : object_class_info> type;
  BOOST_STATIC_CONSTANT(int, value = type::value);
};

}  // namespace boost::serialization
