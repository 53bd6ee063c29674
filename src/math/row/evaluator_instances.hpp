#pragma once
// The two evaluator instances without a data-view row source:
//   - the settings instance, which reads Input Variables from one data-set series row as stored
//     (the normalisation texts of the variable options, the data table's "=" formulas);
//   - the folding instance, which reads them from a plain value vector (the simplifier's folding
//     of constant subtrees, over the process-wide empty view below).
// Both are display-side instances: no nested-function bodies (a call is NaN wherever it stands),
// the display statistics for ops 61 to 66 and 68, and a density cache of their own for op 69.
// Their deep walkers read every variable below a deep operator from the view, like every
// walker. The folding instance's entry is math::Expression::evaluate_row_double_folding.

#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/instance_walkers.hpp"

#include <cstdint>
#include <vector>

namespace math {

class Bytecode;
class Context;
class Data_set;
class Data_set_view;
class Expression;

// The empty data set (one series without rows or columns, stored values handed out as they
// are) and the view over it that constant folding evaluates against. Built when the program
// starts, never changed, never destroyed; shared by every thread.
const Data_set& folding_data_set();
const Data_set_view& folding_view();

}  // namespace math

namespace evo {

// The settings instance's entry (its deep walker, evo::walk_expression_row, is declared with the
// density that calls it). `functions` is a placeholder (no bodies are run; null is fine);
// `view`, `series` and `row` must describe the row `source` points at.
void evaluate_expression_row(const math::Expression& node, const math::Data_set_view* view, int series,
                             const int* row, const math::Series_row* source, const math::Context* context,
                             const std::vector<math::Bytecode>* functions, math::Value_stack<double>& stack,
                             double* out);

}  // namespace evo
