#pragma once
// A model of one input drawn as a function: evaluated at the rows and between them by the curve
// sampler, so that what it does between the rows shows (an oscillation faster than the rows'
// spacing shows as one instead of passing for a smooth law). Every plot of such a model draws
// its line here: the results tab's fit plot against the input, the reports' plots and the
// summary report's images against the row number. The line stops at a band three times the
// height of the model's values at the rows, so that a pole between two rows shows without
// squeezing the data into a line.

#include "desktop/plot/curve_sampling.hpp"

#include <QList>
#include <QPointF>

#include <cstdint>
#include <functional>

namespace evo {
class Engine_settings;
}
namespace math {
class Expression;
class Context;
}  // namespace math

// The one variable `model` reads, when it reads that one alone and row by row (every node has
// a whole-column kernel: no history, no statistics over rows); -1 otherwise, also for a model
// of no variable.
std::int32_t onlyInputOf(const math::Expression& model, const math::Context& context);

// The model of variable v alone over the range of v in the settings' rows, against x (an
// expression of v alone): at the rows' values of v and between them, in the order of v.
QList<QPointF> modelCurveOverInput(const evo::Engine_settings& settings, std::int32_t v, const math::Expression& x,
                                   const math::Expression& model, const CurveSamplingLimits& limits = {});

// Whether the line along the rows runs through the row at `position` of view series `series`.
using RowFilter = std::function<bool(std::int32_t series, std::int32_t position)>;

// The model of variable v alone along the rows of the settings' full view, against the row
// number: between two neighbouring rows of a data series, v and the row number run straight
// from the one row's values to the other's, so that a time, a distance or the row number itself
// steps evenly between them. The line runs through the rows `kept` takes (every row when it is
// empty); a (NaN, NaN) point ends each data series. The cap on samples is shared by the series
// by their rows. Only a series whose v runs in row order (never down, or never up) has a line
// between its rows; in another the model is drawn at the rows alone, each point followed by
// (NaN, NaN), and `rowsApart` (when given) is set, so that the plot shows those points as dots.
QList<QPointF> modelCurveAlongRows(const evo::Engine_settings& settings, std::int32_t v, const math::Expression& model,
                                   const RowFilter& kept = {}, const CurveSamplingLimits& limits = {},
                                   bool* rowsApart = nullptr);
