/*
 * Compares, hashes and lists contexts, and answers what evaluation, printing and complexity
 * counting ask about variables and history limits. A variable is known both by its position in the
 * parallel lists variable_names and allowed_raw_vars and by its raw data column; the lookups
 * translate between the two, and a history node's index is first reduced by a modulus. Because a
 * context owns its nested contexts, comparison, hashing, limits, weights and the listing recurse
 * through function_context.
 */
#include "math/expr/context.hpp"

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "utility/hash.hpp"

#include <algorithm>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

namespace math {

namespace {

// An empty range hashes to 0, the starting seed, whatever its element type.
template <class Range, class Hash>
std::uint64_t hash_range(const Range& range, Hash hash) {
  std::uint64_t seed = 0;
  for (const auto& x : range) hv::hash_combine(seed, hash(x));
  return seed;
}

// Whether plain char is signed depends on the platform; the cast makes a byte such as 0xE9 count
// as -23 on all of them, so the hash of a non-ASCII name does not vary for that reason.
std::uint64_t hash_string(const std::string& s) {
  return hash_range(s, [](char c) { return hv::hash_int(static_cast<signed char>(c)); });
}

// Loops over one level only; the setter passed in calls this again for its own nested contexts,
// which carries the value to the full depth.
template <class Field>
void set_recursively(std::vector<Context>& nested, void (Context::*setter)(Field), Field value) {
  for (Context& c : nested) (c.*setter)(value);
}

}  // namespace

Context::Context() : op_complexities(op::num_ops, 1.0) {}

bool Context::equal_fields(const Context& o, bool with_ops) const {
  // In field order; the first difference ends the comparison.
  if (variable_names != o.variable_names) return false;
  if (with_ops && (ops != o.ops || op_complexities != o.op_complexities)) return false;
  // The sizes must match before the loop, which indexes both lists with the same i.
  if (function_context.size() != o.function_context.size()) return false;
  for (std::size_t i = 0; i < function_context.size(); ++i)
    if (!function_context[i].equal_fields(o.function_context[i], with_ops)) return false;
  if (num_functions != o.num_functions || num_inputs != o.num_inputs) return false;
  if (allowed_raw_vars != o.allowed_raw_vars) return false;
  if (max_history_offset != o.max_history_offset || num_raw_variables != o.num_raw_variables)
    return false;
  return !with_ops || (num_continuous_variable_weight_ == o.num_continuous_variable_weight_ &&
                       num_boolean_variable_weight_ == o.num_boolean_variable_weight_ &&
                       nest_depth_weight_ == o.nest_depth_weight_);
}

bool Context::operator==(const Context& o) const { return equal_fields(o, true); }

bool Context::equal_ignoring_ops(const Context& o) const { return equal_fields(o, false); }

// Mixes in the fields that operator== compares. A field hashed here but left out of equal_fields
// would let equal contexts hash differently, and hash_double must likewise give 0.0 and -0.0 one
// value, since they compare equal.
std::uint64_t Context::hash_value() const {
  auto as_int = [](auto v) { return hv::hash_int(v); };
  std::uint64_t seed = 0;
  hv::hash_combine(seed, hash_range(variable_names, hash_string));
  hv::hash_combine(seed, hash_range(ops, as_int));
  hv::hash_combine(seed, hash_range(op_complexities, hv::hash_double));
  hv::hash_combine(seed, hash_range(function_context, [](const Context& c) { return c.hash_value(); }));
  hv::hash_combine(seed, hv::hash_int(num_functions));
  hv::hash_combine(seed, hv::hash_int(num_inputs));
  hv::hash_combine(seed, hash_range(allowed_raw_vars, as_int));
  hv::hash_combine(seed, hv::hash_int(max_history_offset));
  hv::hash_combine(seed, hv::hash_int(num_raw_variables));
  hv::hash_combine(seed, hv::hash_double(num_continuous_variable_weight_));
  hv::hash_combine(seed, hv::hash_double(num_boolean_variable_weight_));
  hv::hash_combine(seed, hv::hash_double(nest_depth_weight_));
  return seed;
}

std::int32_t Context::raw_variable_count() const {
  if (allowed_raw_vars.empty()) return 0;
  const std::int64_t count =
      std::int64_t(*std::max_element(allowed_raw_vars.begin(), allowed_raw_vars.end())) + 1;
  // The 64-bit count is clamped: a largest entry of 2147483647 gives 2147483647 rather than
  // overflowing, while {4, 1} gives 5.
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t Context::raw_variable_position(std::int32_t v) const {
  const auto it = std::find(allowed_raw_vars.begin(), allowed_raw_vars.end(), v);
  return it == allowed_raw_vars.end() ? -1 : static_cast<std::int32_t>(it - allowed_raw_vars.begin());
}

// A nonzero num_raw_variables wins over the list, even when negative. The derived value can be
// negative too: a largest entry of -5 gives -4.
std::int64_t Context::history_variable_modulus() const {
  if (num_raw_variables != 0) return num_raw_variables;
  if (allowed_raw_vars.empty()) return 0;
  const std::int32_t largest = *std::max_element(allowed_raw_vars.begin(), allowed_raw_vars.end());
  return largest == -1 ? 0 : std::int64_t(largest) + 1;
}

std::int32_t Context::node_variable_index(const Op& node) const {
  if (node.id == op::INPUT_VARIABLE) return node.x_index;
  const std::int64_t n = history_variable_modulus();
  // No modulus: the index is returned as it stands, sign included, which also keeps the remainder
  // below from dividing by zero.
  if (n == 0) return node.misc_index;
  // |misc_index| in 64 bits: a loaded file may hold -2^31. The remainder is below |n|.
  const std::int64_t m = node.misc_index < 0 ? -std::int64_t(node.misc_index) : node.misc_index;
  // The remainder takes the sign of m, which is not negative, so the result lies between 0 and |n|
  // - 1 even for a negative modulus: misc_index -7 gives 2 with n = 5 and 3 with n = -4.
  return static_cast<std::int32_t>(m % n);
}

bool Context::history_refers_to(const Expression& node, std::int32_t r) const {
  return node_variable_index(node.op) == r;
}

std::int32_t Context::variable_kind(std::int32_t i, const Data_set_view& view) const {
  // Here i is a position in allowed_raw_vars, not a raw column, so it is checked against the list
  // before the column is looked up.
  if (i < 0 || static_cast<std::size_t>(i) >= allowed_raw_vars.size()) return Data_stats::numeric_type;
  const std::int32_t column = allowed_raw_vars[i];
  if (column < 0 || view.data_set == nullptr) return Data_stats::numeric_type;
  return view.data_set->column_stats(column).datatype;
}

std::int32_t Context::num_usable_rows(const Data_set_view& view) const {
  const std::int64_t skipped = std::max<std::int64_t>(0, max_history_offset);
  std::int64_t total = 0;
  for (std::size_t k = 0; k < view.series.size(); ++k) {
    const std::int64_t rows = k < view.rows.size() ? std::int64_t(view.rows[k].size()) : 0;
    // History does not reach across series, so the offset is taken from each one and a short
    // series counts 0 instead of reducing the others: with offset 10, series of 100 and 4 rows
    // give 90.
    total += std::max<std::int64_t>(0, rows - skipped);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

void Context::set_history_limits(std::int32_t offset, std::int32_t nested_offset, std::int32_t raw_count) {
  max_history_offset = offset;
  num_raw_variables = raw_count;
  // The nested offset reaches one level only, as the call passes 0 for the next: limits (10, 3, 6)
  // set offsets 10 here, 3 one level down and 0 below that, with raw count 6 throughout.
  for (Context& c : function_context) c.set_history_limits(nested_offset, 0, raw_count);
}

void Context::add_variable(std::string name, std::int32_t raw_index) {
  variable_names.push_back(std::move(name));
  allowed_raw_vars.push_back(raw_index);
  ++num_inputs;
  // In 64 bits: raw_index + 1 overflows for the largest index.
  const std::int64_t reach = std::int64_t(raw_index) + 1;
  // Only ever raises the modulus: raw_index 5 lifts 3 to 6, while -1 has reach 0 and leaves a
  // count of 0 or more alone. Nested contexts keep theirs.
  if (reach > num_raw_variables) num_raw_variables = static_cast<std::int32_t>(std::min<std::int64_t>(reach, std::numeric_limits<std::int32_t>::max()));
}

bool Context::allows_op(op::OP_ID id) const {
  return ops.empty() || std::find(ops.begin(), ops.end(), id) != ops.end();
}

// An empty nested list counts as holding no history operator, although allows_op reads an empty
// list as permitting all of them.
bool Context::uses_history_ops() const {
  for (const Context& c : function_context) {
    if (std::any_of(c.ops.begin(), c.ops.end(), [](op::OP_ID id) { return op::is_history(id); })) return true;
    if (c.uses_history_ops()) return true;
  }
  return false;
}

void Context::set_num_continuous_variable_weight(double w) {
  num_continuous_variable_weight_ = w;
  set_recursively(function_context, &Context::set_num_continuous_variable_weight, w);
}

void Context::set_num_boolean_variable_weight(double w) {
  num_boolean_variable_weight_ = w;
  set_recursively(function_context, &Context::set_num_boolean_variable_weight, w);
}

void Context::set_nest_depth_weight(double w) {
  nest_depth_weight_ = w;
  set_recursively(function_context, &Context::set_nest_depth_weight, w);
}

std::string Context::dump_text(const std::string& prefix) const {
  std::ostringstream os;
  // The classic locale keeps the numbers free of digit grouping and local decimal signs, whatever
  // the global locale is.
  os.imbue(std::locale::classic());
  os << prefix << "num_functions_      = " << num_functions << '\n';
  os << prefix << "num_inputs_         = " << num_inputs << '\n';
  os << prefix << "max_history_offset_ = " << max_history_offset << '\n';
  os << prefix << "num_raw_variables_  = " << num_raw_variables << '\n';
  os << prefix << "variable_names_.size() = " << variable_names.size() << '\n';
  for (std::size_t i = 0; i < variable_names.size(); ++i)
    os << prefix << "variable_names_[" << i << "]: " << variable_names[i] << '\n';
  os << prefix << "ops_.size() = " << ops.size() << '\n';
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const op::OP_ID id = ops[i];
    // Here -1 marks an id without an entry, whereas the complexity sums count such an id as 0.
    const double complexity =
        id >= 0 && static_cast<std::size_t>(id) < op_complexities.size() ? op_complexities[id] : -1.0;
    os << prefix << "ops_[" << i << "]: " << op::long_name(id) << " (" << complexity << " complexity)\n";
  }
  os << prefix << "allowed_raw_vars_.size() = " << allowed_raw_vars.size() << '\n';
  for (std::size_t i = 0; i < allowed_raw_vars.size(); ++i)
    os << prefix << "allowed_raw_vars_[" << i << "]: " << allowed_raw_vars[i] << '\n';
  // Each nested text ends without a line end, so a second one continues the first's last line.
  for (const Context& c : function_context) os << c.dump_text(prefix + "  ");
  // The weight lines carry no prefix, so those of a nested context are not indented.
  os << '\n';
  os << "num_continuous_variables_weight = " << num_continuous_variable_weight_ << '\n';
  os << "num_boolean_variables_weight = " << num_boolean_variable_weight_ << '\n';
  os << "nest_depth_weight = " << nest_depth_weight_;
  return os.str();
}

}  // namespace math
