// Every serialize operation of the data-set types, instantiated once for the four archives.

#include "math/data/data_set_archive.hpp"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

namespace hv::archive_detail {

using Column = aligned_vector<double, 16, true, true>;

// The "data" element of older files: the elements one by one, as "item" elements. Written
// without class information, as a plain element.
struct Item_list {
  Column* v;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    for (int i = 0; i < v->size(); ++i) ar& boost::serialization::make_nvp("item", (*v)[i]);
  }
};

}  // namespace hv::archive_detail

BOOST_CLASS_IMPLEMENTATION(hv::archive_detail::Item_list, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(hv::archive_detail::Item_list, boost::serialization::track_never)

namespace hv {

template <typename T, std::size_t Alignment, bool Counted, bool Zero_fill>
template <class Archive>
void aligned_cols_matrix<T, Alignment, Counted, Zero_fill>::serialize(Archive& ar, unsigned int) {
  ar& boost::serialization::make_nvp("cols", *cols);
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
      throw math::Data_archive_error("invalid archive: negative element count " +
                                     std::to_string(count));
    }
    if (count != v.size()) v.resize(count);
    if (count < 1) return;
    bool binary = true;
    ar >> make_nvp("binary", binary);
    if (binary) {
      boost::serialization::binary_object block(v.data(), bytes(count));
      ar >> make_nvp("data", block);
    } else {
      archive_detail::Item_list items{&v};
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
  ar& boost::serialization::make_nvp("in_training", in_training);
  ar& boost::serialization::make_nvp("in_validation", in_validation);
}

template <class Archive>
void Data_set::serialize(Archive& ar, unsigned int version) {
  using boost::serialization::make_nvp;
  ar& make_nvp("series", series);
  if constexpr (Archive::is_saving::value) {
    // Two statistics records that no reader uses any more; the default record stands in.
    const Data_stats t_stats;
    const Data_stats w_stats;
    ar << make_nvp("t_stats", t_stats);
    ar << make_nvp("w_stats", w_stats);
    ar << make_nvp("x_stats", x_stats);
    ar << make_nvp("hash", hash);
  } else {
    if (version >= 1) {
      Data_stats scratch;
      ar >> make_nvp("t_stats", scratch);
      ar >> make_nvp("w_stats", scratch);
      ar >> make_nvp("x_stats", x_stats);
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
PLX_DATA_SET_ARCHIVE(boost::archive::text_iarchive)
PLX_DATA_SET_ARCHIVE(boost::archive::xml_oarchive)
PLX_DATA_SET_ARCHIVE(boost::archive::xml_iarchive)

#undef PLX_DATA_SET_ARCHIVE
