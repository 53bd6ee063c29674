/*
 * Converts the caller's generator state to and from a number, and adds two compound draws and
 * clock seeding, which touch only the generator passed in. The UUID functions instead share one
 * static generator behind a mutex.
 */
#include "utility/random.hpp"

#include <boost/random/mersenne_twister.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <chrono>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>

namespace hv {

std::uint64_t random_state_word(const Random_state& g) {
  // The generator keeps its state private; its stream form is the state word itself.
  std::ostringstream os;
  // Under a global locale that groups digits, the number would contain separators and stoull would
  // stop at the first.
  os.imbue(std::locale::classic());
  os << g;
  return std::stoull(os.str());
}

Random_state random_state_from_word(std::uint64_t word) {
  std::istringstream is(std::to_string(word & ((std::uint64_t(1) << 48) - 1)));
  is.imbue(std::locale::classic());
  Random_state g;
  is >> g;
  return g;
}

int random_int_excluding(Random_state& g, int lo, int hi, int excluded) {
  if (lo == hi) return lo;
  if (excluded < lo || excluded > hi) return random_smallint(g, lo, hi);
  // Draws from a range one shorter, then shifts past the gap: for 1 to 5 without 3, draws 1 and 2
  // stay, 3 and 4 become 4 and 5.
  const int v = random_smallint(g, lo, hi - 1);
  return v >= excluded ? v + 1 : v;
}

std::pair<double, std::int32_t> random_double(Random_state& g) {
  const std::uint32_t out1 = g();
  const std::uint32_t out2 = g();
  // out2 gives the upper 30 bits of the fraction and out1 >> 8 the lower 23, so the 53-bit sum is
  // exact; the integer uses out1's other 8 bits.
  const double value = double(out2 & 0x3FFFFFFFu) * 0x1p-30 + double(out1 >> 8) * 0x1p-53;
  return {value, std::int32_t(out1 & 0xFFu)};
}

void seed_from_clock(Random_state& g) {
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t ms_since_midnight = (now % (std::int64_t(86400) * 1000000)) / 1000;
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&g));
  const std::uint32_t v = static_cast<std::uint32_t>(ms_since_midnight) ^ address;
  g.seed(v);
}

boost::uuids::uuid new_uuid() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // Seeded by the library from the system's random device on first use.
  static std::shared_ptr<boost::uuids::basic_random_generator<boost::random::mt19937>> generator =
      std::make_shared<boost::uuids::basic_random_generator<boost::random::mt19937>>();
  return (*generator)();
}

std::string new_uuid_string() { return boost::uuids::to_string(new_uuid()); }

}  // namespace hv
