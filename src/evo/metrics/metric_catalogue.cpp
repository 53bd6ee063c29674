/*
 * Maps a metric id to its names, its no-solution value and its three member functions through one
 * constant table. The table is filled by position: a row's place is its id, so a row moved or
 * removed would renumber those after it. fitness_metric_entry does the range check, and the
 * accessors and equation_metric go through it and handle its null result. The search by name runs
 * the other way, over the table itself.
 */
#include "evo/metrics/metric_catalogue.hpp"

#include "evo/metrics/classification.hpp"
#include "evo/metrics/correlation.hpp"
#include "evo/metrics/goodness_of_fit.hpp"
#include "evo/metrics/implicit_derivative.hpp"
#include "evo/metrics/mean_errors.hpp"
#include "evo/metrics/pointwise_errors.hpp"
#include "evo/metrics/quantile_errors.hpp"
#include "evo/metrics/slope_error.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace evo {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Indexed by id. The ids without a metric have null members: their dispatch gives NaN.
const std::array<Fitness_metric_entry, max_fitness_metric + 1> metric_table{{
    {"Mean Absolute Error [MAE]", "MAE", infinity, solution_error_mae, solution_fitness_mae, equation_error_mae},
    {"Mean Squared Error [MSE]", "MSE", infinity, solution_error_mse, solution_fitness_mse, equation_error_mse},
    {"Goodness of Fit [R^2]", "R^2", 0.0, solution_error_r2, solution_fitness_r2, equation_error_r2},
    {"Correlation Coefficient [r]", "r", 0.0, solution_error_r, solution_fitness_r, equation_error_r},
    {"Maximum Absolute Error", "MaxErr", infinity, solution_error_max_error, solution_fitness_max_error,
     equation_error_max_error},
    {"Mean Logarithm Squared Error", "MLSE", 0.0, solution_error_mlse, solution_fitness_mlse, equation_error_mlse},
    {"Median Error", "MedErr", 0.0, solution_error_median_error, solution_fitness_median_error,
     equation_error_median_error},
    {"Interquartile Mean Absolute Error", "IQME", 0.0, solution_error_iqme, solution_fitness_iqme,
     equation_error_iqme},
    {"Signed Difference Between LHS and RHS", "Custom", 0.0, solution_error_signed_difference,
     solution_fitness_signed_difference, equation_error_signed_difference},
    {"Hybrid Correlation Error", "Hybrid-r", 0.0, solution_error_hybrid_r, solution_fitness_hybrid_r,
     equation_error_hybrid_r},
    {"Implicit Derivative Error", "Implicit", 0.0, solution_error_implicit, solution_fitness_implicit,
     equation_error_implicit},
    {"Unknown", "Unknown", 0.0, nullptr, nullptr, nullptr, false},
    {"Unknown", "Unknown", 0.0, nullptr, nullptr, nullptr, false},
    {"Unknown", "Unknown", 0.0, nullptr, nullptr, nullptr, false},
    {"Squared Error [AIC]", "AIC-MSE", 0.0, solution_error_aic_mse, solution_fitness_aic_mse,
     equation_error_aic_mse},
    {"Absolute Error [AIC]", "AIC-MAE", 0.0, solution_error_aic_mae, solution_fitness_aic_mae,
     equation_error_aic_mae},
    {"Area Under ROC Error [AUC]", "AUC", 0.0, solution_error_auc, solution_fitness_auc, equation_error_auc,
     false},
    {"Log Loss Error", "LogLoss", 0.0, solution_error_log_loss, solution_fitness_log_loss, equation_error_log_loss},
    {"Hinge Loss Error", "Hinge", 0.0, solution_error_hinge_loss, solution_fitness_hinge_loss,
     equation_error_hinge_loss},
    {"Rank Correlation [1 - r]", "Rank-r", 0.0, solution_error_rank_r, solution_fitness_rank_r,
     equation_error_rank_r},
    {"Slope Absolute Error", "Slope", 0.0, solution_error_slope, solution_fitness_slope, equation_error_slope},
    // Computed exactly as 1 in every family.
    {"Mean Squared Error, AUC Hybrid [MSE]", "MSE", infinity, solution_error_mse, solution_fitness_mse,
     equation_error_mse},
    {"Maximum Classification Accuracy", "MaxAcc", 0.0, solution_error_max_accuracy,
     solution_fitness_max_accuracy, equation_error_max_accuracy, false},
}};

// Must agree with the table rows that have null members. Those rows stay in place to keep later
// ids at their index, and this test keeps the name search from returning 11 for "Unknown".
bool names_no_metric(std::int32_t id) { return id >= 11 && id <= 13; }

}  // namespace

// The result points into the constant table, so it stays valid and is not the caller's to free. An
// id of -1 converts to 4294967295, which is above 22, and gives null.
const Fitness_metric_entry* fitness_metric_entry(std::int32_t id) {
  // Unsigned, so that a negative id is out of range too.
  if (static_cast<std::uint32_t>(id) > static_cast<std::uint32_t>(max_fitness_metric)) return nullptr;
  return &metric_table[static_cast<std::size_t>(id)];
}

// The fallback serves ids outside the table; 11 to 13 find the same word in their own rows.
const char* fitness_metric_name(std::int32_t id) {
  const Fitness_metric_entry* entry = fitness_metric_entry(id);
  return entry != nullptr ? entry->name : "Unknown";
}

// The result does not work as input to fitness_metric_from_name, which compares long names: "MSE"
// would throw there.
const char* fitness_metric_short_name(std::int32_t id) {
  const Fitness_metric_entry* entry = fitness_metric_entry(id);
  return entry != nullptr ? entry->short_name : "Unknown";
}

std::int32_t fitness_metric_from_name(const char* name) {
  if (name != nullptr) {
    for (std::int32_t id = 0; id <= max_fitness_metric; ++id) {
      // The whole text must match, case included, so "Mean Squared Error [MSE]" gives 1 and "Mean
      // Squared Error, AUC Hybrid [MSE]" gives 21.
      if (!names_no_metric(id) && std::strcmp(metric_table[static_cast<std::size_t>(id)].name, name) == 0) return id;
    }
  }
  // A null name skips the loop and ends here like an unmatched one, so a caller never gets an id
  // that stands for failure.
  throw std::runtime_error("Invalid error metric");
}

double fitness_metric_default_value(std::int32_t id) {
  const Fitness_metric_entry* entry = fitness_metric_entry(id);
  return entry != nullptr ? entry->no_solution_value : 0.0;
}

// A table row that omits its last value gets true from the member's default. Rows that must answer
// false, such as 16, 22 and 11 to 13, therefore spell it out.
bool fitness_metric_weighs_rows(std::int32_t id) {
  const Fitness_metric_entry* entry = fitness_metric_entry(id);
  return entry != nullptr && entry->weighs_rows;
}

double equation_metric(std::int32_t id, const math::Expression& lhs, const math::Expression& rhs,
                       const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  const Fitness_metric_entry* entry = fitness_metric_entry(id);
  // Two cases end here: an id outside the table has no entry, and 11 to 13 have an entry with a
  // null member. The entry must be tested first. The NaN is returned in the minimise form too, not
  // turned into +inf.
  if (entry == nullptr || entry->equation_error == nullptr) return std::numeric_limits<double>::quiet_NaN();
  return entry->equation_error(lhs, rhs, view, settings, minimise);
}

}  // namespace evo
