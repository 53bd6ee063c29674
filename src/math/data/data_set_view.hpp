#pragma once
// A view binds one data set to one use (a search's training, validation or full data, a
// preview, a selection): which of its series, which rows of each and with what weight, which
// variables, and how each variable is prepared. The view never copies the data; every
// evaluator reads values through it.
//
// A view has no lock: it is built and changed on one thread before it is shared, and once
// shared it is only read. Every read is const and changes nothing (no lazy caches).

#include "math/data/variable_options.hpp"
#include "math/data/data_set.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace math {

class Context;
template <class T>
struct Vec;

class Data_set_view {
 public:
  // A position in data-set coordinates, so that it stays valid when rows leave the view.
  struct Value_key {
    std::int32_t series = 0;    // data-set series
    std::int32_t row = 0;       // row within that series
    std::int32_t variable = 0;  // data-set column

    bool operator==(const Value_key&) const = default;
  };
  struct Value_key_hash {
    std::size_t operator()(const Value_key& key) const noexcept;
  };

  // How values are read: plain (missing values as the column's iqm, no normalisation), raw
  // (missing values stay missing; only while the missing-value step runs), prepared (missing
  // values by the variable's method, normalisation where asked).
  static constexpr std::int32_t plain_mode = 0;
  static constexpr std::int32_t raw_mode = 1;
  static constexpr std::int32_t prepared_mode = 2;

  // The data set viewed; not owned, must outlive the view's use.
  const Data_set* data_set = nullptr;
  // A fresh UUID text at every refresh: the view's identity in the statistics cache keys.
  std::string hash;
  // The data set's hash at the last refresh (or at construction).
  std::string data_set_hash;
  // For each view series k: the index of the data-set series it shows (increasing).
  std::vector<std::int32_t> series;
  // For each view series k: the weight of each view row. May be empty as a whole: every row
  // then weighs 1.
  std::vector<std::vector<double>> weights;
  // For each view series k: the data-set rows it shows, increasing. May hold fewer lists than
  // `series`; a view series without a list has no rows.
  std::vector<std::vector<std::int32_t>> rows;
  // The data-set column of each view variable; its length is the view's variable count.
  std::vector<std::int32_t> variables;
  // One record per data-set column, or none.
  std::vector<evo::Variable_options> variable_options;
  std::int32_t value_mode = plain_mode;
  // What filter and smoothing expressions are parsed against; not owned.
  const Context* context = nullptr;
  // Values the view computed itself (previous-row replacements, smoothed values); final
  // values, returned without repair or normalisation.
  std::unordered_map<Value_key, double, Value_key_hash> cached_values;

  // A view of nothing: no data set, no rows.
  Data_set_view();
  // Every series, row and column of the data set, no options, a fresh hash.
  explicit Data_set_view(const Data_set& data_set);
  // A copy of `other` (tables, options, mode, context, hash and cached values) bound to
  // `data_set`, showing the same rows; neither rebuilt nor refreshed.
  Data_set_view(const Data_set_view& other, const Data_set& data_set);
  Data_set_view(const Data_set_view&) = default;
  Data_set_view(Data_set_view&&) = default;
  Data_set_view& operator=(const Data_set_view&) = default;
  Data_set_view& operator=(Data_set_view&&) = default;

  // ---- Tables and options. Each of the first three ends with refresh().

  // Every series and row of the data set, the identity variable list of its first series'
  // columns, no options.
  void rebuild();
  // Takes over the three tables, which must have one entry per view series (increasing
  // series, increasing valid rows, one weight per row).
  void set_rows(std::vector<std::int32_t> series_list, std::vector<std::vector<std::int32_t>> row_lists,
                std::vector<std::vector<double>> weight_lists);
  // Installs one record per data-set column and the context; `normalized` and `filter` are
  // cleared in every record unless kept.
  void set_variable_options(std::vector<evo::Variable_options> options, const Context* expression_context,
                            bool keep_normalization, bool keep_filter);
  // For a column just appended as the last column of the data set: appends its record and
  // its index. No refresh. Throws std::runtime_error when the data set has no column (no
  // series, or a first series without columns), before changing anything.
  void append_variable(const evo::Variable_options& options);
  // Missing values read as missing (method 8 for every variable), prepared mode. No refresh.
  void keep_missing_values();

  // New hashes and no cached values; then, with options, the sync check and the preparation
  // steps in order: outliers, filter, missing values, smoothing. Throws std::runtime_error
  // "Variable out of sync with the dataset" when the options do not match the data set's
  // columns. A refresh never restores a removed row.
  void refresh();

  // Writes the prepared values of the shown rows into `target` (which must be this view's
  // own data set), compacting each shown series to its rows and moving the shown series to
  // the front; the split masks (optional) follow their series and rows. Afterwards the view
  // shows the written data with its previous weights and no options, and `options` holds
  // context.num_inputs default records.
  void materialize(Data_set& target, Context& target_context, std::vector<evo::Variable_options>& options,
                   std::vector<Data_set::Split_mask_series>* split_masks);

  // ---- Reads.

