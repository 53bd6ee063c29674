// Every serialize operation of the data-set types, instantiated once for the four archives.

#include "math/data/data_set_archive.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include <algorithm>
#include <cstddef>
#include <string>

namespace hv::archive_detail {

using Column = aligned_vector<double, 16, true, true>;

// Storage for a loaded column grows by at most this many elements ahead of the data that
// actually arrived, so a damaged count ends in the archive's input error, not in a huge
// allocation. The library writes a binary block as base64 lines of 76 characters (57 bytes)
// and, after each read, skips what is left of the line; a piece of whole lines therefore
// ends exactly at a line break. 57 elements of 8 bytes are 8 lines.
constexpr int piece_elements = 57 * 1024;

// The "data" element of a binary block, loaded piece by piece into the first `count`
// elements of the column.
struct Binary_pieces {
  Column* v;
  int count;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    v->clear();
    for (int done = 0; done < count;) {
      const int n = std::min(count - done, piece_elements);
      v->resize(done + n);
      try {
        ar.load_binary(v->data() + done, static_cast<std::size_t>(n) * sizeof(double));
      } catch (const boost::archive::iterators::dataflow_exception& e) {
        // The library's decoder reports a short block, or a stray character, in an exception
        // of its own that is no archive error.
        throw archive_error("invalid archive: the binary data of " + std::to_string(count) +
                            " elements is short or damaged (" + e.what() + ")");
      }
      done += n;
    }
  }
};

// The "data" element of older files: the `count` elements one by one, as "item" elements.
// Written without class information, as a plain element.
struct Item_list {
  Column* v;
  int count;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    v->clear();
    v->reserve(std::min(count, piece_elements));
    for (int i = 0; i < count; ++i) {
      double x = 0;
      ar& boost::serialization::make_nvp("item", x);
      v->push_back(x);
    }
  }
};

// A list of flags in the library's own form ("count", then one "item" per flag, no class
// information), loaded by growing the list as the flags arrive.
struct Flag_list {
  std::vector<bool>* v;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    using boost::serialization::make_nvp;
    if constexpr (Archive::is_saving::value) {
      const boost::serialization::collection_size_type count(v->size());
      ar << make_nvp("count", count);
      for (const bool flag : *v) ar << make_nvp("item", flag);
    } else {
      boost::serialization::collection_size_type count;
      ar >> make_nvp("count", count);
      v->clear();
      for (std::size_t i = 0; i < count; ++i) {
        bool flag = false;
        ar >> make_nvp("item", flag);
        v->push_back(flag);
      }
    }
  }
};

}  // namespace hv::archive_detail

