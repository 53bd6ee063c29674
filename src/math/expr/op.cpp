/*
 * Compares and hashes operator records by the fields the catalogue marks for their id, so a field
 * added to equality must enter the hash under the same condition, or equal records could hash
 * differently.
 */
#include "math/expr/op.hpp"

#include "utility/hash.hpp"

#include <cmath>

namespace math {

bool Op::operator==(const Op& other) const {
  if (id != other.id) return false;
  if (op::uses_real(id) && real != other.real && !(std::isnan(real) && std::isnan(other.real)))
    return false;
  if (op::uses_integer(id) && integer != other.integer) return false;
  if (id == op::INPUT_VARIABLE) return x_index == other.x_index;
  if (op::uses_misc_index(id) && misc_index != other.misc_index) return false;
  return true;
}

std::uint64_t hash_value(const Op& o) {
  std::uint64_t seed = 0;
  hv::hash_combine(seed, hv::hash_int(o.id));
  const bool real = op::uses_real(o.id);
  hv::hash_combine(seed, real);
  if (real) {
    // NaNs compare equal although their bits may differ, so only the flag is mixed in for them.
    // Infinities share that hash, a harmless collision since equality still separates them.
    const bool finite = std::isfinite(o.real);
    hv::hash_combine(seed, finite);
    if (finite) hv::hash_combine(seed, hv::hash_double(o.real));
  }
  const bool integer = op::uses_integer(o.id);
  hv::hash_combine(seed, integer);
  if (integer) hv::hash_combine(seed, hv::hash_int(o.integer));
  const bool variable = o.id == op::INPUT_VARIABLE;
  hv::hash_combine(seed, variable);
  if (variable) hv::hash_combine(seed, hv::hash_int(o.x_index));
  const bool misc = op::uses_misc_index(o.id);
  hv::hash_combine(seed, misc);
  if (misc) hv::hash_combine(seed, hv::hash_int(o.misc_index));
  return seed;
}

}  // namespace math
