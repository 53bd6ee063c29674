#pragma once
// The correlation metrics in the three families (mean_errors.hpp tells the families apart):
//   r         (metric 3)   the weighted Pearson correlation of the two sides;
//   hybrid_r  (metric 9)   the correlation blended with the scaled mean absolute difference;
//   rank_r    (metric 19)  the weighted correlation of the sides' ordinal ranks.
// All rest on one pass of running weighted means and moments (Correlation_accumulator). Every
// formula treats the two sides alike, so swapping them changes a value by rounding at most.

#include "evo/metrics/metric_arguments.hpp"

#include <cstdint>
#include <vector>

namespace evo {

// Weighted running means, population variances and covariance of the two sides, on the
// weights scaled by their largest. Each side's values are taken times its own factor, which
// stays 1 until a moment would overflow: its mean is stored times the factor, its variance
// times the factor's square, the covariance times both factors.
struct Correlation_accumulator {
  double weight_sum = 0.0;
  double weight_carry = 0.0;
  double lhs_mean = 0.0;
  double rhs_mean = 0.0;
  double lhs_variance = 0.0;
  double rhs_variance = 0.0;
  double covariance = 0.0;
  math::Weight_scale weights;
  math::Value_scale lhs_values;
  math::Value_scale rhs_values;

  // One used row. The values are not tested: a NaN or infinite side leaves its variance and
  // the covariance NaN for good.
  void add(double w, double lhs, double rhs);
  // Display form: r clamped to [-1, 1], 0 when a side has no spread (or a NaN one), NaN for a
  // NaN r. Minimise form: the correlation term (|1 - r|, or about 2 - r when a side barely
  // varies) plus 0.001 ln((1 + g^2) + h^2), g and h the differences of the deviations and of
  // the means. NaN is left as it is.
  double value(bool minimise) const;
};

// Metric 9: the correlation fields, then the sums of the mean absolute difference, kept
// apart from the correlation's weight sum.
struct Hybrid_correlation_accumulator : Correlation_accumulator {
  Error_sums absolute;

  void add(double w, double lhs, double rhs);
  // The same number in both forms, NaN left as it is: r^2 L + 2 (1 - r^2) for 0 <= r < 1, L
  // for r >= 1, 2 - r below 0 (3 at most), 2 without spread, with L = ln(1 + mean difference
  // / max(1, smaller deviation)) capped at 2.
  double value() const;
};

// One side's value on a used row, with the row's place in walk order and, once ranked, its
// 0-based place in sorted order.
struct Rank_entry {
  double value = 0.0;
  std::int32_t key = 0;
  std::int32_t rank = 0;
};

// By value, then by walk order: equal values keep their order, so ranks are ordinal.
inline bool rank_entry_less(const Rank_entry& a, const Rank_entry& b) {
  return a.value < b.value || (a.value == b.value && a.key < b.key);
}
inline bool rank_entry_key_less(const Rank_entry& a, const Rank_entry& b) { return a.key < b.key; }

// Metric 19's rows: one entry per side and one weight per used row, in walk order, and the
// raw values' correlation beside them. `failed` is set by the first non-finite side; every
// later row is skipped.
struct Rank_correlation_state {
  std::vector<Rank_entry> lhs_entries;
  std::vector<Rank_entry> rhs_entries;
  std::vector<double> weights;
  bool failed = false;
  Correlation_accumulator values;

  // Room for n rows in all three lists, so that the walk never reallocates.
  void reserve(std::size_t n);
  void add(double w, double lhs, double rhs);
};

// The correlation of the ranks of a filled state that has not failed, in the asked form; the
// minimise form adds 0.001 times the raw values' minimise value. Sorts the state's lists and
// leaves them in walk order again, ranked.
double rank_correlation_value(Rank_correlation_state& state, bool minimise);

double solution_error_r(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                        bool minimise);
double solution_error_hybrid_r(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                               bool minimise);
double solution_error_rank_r(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                             bool minimise);

double solution_fitness_r(const Solution& solution, const std::vector<Predictor_sample>& rows,
                          const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_hybrid_r(const Solution& solution, const std::vector<Predictor_sample>& rows,
                                 const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double solution_fitness_rank_r(const Solution& solution, const std::vector<Predictor_sample>& rows,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise);

double equation_error_r(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                        Engine_settings& settings, bool minimise);
double equation_error_hybrid_r(const math::Expression& lhs, const math::Expression& rhs,
                               const math::Data_set_view& view, Engine_settings& settings, bool minimise);
double equation_error_rank_r(const math::Expression& lhs, const math::Expression& rhs,
                             const math::Data_set_view& view, Engine_settings& settings, bool minimise);

// The row loops: add to the caller's record.
void solution_fitness_r_sums(Correlation_accumulator& acc, const Solution& solution,
                             const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                             Engine_settings& settings);
void solution_fitness_hybrid_r_sums(Hybrid_correlation_accumulator& acc, const Solution& solution,
                                    const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                    Engine_settings& settings);
void solution_fitness_rank_r_sums(Rank_correlation_state& state, const Solution& solution,
                                  const std::vector<Predictor_sample>& rows, const math::Data_set_view& view,
                                  Engine_settings& settings);
// lhs and rhs evaluated with the solution supplying its functions (the family-A entry passes
// the two sides of the search relation).
void solution_error_rank_r_sums(Rank_correlation_state& state, const math::Expression& lhs,
                                const math::Expression& rhs, const Solution& solution,
                                const math::Data_set_view& view, Engine_settings& settings);
void equation_error_rank_r_sums(Rank_correlation_state& state, const math::Expression& lhs,
                                const math::Expression& rhs, const math::Data_set_view& view,
                                Engine_settings& settings);

// How the walks hand a used row to the records above (row_walk.hpp's accumulator form).
struct Correlation_rows {
  Correlation_accumulator& acc;
  void add(double lhs, double rhs, double w) { acc.add(w, lhs, rhs); }
};
struct Hybrid_correlation_rows {
  Hybrid_correlation_accumulator& acc;
  void add(double lhs, double rhs, double w) { acc.add(w, lhs, rhs); }
};
struct Rank_correlation_rows {
  Rank_correlation_state& state;
  void add(double lhs, double rhs, double w) { state.add(w, lhs, rhs); }
};

}  // namespace evo
