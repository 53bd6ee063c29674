#include "math/expr/expr_archive.hpp"

#include "math/expr/nesting_limit.hpp"
#include "utility/archive_collection.hpp"
#include "utility/archive_error.hpp"
#include "utility/archive_io.hpp"

#include <boost/serialization/nvp.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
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
      throw hv::archive_error("nesting deeper than " + std::to_string(max_nesting_depth) + " levels");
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
    throw hv::archive_error("operator id " + std::to_string(id) + " outside the catalogue");
  return static_cast<op::OP_ID>(id);
}

// Items of a context's op list: int32 ids, validated as they are loaded.
struct Op_id_items {
  template <class Archive>
  static void save(Archive& ar, op::OP_ID id) {
    const std::int32_t value = id;
    ar << make_nvp("item", value);
  }
  template <class Archive>
  static void load(Archive& ar, op::OP_ID& id) {
    id = load_op_id(ar, "item");
  }
};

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

template <class Archive>
void serialize(Archive& ar, Context& c, unsigned int version) {
  constexpr bool saving = Archive::is_saving::value;
  std::optional<Load_depth_guard> guard;
  if constexpr (!saving) guard.emplace();

  auto names = hv::archived_vector(c.variable_names);
  auto ops = hv::archived_vector<Op_id_items>(c.ops);
  auto complexities = hv::archived_vector(c.op_complexities);
  auto nested = hv::archived_vector(c.function_context);
  auto raw_vars = hv::archived_vector(c.allowed_raw_vars);
  ar& make_nvp("variable_names", names);
  ar& make_nvp("ops", ops);
  ar& make_nvp("op_complexities", complexities);
  // One entry per catalogue id, whatever the file held (and whatever was just saved).
  c.op_complexities.resize(op::num_ops, 0.0);
  ar& make_nvp("function_context", nested);
  ar& make_nvp("num_functions", c.num_functions);
  ar& make_nvp("num_inputs", c.num_inputs);
  if (version >= 1) {
    ar& make_nvp("allowed_raw_vars", raw_vars);
    ar& make_nvp("max_history_offset", c.max_history_offset);
    ar& make_nvp("num_raw_variables", c.num_raw_variables);
  }
  if (version >= 3) {
    ar& make_nvp("num_continuous_variable_weight", c.num_continuous_variable_weight_);
    ar& make_nvp("num_boolean_variable_weight", c.num_boolean_variable_weight_);
    ar& make_nvp("nest_depth_weight", c.nest_depth_weight_);
  } else if constexpr (!saving) {
    c.num_continuous_variable_weight_ = 0.0;
    c.num_boolean_variable_weight_ = 0.0;
    c.nest_depth_weight_ = 0.0;
  }
  if constexpr (!saving) {
    if (c.allowed_raw_vars.size() != c.variable_names.size()) {
      c.allowed_raw_vars.resize(c.variable_names.size());
      for (std::size_t i = 0; i < c.allowed_raw_vars.size(); ++i)
        c.allowed_raw_vars[i] = static_cast<std::int32_t>(i);
    }
    if (version <= 1) {
      // These versions derive the limits from the offset one below the context's own (for
      // version 0, which does not store it, the one the context held before loading).
      const auto m = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t(c.max_history_offset) - 1));
      const std::int32_t r = c.num_raw_variables != 0 ? c.num_raw_variables : c.raw_variable_count();
      c.set_history_limits(m, m, r);
    }
  }
}

#define PLX_INSTANTIATE(Archive)                                                  \
  template void serialize<Archive>(Archive&, Op&, \
                                                   unsigned int);                 \
  template void serialize<Archive>(Archive&,      \
                                                   Expression&, unsigned int);     \
  template void serialize<Archive>(Archive&,      \
                                                   Context&, unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE

}  // namespace math
