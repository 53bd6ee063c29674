// The density copies of constant folding and of the settings' expression evaluation, whose
// own-row walkers are defined with those instances.

#include "math/series/density.hpp"

#include "math/series/density_impl.hpp"
#include "math/series/instance_walkers.hpp"
#include "math/series/statistics_sides.hpp"

namespace math {
namespace {

// The display side's rows and scales with the point of another instance's walker and a
// density cache of its own.
struct Folding_density_form : Side_rows<Display_statistics_side, double> {
  using source_type = std::vector<double>;
  // The cache key holds the series, row, node, programs, context, depth and view, but not which
  // walker made the point. In a cache shared with the display side, one walker's density would
  // answer for the other's.
  static Statistics_cache& cache() { return folding_statistics_caches().density; }
  // Called once per coordinate, and only after a cache miss. The result slot comes in as NaN; a
  // coordinate left so makes every distance NaN and the density +inf.
  static void walk_point(const Expression& e, const Data_set_view& view, std::int32_t s,
                         const std::int32_t* row, const std::vector<double>* source,
                         const Context& context, const std::vector<Bytecode>* programs,
                         std::int32_t depth, Value_stack<double>& stack, double* out) {
    e.walk_row_double_folding(&view, s, row, source, &context, programs, depth, stack, out);
  }
};

// The source reaches only the row's own point: the inherited walk_row reads the usable rows
// through a View_row that compute moves along. A row is therefore at distance 0 from itself only
// where both walkers give the same values.
struct Settings_density_form : Side_rows<Display_statistics_side, double> {
  using source_type = Series_row;
  static Statistics_cache& cache() { return settings_statistics_caches().density; }
  static void walk_point(const Expression& e, const Data_set_view& view, std::int32_t s,
                         const std::int32_t* row, const Series_row* source, const Context& context,
                         const std::vector<Bytecode>* programs, std::int32_t depth,
                         Value_stack<double>& stack, double* out) {
    // Runs on the same scratch stack that walk_row uses afterwards for the usable rows.
    evo::walk_expression_row(e, &view, s, row, source, &context, programs, depth, stack, out);
  }
};

}  // namespace

void column_density_folding(const Expression& node, const void* unused, const Data_set_view& view,
                            std::int32_t s, std::int32_t p, const std::vector<double>* source,
                            const Context& context, const std::vector<Bytecode>* programs,
                            std::int32_t depth, Value_stack<double>& stack, double& out) {
  // For a node without arguments compute calls itself on the expanded node with the same source,
  // so this walker then evaluates each of the view's variables.
  Density<Folding_density_form>::compute(node, unused, view, s, p, source, context, programs,
                                         depth, stack, out);
}

void column_density_settings(const Expression& node, const void* unused, const Data_set_view& view,
                             std::int32_t s, std::int32_t p, const Series_row* source,
                             const Context& context, const std::vector<Bytecode>* programs,
                             std::int32_t depth, Value_stack<double>& stack, double& out) {
  // With 9 usable rows k is 3; nearest distances of 0, 1 and 2 give 3 / 3 = 1.
  Density<Settings_density_form>::compute(node, unused, view, s, p, source, context, programs,
                                          depth, stack, out);
}

}  // namespace math
