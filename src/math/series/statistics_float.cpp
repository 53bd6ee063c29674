// The float evaluators' forms of occurrences and density, over the search side's float walker.

#include "math/series/column_statistics.hpp"
#include "math/series/density.hpp"
#include "math/series/density_impl.hpp"
#include "math/series/statistics_sides.hpp"

namespace math {

// The float stack and float result match the side's walk overload that calls walk_row_float, so
// the sub-expression is evaluated in float, not double.
void column_occurrences_float(const Expression& sub, const float& value, const Data_set_view& view,
                              const Context& context, const std::vector<Bytecode>* programs,
                              std::int32_t depth, Value_stack<float>& stack, float& out) {
  Search_statistics::occurrences(sub, value, view, context, programs, depth, stack, out);
}

// Density takes its walker from the side and its number type from the float named in the form
// argument; the arguments themselves pass through unchanged, `unused` included, and the result
// lands in `out`.
void column_density_float(const Expression& node, const void* unused, const Data_set_view& view,
                          std::int32_t s, std::int32_t p, const View_row* source,
                          const Context& context, const std::vector<Bytecode>* programs,
                          std::int32_t depth, Value_stack<float>& stack, float& out) {
  Density<View_density_form<Search_statistics_side, float>>::compute(
      node, unused, view, s, p, source, context, programs, depth, stack, out);
}

}  // namespace math
