// The row walks of every error metric, instantiated once per accumulator (row_walk.hpp).

#include "evo/metrics/row_walk.hpp"

#include "evo/settings/settings.hpp"
#include "evo/solution/solution.hpp"
#include "math/column/column_rows.hpp"
#include "math/column/scratch.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "evo/metrics/classification.hpp"
#include "evo/metrics/correlation.hpp"
#include "evo/metrics/quantile_errors.hpp"
#include "evo/metrics/row_terms.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace evo {
namespace {

// Whole-view walks evaluate this many positions at a time, so that every scratch column
// holds at most this many values whatever the size of the data.
constexpr std::int64_t block_positions = 500;

// The walks read args[0] and args[1] and nothing beyond them, so further arguments are ignored.
bool has_two_sides(const math::Expression& relation) { return relation.args.size() >= 2; }

// Value i of a column result, broadcast or stored, widened to double. A stored result
// shorter than its row list (which the evaluators never leave) reads NaN past its end.
template <class T>
class Column_values {
 public:
  // The column is a mutable reference because a short stored result is padded in place. Only a
  // pointer into the column is kept, so evaluating into the same slot again or resizing its data
  // can leave this object dangling.
  Column_values(math::Vec<T>& column, std::size_t n) {
    if (column.count != 0) {
      values_ = &column.value;
      stride_ = 0;
    } else {
      if (column.data.size() < n) column.data.resize(n, std::numeric_limits<T>::quiet_NaN());
      values_ = column.data.data();
      stride_ = 1;
    }
  }
  // With stride 0 each index lands on the one broadcast value, with stride 1 on its own element:
  // index 7 reads values_[0] or values_[7]. The row loop thus needs no branch on the kind of
  // result.
  double operator[](std::size_t i) const { return static_cast<double>(values_[i * stride_]); }

 private:
  const T* values_ = nullptr;
  std::size_t stride_ = 0;
};

// Data_set_view::row_weight over the positions of one series, its series checks made once:
// every row of every evaluation asks it.
class Series_weights {
 public:
  Series_weights(const math::Data_set_view& view, std::int32_t s) {
    // Leaving here keeps positions_ at 0, so the bound check in operator() answers NaN before the
    // list is looked at.
    if (s < 0 || static_cast<std::size_t>(s) >= view.rows.size()) return;
    positions_ = view.rows[static_cast<std::size_t>(s)].size();
    unweighted_ = view.weights.empty();
    // A weighted view with no list for this series leaves list_ null, which reads as NaN and not
    // as weight 1.
    if (!unweighted_ && static_cast<std::size_t>(s) < view.weights.size()) list_ = &view.weights[static_cast<std::size_t>(s)];
  }
  double operator()(std::int32_t p) const {
    // The position is checked before the unweighted shortcut, so a view without weights also gives
    // NaN, not 1, past the end of the series.
    if (p < 0 || static_cast<std::size_t>(p) >= positions_) return std::numeric_limits<double>::quiet_NaN();
    if (unweighted_) return 1.0;
    if (!list_ || static_cast<std::size_t>(p) >= list_->size()) return std::numeric_limits<double>::quiet_NaN();
    return (*list_)[static_cast<std::size_t>(p)];
  }

 private:
  std::size_t positions_ = 0;  // 0 for a series outside the row lists: every position NaN
  bool unweighted_ = false;
  const std::vector<double>* list_ = nullptr;
};

// Hands every used row of one evaluated row list to the accumulator.
template <class Accumulator, class T>
inline void add_used_rows(Accumulator& acc, const math::Data_set_view& view, std::int32_t series,
                          const std::vector<std::int32_t>& rows, math::Vec<T>& lhs_column,
                          math::Vec<T>& rhs_column) {
  // Entry i of both columns belongs to rows[i]. The weight is tested only after the evaluation: a
  // row with an unused weight has already been computed and counted, and just its hand-over is
  // skipped.
  const std::size_t n = rows.size();
  const Column_values<T> lhs(lhs_column, n);
  const Column_values<T> rhs(rhs_column, n);
  const Series_weights weight(view, series);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weight(rows[i]);
    if (math::is_used_row_weight(w)) acc.add(lhs[i], rhs[i], w);
  }
}

