// The settings' archive body and the checks a loaded settings object passes before it prepares
// its data; the option tree's form with its nesting limit is in option_tree_archive.hpp.

#include "evo/settings/settings_archive.hpp"

#include "evo/settings/option_tree_archive.hpp"
#include "evo/settings/options_archive.hpp"
#include "math/data/data_set_archive.hpp"
#include "math/expr/expr_archive.hpp"
#include "math/expr/nesting_limit.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/archive_collection.hpp"
#include "utility/archive_error.hpp"
#include "utility/archive_io.hpp"
#include "utility/random.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/void_cast.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <boost/uuid/uuid_serialize.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace evo {
namespace {

using boost::serialization::make_nvp;
using settings_archive_detail::Option_node;

// Seeds: one list of equation texts per seed.
struct Seed_items {
  template <class Archive>
  static void save(Archive& ar, const std::vector<std::string>& seed) {
    // The wrapper takes a mutable vector because loading fills it. Saving casts the const away to
    // share it, so nothing may be changed through it here.
    auto texts = hv::archived_vector(const_cast<std::vector<std::string>&>(seed));
    ar << make_nvp("item", texts);
  }
  template <class Archive>
  static void load(Archive& ar, std::vector<std::string>& seed) {
    auto texts = hv::archived_vector(seed);
    ar >> make_nvp("item", texts);
  }
};

// Puts the search's name in the message, so the name must already be loaded when a check fails.
[[noreturn]] void reject(const Original_settings& s, const std::string& what) {
  throw hv::archive_error("invalid settings of the search '" + s.name + "': " + what);
}

// Both bounds are allowed values. An island_count of 1024 passes, while 1025 is rejected with
// "island_count 1025 outside [0, 1024]".
void check_size(const Original_settings& s, const char* what, std::int64_t value, std::int64_t least,
                std::int64_t most) {
  if (value < least || value > most)
    reject(s, std::string(what) + " " + std::to_string(value) + " outside [" + std::to_string(least) + ", " +
                  std::to_string(most) + "]");
}

}  // namespace

// Returns the first fault found and tests the context itself before its nested ones. Lists longer
// than their count pass; only shorter ones are faults.
std::string context_fault(const math::Context& c, const std::string& where) {
  // Negative counts must go first: the casts below would turn -1 into the largest size_t, and the
  // message would then blame a short list.
  if (c.num_functions < 0 || c.num_inputs < 0) return where + " has a negative count of functions or inputs";
  if (c.function_context.size() < static_cast<std::size_t>(c.num_functions))
    return where + " has " + std::to_string(c.function_context.size()) + " function contexts for " +
           std::to_string(c.num_functions) + " functions";
  if (c.variable_names.size() < static_cast<std::size_t>(c.num_inputs))
    return where + " has " + std::to_string(c.variable_names.size()) + " variable names for " +
           std::to_string(c.num_inputs) + " inputs";
  if (c.op_complexities.size() < static_cast<std::size_t>(math::op::num_ops)) return where + " lacks operator complexities";
  // Walks the whole list rather than the first num_functions entries, so surplus nested contexts
  // are checked too. The place grows with the depth, as in "function context 1 of function context
  // 0 of the context".
  for (std::size_t i = 0; i < c.function_context.size(); ++i) {
    std::string fault = context_fault(c.function_context[i], "function context " + std::to_string(i) + " of " + where);
    if (!fault.empty()) return fault;
  }
  return {};
}

// Checks a node before its arguments, depth first, and returns the first fault. It relies on the
// counts in c, so context_fault should have passed c before.
std::string relation_fault(const math::Expression& e, const math::Context& c, bool within_inputs) {
  const math::Op& op = e.op;
  // With 3 inputs, x_index 5 passes when within_inputs is false and gives "reads the variable 5 of
  // 3" when it is true; -1 is a fault either way.
  if (op.id == math::op::INPUT_VARIABLE && (op.x_index < 0 || (within_inputs && op.x_index >= c.num_inputs)))
    return "reads the variable " + std::to_string(op.x_index) + " of " + std::to_string(c.num_inputs);
  if (op.id == math::op::FUNCTION && (op.misc_index < 0 || op.misc_index >= c.num_functions))
    return "calls function " + std::to_string(op.misc_index) + " of " + std::to_string(c.num_functions);
  for (const math::Expression& arg : e.args) {
    // The text goes up unchanged, so it names the bad index but not the argument that holds it.
    std::string fault = relation_fault(arg, c, within_inputs);
    if (!fault.empty()) return fault;
  }
  return {};
}

// The order matters: the context is checked first because the later checks compare against its
// counts.
void check_loaded_settings(const Original_settings& s) {
  const math::Context& c = s.context;
  if (std::string fault = context_fault(c, "the context"); !fault.empty()) reject(s, fault);
  // The cast is sound only because context_fault has already ruled out negative counts. Together
  // the two checks let a function index below num_functions reach both the function contexts and
  // the options.
  if (s.function_options.size() < static_cast<std::size_t>(c.num_functions))
    reject(s, std::to_string(s.function_options.size()) + " function options for " +
                  std::to_string(c.num_functions) + " functions");
  if (s.variable_options.size() < static_cast<std::size_t>(c.num_inputs))
    reject(s, std::to_string(s.variable_options.size()) + " variable options for " + std::to_string(c.num_inputs) +
                  " inputs");
  if (std::string fault = relation_fault(s.search_relation, c, false); !fault.empty())
    reject(s, "the target relation " + fault);
  // A solution needs at least one operation, while the other two sizes may be 0.
  check_size(s, "solution_ops", s.solution_ops, 1, max_solution_ops);
  check_size(s, "predictor_samples", s.predictor_samples, 0, max_predictor_samples);
  check_size(s, "island_count", s.island_count, 0, max_island_count);
}

