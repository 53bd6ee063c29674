#include "evo/settings/results_data_match.hpp"

#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "utility/hash.hpp"

#include <algorithm>
#include <mutex>

namespace evo {

std::vector<std::string> variables_missing_from_data(const Results& results, const Base_settings& settings) {
  std::vector<std::string> missing;
  if (!results.has_search_context || results.solutions.empty()) return missing;
  const std::vector<std::string>& present = settings.context.variable_names;
  for (const std::string& name : results.search_context.variable_names)
    if (!name.empty() && std::find(present.begin(), present.end(), name) == present.end()) missing.push_back(name);
  return missing;
}

namespace {

std::uint64_t compute_values_digest(const math::Data_set& data) {
  std::uint64_t seed = 0;
  hv::hash_combine(seed, data.series.size());
  for (const math::Data_series& series : data.series) {
    hv::hash_combine(seed, series.x.size());
    for (const auto& column : series.x) {
      hv::hash_combine(seed, column.size());
      for (const double v : column) hv::hash_combine(seed, hv::hash_double(v));
    }
  }
  return seed;
}

// The last data set asked about: the results tab asks several times per refresh, about the
// same data, which may be large.
struct Digest_memo {
  std::mutex mutex;
  const math::Data_set* data = nullptr;
  std::string hash;
  std::uint64_t digest = 0;
};

Digest_memo& digest_memo() {
  static Digest_memo* memo = new Digest_memo;  // never destroyed: any thread may ask at exit
  return *memo;
}

}  // namespace

std::uint64_t data_values_digest(const math::Data_set& data) {
  Digest_memo& memo = digest_memo();
  {
    const std::lock_guard lock(memo.mutex);
    if (memo.data == &data && memo.hash == data.hash) return memo.digest;
  }
  const std::uint64_t digest = compute_values_digest(data);
  const std::lock_guard lock(memo.mutex);
  memo.data = &data;
  memo.hash = data.hash;
  memo.digest = digest;
  return digest;
}

void mark_found_on_current_data(Results& results, const Original_settings& settings) {
  if (settings.data_original) results.data_digest = data_values_digest(*settings.data_original);
}

void mark_found_on_current_data_if_unknown(Results& results, const Original_settings& settings) {
  if (!results.data_digest) mark_found_on_current_data(results, settings);
}

bool data_values_changed(const Results& results, const Original_settings& settings) {
  if (results.solutions.empty() || !results.data_digest || !settings.data_original) return false;
  return *results.data_digest != data_values_digest(*settings.data_original);
}

bool found_on_other_data(const Results& results, const Original_settings& settings) {
  return !variables_missing_from_data(results, settings).empty() || data_values_changed(results, settings);
}

}  // namespace evo
