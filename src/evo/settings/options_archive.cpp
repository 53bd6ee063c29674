/*
 * Reads and writes the option records for Boost archives. One template per record serves both
 * directions, since the & operator stores or loads according to the archive, so the two can't
 * drift apart. The order of the calls is the file format: text archives hold values without names,
 * so a moved, added or removed field needs a new class version and a branch on it.
 */
#include "evo/settings/options_archive.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <string>

namespace evo {

using boost::serialization::make_nvp;

template <class Archive>
void serialize(Archive& ar, Variable_options& options, unsigned int version) {
  ar& make_nvp("smooth", options.smooth);
  ar& make_nvp("smooth_amount", options.smooth_amount);
  ar& make_nvp("smooth_along", options.smooth_along);
  if (version >= 1) ar& make_nvp("smooth_weight", options.smooth_weight);
  ar& make_nvp("missing", options.missing);
  ar& make_nvp("missing_method", options.missing_method);
  // Taken only when loading: saving passes the current class version, which is 2.
  if (version < 2) {
    // Row weights were once chosen per variable; they are now a weight expression.
    bool weight = false;
    std::int32_t weight_method = 0;
    std::string weight_expression;
    // The dropped values must still be read, or the archive would stand at the wrong place for
    // whatever follows.
    ar& make_nvp("weight", weight);
    ar& make_nvp("weight_method", weight_method);
    ar& make_nvp("weight_expression", weight_expression);
    return;
  }
  ar& make_nvp("outliers", options.outliers);
  ar& make_nvp("outliers_factor", options.outliers_factor);
  ar& make_nvp("normalized", options.normalized);
  ar& make_nvp("normalized_offset", options.normalized_offset);
  ar& make_nvp("normalized_scale", options.normalized_scale);
  ar& make_nvp("normalized_offset_effective", options.normalized_offset_effective);
  ar& make_nvp("normalized_scale_effective", options.normalized_scale_effective);
  ar& make_nvp("filter", options.filter);
  ar& make_nvp("filter_expression", options.filter_expression);
}

template <class Archive>
void serialize(Archive& ar, Op_options& options, unsigned int /*version*/) {
  ar& make_nvp("enabled", options.enabled);
  ar& make_nvp("complexity", options.complexity);
}

template <class Archive>
void serialize(Archive& ar, Function_options& options, unsigned int /*version*/) {
  // A named local, because make_nvp takes its value by non-const reference.
  auto ops = hv::archived_vector(options.ops);
  ar& make_nvp("ops", ops);
  options.fit_size();
}

// The template bodies are visible in this file only, so another archive type needs its own line
// below or its users fail to link.
#define PLX_INSTANTIATE(Archive)                                                                       \
  template void serialize<Archive>(Archive&, Variable_options&, unsigned int); \
  template void serialize<Archive>(Archive&, Op_options&, unsigned int);       \
  template void serialize<Archive>(Archive&, Function_options&, unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE

}  // namespace evo