// One body serves both directions, so the order of the lines is the format. Text archives store no
// field names, and moving, adding or dropping a line shifts every later value on load.
template <class Archive>
void Original_settings::serialize(Archive& ar, unsigned int /*version*/) {
  constexpr bool saving = Archive::is_saving::value;
  ar& make_nvp("name", name);
  boost::uuids::uuid uuid{};
  boost::uuids::uuid parent_uuid{};
  // Because these are new each time, two saves of unchanged settings differ in their bytes.
  if constexpr (saving) {
    uuid = hv::new_uuid();
    parent_uuid = hv::new_uuid();
  }
  ar& make_nvp("uuid", uuid);
  ar& make_nvp("parent_uuid", parent_uuid);
  Option_node options{&optional_settings.tree(), 0};
  ar& make_nvp("optional_settings", options);
  // The wrappers are named locals because make_nvp binds to a non-const reference and cannot take
  // a temporary.
  auto variables = hv::archived_vector(variable_options);
  ar& make_nvp("variable_options", variables);
  auto functions = hv::archived_vector(function_options);
  ar& make_nvp("function_options", functions);
  // Each element is itself a list, so Seed_items tells the wrapper how to archive one seed.
  auto seeds = hv::archived_vector<Seed_items>(seed_strings);
  ar& make_nvp("seed_strings", seeds);
  ar& make_nvp("search_relation", search_relation);
  ar& make_nvp("fitness_metric", fitness_metric);
  // Archived as an object, not through its pointer, so data_original must already point to a data
  // set, on load as well.
  ar& make_nvp("data_original", *data_original);
  ar& make_nvp("context", context);
  // This repeat is part of the stored order; without it a text load would read solution_ops from
  // the wrong place.
  ar& make_nvp("fitness_metric", fitness_metric);
  ar& make_nvp("solution_ops", solution_ops);
  ar& make_nvp("predictor_samples", predictor_samples);
  ar& make_nvp("island_count", island_count);
  // The counter is atomic, so it passes through a plain local that loading overwrites. Relaxed
  // order is enough, as only the number itself is wanted.
  std::int64_t count = evaluations.load(std::memory_order_relaxed);
  ar& make_nvp("evaluations", count);
  if constexpr (!saving) {
    evaluations.store(count, std::memory_order_relaxed);
    // Must run before the data are prepared, so that no bad index is used there. When it throws,
    // the object already holds the loaded fields and should be discarded.
    check_loaded_settings(*this);
    update_effective_datasets(true);
    cached_max_num_variables_per_term = max_num_variables_per_term();
  }
}

template <class Archive>
void Desktop_settings::serialize(Archive& ar, unsigned int version) {
  // Calling the base's serialize directly bypasses base_object, which would normally register this
  // relation. Boost needs it to convert between the two classes when settings are archived through
  // a base pointer.
  boost::serialization::void_cast_register<Desktop_settings, Original_settings>();
  // A direct call writes the fields flat, with no nested base element, which keeps the list the
  // same for both classes.
  Original_settings::serialize(ar, version);
}

// The template bodies are visible only here, so using an archive type that is not listed below
// fails at link time.
#define PLX_INSTANTIATE(Archive)                                                 \
  template void Original_settings::serialize<Archive>(Archive&, unsigned int); \
  template void Desktop_settings::serialize<Archive>(Archive&, unsigned int);
PLX_INSTANTIATE(boost::archive::xml_oarchive)
PLX_INSTANTIATE(hv::Xml_iarchive)
PLX_INSTANTIATE(boost::archive::text_oarchive)
PLX_INSTANTIATE(hv::Text_iarchive)
#undef PLX_INSTANTIATE

}  // namespace evo

// The export of Desktop_settings, made by hand for the program's own archives only: the
// library's export macro would instantiate loaders for every archive class it has seen
// declared, its unchecked input archives among them. The key itself comes from the export
// key in the header. The plain class's pointer serializers are made as well, so settings are
// tracked in every archive kind, as in the project file, whatever else is linked.
#define PLX_POINTER_SERIALIZERS(Archive)                                                          \
  template struct boost::archive::detail::ptr_serialization_support<Archive, evo::Original_settings>; \
  template struct boost::archive::detail::ptr_serialization_support<Archive, evo::Desktop_settings>;
// These stand outside evo because an explicit instantiation must appear in a namespace enclosing
// its template. A new archive type needs a line here and in the list above.
PLX_POINTER_SERIALIZERS(boost::archive::xml_oarchive)
PLX_POINTER_SERIALIZERS(hv::Xml_iarchive)
PLX_POINTER_SERIALIZERS(boost::archive::text_oarchive)
PLX_POINTER_SERIALIZERS(hv::Text_iarchive)
#undef PLX_POINTER_SERIALIZERS
