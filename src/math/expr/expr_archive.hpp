#pragma once
// Boost.Serialization of operator records and trees (XML and text archives).
//
// Include this where an archive holds one of these types. The serialize functions are only
// declared here and instantiated once, in expr_archive.cpp, for boost::archive::xml_iarchive,
// xml_oarchive, text_iarchive and text_oarchive; open those archives on a stream prepared by
// hv::imbue_archive_locale with hv::archive_flags (utility/archive_stream.hpp).
//
// Loading validates: an operator id outside the catalogue, or nesting deeper than
// math::max_nesting_depth, raises boost::archive::archive_exception.

#include "math/expr/expression.hpp"
#include "math/expr/op.hpp"

namespace math {

// Class version 0: "id", "real", "integer", "x_index", "misc_index"; every field for every id.
template <class Archive>
void serialize(Archive& ar, Op& op, unsigned int version);

// Class version 0: "op", then "args" in the standard collection form.
template <class Archive>
void serialize(Archive& ar, Expression& e, unsigned int version);

}  // namespace math
