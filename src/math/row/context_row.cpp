// The evaluation context's questions that row evaluation asks.

#include "math/expr/context.hpp"

#include <algorithm>

namespace math {

bool Context::is_allowed_raw_variable(std::int32_t i) const {
  // An index outside the modulus is refused even if the list holds it.
  if (i < 0 || i >= history_variable_modulus()) return false;
  return std::find(allowed_raw_vars.begin(), allowed_raw_vars.end(), i) != allowed_raw_vars.end();
}

std::string Context::cache_key_text() const {
  std::string text;
  for (std::size_t k = 0; k < variable_names.size(); ++k) {
    // Separators only go between names: a and b give "a;b", one name stands bare.
    if (k != 0) text += ';';
    text += variable_names[k];
  }
  return text;
}

}  // namespace math