  // Writes the value of data-set column v at view row j of view series k: NaN outside the
  // tables or the data set; the stored value when the data set is prepared; else a cached
  // value; else the stored value, repaired when missing and, in prepared mode, normalised.
  void get_value(std::int32_t k, std::int32_t j, std::int32_t v, double* out) const;
  // The float simple moving average (op 46) at view row *row of view series k, for the float
  // one-row evaluators: the float column kernel's value at that row (src/math/series/).
  void sma_row_float(std::int32_t k, const std::int32_t* row, const Context& context, std::int32_t misc_index,
                     std::int32_t integer, float* out) const;
  // The weight of position p of view series s: NaN outside the row lists (and where a weight
  // list is shorter than its row list), 1 when the view has no weights.
  double row_weight(std::int32_t s, std::int32_t p) const {
    if (s < 0 || p < 0 || static_cast<std::size_t>(s) >= rows.size() ||
        static_cast<std::size_t>(p) >= rows[static_cast<std::size_t>(s)].size())
      return std::numeric_limits<double>::quiet_NaN();
    if (weights.empty()) return 1.0;
    if (static_cast<std::size_t>(s) >= weights.size() ||
        static_cast<std::size_t>(p) >= weights[static_cast<std::size_t>(s)].size())
      return std::numeric_limits<double>::quiet_NaN();
    return weights[static_cast<std::size_t>(s)][static_cast<std::size_t>(p)];
  }
  // Column v at each listed view row of view series `series`, in list order, by the rule of
  // get_value; the float form rounds each double once. `out` becomes stored with exactly
  // rows.size() values whatever it held (math/column/view_column.cpp).
  static void get_column_double(const Data_set_view& view, std::int32_t series,
                                const std::vector<std::int32_t>& rows, std::int32_t v, Vec<double>* out);
  static void get_column_float(const Data_set_view& view, std::int32_t series,
                               const std::vector<std::int32_t>& rows, std::int32_t v, Vec<float>* out);
  // A stored value x at data-set position (s, r) of column v as the variable's missing-value
  // rules leave it: x when finite or in raw mode; the method's replacement when the variable
  // handles missing values and the mode is not plain; else the column's iqm.
  double repair_value(std::int32_t s, std::int32_t r, std::int32_t v, double x) const;
  // Linear interpolation of a missing value between the nearest finite stored values of the
  // column around row r (rows outside the view count); one side alone gives its value,
  // neither gives NaN. In the stored scale.
  double fill_missing(std::int32_t s, std::int32_t r, std::int32_t v, double x) const;
  // (x - offset) / scale when variable v has a record with `normalized` set (a non-finite
  // offset counts as 0, a non-finite scale as 1); else x.
  double normalized_value(std::int32_t v, double x) const;
  // Whether the view reads a value of data-set column v at view row j of view series k where
  // the data set stores none: one a missing-value method filled in. Never for a prepared data
  // set, whose stored values are final.
  bool value_filled_in(std::int32_t k, std::int32_t j, std::int32_t v) const;
  // Writes the cached value of (s, r, v) and answers true, or answers false.
  bool find_cached_value(std::int32_t s, std::int32_t r, std::int32_t v, double* out) const;

  // ---- Preparation checks of one variable (i is a data-set column), for the prepare tab.

  // From the column statistics: a spread or offset far from unit scale.
  bool suggests_normalization(std::int32_t i) const;
  // A shown stored value more than 5.396 iqr (of the column statistics) from the iqm that also
  // stands apart from the bulk in row order: the shown rows of each series cut where
  // neighbouring values differ by more than half that width, a stretch whose values all lie
  // beyond it. A signal's extremes, reached and left row by row, are none.
  bool has_outliers(std::int32_t i) const;
  // From the column statistics: whether variable i looks like a continuous quantity (a
  // spread, a median inside the range and near the middle, not all whole numbers). False for
  // an index without statistics.
  bool looks_continuous(std::int32_t i) const;
  // Shown rows whose value of variable i, as the evaluators read it, is not finite; every row
  // when i is not a view variable.
  std::int32_t count_missing(std::int32_t i) const;

  // ---- Steps of the tables and of a refresh.

  // One series entry per data-set series, its rows 0 .. R-1 and their weights (1 without a
  // weight column).
  static void build_index_tables(const Data_set& data_set, std::vector<std::int32_t>& series_list,
                                 std::vector<std::vector<std::int32_t>>& row_lists,
                                 std::vector<std::vector<double>>& weight_lists);
  void new_hash();
  // Drops every record (keeping the storage) and the context.
  void clear_variable_options();
  void set_prepared_mode() { value_mode = prepared_mode; }
  // Removes, per view series, the view-row positions listed (positions as they stand now),
  // then drops the view series left without rows.
  void remove_rows(const std::vector<std::vector<std::int32_t>>& positions);
  void drop_empty_series();

  // The preparation steps of a refresh, in their order.
  void remove_outlier_rows();
  void remove_filtered_rows();
  void apply_missing_methods();
  void apply_smoothing();

 private:
  const Data_stats& stats_of(std::int32_t column) const;
};

// The rows of `data` that views with `options` leave out for a missing value: those the outlier
// and filter steps keep (both need `expression_context`; without it every row counts) where a
// variable whose missing values leave the row out (method 0) has no finite value.
std::int64_t count_rows_without_values(const Data_set& data, const std::vector<evo::Variable_options>& options,
                                       const Context* expression_context);

std::shared_ptr<Data_set_view> make_data_set_view(const Data_set& data_set);
// A copy of `view` bound to `data_set` (the rebinding copy), in one allocation.
std::shared_ptr<Data_set_view> make_shared_data_set_view(const Data_set_view& view, const Data_set& data_set);

// Whether a row of weight w takes part in a weighted result: finite and above 0. Rows of
// weight 0, negative, NaN or infinite are walked (and counted) but add nothing.
inline bool is_used_row_weight(double w) { return w > 0.0 && w <= std::numeric_limits<double>::max(); }

}  // namespace math