// The whole-view walk of families A and C: `evaluate(side, series, rows, source, stack, out)`
// writes one side's column.
template <class Accumulator, class Evaluate>
void walk_view_blocks(Accumulator& acc, const math::Data_set_view& view, Engine_settings& settings,
                      const Evaluate& evaluate) {
  // The list and the stack belong to the thread and keep their buffers between calls. Nothing that
  // evaluate or the accumulator calls may start another whole-view walk on this thread, since it
  // would overwrite the row list in use.
  std::vector<std::int32_t>& rows = *math::tls_index_vec_double();
  rows.reserve(static_cast<std::size_t>(block_positions));
  math::Value_stack<math::Vec<double>>& stack = *math::tls_value_stack_vec_double();
  const math::Stack_slots<math::Vec<double>> slots(stack, 2);

  const std::int64_t start = std::max<std::int32_t>(settings.context.max_history_offset, 0);
  const std::size_t series_count = std::min(view.series.size(), view.rows.size());
  // Counted once per call: the rows every evaluation thread adds share one atomic counter.
  std::int64_t positions = 0;
  // A series shorter than the start counts as 0 instead of lowering the total: with start 5,
  // series of 3 and 12 rows give 0 + 7 = 7, not 5.
  for (std::size_t s = 0; s < series_count; ++s)
    positions += std::max<std::int64_t>(0, static_cast<std::int64_t>(view.rows[s].size()) - start);
  if (positions != 0) settings.add_evaluations(positions);

  for (std::size_t s = 0; s < series_count; ++s) {
    const std::int64_t n = static_cast<std::int64_t>(view.rows[s].size());
    const auto series = static_cast<std::int32_t>(s);
    const math::View_rows source{&view, series, &rows};
    // With start 3 and 1203 rows the blocks are 3 to 502, 503 to 1002 and 1003 to 1202.
    for (std::int64_t b = start; b < n; b += block_positions) {
      const std::int64_t end = std::min(b + block_positions, n);
      rows.clear();
      for (std::int64_t p = b; p < end; ++p) rows.push_back(static_cast<std::int32_t>(p));
      // Both sides are evaluated over the same list before a row is handed on, since the
      // accumulator takes them as a pair. Blocks ascend, so it meets the rows in the order an
      // unblocked walk would give.
      evaluate(0, series, rows, source, stack, slots.ptr(0));
      evaluate(1, series, rows, source, stack, slots.ptr(1));
      add_used_rows(acc, view, series, rows, *slots.ptr(0), *slots.ptr(1));
    }
  }
}

}  // namespace

// The lambda picks the expression by side number, 0 being the left. Exchanging the two would swap
// the arguments of acc.add, which matters to an accumulator that keeps the sign of the difference.
template <class Accumulator>
void walk_solution_sides(Accumulator& acc, const math::Expression& lhs, const math::Expression& rhs,
                         const Solution& solution, const math::Data_set_view& view, Engine_settings& settings) {
  const math::Context& context = settings.context;
  walk_view_blocks(acc, view, settings,
                   [&](int side, std::int32_t series, const std::vector<std::int32_t>& rows,
                       const math::View_rows& source, math::Value_stack<math::Vec<double>>& stack,
                       math::Vec<double>* out) {
                     math::Expression::evaluate_column_double_set(side == 0 ? lhs : rhs, &view, series, &rows,
                                                                  &source, &context, solution.equations, &stack,
                                                                  out);
                   });
}

// A relation without two sides returns before the walk and so before its counting, and acc stays
// as the caller made it.
template <class Accumulator>
void walk_solution_rows(Accumulator& acc, const Solution& solution, const math::Data_set_view& view,
                        Engine_settings& settings) {
  const math::Expression& relation = settings.search_relation;
  if (!has_two_sides(relation)) return;
  walk_solution_sides(acc, relation.args[0], relation.args[1], solution, view, settings);
}

// Sharing the block walk with the solution form keeps the start row, the blocks, the counting and
// the weight test the same for both. Only the evaluator differs, and it is given no equations.
template <class Accumulator>
void walk_equation_rows(Accumulator& acc, const math::Expression& lhs, const math::Expression& rhs,
                        const math::Data_set_view& view, Engine_settings& settings) {
  const math::Context& context = settings.context;
  walk_view_blocks(acc, view, settings,
                   [&](int side, std::int32_t series, const std::vector<std::int32_t>& rows,
                       const math::View_rows& source, math::Value_stack<math::Vec<double>>& stack,
                       math::Vec<double>* out) {
                     (side == 0 ? lhs : rhs)
                         .evaluate_column_double_view(&view, series, &rows, &source, &context, &stack, out);
                   });
}

