#pragma once
// The whole-column statistics written once for every evaluation side. A side is a policy
// class with
//   static Statistics_cache_set& caches();
//     the side's cache set;
//   static const std::vector<Bytecode>* key_programs(const std::vector<Bytecode>* programs);
//     the programs its key texts print calls with (the search's programs, or null);
//   static void walk(const Expression& e, const Data_set_view& view, std::int32_t series,
//                    const std::int32_t* row, const View_row* source, const Context& context,
//                    const std::vector<Bytecode>* programs, std::int32_t depth,
//                    Value_stack<T>& stack, T* out);
//     its one-row walker, for T = double (and float where a side has float forms).
// Only the .cpp files that instantiate a side include this header.

#include "math/expr/expression.hpp"
#include "math/row/nan_last_less.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/statistics_cache.hpp"
#include "math/series/statistics_key.hpp"
#include "math/series/usable_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace math {

template <class Side>
class Column_statistics {
 public:
  using side = Side;
  using Programs = std::vector<Bytecode>;

  static double mean(const Expression& sub, const Data_set_view& view, const Context& context,
                     const Programs* programs, std::int32_t depth) {
    return cached(Side::caches().mean, sub, view, context, programs, depth, [&] {
      Value_stack<double> stack;
      Scaled_sum<1> sum;
      std::int64_t n = 0;
      for_each_value(sub, view, context, programs, depth, stack, [&](double v) {
        sum.add([v](double f) { return v * f; });
        ++n;
      });
      return sum.mean(static_cast<double>(std::max<std::int64_t>(n, 1)));
    });
  }

  // The population standard deviation (divisor n) around the side's cached mean.
  static double std_dev(const Expression& sub, const Data_set_view& view, const Context& context,
                        const Programs* programs, std::int32_t depth) {
    return cached(Side::caches().std_dev, sub, view, context, programs, depth, [&] {
      // Asked only after this cache's own lookup has returned: no two cache locks at once.
      const double m = mean(sub, view, context, programs, depth);
      Value_stack<double> stack;
      const auto squares = [&](Scaled_sum<2>& sum) {
        std::int64_t n = 0;
        for_each_value(sub, view, context, programs, depth, stack, [&](double v) {
          sum.add([m, v](double f) {
            const double d = scaled_difference(m, v, f);
            return d * d;
          });
          ++n;
        });
        return static_cast<double>(std::max<std::int64_t>(n, 1));
      };
      Scaled_sum<2> sum;
      const double n = squares(sum);
      if (sum.underflowed(n, m)) {
        sum = Scaled_sum<2>{};
        sum.magnify();
        squares(sum);
      }
      return sum.root_mean(n);
    });
  }

  static double median(const Expression& sub, const Data_set_view& view, const Context& context,
                       const Programs* programs, std::int32_t depth) {
    return cached(Side::caches().median, sub, view, context, programs, depth, [&] {
      const std::vector<double> v = sorted_values(sub, view, context, programs, depth);
      const std::size_t n = v.size();
      if (n == 0) return std::numeric_limits<double>::quiet_NaN();
      if (n % 2 == 1) return v[n / 2];
      const double middle = 0.5 * (v[n / 2] + v[n / 2 - 1]);
      // Two middle values whose sum overflows: halved first, which is exact for them.
      return std::isinf(middle) && std::isfinite(v[n / 2 - 1]) ? 0.5 * v[n / 2] + 0.5 * v[n / 2 - 1] : middle;
    });
  }

  static double iqr(const Expression& sub, const Data_set_view& view, const Context& context,
                    const Programs* programs, std::int32_t depth) {
    return cached(Side::caches().iqr, sub, view, context, programs, depth, [&] {
      const std::vector<double> v = sorted_values(sub, view, context, programs, depth);
      if (v.empty()) return 0.0;
      const auto [lo, hi] = quartile_indexes(v.size());
      return v[hi] - v[lo];
    });
  }

