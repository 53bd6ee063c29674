#pragma once
// The whole-column statistics, ops 61 "mean", 62 "std", 63 "median", 64 "iqr", 65 "iqm",
// 66 "sum" and 68 "occurrences": each summarises its sub-expression over the usable rows of a
// view (usable_rows.hpp), whatever row is being evaluated, and keeps its result in its cache
// (statistics_cache.hpp) under the statistic's key text (statistics_key.hpp).
//
// Two sides with the same steps and separate caches: the search side evaluates with the
// search's row walker and prints keys with the search's nested-function programs; the display
// side (names ending in _local: plots, reports, data views, constant folding, settings
// expressions) evaluates with the interface walker and prints keys without programs. The
// search's float evaluators call the double functions and round, except for occurrences,
// which has a float form.
//
// `depth` is the history shift of the caller: the walkers read a variable at row k - depth when
// they evaluate row k. Sub-expression values are used as they come: NaN makes mean, std and
// sum NaN, sorts after every number for median, iqr and iqm, and never counts as an
// occurrence. A view without usable rows gives 0, except median, which gives NaN.

#include <cstdint>
#include <vector>

namespace math {

class Bytecode;
class Context;
class Data_set_view;
class Expression;
template <class T>
class Value_stack;

// ---- Search side ----
double column_mean(const Expression& sub, const Data_set_view& view, const Context& context,
                   const std::vector<Bytecode>* programs, std::int32_t depth);
// The population standard deviation (divisor n) around column_mean, which it looks up or
// stores in the mean cache.
double column_std(const Expression& sub, const Data_set_view& view, const Context& context,
                  const std::vector<Bytecode>* programs, std::int32_t depth);
double column_median(const Expression& sub, const Data_set_view& view, const Context& context,
                     const std::vector<Bytecode>* programs, std::int32_t depth);
// v[floor(3n/4)] - v[floor(n/4)] of the sorted values.
double column_iqr(const Expression& sub, const Data_set_view& view, const Context& context,
                  const std::vector<Bytecode>* programs, std::int32_t depth);
// The mean of the sorted values v[floor(n/4)] .. v[floor(3n/4) - 1]; 0 when that is empty.
double column_iqm(const Expression& sub, const Data_set_view& view, const Context& context,
                  const std::vector<Bytecode>* programs, std::int32_t depth);
double column_sum(const Expression& sub, const Data_set_view& view, const Context& context,
                  const std::vector<Bytecode>* programs, std::int32_t depth);
// The number of usable rows whose value, rounded to float, equals `value` rounded to float.
// The caller evaluated `value` at its current row; rows are evaluated on the caller's stack.
void column_occurrences(const Expression& sub, const double& value, const Data_set_view& view,
                        const Context& context, const std::vector<Bytecode>* programs,
                        std::int32_t depth, Value_stack<double>& stack, double& out);
// The float evaluators' form: rows evaluated by the float walker and compared as floats. It
// shares the search side's occurrences cache; its four-byte value prefix keeps its keys apart
// from the double form's eight-byte ones.
void column_occurrences_float(const Expression& sub, const float& value, const Data_set_view& view,
                              const Context& context, const std::vector<Bytecode>* programs,
                              std::int32_t depth, Value_stack<float>& stack, float& out);

// ---- Display side (programs are passed along for the walker, never printed) ----
double column_mean_local(const Expression& sub, const Data_set_view& view, const Context& context,
                         const std::vector<Bytecode>* programs, std::int32_t depth);
double column_std_local(const Expression& sub, const Data_set_view& view, const Context& context,
                        const std::vector<Bytecode>* programs, std::int32_t depth);
double column_median_local(const Expression& sub, const Data_set_view& view, const Context& context,
                           const std::vector<Bytecode>* programs, std::int32_t depth);
double column_iqr_local(const Expression& sub, const Data_set_view& view, const Context& context,
                        const std::vector<Bytecode>* programs, std::int32_t depth);
double column_iqm_local(const Expression& sub, const Data_set_view& view, const Context& context,
                        const std::vector<Bytecode>* programs, std::int32_t depth);
double column_sum_local(const Expression& sub, const Data_set_view& view, const Context& context,
                        const std::vector<Bytecode>* programs, std::int32_t depth);
void column_occurrences_local(const Expression& sub, const double& value, const Data_set_view& view,
                              const Context& context, const std::vector<Bytecode>* programs,
                              std::int32_t depth, Value_stack<double>& stack, double& out);

}  // namespace math
