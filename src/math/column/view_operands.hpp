#pragma once
// The operand routines of a column evaluation over a data-set view, in double precision: the
// broadcast builders, the variable column and the two-slot kernels. The builders and the
// subtract, multiply and power kernels are the vector kernels' own (constant_results.hpp,
// stack_slot.hpp, power_kernels.hpp); the variable column and equal-to over two slots are here.
//
// The variable column reads every value through the view's one value rule
// (Data_set_view::get_value), so it hands out exactly what every other evaluator reads.

#include "math/column/column_rows.hpp"
#include "math/column/index.hpp"
#include "math/kernels/constant_results.hpp"
#include "math/kernels/power_kernels.hpp"
#include "math/kernels/stack_slot.hpp"
#include "math/kernels/vec.hpp"
#include "math/row/value_stack.hpp"

#include <cstdint>

namespace math {

// The column of view variable v at the source's rows of the source's series. A v outside the
// view's variables (or a source without a view or rows) gives the NaN broadcast over `rows`;
// otherwise `result` becomes stored with one value per entry of the source's row list,
// keeping its buffer.
void kernel_variable_double_set(const Index<Vec<double>>& rows, const View_rows& source, std::int32_t v,
                                Vec<double>& result);

// Equal-to of slot `first` (a) and slot `first + 1` (b): NaN where either is NaN, else 1 where
// a == b (so 0 equals -0) and 0 otherwise. Both slots are left as they were.
void kernel_equal_double_stack_set(const Stack_slots<Vec<double>>& operands, Vec<double>& result);

}  // namespace math
