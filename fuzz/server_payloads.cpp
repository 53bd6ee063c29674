// The payloads a search server decodes: the first byte chooses the command whose archive text
// follows (300 settings, 200 hosts with the participant numbers, 301 a seed) or a payload block
// still compressed. A hosts message goes on to the work sharing of the linear population that
// the search then starts, item by item, as the running search meets its items.

#include "fuzz_support.hpp"
#include "search_fixture.hpp"

#include "evo/engine/linear_population.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/individual.hpp"
#include "evo/solution/solution.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "net/payload.hpp"
#include "net/wire_records.hpp"
#include "utility/random.hpp"

#include <exception>
#include <limits>

namespace {

void settings_payload(std::string_view text) {
  auto settings = evo::make_shared_original_settings();
  if (!plx_fuzz::load(text, nullptr, *settings)) return;
  // The server refuses a relation that reads past its variables, then builds its search.
  if (settings->search_relation.max_variable_index() >= static_cast<int>(settings->context.variable_names.size()))
    return;
  try {
    (void)evo::make_search_settings(*settings, settings->data_original, true);
  } catch (const std::exception&) {
  }
}

void hosts_payload(std::string_view text) {
  net::Child_hosts hosts;
  std::int32_t index = 0, count = 0;
  try {
    net::load_hosts(text, hosts, index, count);
  } catch (const hv::archive_error&) {
    return;
  }
  plx_fuzz::require(index >= 0 && count >= 0, "accepted participant numbers are not negative");
  // The session starts a linear population only for an index below the count.
  if (index >= count) return;
  evo::Linear_population population(plx_fuzz::search_settings(), index, count, nullptr, nullptr);
  int run = 0;
  for (int item = 0; item < 6; ++item) run += population.skip_item() ? 0 : 1;
  plx_fuzz::require(run <= 6, "a share runs at most every item");
}

void seed_payload(std::string_view text) {
  std::string seed;
  std::uint64_t tag = 0;
  try {
    net::load_seed(text, seed, tag);
  } catch (const hv::archive_error&) {
    return;
  }
  // As the session queues a seed: parsed for the search, legalised, offered to a tracker.
  evo::Search_settings& settings = *plx_fuzz::search_settings();
  evo::Individual<evo::Solution> individual;
  if (!individual.encoding.parse_for_settings(seed, settings, true)) return;
  individual.fitness = std::numeric_limits<double>::infinity();
  individual.age = static_cast<std::int64_t>(tag);
  hv::Random_state rng(1);
  individual.encoding.conform(rng, settings);
  evo::Safe_solution_tracker tracker;
  tracker.offer(individual, settings, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = plx_fuzz::bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: settings_payload(text); break;
    case 1: hosts_payload(text); break;
    case 2: seed_payload(text); break;
    default: {
      const std::string inflated = net::decompress_payload(text);
      settings_payload(inflated);
      hosts_payload(inflated);
      seed_payload(inflated);
    }
  }
  return 0;
}
