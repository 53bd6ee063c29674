#pragma once
// Fixture T of the statistics and instance tests (one series x as variable 0, stored values as
// they are, no history rows) and one call per walker family at one row.

#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/row/evaluator_instances.hpp"
#include "math/series/statistics_cache.hpp"
#include "row_eval_support.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace plx_test {

// Raw mode hands out stored NaNs unrepaired; max_history_offset 0 makes every row usable.
struct Fixture_t : Row_fixture {
  explicit Fixture_t(std::vector<double> x = {2, 1, 2, std::numeric_limits<double>::quiet_NaN(), 2.00000001})
      : Row_fixture({std::move(x)}) {
    view.value_mode = math::Data_set_view::raw_mode;
    context.max_history_offset = 0;
    context.allowed_raw_vars = {0};
    context.num_inputs = 1;
  }
};

// One nested function whose program is the constant 3, under one nested context; three inputs.
inline std::vector<math::Bytecode> constant_three_function(Row_fixture& f) {
  f.context.num_functions = 1;
  f.context.function_context = {math::Context()};
  f.context.num_inputs = 3;
  math::Op three(math::op::CONSTANT);
  three.real = 3;
  return {math::Bytecode(math::Expression(three))};
}

enum class Family { search, interface, settings, folding };

inline const char* family_name(Family f) {
  switch (f) {
    case Family::search: return "search";
    case Family::interface: return "interface";
    case Family::settings: return "settings";
    default: return "folding";
  }
}

// The family's entry at `row` of series 0; the settings instance reads the data set's series 0
// as its row source, the folding instance `values`.
inline double entry_at(Family family, Row_fixture& f, const math::Expression& e, int row,
                       const std::vector<math::Bytecode>* programs = nullptr,
                       const std::vector<double>& values = {}) {
  math::Value_stack<double> stack;
  f.row = row;
  double out = -12345;
  switch (family) {
    case Family::search:
      e.evaluate_row_double_set(&f.view, 0, &f.row, &f.source, &f.context, programs, stack, &out);
      break;
    case Family::interface:
      e.evaluate_row_double(&f.view, 0, &f.row, &f.source, &f.context, programs, stack, &out);
      break;
    case Family::settings: {
      const math::Series_row source{&f.data.series[0], &f.row};
      evo::evaluate_expression_row(e, &f.view, 0, &f.row, &source, &f.context, programs, stack, &out);
      break;
    }
    case Family::folding:
      e.evaluate_row_double_folding(&f.view, 0, &f.row, &values, &f.context, programs, stack, &out);
      break;
  }
  EXPECT_EQ(stack.top, 0u);
  EXPECT_TRUE(stack.frames.empty());
  return out;
}

// Hit and miss counts of one cache since the probe was made.
struct Counts {
  explicit Counts(const math::Statistics_cache& c) : cache(c) {}
  const math::Statistics_cache& cache;
  std::int64_t hits0 = cache.hits();
  std::int64_t misses0 = cache.misses();
  std::int64_t hits() const { return cache.hits() - hits0; }
  std::int64_t misses() const { return cache.misses() - misses0; }
};

}  // namespace plx_test
