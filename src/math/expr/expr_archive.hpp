#pragma once
// Boost.Serialization of operator records, trees and contexts (XML and text archives).
//
// Include this where an archive holds one of these types. The serialize functions are only
// declared here and instantiated once, in expr_archive.cpp, for the program's input archives
// hv::Xml_iarchive and hv::Text_iarchive and for boost::archive::xml_oarchive and text_oarchive:
// read and write them through hv::load_xml_archive and its relatives (utility/archive_io.hpp).
//
// Loading validates: an operator id outside the catalogue, or nesting deeper than
// math::max_nesting_depth, raises hv::archive_error, a boost::archive::archive_exception
// whose what() names the fault (also for an id in a context's "ops").

#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op.hpp"

#include <boost/serialization/version.hpp>

namespace math {

// Class version 0: "id", "real", "integer", "x_index", "misc_index"; every field for every id.
template <class Archive>
void serialize(Archive& ar, Op& op, unsigned int version);

// Class version 0: "op", then "args" in the standard collection form.
template <class Archive>
void serialize(Archive& ar, Expression& e, unsigned int version);

// Class version 3: "variable_names", "ops", "op_complexities", "function_context",
// "num_functions", "num_inputs", "allowed_raw_vars", "max_history_offset",
// "num_raw_variables", "num_continuous_variable_weight", "num_boolean_variable_weight",
// "nest_depth_weight". Versions 0 to 2 load too: the fields they lack keep their values
// (the weights become 0), and versions 0 and 1 derive the history limits.
template <class Archive>
void serialize(Archive& ar, Context& c, unsigned int version);

}  // namespace math

// The macro opens namespace boost, where a plain math:: would name boost::math once any
// Boost.Math header has been read.
BOOST_CLASS_VERSION(::math::Context, 3)
