/*
 * Builds and maintains the index tables through which a view shows a data set, without touching
 * the data itself. A rebuild, new row tables or new variable options all end in refresh(), which
 * renews the hashes, empties the value cache and, when there are options, runs the preparation
 * steps. Removed rows are taken out by compacting the series, row and weight tables in step, so
 * that position k means the same series in each of them. Appending a variable and keeping missing
 * values change the options without a refresh, so the hash and the cached values stay as they
 * were.
 */
#include "math/data/data_set_view.hpp"

#include "utility/random.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace math {

namespace {

constexpr std::size_t initial_cache_buckets = 16;

// Thomas Wang's 64-bit integer mix.
std::uint64_t mix64(std::uint64_t key) {
  key = ~key + (key << 21);
  key = key ^ (key >> 24);
  key = (key + (key << 3)) + (key << 8);
  key = key ^ (key >> 14);
  key = (key + (key << 2)) + (key << 4);
  key = key ^ (key >> 28);
  key = key + (key << 31);
  return key;
}

// The first column stands for the whole series: its length is taken as the row count, and a series
// without columns has none.
std::int32_t series_row_count(const Data_series& s) { return s.x.empty() ? 0 : s.x[0].size(); }

}  // namespace

// Packs the key into one word before mixing: series 1, row 2, variable 3 gives 0x0003000100000002.
// Large or negative indices can overlap in the word; that costs only a hash collision, since the
// map still compares whole keys.
std::size_t Data_set_view::Value_key_hash::operator()(const Value_key& key) const noexcept {
  // Shifts on unsigned words: a negative index must not shift a sign bit.
  const std::uint64_t word = (std::uint64_t(std::uint32_t(key.variable)) << 48) ^
                             std::uint64_t(std::int64_t(key.row)) ^
                             (std::uint64_t(std::uint32_t(key.series)) << 32);
  return static_cast<std::size_t>(mix64(word));
}

// The hash stays empty until the first refresh.
Data_set_view::Data_set_view() : cached_values(initial_cache_buckets) {}

Data_set_view::Data_set_view(const Data_set& viewed)
    : data_set(&viewed), data_set_hash(viewed.hash), cached_values(initial_cache_buckets) {
  rebuild();
}

// The cached values can be carried over because their keys are data-set positions; they fit only
// if the new data set has the same series, rows and columns.
Data_set_view::Data_set_view(const Data_set_view& other, const Data_set& viewed)
    : data_set(&viewed),
      hash(other.hash),
      data_set_hash(viewed.hash),
      series(other.series),
      weights(other.weights),
      rows(other.rows),
      variables(other.variables),
      variable_options(other.variable_options),
      value_mode(other.value_mode),
      context(other.context),
      cached_values(other.cached_values) {}

std::shared_ptr<Data_set_view> make_data_set_view(const Data_set& data_set) {
  return std::make_shared<Data_set_view>(data_set);
}

std::shared_ptr<Data_set_view> make_shared_data_set_view(const Data_set_view& view, const Data_set& data_set) {
  return std::make_shared<Data_set_view>(view, data_set);
}

void Data_set_view::build_index_tables(const Data_set& viewed, std::vector<std::int32_t>& series_list,
                                       std::vector<std::vector<std::int32_t>>& row_lists,
                                       std::vector<std::vector<double>>& weight_lists) {
  series_list.clear();
  row_lists.clear();
  weight_lists.clear();
  const std::size_t count = viewed.series.size();
  series_list.reserve(count);
  row_lists.reserve(count);
  weight_lists.reserve(count);
  for (std::size_t s = 0; s < count; ++s) {
    const Data_series& source = viewed.series[s];
    const std::int32_t n = series_row_count(source);
    series_list.push_back(static_cast<std::int32_t>(s));
    std::vector<std::int32_t>& row_list = row_lists.emplace_back();
    std::vector<double>& weight_list = weight_lists.emplace_back();
    row_list.reserve(n);
    weight_list.reserve(n);
    const bool weighted = !source.w.empty();
    for (std::int32_t r = 0; r < n; ++r) {
      row_list.push_back(r);
      // A weight column shorter than the series is filled up with 1: three rows with weights 0.5
      // and 2 get 0.5, 2 and 1.
      weight_list.push_back(weighted && r < source.w.size() ? source.w[r] : 1.0);
    }
  }
}

void Data_set_view::new_hash() { hash = hv::new_uuid_string(); }

void Data_set_view::clear_variable_options() {
  variable_options.clear();
  context = nullptr;
}

void Data_set_view::rebuild() {
  variables.clear();
  if (data_set != nullptr) {
    build_index_tables(*data_set, series, rows, weights);
    if (!data_set->series.empty()) {
      const std::size_t n = data_set->series[0].x.size();
      variables.reserve(n);
      for (std::size_t v = 0; v < n; ++v) variables.push_back(static_cast<std::int32_t>(v));
    }
  } else {
    series.clear();
    rows.clear();
    weights.clear();
  }
  // Must come before refresh(): options left from earlier would be checked against the new column
  // count and could remove rows from the fresh tables.
  clear_variable_options();
  refresh();
}

