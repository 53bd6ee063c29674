#pragma once
// The value density, op 69 "density": how crowded the data are around a row. The row's point
// is its values of the node's coordinates (its arguments; without arguments, every variable of
// the view); the density is k divided by the sum of the distances from that point to its k
// nearest points among the usable rows, k = floor(sqrt(N)) for N usable rows. Each coordinate's
// distance counts in units of its inter-quartile range (an Input Variable: its column's; any
// other coordinate: the iqr statistic of its values), at least 1e-9, so that variables of
// different spread weigh alike. No rows, or the k nearest all at distance 0, give +inf.
//
// A result depends on the node, the row, the data, the view, the context and the depth, never
// on which rows the caller evaluates; it is cached per row (series and row lead the key), and
// the density cache is kept large enough for a whole column of the largest view met.
//
// Every form takes the density node, a pointer it does not read, the view, the view series s,
// the row position p within it (not shifted by the depth), the caller's row source (handed to
// the caller's walker for the row's own point), the context, the nested-function programs, the
// depth, the caller's scratch stack, and the result slot.

#include <cstdint>
#include <vector>

namespace math {

class Bytecode;
class Context;
class Data_set_view;
class Expression;
struct Series_row;
struct View_row;
template <class T>
class Value_stack;

// The search side: points evaluated by the search's row walker, iqr by column_iqr, the search
// side's density cache.
void column_density(const Expression& node, const void* unused, const Data_set_view& view,
                    std::int32_t s, std::int32_t p, const View_row* source, const Context& context,
                    const std::vector<Bytecode>* programs, std::int32_t depth,
                    Value_stack<double>& stack, double& out);
// The display side: the interface walker, column_iqr_local, the display side's density cache.
void column_density_local(const Expression& node, const void* unused, const Data_set_view& view,
                          std::int32_t s, std::int32_t p, const View_row* source,
                          const Context& context, const std::vector<Bytecode>* programs,
                          std::int32_t depth, Value_stack<double>& stack, double& out);
// The search's float evaluators: points by the float walker, differences of coordinates in
// float and the rest in double with the search side's iqr. It shares column_density's cache
// and keys and stores its float result, so whichever precision computes a row first supplies
// the value both read afterwards.
void column_density_float(const Expression& node, const void* unused, const Data_set_view& view,
                          std::int32_t s, std::int32_t p, const View_row* source,
                          const Context& context, const std::vector<Bytecode>* programs,
                          std::int32_t depth, Value_stack<float>& stack, float& out);

// The copies of the simplifier's constant folding and of the settings' expression evaluation:
// the row's own point by their own walker over their own row source (a value vector; a
// data-set series row), the usable rows by the interface walker, scales by column_iqr_local,
// and each its own density cache.
void column_density_folding(const Expression& node, const void* unused, const Data_set_view& view,
                            std::int32_t s, std::int32_t p, const std::vector<double>* source,
                            const Context& context, const std::vector<Bytecode>* programs,
                            std::int32_t depth, Value_stack<double>& stack, double& out);
void column_density_settings(const Expression& node, const void* unused, const Data_set_view& view,
                             std::int32_t s, std::int32_t p, const Series_row* source,
                             const Context& context, const std::vector<Bytecode>* programs,
                             std::int32_t depth, Value_stack<double>& stack, double& out);

}  // namespace math
