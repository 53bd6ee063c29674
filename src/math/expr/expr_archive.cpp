#include "math/expr/expr_archive.hpp"

#include "math/expr/nesting_limit.hpp"
#include "utility/archive_collection.hpp"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <cstdint>
#include <string>

namespace math {

namespace {

using boost::serialization::make_nvp;

// Counts the nesting of the records being loaded on this thread; loading stops with an
// archive error past max_nesting_depth instead of overflowing the stack.
thread_local int load_depth = 0;

class Load_depth_guard {
 public:
  Load_depth_guard() {
    if (load_depth >= max_nesting_depth)
      throw boost::archive::archive_exception(
          boost::archive::archive_exception::other_exception,
          ("nesting deeper than " + std::to_string(max_nesting_depth) + " levels").c_str());
    ++load_depth;
  }
  ~Load_depth_guard() { --load_depth; }
  Load_depth_guard(const Load_depth_guard&) = delete;
  Load_depth_guard& operator=(const Load_depth_guard&) = delete;
};

// Reads one operator id and rejects what the catalogue does not hold: nothing downstream
// has to guard against ids from a damaged file.
template <class Archive>
op::OP_ID load_op_id(Archive& ar, const char* name) {
  std::int32_t id = 0;
  ar >> make_nvp(name, id);
  if (!op::is_valid(id))
    throw boost::archive::archive_exception(
        boost::archive::archive_exception::other_exception,
        ("operator id " + std::to_string(id) + " outside the catalogue").c_str());
  return static_cast<op::OP_ID>(id);
}

}  // namespace

template <class Archive>
void serialize(Archive& ar, Op& o, unsigned int /*version*/) {
  if constexpr (Archive::is_saving::value) {
    const std::int32_t id = o.id;
    ar << make_nvp("id", id);
  } else {
    o.id = load_op_id(ar, "id");
  }
  ar& make_nvp("real", o.real);
  ar& make_nvp("integer", o.integer);
  ar& make_nvp("x_index", o.x_index);
  ar& make_nvp("misc_index", o.misc_index);
}

template <class Archive>
void serialize(Archive& ar, Expression& e, unsigned int /*version*/) {
  if constexpr (!Archive::is_saving::value) {
    const Load_depth_guard guard;
    ar >> make_nvp("op", e.op);
    auto args = hv::archived_vector(e.args);
    ar >> make_nvp("args", args);
  } else {
    ar << make_nvp("op", e.op);
    auto args = hv::archived_vector(e.args);
    ar << make_nvp("args", args);
  }
}

#define PLX_INSTANTIATE(Archive)                                                  \
  template void serialize<boost::archive::Archive>(boost::archive::Archive&, Op&, \
                                                   unsigned int);                 \
  template void serialize<boost::archive::Archive>(boost::archive::Archive&,      \
                                                   Expression&, unsigned int);
PLX_INSTANTIATE(xml_oarchive)
PLX_INSTANTIATE(xml_iarchive)
PLX_INSTANTIATE(text_oarchive)
PLX_INSTANTIATE(text_iarchive)
#undef PLX_INSTANTIATE

}  // namespace math