  // The mean of the sorted values from the first quartile index up to, not including, the
  // third.
  static double iqm(const Expression& sub, const Data_set_view& view, const Context& context,
                    const Programs* programs, std::int32_t depth) {
    return cached(Side::caches().iqm, sub, view, context, programs, depth, [&] {
      const std::vector<double> v = sorted_values(sub, view, context, programs, depth);
      const auto [lo, hi] = quartile_indexes(v.size());
      if (lo >= hi) return 0.0;
      Scaled_sum<1> sum;
      for (std::size_t i = lo; i < hi; ++i) sum.add([x = v[i]](double f) { return x * f; });
      return sum.mean(static_cast<double>(hi - lo));
    });
  }

  static double sum(const Expression& sub, const Data_set_view& view, const Context& context,
                    const Programs* programs, std::int32_t depth) {
    return cached(Side::caches().sum, sub, view, context, programs, depth, [&] {
      Value_stack<double> stack;
      Scaled_sum<1> total;
      for_each_value(sub, view, context, programs, depth, stack,
                     [&](double v) { total.add([v](double f) { return v * f; }); });
      return total.total();
    });
  }

  // The number of usable rows whose value equals `value` once both are rounded to float
  // (exactly equal for T = float); NaN never counts. The counted value's bytes lead the key,
  // so the float and double forms, sharing one cache, never share an entry. Evaluates on the
  // caller's stack.
  template <class T>
  static void occurrences(const Expression& sub, const T& value, const Data_set_view& view,
                          const Context& context, const Programs* programs, std::int32_t depth,
                          Value_stack<T>& stack, T& out) {
    std::string key;
    append_raw_bytes(key, value);
    key += statistics_key_text(sub, Side::key_programs(programs), context, depth, view);
    Statistics_cache& cache = Side::caches().occurrences;
    double count = 0.0;
    if (!cache.find(key, count)) {
      const float w = static_cast<float>(value);
      std::int64_t n = 0;
      for_each_value(sub, view, context, programs, depth, stack, [&](T v) {
        if (static_cast<float>(v) == w) ++n;
      });
      count = static_cast<double>(n);
      cache.insert(std::move(key), count);
    }
    out = static_cast<T>(count);
  }

  // Calls f with the sub-expression's value at every usable row, in their order, evaluated by
  // the side's walker on `stack`.
  template <class T, class F>
  static void for_each_value(const Expression& sub, const Data_set_view& view,
                             const Context& context, const Programs* programs, std::int32_t depth,
                             Value_stack<T>& stack, F&& f) {
    std::int32_t row = 0;
    View_row source{&view, 0, &row};
    for_each_usable_row(view, context, [&](std::int32_t s, std::int32_t r) {
      row = r;
      source.series = s;
      T v = std::numeric_limits<T>::quiet_NaN();
      Side::walk(sub, view, s, &row, &source, context, programs, depth, stack, &v);
      f(v);
    });
  }

 private:
  // The common frame: look the key up; on a miss compute outside any lock and store.
  template <class Compute>
  static double cached(Statistics_cache& cache, const Expression& sub, const Data_set_view& view,
                       const Context& context, const Programs* programs, std::int32_t depth,
                       Compute&& compute) {
    std::string key = statistics_key_text(sub, Side::key_programs(programs), context, depth, view);
    double value = 0.0;
    if (cache.find(key, value)) return value;
    value = compute();
    cache.insert(std::move(key), value);
    return value;
  }

  // The values in the NaN-last order: numbers ascending, then every NaN, so the sort is well
  // defined and the statistic repeatable whatever the input.
  static std::vector<double> sorted_values(const Expression& sub, const Data_set_view& view,
                                           const Context& context, const Programs* programs,
                                           std::int32_t depth) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(total_view_rows(view)));
    Value_stack<double> stack;
    for_each_value(sub, view, context, programs, depth, stack,
                   [&](double v) { values.push_back(v); });
    std::sort(values.begin(), values.end(),
              [](double a, double b) { return nan_last_less(a, b); });
    return values;
  }

  // floor(n / 4) and floor(3n / 4).
  static std::pair<std::size_t, std::size_t> quartile_indexes(std::size_t n) {
    return {n / 4, static_cast<std::size_t>((static_cast<std::uint64_t>(n) * 3) / 4)};
  }
};

}  // namespace math
