#pragma once
// The archive form of solutions (XML and text archives), in project files and search
// messages.
//
// Class version 1 holds one field, "equations": the programs in the standard vector form,
// each "item" a math::Bytecode ("ops"). Class version 0 held a record per equation with the
// program under "equation"; such archives still load and are converted, and are never
// written. Loading checks every program (operator ids, operands) and raises hv::archive_error
// for a damaged one; a stored count never decides an allocation.
//
// The serialize functions are instantiated once, in solution_archive.cpp, for
// the input archives hv::Xml_iarchive and hv::Text_iarchive (utility/archive_io.hpp) and for
// boost::archive::xml_oarchive and text_oarchive.

#include "evo/solution/solution.hpp"

#include <boost/serialization/version.hpp>

namespace evo {

// The element of "equations" in archives of class version 0 (its in-memory list of bytes was
// never archived and is not kept).
struct Solution_equation {
  math::Bytecode equation;

  // "equation" only.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

}  // namespace evo

BOOST_CLASS_VERSION(evo::Solution_equation, 0)
