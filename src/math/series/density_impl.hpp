#pragma once
// The value density written once for every form. A form is a policy class with
//   using value_type = double or float;     the precision of its walkers and result
//   using source_type = ...;                the row source of the calling walker
//   using statistics = Column_statistics<S>; whose key programs and iqr it uses
//   static Statistics_cache& cache();       its density cache
//   static void walk_point(const Expression& e, const Data_set_view& view, std::int32_t series,
//                          const std::int32_t* row, const source_type* source,
//                          const Context& context, const std::vector<Bytecode>* programs,
//                          std::int32_t depth, Value_stack<value_type>& stack, value_type* out);
//     the calling walker, for the current row's own point;
//   static void walk_row(... the same, with const View_row* source ...);
//     the side's view walker, for the point of every usable row.
// Only the .cpp files that instantiate a form include this header.

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/expression.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/column_statistics_impl.hpp"
#include "math/series/statistics_cache.hpp"
#include "math/series/statistics_key.hpp"
#include "math/series/usable_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace math {

// Coordinates whose spread is this small or undefined are scaled by it instead, so that a
// constant coordinate still separates points that differ in it.
inline constexpr double min_density_scale = 1e-9;

// The capacity the density caches are raised to for a view of `total` row positions:
// ceil(1.5 total), kept within the int32 field.
inline std::int32_t density_capacity_for(std::int64_t total) {
  const double wanted = std::ceil(static_cast<double>(total) * 1.5);
  if (!(wanted < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(wanted);
}

// k over the Kahan sum of the k = floor(sqrt(N)) smallest distances; +inf where that is NaN
// (no rows, or the k nearest all at distance 0).
// Only the k smallest are put in ascending order: the same values in the same order as a
// full sort would give them, at O(N log k) instead of O(N log N) per row.
inline double density_of(std::vector<double>& distances) {
  const std::size_t n = distances.size();
  const std::size_t k = n == 0 ? 0 : static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
  std::partial_sort(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(k),
                    distances.end(), [](double a, double b) { return nan_last_less(a, b); });
  Compensated_sum sum;
  for (std::size_t i = 0; i < k; ++i) sum.add(distances[i]);
  const double result = static_cast<double>(k) / sum.sum;
  return std::isnan(result) ? std::numeric_limits<double>::infinity() : result;
}

template <class Form>
struct Density {
  using T = typename Form::value_type;
  using Source = typename Form::source_type;
  using Programs = std::vector<Bytecode>;

  // The density of row p of view series s at depth `depth`, written to `out`. `unused` is
  // not read.
  static void compute(const Expression& node, const void* unused, const Data_set_view& view,
                      std::int32_t s, std::int32_t p, const Source* source, const Context& context,
                      const Programs* programs, std::int32_t depth, Value_stack<T>& stack,
                      T& out) {
    // A node without arguments measures in the space of all the view's variables, and is
    // keyed as if they were written out. Without variables it has no coordinates at all:
    // it is computed as it stands (every distance 0) rather than expanded again.
    if (node.args.empty() && !view.variables.empty()) {
      Expression expanded(node.op);
      expanded.args.reserve(view.variables.size());
      for (std::size_t i = 0; i < view.variables.size(); ++i) {
        Op variable(op::INPUT_VARIABLE);
        variable.x_index = static_cast<std::int32_t>(i);
        expanded.args.emplace_back(variable);
      }
      compute(expanded, unused, view, s, p, source, context, programs, depth, stack, out);
      return;
    }

    // Room for a whole column of densities, raised in one locked step so that a racing
    // call over a smaller view can never lower it.
    Statistics_cache& cache = Form::cache();
    const std::int64_t total = total_view_rows(view);
    cache.raise_capacity(total > std::numeric_limits<std::int32_t>::max()
                             ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(total),
                         density_capacity_for(total));

    std::string key;
    key.reserve(54);
    append_raw_bytes(key, s);
    append_raw_bytes(key, p);
    key += statistics_key_text(node, Form::statistics::side::key_programs(programs), context,
                               depth, view);
    double cached = 0.0;
    if (cache.find(key, cached)) {
      out = static_cast<T>(cached);
      return;
    }

    const std::size_t m = node.args.size();
    std::vector<T> point(m);
    for (std::size_t j = 0; j < m; ++j) {
      T v = std::numeric_limits<T>::quiet_NaN();
      Form::walk_point(node.args[j], view, s, &p, source, context, programs, depth, stack, &v);
      point[j] = v;
    }
    std::vector<double> scales(m);
    for (std::size_t j = 0; j < m; ++j) {
      scales[j] = scale_of(node.args[j], view, context, programs, depth);
    }

    std::vector<double> distances;
    distances.reserve(static_cast<std::size_t>(total));
    std::int32_t row = 0;
    View_row other{&view, 0, &row};
    for_each_usable_row(view, context, [&](std::int32_t t, std::int32_t r) {
      row = r;
      other.series = t;
      double distance = 0.0;
      for (std::size_t j = 0; j < m; ++j) {
        T y = std::numeric_limits<T>::quiet_NaN();
        Form::walk_row(node.args[j], view, t, &row, &other, context, programs, depth, stack, &y);
        // The difference in the walker's precision, the rest in double.
        const T difference = point[j] - y;
        distance += std::fabs(static_cast<double>(difference)) / scales[j];
      }
      distances.push_back(distance);
    });

    const double result = density_of(distances);
    out = static_cast<T>(result);
    // The float forms store what they return, so both precisions read one value.
    cache.insert(std::move(key), static_cast<double>(out));
  }

  // An Input Variable is scaled by its own column's spread; any other coordinate by the iqr
  // statistic of its values over the usable rows.
  static double scale_of(const Expression& coordinate, const Data_set_view& view,
                         const Context& context, const Programs* programs, std::int32_t depth) {
    double scale = 0.0;
    if (coordinate.op.id == op::INPUT_VARIABLE) {
      scale = view.data_set != nullptr ? view.data_set->column_stats(coordinate.op.x_index).iqr
                                       : Data_set::default_stats().iqr;
    } else {
      scale = Form::statistics::iqr(coordinate, view, context, programs, depth);
    }
    return scale > min_density_scale ? scale : min_density_scale;
  }
};

// The usable rows of a form evaluated by a side's view walker, the scales by its iqr.
template <class Side, class T>
struct Side_rows {
  using value_type = T;
  using statistics = Column_statistics<Side>;
  static void walk_row(const Expression& e, const Data_set_view& view, std::int32_t s,
                       const std::int32_t* row, const View_row* source, const Context& context,
                       const std::vector<Bytecode>* programs, std::int32_t depth,
                       Value_stack<T>& stack, T* out) {
    Side::walk(e, view, s, row, source, context, programs, depth, stack, out);
  }
};

// A form whose own row is evaluated by the same view walker as the usable rows, with the
// side's density cache.
template <class Side, class T>
struct View_density_form : Side_rows<Side, T> {
  using source_type = View_row;
  static Statistics_cache& cache() { return Side::caches().density; }
  static void walk_point(const Expression& e, const Data_set_view& view, std::int32_t s,
                         const std::int32_t* row, const View_row* source, const Context& context,
                         const std::vector<Bytecode>* programs, std::int32_t depth,
                         Value_stack<T>& stack, T* out) {
    Side::walk(e, view, s, row, source, context, programs, depth, stack, out);
  }
};

}  // namespace math
