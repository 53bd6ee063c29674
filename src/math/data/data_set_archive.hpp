#pragma once
// The archive form of the data-set types (XML and text archives). Include this in the .cpp
// files that archive data sets: it carries the class versions, which must be seen wherever a
// data set is written or read. The serialize operations themselves are instantiated once, in
// data_set_archive.cpp, for the text and XML archives of utility/archive_io.hpp.

#include "math/data/data_set.hpp"
#include "utility/archive_error.hpp"

#include <boost/serialization/version.hpp>

#include <vector>

namespace hv {

// The archived form of a data series' columns: one item "cols", the list of columns. It
// refers to the columns it stands for and exists only while they are archived.
template <typename T, std::size_t Alignment, bool Counted, bool Zero_fill>
struct aligned_cols_matrix {
  std::vector<aligned_vector<T, Alignment, Counted, Zero_fill>>* cols;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// "count", then, when it is at least 1, "binary" (written true) and "data": the elements as
// one base64 binary block (binary true) or as "item" elements (binary false, older files). A
// negative count is rejected with hv::archive_error; storage grows only as the data arrives.
template <class Archive>
void serialize(Archive& ar, aligned_vector<double, 16, true, true>& v, unsigned int version);

}  // namespace hv

// The macro opens namespace boost, where a plain math:: would name boost::math once any
// Boost.Math header has been read.
BOOST_CLASS_VERSION(::math::Data_set, 3)
BOOST_CLASS_VERSION(::math::Data_stats, 4)
