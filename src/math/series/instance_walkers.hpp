#pragma once
// The settings instance's deep walker, which the settings' density copy calls for the row's
// own point; it is defined with that instance, beside the settings.

#include <vector>

namespace math {
class Bytecode;
class Context;
class Data_set_view;
class Expression;
struct Series_row;
template <class T>
class Value_stack;
}  // namespace math

namespace evo {

// The walk of the settings' expression evaluation: Input Variables at the entry read the
// data-set series row as stored; below deep operators the walker reads the view.
void walk_expression_row(const math::Expression& node, const math::Data_set_view* view, int series,
                         const int* row, const math::Series_row* source,
                         const math::Context* context, const std::vector<math::Bytecode>* programs,
                         int depth, math::Value_stack<double>& stack, double* out);

}  // namespace evo
