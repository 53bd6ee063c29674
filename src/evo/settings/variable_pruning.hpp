#pragma once
// Dropping the data columns a search cannot need, and the per-series row weights of a weight
// expression.

#include "math/data/variable_options.hpp"

#include <string>
#include <vector>

namespace math {
class Context;
class Data_set;
class Expression;
template <class T>
struct Vec;
}  // namespace math

namespace evo {

// Sets the bits (already set ones stay) of the variables that `relation` needs: those it
// reads, those of the weight expression, those of every variable's filter, every variable
// with a filter on (whose record holds it) or whose preparation leaves rows out by its own
// values (outlier removal, rows without a value left out), and, for the variables the relation reads, those of their normalisation and
// smoothing texts (and the smoothed variable itself). Texts that are empty or do not parse
// add nothing.
void collect_used_variables(const math::Expression& relation, const math::Context& context,
                            const std::string& weight_expression, const std::vector<Variable_options>& options,
                            std::vector<bool>& used);

// Removes from every series of `data` each column that collect_used_variables leaves clear,
// with its name, raw-variable entry and options record in the context, and renumbers the
// relation's Input Variables to match. True when a column was removed.
//
// Nothing is removed while the relation holds a variable history form (45, 46, 72 to 74):
// such a node names its column in misc_index, which the renumbering does not touch, so after
// an earlier column went it would read the wrong one.
bool remove_unused_variables(math::Data_set& data, math::Context& context, std::vector<Variable_options>& options,
                             const std::string& weight_expression, math::Expression& relation);

// The row weights of series `series` from the weight expression's values there (a broadcast
// or one per row): value r, or 0 where it is not finite or not above 0. A series that has no
// weights gets them; nothing happens for a series index outside the data, a series without
// columns or without rows.
void set_series_weights(math::Data_set& data, int series, const math::Vec<double>& values);

}  // namespace evo
