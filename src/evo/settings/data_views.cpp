// The data side of the settings: the training and validation split, the history limits, and
// the effective data set with its three views.

#include "evo/settings/settings.hpp"

#include "evo/engine/computed_variables.hpp"
#include "evo/settings/variable_pruning.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace evo {
namespace {

// The first column stands for the whole series: its columns are taken to be equally long.
std::int32_t row_count(const math::Data_series& s) { return s.x.empty() ? 0 : static_cast<std::int32_t>(s.x[0].size()); }

std::int32_t column_count(const math::Data_set& d) {
  return d.series.empty() ? 0 : static_cast<std::int32_t>(d.series[0].x.size());
}

// A count from a product of doubles, truncated into the int32 range; NaN counts 0.
std::int32_t clamped_count(double x) {
  // Tested first because std::clamp would pass NaN through, and converting it to an integer is
  // undefined.
  if (!(x == x)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(x, lo, hi));
}

// Summed in 64 bits, since several series together can exceed the int32 range.
std::int64_t view_row_total(const math::Data_set_view& view) {
  std::int64_t total = 0;
  for (const std::vector<std::int32_t>& rows : view.rows) total += static_cast<std::int64_t>(rows.size());
  return total;
}

}  // namespace

// ---- Split and history limits ----

Split_sizes Base_settings::compute_split_sizes(std::int32_t n) const {
  const double m = std::max(n, 0);
  double train = 10000 / (m + 10000);
  double valid = 0.9 * train;
  // Applies above 9000 rows, where the rows not trained on outnumber 0.9 of the training rows.
  // With 100000 rows train is 0.091 and valid becomes min(0.909, 0.474), giving 9091 and 47369
  // rows. With 1000 rows the line changes nothing: 910 and 819 rows, which add up to more than the
  // data hold.
  if (1 - train > valid) valid = std::min(1 - train, 90000 / (m + 90000));
  if (m < 50) {
    // Under 50 rows both parts take everything. From 50 to 149 only train is raised, and valid
    // keeps the share computed above: 100 rows give 100 and 90.
    train = valid = 1;
  } else if (m < 150) {
    train = 1;
  }
  bool shuffle = true;
  const std::int32_t mode = data_mode();
  if (mode == 1) {
    // Validation covers all rows and training at most two thirds, so 100 rows give 67 and 100.
    // Shuffling is off because update_data_views counts on the training rows coming first.
    valid = 1;
    train = std::min(train, 2.0 / 3.0);
    shuffle = false;
  } else if (mode != 0) {
    train = data_custom_train_fraction();
    valid = data_custom_validation_fraction();
    shuffle = data_custom_split_mode() == 0;
  }
  // Rounding up gives a positive share of a non-empty data set at least one row. The custom
  // fractions are not limited here; clamped_count only keeps the products within int32.
  return {clamped_count(std::ceil(n * train)), clamped_count(std::ceil(n * valid)), shuffle};
}

std::vector<math::Data_set::Split_mask_series> Base_settings::compute_split_masks(const math::Data_set& data) const {
  const std::string training_text = training_selection_expression();
  const std::string validation_text = validation_selection_expression();
  if (!training_text.empty() || !validation_text.empty()) {
    // A text that does not parse is the empty node (NaN), which selects no row.
    const math::Expression training = math::Expression::from_string(training_text, context);
    const math::Expression validation = math::Expression::from_string(validation_text, context);
    // One selection text is enough to bypass the split sizes and the data mode. A side without a
    // text is passed as null, which keeps it apart from an expression that selects nothing.
    return data.split_masks_from_expressions(training_text.empty() ? nullptr : &training,
                                             validation_text.empty() ? nullptr : &validation, context);
  }
  const Split_sizes sizes = compute_split_sizes(data.num_rows());
  return data.random_split_masks(sizes.train_rows, sizes.validation_rows, sizes.shuffle);
}

void Base_settings::compute_history_limits(bool with_history, std::int32_t min_rows, std::int32_t num_columns) {
  const std::int64_t depth = search_relation.history_depth();
  // In 64 bits: min_rows - 2 and the override's arithmetic overflow at the ends of the range.
  std::int64_t h = 0;
  if (with_history) {
    // With 100 rows, no other setting and a depth of 3, h goes 20, then min(20, 98) - 1 = 19, and
    // the later bounds leave it there. A delay setting of 5 replaces the 20 and ends at 4.
    h = min_rows / 5;
    if (data_mode() == 2) h = clamped_count(std::ceil(min_rows * data_custom_history_fraction()));
    if (const std::int32_t delays = max_delays_per_variable(); delays != 0) h = delays;
    h = std::min<std::int64_t>(h, std::int64_t(min_rows) - 2) - 1;
    if (h <= 0) h = 1;
    h = std::max(h, depth);
    // Comes after the relation's depth has raised h, so the row count has the last word: a single
    // row ends at 0 even though h was lifted to 1 above.
    h = std::min<std::int64_t>(h, std::int64_t(min_rows) - 1);
    h = std::max<std::int64_t>(h, 0);
  }
  const std::int32_t offset = override_max_history_offset(static_cast<std::int32_t>(h));
  // Starts from the offset after its override, less what the relation itself reaches back: an
  // offset of 19 and a depth of 3 leave 16. The overrides are consulted even without history,
  // where h is 0.
  const std::int32_t nested =
      override_function_max_history_offset(static_cast<std::int32_t>(std::max<std::int64_t>(offset - depth, 0)));
  context.set_history_limits(offset, nested, num_columns);
}

