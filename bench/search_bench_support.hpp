#pragma once
// Search settings for the benchmarks of the operations on solutions: t = f0(x, y, z) over one
// series of 256 rows (or as many as asked) drawn from the caller's generator, the same rows in
// the full, training and validation views, the default metric (mean absolute error) and a small
// set of operators.

#include "evo/settings/settings.hpp"
#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/context.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <cstdint>
#include <memory>

namespace search_bench {

namespace op = math::op;

// The nested function's inputs x0, x1, x2 and its operators.
inline math::Context equation_context() {
  math::Context ctx;
  ctx.variable_names = {"x0", "x1", "x2"};
  ctx.num_inputs = 3;
  ctx.allowed_raw_vars = {0, 1, 2};
  ctx.ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD,  op::SUBTRACT, op::MULTIPLY, op::DIVIDE,
             op::SIN,      op::COS,            op::EXP,  op::LOG,      op::NEGATE,   op::LESS};
  return ctx;
}

// t = f0(x, y, z).
inline math::Expression relation_t_of_f0() {
  math::Expression relation{math::Op(op::EQUATION_EQUAL)};
  math::Expression target{math::Op(op::INPUT_VARIABLE)};
  target.op.x_index = 3;
  math::Op call(op::FUNCTION);
  call.misc_index = 0;
  math::Expression calls(call);
  for (std::int32_t i = 0; i < 3; ++i) {
    math::Expression x{math::Op(op::INPUT_VARIABLE)};
    x.op.x_index = i;
    calls.args.push_back(x);
  }
  relation.args = {target, calls};
  return relation;
}

// Without data: what complexity and the nesting rules read.
inline void describe_relation(evo::Desktop_settings& settings) {
  settings.context.variable_names = {"x", "y", "z", "t"};
  settings.context.num_inputs = 4;
  settings.context.num_functions = 1;
  settings.context.function_context = {equation_context()};
  settings.search_relation = relation_t_of_f0();
}

// With data: `rows` rows of x, y, z and t uniform in [-1, 3) drawn from g, bound into the
// three views.
struct Search_settings {
  evo::Desktop_settings settings;
  std::shared_ptr<math::Data_set> data = std::make_shared<math::Data_set>();

  explicit Search_settings(hv::Random_state& g, int rows = 256) {
    data->series.emplace_back();
    for (int v = 0; v < 4; ++v) {
      hv::aligned_vector<double> column;
      for (int r = 0; r < rows; ++r) column.push_back(hv::random_uniform01(g) * 4 - 1);
      data->series[0].x.push_back(std::move(column));
    }
    data->update_stats();
    settings.data_holder = data;
    settings.full_view = math::make_data_set_view(*data);
    settings.training_view = math::make_data_set_view(*data);
    settings.validation_view = math::make_data_set_view(*data);
    describe_relation(settings);
    settings.context.allowed_raw_vars = {0, 1, 2, 3};
    settings.function_options.resize(1);
  }
  Search_settings(const Search_settings&) = delete;
  Search_settings& operator=(const Search_settings&) = delete;
};

}  // namespace search_bench
