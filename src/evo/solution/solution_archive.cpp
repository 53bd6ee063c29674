// Boost.Serialization of solutions, instantiated for the XML and text archives.

#include "evo/solution/solution_archive.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>

#include <utility>
#include <vector>

namespace evo {

template <class Archive>
void Solution_equation::serialize(Archive& ar, unsigned int /*version*/) {
  ar& boost::serialization::make_nvp("equation", equation);
}

template <class Archive>
void Solution::serialize(Archive& ar, unsigned int version) {
  if (Archive::is_saving::value || version >= 1) {
    // Loading empties the list and appends the programs as they are read, so a damaged entry
    // leaves the programs before it.
    auto programs = hv::archived_vector(equations);
    ar& boost::serialization::make_nvp("equations", programs);
    return;
  }
  if constexpr (!Archive::is_saving::value) {
    // Read everything first: a damaged archive leaves the solution as it was.
    std::vector<Solution_equation> records;
    auto entries = hv::archived_vector(records);
    ar& boost::serialization::make_nvp("equations", entries);
    equations.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) std::swap(equations[i], records[i].equation);
  }
}

#define PLX_INSTANTIATE(Archive)                                                                            \
  template void Solution::serialize<Archive>(Archive&, unsigned int);     \
  template void Solution_equation::serialize<Archive>(Archive&, unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE

}  // namespace evo