void Original_settings::update_history_limits() {
  const math::Data_set& data = *data_original;
  // Without this case min_rows would keep its starting value, the largest int32. Otherwise the
  // shortest series sets the limit for all of them.
  if (data.series.empty()) {
    compute_history_limits(uses_history(), 0, 0);
    return;
  }
  std::int32_t min_rows = std::numeric_limits<std::int32_t>::max();
  for (const math::Data_series& s : data.series) min_rows = std::min(min_rows, row_count(s));
  compute_history_limits(uses_history(), min_rows, column_count(data));
}

// ---- Data set and views ----

void Engine_settings::set_data_set(std::shared_ptr<const math::Data_set> data) {
  // The holder is replaced first because the views are made from it. The views are new objects, so
  // variable options set on the earlier ones must be set again, and the training and validation
  // rows are only chosen by update_data_views.
  data_holder = std::move(data);
  for (std::shared_ptr<math::Data_set_view>* view : {&full_view, &training_view, &validation_view}) {
    *view = math::make_data_set_view(*data_holder);
    (*view)->rebuild();
  }
}

// Computed for the data now in data_holder, so it belongs after set_data_set and before
// update_data_views, which reads the masks.
void Engine_settings::update_split_masks() { split_mask = compute_split_masks(*data_holder); }

void Engine_settings::update_data_views(bool with_history) {
  const bool extrapolate = data_mode() == 1;
  const bool keep_all = !extrapolate && (with_history || uses_history());
  data_holder->fill_training_and_validation_views(*training_view, *validation_view, split_mask, keep_all);
  // Rows go before the weighting and the history limits below, as both count the rows that remain
  // in the views.
  leave_out_rows(*training_view);
  leave_out_rows(*validation_view);

  if (extrapolate) {
    // The validation view holds every row in row order, so its first rows are the training
    // rows: weighted down, they leave the validation error to the rows beyond them.
    const std::int64_t count = view_row_total(*training_view);
    // With 60 training rows each of the first 60 weights is multiplied by 1/60, so rows of weight
    // 1 together weigh as much as one row. The lower bound of 1 avoids a division by zero.
    const double f = 1.0 / static_cast<double>(std::max<std::int64_t>(count, 1));
    math::Data_set_view& v = *validation_view;
    if (v.weights.size() < v.rows.size()) v.weights.resize(v.rows.size());
    std::int64_t seen = 0;
    for (std::size_t k = 0; k < v.rows.size() && seen < count; ++k) {
      std::vector<double>& w = v.weights[k];
      // Rows that have no weight yet get 1 before the factor is applied, so existing weights are
      // scaled and not replaced.
      if (w.size() != v.rows[k].size()) w.resize(v.rows[k].size(), 1.0);
      for (std::size_t r = 0; r < w.size() && seen < count; ++r, ++seen) w[r] *= f;
    }
  }

  // The training total is only a starting bound, no smaller than any training series; the loop
  // lowers it to the shortest series of either view. A series without a row list counts as 0 rows.
  std::int64_t min_rows = training_view->series.empty() ? 0 : view_row_total(*training_view);
  for (const math::Data_set_view* view : {training_view.get(), validation_view.get()}) {
    for (std::size_t k = 0; k < view->series.size(); ++k) {
      const std::int64_t rows = k < view->rows.size() ? static_cast<std::int64_t>(view->rows[k].size()) : 0;
      min_rows = std::min(min_rows, rows);
    }
  }
  compute_history_limits(with_history, clamped_count(static_cast<double>(min_rows)), column_count(*data_holder));
}

