#pragma once
// The fitted constants that bend a model. A coefficient only scales what it multiplies, and a
// constant that scales a root's or a logarithm's argument is a coefficient in disguise; but a
// frequency, a rate in an exponent, an exponent or a shift inside a call changes the shape the
// model draws through the rows as it changes. Fitted on few rows, such a constant follows the
// noise far more than a coefficient does: a frequency can alias onto nearly any pattern of
// eight points. The model choice's small-sample correction counts each of them three times
// (information_criterion, results.hpp).
//
// A constant bends the model where the change of the model's values it makes turns direction
// as the constant changes: the differences one step above and one step below its value (a
// hundredth of it) are not parallel over the rows. That is a property of the model's
// structure, judged on the rows the criterion counts.

#include <vector>

namespace math {
class Context;
class Data_set_view;
class Expression;
}  // namespace math

namespace evo {

class Engine_settings;
class Results;
class Solution;

// Beyond this many rows what the bending constants add to the correction (about 2 (q^2 - p^2) / n
// criterion units) is a small part of the band of suggestion (sqrt(2 n), over 30); the front is
// then not evaluated for them and none is counted.
inline constexpr double curved_constants_rows = 500;

// The live constants of the equations the relation uses whose change bends the model's values
// on `view` (0 on a view without rows). Constants whose step gives a value that is no number
// on some row, or changes nothing, are not counted.
double curved_constants(const Solution& solution, const math::Context& context, const math::Expression& relation,
                        const math::Data_set_view& view);

// Per front member of the results, its curved constants on the settings' validation view, in
// the results' search context; all 0 when that view counts more than curved_constants_rows
// rows (criterion_rows) or there is none.
std::vector<double> front_curved_constants(const Results& results, const Engine_settings& settings);

}  // namespace evo
