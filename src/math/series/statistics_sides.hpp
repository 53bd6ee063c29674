#pragma once
// The two evaluation sides of the statistics (see column_statistics_impl.hpp for what a side
// provides): the search side over the search's row walkers and cache set, the display side over
// the interface walker and its own set. Included only by the files that instantiate them.

#include "math/expr/expression.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"
#include "math/series/column_statistics_impl.hpp"
#include "math/series/statistics_cache.hpp"

#include <cstdint>
#include <vector>

namespace math {

struct Search_statistics_side {
  static Statistics_cache_set& caches() { return search_statistics_caches(); }
  static const std::vector<Bytecode>* key_programs(const std::vector<Bytecode>* programs) {
    return programs;
  }
  static void walk(const Expression& e, const Data_set_view& view, std::int32_t series,
                   const std::int32_t* row, const View_row* source, const Context& context,
                   const std::vector<Bytecode>* programs, std::int32_t depth,
                   Value_stack<double>& stack, double* out) {
    e.walk_row_double_set(&view, series, row, source, &context, programs, depth, stack, out);
  }
  // The float evaluators' walker, for the float forms of occurrences and density.
  static void walk(const Expression& e, const Data_set_view& view, std::int32_t series,
                   const std::int32_t* row, const View_row* source, const Context& context,
                   const std::vector<Bytecode>* programs, std::int32_t depth,
                   Value_stack<float>& stack, float* out) {
    e.walk_row_float(&view, series, row, source, &context, programs, depth, stack, out);
  }
};

struct Display_statistics_side {
  static Statistics_cache_set& caches() { return display_statistics_caches(); }
  // The display side has no nested-function bodies: calls print in call form.
  static const std::vector<Bytecode>* key_programs(const std::vector<Bytecode>*) { return nullptr; }
  static void walk(const Expression& e, const Data_set_view& view, std::int32_t series,
                   const std::int32_t* row, const View_row* source, const Context& context,
                   const std::vector<Bytecode>* programs, std::int32_t depth,
                   Value_stack<double>& stack, double* out) {
    e.evaluate_deep_row_double(&view, series, row, source, &context, programs, depth, stack, out);
  }
};

using Search_statistics = Column_statistics<Search_statistics_side>;
using Display_statistics = Column_statistics<Display_statistics_side>;

}  // namespace math
