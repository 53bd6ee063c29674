#pragma once
// The keys of the optional options: one table of every key the settings' typed accessors
// read and write, with its value type and its default. Texts are converted in the classic
// locale; a key that is absent or whose text does not convert reads as its default, and
// defaults are never written.

#include <cstddef>

namespace evo {

enum class Option_type { text, boolean, integer, real };

// The accessors of evo::Base_settings, in table order.
enum class Option : int {
  weight_expression,
  training_selection_expression,
  validation_selection_expression,
  automatically_set_target,
  final_form_simplified,
  display_simplifications,
  expanding_simplifications,
  override_max_history_offset,
  override_function_max_history_offset,
  max_num_variables_per_term,
  data_mode,
  data_custom_split_mode,
  max_delays_per_variable,
  data_custom_train_fraction,
  data_custom_validation_fraction,
  data_custom_history_fraction,
  search_id,
  metadata,
  data_warnings_shown,
};

struct Option_key {
  Option option;
  // Dotted path from the root of the tree.
  const char* path;
  Option_type type;
  // The value read when the key is absent or does not convert, for bool, int and double keys
  // (a text key's default is the empty text); unused where the caller passes the fallback.
  double default_value;
  bool caller_fallback;
};

inline constexpr std::size_t option_count = 19;

// Indexed by Option.
extern const Option_key option_keys[option_count];

inline const Option_key& option_key(Option option) { return option_keys[static_cast<std::size_t>(option)]; }

}  // namespace evo