// Sorts the samples into one row list per series, then evaluates each list as a whole, so the
// columns grow with the list and are not bounded by block_positions. A row named twice is
// evaluated and added twice. The history start is not applied here: a sample before it is treated
// like the others.
template <class Accumulator>
void walk_predictor_rows(Accumulator& acc, const Solution& solution, const std::vector<Predictor_sample>& samples,
                         const math::Data_set_view& view, Engine_settings& settings) {
  const math::Expression& relation = settings.search_relation;
  if (!has_two_sides(relation)) return;
  if (!samples.empty()) settings.add_evaluations(static_cast<std::int64_t>(samples.size()));

  math::Value_stack<math::Vec<float>>& stack = *math::tls_value_stack_vec_float();
  const math::Stack_slots<math::Vec<float>> slots(stack, 2);
  std::vector<std::vector<std::int32_t>>& lists = *math::tls_index_list_vec_float();
  const std::size_t series_count = view.series.size();
  // Never shrunk, so that every list keeps its buffer for the next call.
  if (lists.size() < series_count) lists.resize(series_count);
  // Lists from an earlier call may still hold rows. Those past series_count can stay as they are,
  // since no loop below reaches them.
  for (std::size_t s = 0; s < series_count; ++s) lists[s].clear();

  // An entry naming no row of the view would index past the row lists; its weight is NaN, so
  // leaving it out changes no value.
  const std::size_t listed_series = std::min(series_count, view.rows.size());
  // The series is checked first because the row test indexes view.rows with it.
  const auto lists_row = [&](const Predictor_sample& sample) {
    if (sample.series < 0 || static_cast<std::size_t>(sample.series) >= listed_series) return false;
    const auto s = static_cast<std::size_t>(sample.series);
    return sample.row >= 0 && static_cast<std::size_t>(sample.row) < view.rows[s].size();
  };
  if (listed_series == 1) {
    // The usual single series: sized once and filled with plain stores.
    std::vector<std::int32_t>& list = lists[0];
    // Sized as if each sample were kept, then cut to m. Rows 4, -1 and 9 size the list to 3, store
    // 4 and 9, and leave m = 2.
    list.resize(samples.size());
    std::size_t m = 0;
    for (const Predictor_sample& sample : samples)
      if (lists_row(sample)) list[m++] = sample.row;
    list.resize(m);
  } else {
    // Samples (series 1, row 5), (0, 2) and (1, 3) give list 0 = {2} and list 1 = {5, 3}: sample
    // order survives within a series but not across them.
    for (const Predictor_sample& sample : samples)
      if (lists_row(sample)) lists[static_cast<std::size_t>(sample.series)].push_back(sample.row);
  }

  const math::Context& context = settings.context;
  for (std::size_t s = 0; s < listed_series; ++s) {
    const std::vector<std::int32_t>& rows = lists[s];
    if (rows.empty()) continue;
    const auto series = static_cast<std::int32_t>(s);
    const math::View_rows source{&view, series, &rows};
    math::Expression::evaluate_column_float_set(relation.args[0], &view, series, &rows, &source, &context,
                                                solution.equations, &stack, slots.ptr(0));
    math::Expression::evaluate_column_float_set(relation.args[1], &view, series, &rows, &source, &context,
                                                solution.equations, &stack, slots.ptr(1));
    // The float columns are widened to double only here, so the same accumulators serve this walk
    // and the double ones.
    add_used_rows(acc, view, series, rows, *slots.ptr(0), *slots.ptr(1));
  }
}

// Row lists beyond view.series are summed too, though the walks stop at the shorter of the two, so
// this is an upper bound and not the number added to the evaluations.
std::size_t view_position_count(const math::Data_set_view& view) {
  std::size_t n = 0;
  for (const std::vector<std::int32_t>& rows : view.rows) n += rows.size();
  return n;
}

// One line per accumulator.
#define PLX_ROW_WALKS(Accumulator)                                                                             \
  template void walk_solution_sides<Accumulator>(Accumulator&, const math::Expression&, const math::Expression&, \
                                                 const Solution&, const math::Data_set_view&, Engine_settings&); \
  template void walk_solution_rows<Accumulator>(Accumulator&, const Solution&, const math::Data_set_view&,     \
                                                Engine_settings&);                                             \
  template void walk_predictor_rows<Accumulator>(Accumulator&, const Solution&,                                \
                                                 const std::vector<Predictor_sample>&,                         \
                                                 const math::Data_set_view&, Engine_settings&);                \
  template void walk_equation_rows<Accumulator>(Accumulator&, const math::Expression&, const math::Expression&, \
                                                const math::Data_set_view&, Engine_settings&);

// The walk bodies are visible in this source alone, so using an accumulator that has no line here
// compiles elsewhere but fails at link time. The macro's text ends in a semicolon, so these lines
// carry none.
PLX_ROW_WALKS(Mae_rows)
PLX_ROW_WALKS(Mse_rows)
PLX_ROW_WALKS(R2_rows)
PLX_ROW_WALKS(Max_error_rows)
PLX_ROW_WALKS(Mlse_rows)
PLX_ROW_WALKS(Signed_difference_rows)
PLX_ROW_WALKS(Log_loss_rows)
PLX_ROW_WALKS(Hinge_loss_rows)
PLX_ROW_WALKS(Correlation_rows)
PLX_ROW_WALKS(Hybrid_correlation_rows)
PLX_ROW_WALKS(Rank_correlation_rows)
PLX_ROW_WALKS(Median_error_rows)
PLX_ROW_WALKS(Iqme_rows)
PLX_ROW_WALKS(Classification_rows)
// Only the display figures walk the unweighted maximum.
template void walk_equation_rows<Unweighted_max_error_rows>(Unweighted_max_error_rows&, const math::Expression&,
                                                            const math::Expression&, const math::Data_set_view&,
                                                            Engine_settings&);

#undef PLX_ROW_WALKS

}  // namespace evo
