#pragma once
// Results that depend on no child value: the broadcast of a constant over the row list, and the
// broadcast of NaN for the operators without a column form and for unknown operator ids.
//
// Each result is a broadcast over as many rows as the row list holds (an empty list gives the
// empty stored value); nothing is stored per row and nothing is allocated, and a result that
// owns a buffer keeps it for the stored columns it will hold later.
//
// Every NaN result of one element type is the same operation: the names record which operator
// and which switch asks for it (`_set`: the switch over a data-set view's rows, `_columns`: the
// switch over a column table), so each name below refers to one function per element type.

#include "math/column/index.hpp"
#include "math/kernels/vec.hpp"

#include <cstdint>

namespace math {

// Every row holds the positive quiet NaN.
void kernel_nan_double(const Index<Vec<double>>& rows, Vec<double>& out);
void kernel_nan_float(const Index<Vec<float>>& rows, Vec<float>& out);

// Every row holds `real`; the float forms round it to the nearest float (overflowing to an
// infinity, underflowing to a zero of its sign).
void kernel_constant_double_set(const Index<Vec<double>>& rows, double real, Vec<double>& out);
void kernel_constant_float_set(const Index<Vec<float>>& rows, double real, Vec<float>& out);
// Every row holds `integer` as a double (exact); the float forms round that double to float.
void kernel_integer_double_set(const Index<Vec<double>>& rows, std::int32_t integer,
                               Vec<double>& out);
void kernel_integer_float_set(const Index<Vec<float>>& rows, std::int32_t integer, Vec<float>& out);

inline constexpr auto& kernel_constant_double_columns = kernel_constant_double_set;
inline constexpr auto& kernel_constant_float_columns = kernel_constant_float_set;
inline constexpr auto& kernel_integer_double_columns = kernel_integer_double_set;
inline constexpr auto& kernel_integer_float_columns = kernel_integer_float_set;

// The NaN results, by operator id.
// 17 "custom0_"
inline constexpr auto& kernel_custom0_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_custom0_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_custom0_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_custom0_float_nan_columns = kernel_nan_float;
// 18 "custom1_"
inline constexpr auto& kernel_custom1_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_custom1_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_custom1_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_custom1_float_nan_columns = kernel_nan_float;
// 19 "custom2_"
inline constexpr auto& kernel_custom2_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_custom2_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_custom2_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_custom2_float_nan_columns = kernel_nan_float;
// 20 "custom3_"
inline constexpr auto& kernel_custom3_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_custom3_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_custom3_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_custom3_float_nan_columns = kernel_nan_float;
// 21 "f_"
inline constexpr auto& kernel_function_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_function_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_function_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_function_float_nan_columns = kernel_nan_float;
// 22 "D"
inline constexpr auto& kernel_derivative_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_derivative_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_derivative_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_derivative_float_nan_columns = kernel_nan_float;
// 47 "delay"
inline constexpr auto& kernel_delay_expression_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_delay_expression_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_delay_expression_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_delay_expression_float_nan_columns = kernel_nan_float;
// 48 "sma"
inline constexpr auto& kernel_sma_expression_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_sma_expression_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_sma_expression_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_sma_expression_float_nan_columns = kernel_nan_float;
// 56 "variables"
inline constexpr auto& kernel_variables_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_variables_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_variables_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_variables_float_nan_columns = kernel_nan_float;
// 57 "constants"
inline constexpr auto& kernel_constants_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_constants_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_constants_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_constants_float_nan_columns = kernel_nan_float;
// 58 "complexity"
inline constexpr auto& kernel_complexity_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_complexity_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_complexity_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_complexity_float_nan_columns = kernel_nan_float;
// 59 "contains"
inline constexpr auto& kernel_contains_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_contains_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_contains_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_contains_float_nan_columns = kernel_nan_float;
// 60 "contains_op"
inline constexpr auto& kernel_contains_op_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_contains_op_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_contains_op_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_contains_op_float_nan_columns = kernel_nan_float;
// 61 "mean"
inline constexpr auto& kernel_mean_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_mean_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_mean_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_mean_float_nan_columns = kernel_nan_float;
// 62 "std"
inline constexpr auto& kernel_std_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_std_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_std_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_std_float_nan_columns = kernel_nan_float;
// 63 "median"
inline constexpr auto& kernel_median_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_median_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_median_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_median_float_nan_columns = kernel_nan_float;
// 64 "iqr"
inline constexpr auto& kernel_iqr_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_iqr_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_iqr_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_iqr_float_nan_columns = kernel_nan_float;
// 65 "iqm"
inline constexpr auto& kernel_iqm_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_iqm_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_iqm_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_iqm_float_nan_columns = kernel_nan_float;
// 66 "sum"
inline constexpr auto& kernel_sum_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_sum_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_sum_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_sum_float_nan_columns = kernel_nan_float;
// 67 "N"
inline constexpr auto& kernel_N_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_N_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_N_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_N_float_nan_columns = kernel_nan_float;
// 68 "occurrences"
inline constexpr auto& kernel_occurrences_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_occurrences_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_occurrences_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_occurrences_float_nan_columns = kernel_nan_float;
// 69 "density"
inline constexpr auto& kernel_density_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_density_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_density_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_density_float_nan_columns = kernel_nan_float;
// 75 "wma"
inline constexpr auto& kernel_wma_expression_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_wma_expression_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_wma_expression_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_wma_expression_float_nan_columns = kernel_nan_float;
// 76 "mma"
inline constexpr auto& kernel_mma_expression_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_mma_expression_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_mma_expression_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_mma_expression_float_nan_columns = kernel_nan_float;
// 77 "smm"
inline constexpr auto& kernel_smm_expression_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_smm_expression_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_smm_expression_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_smm_expression_float_nan_columns = kernel_nan_float;
// ids outside 0 to 82
inline constexpr auto& kernel_unknown_double_nan_set = kernel_nan_double;
inline constexpr auto& kernel_unknown_double_nan_columns = kernel_nan_double;
inline constexpr auto& kernel_unknown_float_nan_set = kernel_nan_float;
inline constexpr auto& kernel_unknown_float_nan_columns = kernel_nan_float;

}  // namespace math
