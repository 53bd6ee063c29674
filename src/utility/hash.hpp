#pragma once
// Hashes that must not change between library versions: they key caches that outlive a
// process (parser caches, solution caches) and are compared across machines.

#include <bit>
#include <cmath>
#include <cstdint>

namespace hv {

// seed ^ (v + 0x9e3779b9 + (seed << 6) + (seed >> 2)), on 64 bits. Written out by hand
// because Boost changed its own hash_combine after 1.74.
inline void hash_combine(std::uint64_t& seed, std::uint64_t v) {
  seed ^= v + 0x9e3779b9u + (seed << 6) + (seed >> 2);
}

// A signed value enters a hash sign-extended to 64 bits.
inline std::uint64_t hash_int(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// The hash of a double: 0 for +0.0 and -0.0 (they compare equal), -3 for every NaN, all bits
// set for +infinity, all bits but the lowest for -infinity, otherwise the 64-bit pattern.
inline std::uint64_t hash_double(double v) {
  if (v == 0.0) return 0;
  if (std::isnan(v)) return static_cast<std::uint64_t>(std::int64_t(-3));
  if (std::isinf(v)) return v > 0 ? ~std::uint64_t(0) : ~std::uint64_t(1);
  return std::bit_cast<std::uint64_t>(v);
}

}  // namespace hv
