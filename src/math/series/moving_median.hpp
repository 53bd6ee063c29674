#pragma once
// The simple moving median of a raw variable over whole columns (op 74), and the ordering of
// lag columns that it and the deep walkers' op 77 share.
//
// A window's median is taken one way everywhere: its values in the NaN-last order (numbers
// ascending, then every NaN), then the middle value, or for an even window the sum of the two
// middle values divided by 2 (the sum is formed first, so it may overflow to an infinity). A
// window of 1 is the value itself, with no arithmetic: -0 stays -0. The variable and window
// come from history_window() (history_window.hpp); a node it rejects, or a window of 0, gives
// the NaN column.

#include "math/series/history_window.hpp"

#include <vector>

namespace math {

History_kernel<double> kernel_smm_double_set;
History_kernel<double> kernel_smm_double_set_program;
History_kernel<double> kernel_smm_double_columns;
History_kernel<double> kernel_smm_double_columns_program;
History_kernel<float> kernel_smm_float_set;
History_kernel<float> kernel_smm_float_set_program;
History_kernel<float> kernel_smm_float_columns;
History_kernel<float> kernel_smm_float_columns_program;

// Orders the lag columns row by row: afterwards every column is stored and column k holds, at
// every row, the (k+1)-th value of that row's window in the NaN-last order, so NaNs fill the
// last columns. The columns must cover the same rows (broadcast or stored); an empty list is
// left alone. The input is consumed: the columns no longer hold lags.
void moving_median(std::vector<Vec<double>>& columns);
void moving_median_float(std::vector<Vec<float>>& columns);

// The median of ordered columns, as the kernel takes it: a copy of the middle column for an
// odd count; for an even count the two middle columns added into the lower one, then divided
// by 2 in T. No columns give the NaN column over `rows`.
void select_moving_median(std::vector<Vec<double>>& ordered, std::size_t rows, Vec<double>& out);
void select_moving_median_float(std::vector<Vec<float>>& ordered, std::size_t rows, Vec<float>& out);

}  // namespace math
