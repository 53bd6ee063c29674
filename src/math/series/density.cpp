/*
 * Instantiates the density template for the two view walkers in double. Each form evaluates the
 * row's own point and the usable rows by one and the same walker, so the sides differ only in
 * walker, iqr and cache.
 */
#include "math/series/density.hpp"

#include "math/series/density_impl.hpp"
#include "math/series/statistics_sides.hpp"

namespace math {

void column_density(const Expression& node, const void* unused, const Data_set_view& view,
                    std::int32_t s, std::int32_t p, const View_row* source, const Context& context,
                    const std::vector<Bytecode>* programs, std::int32_t depth,
                    Value_stack<double>& stack, double& out) {
  // A usable row p with finite coordinates is among its own nearest points at distance 0: with N =
  // 3, k is 1 and the density +inf.
  Density<View_density_form<Search_statistics_side, double>>::compute(
      node, unused, view, s, p, source, context, programs, depth, stack, out);
}

void column_density_local(const Expression& node, const void* unused, const Data_set_view& view,
                          std::int32_t s, std::int32_t p, const View_row* source,
                          const Context& context, const std::vector<Bytecode>* programs,
                          std::int32_t depth, Value_stack<double>& stack, double& out) {
  Density<View_density_form<Display_statistics_side, double>>::compute(
      node, unused, view, s, p, source, context, programs, depth, stack, out);
}

}  // namespace math
