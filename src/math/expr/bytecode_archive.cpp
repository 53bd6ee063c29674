// Boost.Serialization of instructions and programs, instantiated for the XML and text archives.
//
// Loading checks what the evaluators rely on: operator ids inside the catalogue (the operator
// record's own loader) and operand slots below the arity that name earlier instructions.

#include "math/expr/bytecode.hpp"

#include "math/expr/bytecode_walk.hpp"
#include "math/expr/expr_archive.hpp"
#include "utility/archive_collection.hpp"
#include "utility/archive_error.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/tracking.hpp>

#include <string>

namespace math::archive_detail {

// The three slots as one "r" element of three "item" elements; no class information, so the
// text archive holds just the three integers.
struct Slot_items {
  std::array<std::int32_t, 3>& r;

  template <class Archive>
  void serialize(Archive& ar, unsigned int /*version*/) {
    for (std::int32_t& slot : r) ar& boost::serialization::make_nvp("item", slot);
  }
};

}  // namespace math::archive_detail

BOOST_CLASS_IMPLEMENTATION(math::archive_detail::Slot_items, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(math::archive_detail::Slot_items, boost::serialization::track_never)

namespace math {

template <class Archive>
void RegisterOp::serialize(Archive& ar, unsigned int /*version*/) {
  ar& boost::serialization::make_nvp("op", op);
  archive_detail::Slot_items slots{r};
  ar& boost::serialization::make_nvp("r", slots);
}

template <class Archive>
void Bytecode::serialize(Archive& ar, unsigned int /*version*/) {
  auto instructions = hv::archived_vector(ops);
  ar& boost::serialization::make_nvp("ops", instructions);
  if constexpr (!Archive::is_saving::value) {
    for (std::int32_t i = 0; i < count(); ++i) {
      const RegisterOp& ins = ops[i];
      for (int s = 0; s < detail::operand_count(ins.op.id); ++s) {
        if (detail::operand(ins, i, s) >= 0) continue;
        const std::string what = "instruction " + std::to_string(i) + " reads operand " +
                                 std::to_string(ins.r[s]) + ", which is not an earlier instruction";
        ops.clear();  // nothing malformed is left behind for a caller that goes on
        throw hv::archive_error(what);
      }
    }
    dirty = true;
    update_live();
  }
}

#define PLX_INSTANTIATE(Archive)                                                          \
  template void RegisterOp::serialize<Archive>(Archive&,  \
                                                               unsigned int);             \
  template void Bytecode::serialize<Archive>(Archive&,    \
                                                             unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE

}  // namespace math