BOOST_CLASS_IMPLEMENTATION(hv::archive_detail::Binary_pieces, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(hv::archive_detail::Binary_pieces, boost::serialization::track_never)
BOOST_CLASS_IMPLEMENTATION(hv::archive_detail::Item_list, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(hv::archive_detail::Item_list, boost::serialization::track_never)
BOOST_CLASS_IMPLEMENTATION(hv::archive_detail::Flag_list, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(hv::archive_detail::Flag_list, boost::serialization::track_never)

namespace hv {

template <typename T, std::size_t Alignment, bool Counted, bool Zero_fill>
template <class Archive>
void aligned_cols_matrix<T, Alignment, Counted, Zero_fill>::serialize(Archive& ar, unsigned int) {
  auto items = hv::archived_vector(*cols);
  ar& boost::serialization::make_nvp("cols", items);
}

template <class Archive>
void serialize(Archive& ar, aligned_vector<double, 16, true, true>& v, unsigned int) {
  using boost::serialization::make_nvp;
  const auto bytes = [](int count) { return static_cast<std::size_t>(count) * sizeof(double); };
  if constexpr (Archive::is_saving::value) {
    const int count = v.size();
    ar << make_nvp("count", count);
    if (count < 1) return;
    const bool binary = true;
    ar << make_nvp("binary", binary);
    const boost::serialization::binary_object block(v.data(), bytes(count));
    ar << make_nvp("data", block);
  } else {
    int count = 0;
    ar >> make_nvp("count", count);
    if (count < 0) {
      throw hv::archive_error("invalid archive: negative element count " + std::to_string(count));
    }
    v.clear();
    if (count < 1) return;
    bool binary = true;
    ar >> make_nvp("binary", binary);
    if (binary) {
      archive_detail::Binary_pieces block{&v, count};
      ar >> make_nvp("data", block);
    } else {
      archive_detail::Item_list items{&v, count};
      ar >> make_nvp("data", items);
    }
  }
}

}  // namespace hv

namespace math {

template <class Archive>
void Data_stats::serialize(Archive& ar, unsigned int version) {
  using boost::serialization::make_nvp;
  ar& make_nvp("min", min);
  ar& make_nvp("max", max);
  ar& make_nvp("mean", mean);
  ar& make_nvp("median", median);
  ar& make_nvp("sd", sd);
  ar& make_nvp("iqm", iqm);
  ar& make_nvp("iqr", iqr);
  // Fields an older record lacks keep their default values.
  if (version >= 2) {
    ar& make_nvp("distinct", distinct);
    ar& make_nvp("nans", nans);
  }
  if (version >= 3) ar& make_nvp("datatype", datatype);
  if (version >= 4) ar& make_nvp("zeros", zeros);
}

template <class Archive>
void Data_series::serialize(Archive& ar, unsigned int) {
  using boost::serialization::make_nvp;
  // "t" is an old column that nothing uses: written empty, read and dropped.
  hv::aligned_vector<double> t;
  ar& make_nvp("t", t);
  ar& make_nvp("w", w);
  hv::aligned_cols_matrix<double, 16, true, true> columns{&x};
  ar& make_nvp("x", columns);
}

template <class Archive>
void Data_set::Split_mask_series::serialize(Archive& ar, unsigned int) {
  hv::archive_detail::Flag_list training{&in_training};
  hv::archive_detail::Flag_list validation{&in_validation};
  ar& boost::serialization::make_nvp("in_training", training);
  ar& boost::serialization::make_nvp("in_validation", validation);
}

template <class Archive>
void Data_set::serialize(Archive& ar, unsigned int version) {
  using boost::serialization::make_nvp;
  auto series_items = hv::archived_vector(series);
  ar& make_nvp("series", series_items);
  auto x_stats_items = hv::archived_vector(x_stats);
  if constexpr (Archive::is_saving::value) {
    // Two statistics records that no reader uses any more; the default record stands in.
    const Data_stats t_stats;
    const Data_stats w_stats;
    ar << make_nvp("t_stats", t_stats);
    ar << make_nvp("w_stats", w_stats);
    ar << make_nvp("x_stats", x_stats_items);
    ar << make_nvp("hash", hash);
  } else {
    if (version >= 1) {
      Data_stats scratch;
      ar >> make_nvp("t_stats", scratch);
      ar >> make_nvp("w_stats", scratch);
      ar >> make_nvp("x_stats", x_stats_items);
      ar >> make_nvp("hash", hash);
    }
    // Older statistics lack fields and may not match the columns: recompute, with a new hash.
    if (version <= 2) update_stats();
  }
}

}  // namespace math

#define PLX_DATA_SET_ARCHIVE(Archive)                                                            \
  template void math::Data_stats::serialize<Archive>(Archive&, unsigned int);                         \
  template void math::Data_series::serialize<Archive>(Archive&, unsigned int);                        \
  template void math::Data_set::serialize<Archive>(Archive&, unsigned int);                           \
  template void math::Data_set::Split_mask_series::serialize<Archive>(Archive&, unsigned int);        \
  template void hv::aligned_cols_matrix<double, 16, true, true>::serialize<Archive>(Archive&,   \
                                                                                    unsigned int); \
  template void hv::serialize<Archive>(Archive&, hv::aligned_vector<double, 16, true, true>&,    \
                                       unsigned int);

PLX_DATA_SET_ARCHIVE(boost::archive::text_oarchive)
PLX_DATA_SET_ARCHIVE(hv::Text_iarchive)
PLX_DATA_SET_ARCHIVE(boost::archive::xml_oarchive)
PLX_DATA_SET_ARCHIVE(hv::Xml_iarchive)

#undef PLX_DATA_SET_ARCHIVE
