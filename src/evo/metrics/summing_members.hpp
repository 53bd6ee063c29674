/*
 * Connects the row walks to the sums they fill. A Rows object is built on a Sums object and writes
 * through to it during the walk, so the result is read from the sums and the Rows object is
 * dropped. The mean functions go one step further, taking the mean of an Error_sums and passing it
 * through metric_form.
 */
#pragma once
// The bodies the thin named members of the summing metrics share: run one row walk with a
// row-term accumulator over fresh sums and hand the sums back. Only the metric sources
// include this.

#include "evo/metrics/error_sums.hpp"
#include "evo/metrics/row_walk.hpp"

#include <vector>

namespace evo {

// Sums appears only in the return type, so callers must name both template arguments.
template <class Rows, class Sums>
Sums solution_sums(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings) {
  Sums sums;
  Rows rows{sums};
  walk_solution_rows(rows, solution, view, settings);
  return sums;
}

// Adds to the sums it is given without resetting them, so a caller can pass sums it has prepared
// or already partly filled. Sums is deduced from the argument, and only Rows has to be named.
template <class Rows, class Sums>
void add_predictor_sums(Sums& sums, const Solution& solution, const std::vector<Predictor_sample>& samples,
                        const math::Data_set_view& view, Engine_settings& settings) {
  Rows rows{sums};
  walk_predictor_rows(rows, solution, samples, view, settings);
}

template <class Rows, class Sums>
Sums predictor_sums(const Solution& solution, const std::vector<Predictor_sample>& samples,
                    const math::Data_set_view& view, Engine_settings& settings) {
  Sums sums;
  add_predictor_sums<Rows>(sums, solution, samples, view, settings);
  return sums;
}

// As with the predictor form, earlier contents of sums are kept and added to.
template <class Rows, class Sums>
void add_equation_sums(Sums& sums, const math::Expression& lhs, const math::Expression& rhs,
                       const math::Data_set_view& view, Engine_settings& settings) {
  Rows rows{sums};
  walk_equation_rows(rows, lhs, rhs, view, settings);
}

template <class Rows, class Sums>
Sums equation_sums(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                   Engine_settings& settings) {
  Sums sums;
  add_equation_sums<Rows>(sums, lhs, rhs, view, settings);
  return sums;
}

// The weighted mean term of a walk, in the asked form.
template <class Rows>
double solution_mean(const Solution& solution, const math::Data_set_view& view, Engine_settings& settings,
                     bool minimise) {
  // The minimise flag plays no part in the walk: the same sums serve both forms, and only the
  // finished mean is converted.
  return metric_form(solution_sums<Rows, Error_sums>(solution, view, settings).mean(), minimise);
}
template <class Rows>
double predictor_mean(const Solution& solution, const std::vector<Predictor_sample>& rows,
                      const math::Data_set_view& view, Engine_settings& settings, bool minimise) {
  return metric_form(predictor_sums<Rows, Error_sums>(solution, rows, view, settings).mean(), minimise);
}
template <class Rows>
double equation_mean(const math::Expression& lhs, const math::Expression& rhs, const math::Data_set_view& view,
                     Engine_settings& settings, bool minimise) {
  return metric_form(equation_sums<Rows, Error_sums>(lhs, rhs, view, settings).mean(), minimise);
}

}  // namespace evo
