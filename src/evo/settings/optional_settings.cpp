// The typed accessors of the optional options and the table of their keys.

#include "evo/settings/optional_settings.hpp"

#include "evo/settings/settings.hpp"

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

namespace evo {

// The dots in a path separate tree levels, so "search_id" and "metadata" sit directly under the
// root. Defaults are kept as numbers: for a boolean, nonzero means on. The default of a text key
// is not used by option_text, and that of the two history overrides is not used by their getters,
// which take a fallback from the caller.
const Option_key option_keys[option_count] = {
    {Option::weight_expression, "target.weight_expression", Option_type::text, 0, false},
    {Option::training_selection_expression, "target.training_selection_expression", Option_type::text, 0, false},
    {Option::validation_selection_expression, "target.validation_selection_expression", Option_type::text, 0, false},
    {Option::automatically_set_target, "target.automatically_set_target", Option_type::boolean, 1, false},
    {Option::final_form_simplified, "solutions.final_form_simplified", Option_type::boolean, 1, false},
    {Option::display_simplifications, "solutions.display_simplifications", Option_type::boolean, 1, false},
    {Option::expanding_simplifications, "solutions.expanding_simplifications", Option_type::boolean, 1, false},
    {Option::override_max_history_offset, "solutions.override_max_history_offset", Option_type::integer, 0, true},
    {Option::override_function_max_history_offset, "solutions.override_function_max_history_offset",
     Option_type::integer, 0, true},
    {Option::max_num_variables_per_term, "solutions.max_num_variables_per_term", Option_type::integer, 0, false},
    {Option::data_mode, "target.data_mode", Option_type::integer, 0, false},
    {Option::data_custom_split_mode, "target.data_custom_split_mode", Option_type::integer, 0, false},
    {Option::max_delays_per_variable, "target.max_delays_per_variable", Option_type::integer, 0, false},
    {Option::data_custom_train_fraction, "target.data_custom_train_fraction", Option_type::real, 0.5, false},
    {Option::data_custom_validation_fraction, "target.data_custom_validation_fraction", Option_type::real, 0.5,
     false},
    {Option::data_custom_history_fraction, "target.data_custom_history_fraction", Option_type::real, 0.2, false},
    {Option::search_id, "search_id", Option_type::text, 0, false},
    {Option::metadata, "metadata", Option_type::text, 0, false},
    {Option::data_warnings_shown, "interface.data_warnings_shown", Option_type::text, 0, false},
};

namespace {

using boost::property_tree::ptree;

// The node at a dotted path: at each level the first child of that name; null when a part is
// missing.
const ptree* find_node(const ptree& root, std::string_view path) {
  // For "target.data_mode" the first round finds "target" and cuts the path to "data_mode"; the
  // second finds no further dot and returns that node. With two children of the same name the
  // first one decides, even if only the second has the rest of the path.
  const ptree* node = &root;
  while (true) {
    const std::size_t dot = path.find('.');
    // Without a dot, `dot` is npos and the part is the whole remaining path.
    const std::string_view part = path.substr(0, dot);
    const ptree* next = nullptr;
    for (const auto& child : *node) {
      if (child.first == part) {
        next = &child.second;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    node = next;
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
}

// The node at a dotted path, creating each missing node after the existing children of its
// parent.
ptree& make_node(ptree& root, std::string_view path) {
  // Follows the same first-child rule as find_node, so a value written here is the one found again
  // by the same path.
  ptree* node = &root;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    ptree* next = nullptr;
    for (auto& child : *node) {
      if (child.first == part) {
        next = &child.second;
        break;
      }
    }
    // The new child starts with empty text and no children. push_back returns its position in the
    // tree, so `next` points to the stored node and not to the temporary.
    if (next == nullptr) next = &node->push_back(ptree::value_type(std::string(part), ptree()))->second;
    node = next;
    if (dot == std::string_view::npos) return *node;
    path.remove_prefix(dot + 1);
  }
}

// Reads a value of type T from the whole text (white space around it allowed), as a
// classic-locale stream reads it. A bool is read as a number first (0 or 1), then as "true"
// or "false".
template <class T>
bool read_text(const std::string& text, T& value) {
  // The global locale may use another decimal mark or digit grouping; the classic one keeps "0.5"
  // readable everywhere. On failure `value` may already be overwritten, so callers read into a
  // local and use it only when the result is true.
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  if constexpr (std::is_same_v<T, bool>) {
    // "true" fails as a number, and the fail state has to be cleared before the second attempt. A
    // text such as "2" fails both ways and is refused.
    if (in.fail()) {
      in.clear();
      in.setf(std::ios::boolalpha);
      in >> value;
    }
  }
  // A value that reaches the end of the text has already set the end state, and skipping white
  // space then could set the fail state and refuse a good "5".
  if (!in.eof()) in >> std::ws;
  // Anything left over refuses the text: "5 " reads as 5, but "5x" does not, nor does "3.5" as an
  // integer.
  return !in.fail() && !in.bad() && in.get() == std::istringstream::traits_type::eof();
}

// Seventeen significant digits bring the same double back when read: 0.5 is written as "0.5" and
// 0.1 as "0.10000000000000001". The longest finite result has 24 characters, so the buffer
// suffices. to_chars writes no terminating zero, hence the explicit end.
std::string double_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return std::string(buffer, result.ptr);
}

}  // namespace

// A missing key and a key with empty text look alike here; has_weight_expression tells them apart
// for the weight.
std::string Base_settings::option_text(Option key) const {
  const ptree* node = find_node(optional_settings.tree(), option_key(key).path);
  return node != nullptr ? node->data() : std::string();
}

// A missing key or an unreadable text such as "yes" gives the default from the table.
bool Base_settings::option_bool(Option key) const {
  bool value = option_key(key).default_value != 0;
  const ptree* node = find_node(optional_settings.tree(), option_key(key).path);
  bool read = false;
  if (node != nullptr && read_text(node->data(), read)) value = read;
  return value;
}

// The table's default is not consulted here; the caller passes it or a value of its own. A number
// outside the 32-bit range, such as "3000000000", fails to read and also gives the fallback.
std::int32_t Base_settings::option_int(Option key, std::int32_t fallback) const {
  const ptree* node = find_node(optional_settings.tree(), option_key(key).path);
  std::int32_t read = 0;
  return node != nullptr && read_text(node->data(), read) ? read : fallback;
}

// A missing or unreadable text gives the table's default, so "0,5" with a comma reads as the
// default and not as 0.
double Base_settings::option_double(Option key) const {
  const ptree* node = find_node(optional_settings.tree(), option_key(key).path);
  double read = 0;
  return node != nullptr && read_text(node->data(), read) ? read : option_key(key).default_value;
}

// Creates the missing nodes on the path and replaces only the node's own text. The option's type
// is not checked, so the typed setters have to pass a text that read_text accepts for that type.
void Base_settings::set_option_text(Option key, const std::string& text) {
  make_node(optional_settings.tree(), option_key(key).path).data() = text;
}

namespace {
// These words are read back by the second attempt in read_text.
const char* bool_text(bool on) { return on ? "true" : "false"; }
std::int32_t int_default(Option key) { return static_cast<std::int32_t>(option_key(key).default_value); }
}  // namespace

std::string Base_settings::weight_expression() const { return option_text(Option::weight_expression); }
// Tests for the key and not for its text, so a weight set to an empty text still counts as
// present.
bool Base_settings::has_weight_expression() const {
  return find_node(optional_settings.tree(), option_key(Option::weight_expression).path) != nullptr;
}
void Base_settings::set_weight_expression(const std::string& text) { set_option_text(Option::weight_expression, text); }

// Without the early return, make_node would add an empty "target" node to a tree that had none.
void Base_settings::remove_weight_expression() {
  if (!has_weight_expression()) return;
  // The key's first part is the node "target", which exists since the key does.
  ptree& target = make_node(optional_settings.tree(), "target");
  // Erasing by name removes all children of that name under this node, so no duplicate can come
  // into view after the first one goes. The "target" node stays, also when it is left empty.
  target.erase("weight_expression");
}

// The selection texts are handed out as stored; nothing is parsed or checked here, and a missing
// key reads as empty text.
std::string Base_settings::training_selection_expression() const {
  return option_text(Option::training_selection_expression);
}
void Base_settings::set_training_selection_expression(const std::string& text) {
  set_option_text(Option::training_selection_expression, text);
}
std::string Base_settings::validation_selection_expression() const {
  return option_text(Option::validation_selection_expression);
}
void Base_settings::set_validation_selection_expression(const std::string& text) {
  set_option_text(Option::validation_selection_expression, text);
}

// The four switches from here on are on by default in the table, so a tree without their keys
// reads as true for each.
bool Base_settings::automatically_set_target() const { return option_bool(Option::automatically_set_target); }
void Base_settings::set_automatically_set_target(bool on) {
  set_option_text(Option::automatically_set_target, bool_text(on));
}
bool Base_settings::final_form_simplified() const { return option_bool(Option::final_form_simplified); }
void Base_settings::set_final_form_simplified(bool on) { set_option_text(Option::final_form_simplified, bool_text(on)); }
bool Base_settings::display_simplifications() const { return option_bool(Option::display_simplifications); }
void Base_settings::set_display_simplifications(bool on) {
  set_option_text(Option::display_simplifications, bool_text(on));
}
bool Base_settings::expanding_simplifications() const { return option_bool(Option::expanding_simplifications); }
void Base_settings::set_expanding_simplifications(bool on) {
  set_option_text(Option::expanding_simplifications, bool_text(on));
}

// The fallback lets the caller recognise a limit that was not set: with fallback -1, a missing key
// gives -1 while a stored "12" gives 12.
std::int32_t Base_settings::override_max_history_offset(std::int32_t fallback) const {
  return option_int(Option::override_max_history_offset, fallback);
}
void Base_settings::set_override_max_history_offset(std::int32_t value) {
  set_option_text(Option::override_max_history_offset, std::to_string(value));
}
std::int32_t Base_settings::override_function_max_history_offset(std::int32_t fallback) const {
  return option_int(Option::override_function_max_history_offset, fallback);
}
void Base_settings::set_override_function_max_history_offset(std::int32_t value) {
  set_option_text(Option::override_function_max_history_offset, std::to_string(value));
}
std::int32_t Base_settings::max_num_variables_per_term() const {
  return option_int(Option::max_num_variables_per_term, int_default(Option::max_num_variables_per_term));
}
// Writes the text and the cached member together. Writing the key through set_option_text alone
// would leave the cache on the old number, while the getter, which reads the tree, would already
// return the new one.
void Base_settings::set_max_num_variables_per_term(std::int32_t value) {
  set_option_text(Option::max_num_variables_per_term, std::to_string(value));
  cached_max_num_variables_per_term = value;
}
// The integer options from here on pass the table's default as the fallback, so a missing or
// unreadable key gives 0.
std::int32_t Base_settings::data_mode() const { return option_int(Option::data_mode, int_default(Option::data_mode)); }
void Base_settings::set_data_mode(std::int32_t value) { set_option_text(Option::data_mode, std::to_string(value)); }
std::int32_t Base_settings::data_custom_split_mode() const {
  return option_int(Option::data_custom_split_mode, int_default(Option::data_custom_split_mode));
}
void Base_settings::set_data_custom_split_mode(std::int32_t value) {
  set_option_text(Option::data_custom_split_mode, std::to_string(value));
}
std::int32_t Base_settings::max_delays_per_variable() const {
  return option_int(Option::max_delays_per_variable, int_default(Option::max_delays_per_variable));
}
void Base_settings::set_max_delays_per_variable(std::int32_t value) {
  set_option_text(Option::max_delays_per_variable, std::to_string(value));
}

// The fractions are read without a range check, so a stored "1.5" comes back as 1.5. Missing keys
// give 0.5 for training, 0.5 for validation and 0.2 for history.
double Base_settings::data_custom_train_fraction() const { return option_double(Option::data_custom_train_fraction); }
// double_text keeps the full precision, so the getter returns exactly the finite number set here.
void Base_settings::set_data_custom_train_fraction(double value) {
  set_option_text(Option::data_custom_train_fraction, double_text(value));
}
double Base_settings::data_custom_validation_fraction() const {
  return option_double(Option::data_custom_validation_fraction);
}
void Base_settings::set_data_custom_validation_fraction(double value) {
  set_option_text(Option::data_custom_validation_fraction, double_text(value));
}
double Base_settings::data_custom_history_fraction() const {
  return option_double(Option::data_custom_history_fraction);
}
void Base_settings::set_data_custom_history_fraction(double value) {
  set_option_text(Option::data_custom_history_fraction, double_text(value));
}

// The remaining options are plain texts, stored and returned without interpretation.
std::string Base_settings::search_id() const { return option_text(Option::search_id); }
void Base_settings::set_search_id(const std::string& text) { set_option_text(Option::search_id, text); }
std::string Base_settings::metadata() const { return option_text(Option::metadata); }
void Base_settings::set_metadata(const std::string& text) { set_option_text(Option::metadata, text); }
std::string Base_settings::data_warnings_shown() const { return option_text(Option::data_warnings_shown); }
void Base_settings::set_data_warnings_shown(const std::string& text) {
  set_option_text(Option::data_warnings_shown, text);
}

}  // namespace evo