void Engine_settings::leave_out_rows(math::Data_set_view& view) const {
  if (rows_left_out.empty()) return;
  // Both lists increase: one merge per series finds the positions.
  std::vector<std::vector<std::int32_t>> positions(view.rows.size());
  bool any = false;
  for (std::size_t k = 0; k < view.rows.size() && k < view.series.size(); ++k) {
    // rows_left_out is indexed by the data's series, positions by the view's own; view.series maps
    // one to the other.
    const auto s = static_cast<std::size_t>(view.series[k]);
    if (s >= rows_left_out.size()) continue;
    const std::vector<std::int32_t>& left = rows_left_out[s];
    const std::vector<std::int32_t>& shown = view.rows[k];
    std::size_t i = 0;
    for (std::size_t j = 0; j < shown.size() && i < left.size(); ++j) {
      while (i < left.size() && left[i] < shown[j]) ++i;
      // Positions within the view are collected, not row numbers: shown rows 2, 5, 7, 9 with 5, 8,
      // 9 left out give positions 1 and 3. The left-out index stays put on a match, so a row shown
      // twice in succession is found both times.
      if (i < left.size() && left[i] == shown[j]) {
        positions[k].push_back(static_cast<std::int32_t>(j));
        any = true;
      }
    }
  }
  if (any) view.remove_rows(positions);
}

void Engine_settings::update_data_views_for_report(const math::Expression& expression) {
  // An expression that looks back in time needs views prepared for history even if the settings
  // themselves use none.
  update_data_views(uses_history() || expression.uses_history());
}

void Engine_settings::set_effective_datasets(const math::Data_set& raw, bool keep_normalization) {
  // Both checks come before the first change, so a throw leaves the settings as they were. Only
  // the first series' column count is compared.
  if (!raw.series.empty() && raw.series[0].x.size() > variable_options.size()) {
    throw std::runtime_error("Error setting effective datasets. Dataset contained more columns than variables");
  }
  // The effective data are built from a Desktop_settings' own data alone.
  if (dynamic_cast<Desktop_settings*>(this) == nullptr) throw std::bad_cast();

  fit_context_to_ops(true);
  apply_weight_expression();
  update_normalization();

  // The preparation writes into this private copy and leaves raw alone. The settings hold the same
  // object as const, while the local pointer stays writable.
  std::shared_ptr<math::Data_set> copy = math::make_shared_data_set(raw);
  set_data_set(copy);
  update_split_masks();

  // materialize works on these copies, which keeps its changes out of the settings' own context
  // and options.
  math::Context written_context = context;
  std::vector<Variable_options> written_options = variable_options;
  for (math::Data_set_view* view : {full_view.get(), training_view.get(), validation_view.get()}) {
    view->set_variable_options(variable_options, &context, keep_normalization, true);
  }
  // A report's copy of the user's settings may carry the rows the search leaves out where a part
  // of its relation has no value (in the coordinates of `raw`): the written data hold none of them.
  if (!rows_without_values.rows.empty()) {
    rows_left_out = rows_without_values.rows;
    leave_out_rows(*full_view);
    // Must be empty before update_data_views runs at the end: it calls leave_out_rows again, and
    // row numbers of raw would then strike the wrong rows of the written data.
    rows_left_out.clear();
  }
  full_view->materialize(*copy, written_context, written_options, &split_mask);

  copy->prepared = true;
  // The values under the views have just been rewritten, so the views are rebuilt before the split
  // is applied to them.
  for (math::Data_set_view* view : {full_view.get(), training_view.get(), validation_view.get()}) view->rebuild();
  update_data_views(uses_history());
}

void Desktop_settings::set_engine_data_set(const math::Data_set& data) {
  set_data_set(math::make_shared_const_data_set(data));
  update_effective_datasets(true);
}

// ---- Computed variables ----

bool Engine_settings::prepare_relation_data(bool remove_unused, int computed_mode, math::Expression& relation,
                                            math::Data_set& data) {
  Computed_var_creator creator(data, context, variable_options, computed_mode != 0);
  relation.accept_mutator(creator);
  bool changed = creator.changed;
  // Runs after the creator, so that use is judged on the relation as the creator left it. The |=
  // still makes the call when the creator has already reported a change.
  if (remove_unused) changed |= remove_unused_variables(data, context, variable_options, weight_expression(), relation);
  if (changed) {
    // The qualified name runs the base version even where a derived class overrides it. Relation
    // and statistics are renewed only when the variables changed.
    Base_settings::set_search_relation(math::Expression(search_relation), true);
    data.update_stats();
  }
  return changed;
}

bool Engine_settings::prepare_data_copy(bool remove_unused, int computed_mode, math::Expression& relation) {
  // Columns are added and removed in this copy, so others who share the earlier data set see no
  // change.
  std::shared_ptr<math::Data_set> copy = math::make_shared_data_set(*data_holder);
  set_data_set(copy);
  const bool changed = prepare_relation_data(remove_unused, computed_mode, relation, *copy);
  // The views made above predate the changed columns, so they are made anew over the same copy.
  if (changed) set_data_set(copy);
  return changed;
}

}  // namespace evo
