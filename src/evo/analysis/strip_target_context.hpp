#pragma once
// The searched part of a displayed model: what the search was asked to find, with the parts
// of the target relation around it taken off. For the target y = log(f(x)) and the displayed
// model y = log(a + b*x) it is a + b*x.

#include "math/expr/expression.hpp"

namespace evo {

class Base_settings;

// Throws std::runtime_error "Internal error computing solution info. Expression isn't an
// equals" unless `e` is an equation (operator 16) with exactly two sides.
void check_equation(const math::Expression& e);

// From the right sides of `equation` and of the settings' search relation (both checked with
// check_equation), descends through the one-argument operators the two share (equal operator
// records, never a sum or difference) and returns a copy of the equation's node where the
// descent stopped.
math::Expression strip_target_context(const math::Expression& equation, const Base_settings& settings);

}  // namespace evo
