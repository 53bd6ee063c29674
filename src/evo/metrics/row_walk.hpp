#pragma once
// The three row walks that every error metric shares. Each hands every used row (weight
// finite and above 0) to an accumulator as acc.add(lhs, rhs, w), in double, in walk order,
// and adds the rows it evaluates to the settings' `evaluations`:
//   walk_solution_rows   the two sides of the search relation, the solution supplying its
//                        functions, in double, over every row of the view from
//                        max(0, max_history_offset) of each series, 500 positions at a time;
//   walk_predictor_rows  the same sides in single precision over the rows a fitness predictor
//                        names, one evaluation per series, in the predictor's order within
//                        each series (series ascending);
//   walk_equation_rows   two given expressions by the display evaluator (no solution: a
//                        nested-function call is NaN), rows as walk_solution_rows.
//   walk_solution_sides  walk_solution_rows over two given sides instead of the relation's.
// A relation without two sides evaluates and counts nothing.
//
// The walks are templates over the accumulator, defined in row_walk.cpp and instantiated
// there for every accumulator a metric uses: a new metric adds its accumulator's line there.
// They take nothing but thread scratch (row lists, value-stack slots), which stops
// allocating once it has grown to the largest job.

#include "evo/metrics/metric_arguments.hpp"

namespace evo {

template <class Accumulator>
void walk_solution_rows(Accumulator& acc, const Solution& solution, const math::Data_set_view& view,
                        Engine_settings& settings);

template <class Accumulator>
void walk_solution_sides(Accumulator& acc, const math::Expression& lhs, const math::Expression& rhs,
                         const Solution& solution, const math::Data_set_view& view, Engine_settings& settings);

// Entries whose series is not a series of the view, or whose position is outside that
// series' row list, are left out of the evaluation but still counted.
template <class Accumulator>
void walk_predictor_rows(Accumulator& acc, const Solution& solution, const std::vector<Predictor_sample>& samples,
                         const math::Data_set_view& view, Engine_settings& settings);

template <class Accumulator>
void walk_equation_rows(Accumulator& acc, const math::Expression& lhs, const math::Expression& rhs,
                        const math::Data_set_view& view, Engine_settings& settings);

// The rows a whole-view walk can meet: every position of every row list, those before the
// start row too. The list-keeping metrics reserve this much once per call.
std::size_t view_position_count(const math::Data_set_view& view);

}  // namespace evo
