#pragma once
// Boost.Serialization of the option records (XML and text archives). Declared here and
// instantiated once, in options_archive.cpp, for the XML and text archives; include this
// where an archive holds one of these records (it carries the class versions).

#include "evo/settings/function_options.hpp"
#include "math/data/variable_options.hpp"

#include <boost/serialization/version.hpp>

namespace evo {

// Version 2: "smooth", "smooth_amount", "smooth_along", "smooth_weight", "missing",
// "missing_method", "outliers", "outliers_factor", "normalized", "normalized_offset",
// "normalized_scale", "normalized_offset_effective", "normalized_scale_effective", "filter",
// "filter_expression". Versions 0 and 1 load too: version 0 lacks "smooth_weight"; both end
// after "missing_method" with a row-weight choice ("weight", "weight_method",
// "weight_expression") that is read and dropped, and the later fields keep their defaults.
template <class Archive>
void serialize(Archive& ar, Variable_options& options, unsigned int version);

// Version 0: "enabled", "complexity".
template <class Archive>
void serialize(Archive& ar, Op_options& options, unsigned int version);

// Version 0: "ops" in the standard vector form, brought to math::op::num_ops entries right
// after it is written or read.
template <class Archive>
void serialize(Archive& ar, Function_options& options, unsigned int version);

}  // namespace evo

BOOST_CLASS_VERSION(evo::Variable_options, 2)
BOOST_CLASS_VERSION(evo::Op_options, 0)
BOOST_CLASS_VERSION(evo::Function_options, 0)
