#pragma once
// The archive form of Pareto items and fronts (XML and text archives), in project files and
// search messages.
//
// An item is "object" then "metrics", the N objective values as a vector of reals; a front
// is "front", its items in stored order as a vector. Loading an item pads a shorter "metrics"
// with NaN and cuts a longer one to N, since older writers and other front dimensions share
// the form; a loaded front is taken as stored (no dominance check), and no stored count
// decides an allocation.
//
// Heavy (Boost.Serialization): include only in the .cpp files that instantiate archives.

#include "evo/solution/pareto_front.hpp"

#include "utility/archive_collection.hpp"

#include <boost/serialization/nvp.hpp>

#include <limits>
#include <vector>

namespace math {

template <class T, std::size_t N>
template <class Archive>
void Pareto_item<T, N>::serialize(Archive& ar, unsigned int /*version*/) {
  ar& boost::serialization::make_nvp("object", object);
  std::vector<double> values;
  if constexpr (Archive::is_saving::value) values.assign(metrics.begin(), metrics.end());
  auto stored = hv::archived_vector(values);
  ar& boost::serialization::make_nvp("metrics", stored);
  if constexpr (!Archive::is_saving::value) {
    values.resize(N, std::numeric_limits<double>::quiet_NaN());
    std::copy(values.begin(), values.end(), metrics.begin());
  }
}

template <class T, std::size_t N>
template <class Archive>
void Pareto_front<T, N>::serialize(Archive& ar, unsigned int /*version*/) {
  auto items = hv::archived_vector(front);
  ar& boost::serialization::make_nvp("front", items);
}

}  // namespace math
