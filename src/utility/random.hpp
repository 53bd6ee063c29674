#pragma once
// Random numbers of the search and random identifiers.
//
// Every draw of the search goes through a caller-owned 48-bit generator and the named draws
// below, built on Boost.Random's own distributions, so that a seeded search repeats exactly
// on every machine. Never use std:: distributions or std::shuffle on it.

#include <boost/random/linear_congruential.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_smallint.hpp>
#include <boost/random/uniform_01.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace hv {

// The generator of the drand48 family: 48-bit state, step state = state * 0x5DEECE66D + 11
// mod 2^48, 31-bit output state >> 17. A default-constructed one has the state of seed 1
// (0x1330E); seeding with x gives (x << 16) + 0x330E. It is a plain value: a copy repeats
// the sequence. The owner passes it by reference to every draw.
using Random_state = boost::random::rand48;

// The 48-bit state word, for tests and for records that keep a generator.
std::uint64_t random_state_word(const Random_state& g);
// A generator whose state word is `word` (taken modulo 2^48).
Random_state random_state_from_word(std::uint64_t word);

// Uniform double in [0, 1): output * 2^-31, redrawn while not below 1 (Boost's uniform_01).
inline double random_uniform01(Random_state& g) {
  return boost::random::uniform_01<double>()(g);
}

// One output taken modulo m, with no rejection (so slightly uneven when m does not divide
// 2^31); for m <= 0 the output itself. Always one step.
inline std::int32_t random_mod(Random_state& g, std::int64_t m) {
  const auto output = static_cast<std::int64_t>(g());
  return static_cast<std::int32_t>(m > 0 ? output % m : output);
}

// One step; true when the output's lowest bit is set.
inline bool random_coin(Random_state& g) { return (g() & 1u) != 0; }

// Uniform integer in [a, b] by bucket rejection (Boost's uniform_int_distribution), except
// that a == b returns a without a step.
inline int random_int(Random_state& g, int a, int b) {
  if (a == b) return a;
  return boost::random::uniform_int_distribution<int>(a, b)(g);
}

// The unsigned twin of random_int.
inline std::uint32_t random_uint(Random_state& g, std::uint32_t a, std::uint32_t b) {
  if (a == b) return a;
  return boost::random::uniform_int_distribution<std::uint32_t>(a, b)(g);
}

// Uniform integer in [a, b] by reduction of one output (Boost's uniform_smallint).
inline int random_smallint(Random_state& g, int a, int b) {
  return boost::random::uniform_smallint<int>(a, b)(g);
}

// A standard normal variate by the ziggurat method (Boost's normal_distribution); callers
// scale it.
inline double random_normal(Random_state& g) {
  return boost::random::normal_distribution<double>()(g);
}

// A value in [lo, hi] other than `excluded`; lo == hi returns lo without a step, even when
// it is the excluded value.
int random_int_excluding(Random_state& g, int lo, int hi, int excluded);

// Two steps: the double (out2 mod 2^30) * 2^-30 + (out1 >> 8) * 2^-53 in [0, 1), and the
// integer out1 mod 2^8. The uniform source of the layered normal deviates.
std::pair<double, std::int32_t> random_double(Random_state& g);

// Seeds from the milliseconds since midnight UTC exclusive-or the low 32 bits of the
// generator's address, so that two generators seeded at once still differ.
void seed_from_clock(Random_state& g);

// A version-4 UUID from one process-wide generator (thread-safe).
boost::uuids::uuid new_uuid();
// The standard 36-character lowercase text form of a new UUID.
std::string new_uuid_string();

}  // namespace hv
