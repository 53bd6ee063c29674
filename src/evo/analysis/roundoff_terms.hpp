#pragma once
// Terms that are nothing but rounding. A formula rewritten between units (a variable read as
// (x - offset) / scale and its scale and offset multiplied back in) and then simplified keeps
// what the cancelling constants leave in floating point: 4.55e-15*conc beside 0.02*temp*conc,
// log(press - 3.55e-15), a lone - 9.48e-16. Such a term is left out of the text a user reads
// and copies; its values are those of the formula to rounding.

namespace math {
class Context;
class Data_set_view;
class Expression;
}  // namespace math

namespace evo {

// Leaves out of every sum of `e` each term that is a constant, or a product (or quotient)
// with a constant factor, whose magnitude on every row of `view` is below a few units in the
// last place of the largest magnitude the terms beside it take on those rows, provided the
// whole formula's values on those rows stay equal to rounding. A term is kept where a row
// gives a value that is not a finite number, and everything is kept when the view has no rows;
// so a small coefficient of a large variable, whose term is of the size of the others, is never
// left out, nor is a constant that the data could tell from rounding. A factor that
// is 1 to a few units in the last place (log(0.999999999999999*press)) goes from its product
// on the same condition. True when a term or factor was left out.
bool leave_out_roundoff_terms(math::Expression& e, const math::Data_set_view& view, const math::Context& context);

}  // namespace evo