void Data_set_view::set_rows(std::vector<std::int32_t> series_list, std::vector<std::vector<std::int32_t>> row_lists,
                             std::vector<std::vector<double>> weight_lists) {
  series = std::move(series_list);
  rows = std::move(row_lists);
  weights = std::move(weight_lists);
  refresh();
}

void Data_set_view::set_variable_options(std::vector<evo::Variable_options> options,
                                         const Context* expression_context, bool keep_normalization,
                                         bool keep_filter) {
  variable_options = std::move(options);
  context = expression_context;
  for (evo::Variable_options& o : variable_options) {
    // The flags are only ever cleared here; a record that arrives without them does not gain them.
    if (!keep_normalization) o.normalized = false;
    if (!keep_filter) o.filter = false;
  }
  refresh();
}

void Data_set_view::append_variable(const evo::Variable_options& options) {
  const std::size_t columns =
      data_set == nullptr || data_set->series.empty() ? 0 : data_set->series[0].x.size();
  if (columns == 0) {
    throw std::runtime_error("Cannot append a variable to a view whose data set has no columns");
  }
  const std::size_t last = columns - 1;
  // Default records stand in for the earlier columns, so that the new record lands at its own
  // column's index. With 4 columns, 3 defaults are made and the new record becomes number 3,
  // giving the 4 records refresh() checks for.
  if (variable_options.empty()) variable_options.resize(last);
  variable_options.push_back(options);
  variables.push_back(static_cast<std::int32_t>(last));
}

void Data_set_view::keep_missing_values() {
  if (variable_options.empty()) variable_options.resize(variables.size());
  const std::size_t n = std::min(variables.size(), variable_options.size());
  for (std::size_t v = 0; v < n; ++v) {
    variable_options[v].missing = true;
    variable_options[v].missing_method = 8;
  }
  set_prepared_mode();
}

void Data_set_view::refresh() {
  new_hash();
  data_set_hash = data_set != nullptr ? data_set->hash : std::string();
  cached_values.clear();
  if (variable_options.empty()) return;
  if (data_set != nullptr && !data_set->series.empty()) {
    const std::size_t c = data_set->series[0].x.size();
    // Checked before any step runs, so a mismatch leaves the row tables unchanged, though the hash
    // is already new and the cache empty.
    if (c > 0 && variable_options.size() != c) throw std::runtime_error("Variable out of sync with the dataset");
  }
  // The two removal steps come first, so the missing-value and smoothing steps start from the rows
  // that are left.
  remove_outlier_rows();
  remove_filtered_rows();
  apply_missing_methods();
  apply_smoothing();
}

void Data_set_view::remove_rows(const std::vector<std::vector<std::int32_t>>& positions) {
  const std::size_t count = std::min(positions.size(), rows.size());
  for (std::size_t k = 0; k < count; ++k) {
    if (positions[k].empty()) continue;
    std::vector<std::int32_t>& row_list = rows[k];
    // Marking first makes the order of the positions and any duplicates harmless, and positions
    // out of range are ignored. Rows 4, 5, 7, 9 with positions 1, 1, 3 become 4, 7.
    std::vector<bool> drop(row_list.size(), false);
    for (std::int32_t j : positions[k]) {
      if (j >= 0 && static_cast<std::size_t>(j) < drop.size()) drop[j] = true;
    }
    std::vector<double>* weight_list = k < weights.size() ? &weights[k] : nullptr;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < row_list.size(); ++j) {
      if (drop[j]) continue;
      row_list[kept] = row_list[j];
      if (weight_list != nullptr && j < weight_list->size()) (*weight_list)[kept] = (*weight_list)[j];
      ++kept;
    }
    row_list.resize(kept);
    if (weight_list != nullptr && weight_list->size() > kept) weight_list->resize(kept);
  }
  drop_empty_series();
}

void Data_set_view::drop_empty_series() {
  const bool has_weights = !weights.empty();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < series.size(); ++k) {
    if (k >= rows.size() || rows[k].empty()) continue;
    // An entry already in place is skipped, as moving a vector onto itself could lose its
    // contents.
    if (kept != k) {
      series[kept] = series[k];
      rows[kept] = std::move(rows[k]);
      if (has_weights && k < weights.size()) weights[kept] = std::move(weights[k]);
    }
    ++kept;
  }
  series.resize(kept);
  rows.resize(kept);
  // An empty weight table must stay empty: it means weight 1 for every row, whereas empty lists in
  // it would make row_weight() answer NaN.
  if (has_weights) weights.resize(kept);
}

// On a miss the output is left untouched, so the caller must look at the result before using it.
bool Data_set_view::find_cached_value(std::int32_t s, std::int32_t r, std::int32_t v, double* out) const {
  if (cached_values.empty()) return false;
  const auto found = cached_values.find(Value_key{s, r, v});
  if (found == cached_values.end()) return false;
  *out = found->second;
  return true;
}

const Data_stats& Data_set_view::stats_of(std::int32_t column) const {
  return data_set != nullptr ? data_set->column_stats(column) : Data_set::default_stats();
}

}  // namespace math
