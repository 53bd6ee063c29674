#pragma once
// The moving averages of a raw variable over whole columns: simple (op 46), weighted (op 72)
// and modified (op 73). Each value averages the window of rows that ends at its own row of the
// series, the row itself included; the variable and the window come from the node's misc_index
// and integer through history_window() (history_window.hpp), and a node it rejects gives the
// NaN column.
//
// Every window is summed column by column from its own rows, never carried from one row to the
// next, so row lists may be unsorted or gappy (fitness predictors pass subsets of rows), and
// the order of every sum is fixed (x(t) the value at row t, the window ending at row t):
// - sma: ((0 + x(t)) + x(t-1)) + ... + x(t-n+1), newest first, then a true division by n;
// - wma: the same with weights n down to 1, divided by the weight sum n + (n-1) + ... + 1;
// - mma: with q = exp(ln(0.001) / |integer|) (the stored window, not the wrapped one),
//   p = 1 - q and the carry 1 - p formed from p: s = p x(t-n+1), then s = (1 - p) s + p x(k)
//   for k = t-n+2 up to t; not renormalised, so its weights sum to 1 - (1 - p)^n.
// A window of 0 (integer 0 or a multiple of max_history_offset + 1) gives NaN at every row. The
// float forms read each value in double and round it once, then add, multiply and divide in
// float; mma rounds p and 1 - p to float where it uses them.
//
// Arguments of every kernel: view, view series, row list (read only), context, the node's
// misc_index and integer as stored, result (overwritten). The named members differ only in
// the evaluator that calls them.

#include "math/series/history_window.hpp"

namespace math {

History_kernel<double> kernel_sma_double_set;
History_kernel<double> kernel_sma_double_set_program;
History_kernel<double> kernel_sma_double_columns;
History_kernel<double> kernel_sma_double_columns_program;
History_kernel<float> kernel_sma_float_set;
History_kernel<float> kernel_sma_float_set_program;
History_kernel<float> kernel_sma_float_columns;
History_kernel<float> kernel_sma_float_columns_program;

History_kernel<double> kernel_wma_double_set;
History_kernel<double> kernel_wma_double_set_program;
History_kernel<double> kernel_wma_double_columns;
History_kernel<double> kernel_wma_double_columns_program;
History_kernel<float> kernel_wma_float_set;
History_kernel<float> kernel_wma_float_set_program;
History_kernel<float> kernel_wma_float_columns;
History_kernel<float> kernel_wma_float_columns_program;

History_kernel<double> kernel_mma_double_set;
History_kernel<double> kernel_mma_double_set_program;
History_kernel<double> kernel_mma_double_columns;
History_kernel<double> kernel_mma_double_columns_program;
History_kernel<float> kernel_mma_float_set;
History_kernel<float> kernel_mma_float_set_program;
History_kernel<float> kernel_mma_float_columns;
History_kernel<float> kernel_mma_float_columns_program;

}  // namespace math
