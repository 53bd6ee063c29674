#pragma once
// The whole-column workload of column_eval_bench.cpp, apart so that the numpy comparison
// (bench/numpy) can write out the very same trees and columns: one series of 12 800 rows and
// 10 variables with values in [1, 2), 1000 random arithmetic trees and 1000 with exp, log and
// sin, and the row lists of a quarter and of a fitness predictor's 32 rows.

#include "math/data/data_set.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/context.hpp"
#include "math/expr/expression.hpp"
#include "utility/random.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace column_bench {

using math::Expression;
namespace op = math::op;

constexpr int row_count = 12800;
constexpr int variable_count = 10;
constexpr int tree_count = 1000;

struct Workload {
  math::Data_set data;
  // The same values marked prepared and mirrored in float, as a search's own data copy is: the
  // view hands out stored values without looking for missing ones.
  math::Data_set prepared_data;
  math::Data_set_view prepared_view;
  math::Data_set_view view;
  math::Context context;
  std::vector<math::Bytecode> programs;
  std::vector<Expression> arithmetic;
  std::vector<Expression> elementary;
  // The first 50 arithmetic trees, 20 times over: as many nodes as the 1000 trees, but few enough
  // to stay in the core's caches, as a candidate does while the search scores it.
  std::vector<Expression> cached_arithmetic;
  std::vector<std::int32_t> all_rows;
  std::vector<std::int32_t> quarter_rows;
  std::vector<std::int32_t> predictor_rows;

  Workload() {
    hv::Random_state g(1234);
    math::Data_series series;
    for (int v = 0; v < variable_count; ++v) {
      hv::aligned_vector<double> column;
      for (int r = 0; r < row_count; ++r) column.push_back(1.0 + hv::random_uniform01(g));
      series.x.push_back(std::move(column));
    }
    data.series.push_back(std::move(series));
    data.update_stats();
    view = math::Data_set_view(data);
    prepared_data = data;
    prepared_data.prepared = true;
    prepared_data.build_float_mirror();
    prepared_view = math::Data_set_view(prepared_data);
    context.allowed_raw_vars.resize(variable_count);
    std::iota(context.allowed_raw_vars.begin(), context.allowed_raw_vars.end(), 0);
    all_rows.resize(row_count);
    std::iota(all_rows.begin(), all_rows.end(), 0);
    std::vector<std::int32_t> shuffled = all_rows;
    for (int i = row_count - 1; i > 0; --i) std::swap(shuffled[i], shuffled[hv::random_int(g, 0, i)]);
    quarter_rows.assign(shuffled.begin(), shuffled.begin() + row_count / 4);
    std::sort(quarter_rows.begin(), quarter_rows.end());
    predictor_rows.assign(shuffled.begin(), shuffled.begin() + 32);
    std::sort(predictor_rows.begin(), predictor_rows.end());
    for (int t = 0; t < tree_count; ++t) arithmetic.push_back(tree(g, hv::random_int(g, 1, 64), false));
    for (int t = 0; t < tree_count; ++t) elementary.push_back(tree(g, hv::random_int(g, 1, 64), true));
    for (int k = 0; k < 20; ++k) cached_arithmetic.insert(cached_arithmetic.end(), arithmetic.begin(), arithmetic.begin() + 50);
  }

  // A random tree of `size` nodes; with binary operators only, an even size is one node less.
  static Expression tree(hv::Random_state& g, int size, bool unary) {
    static const op::OP_ID binary_ops[] = {op::ADD, op::SUBTRACT, op::MULTIPLY, op::DIVIDE};
    static const op::OP_ID unary_ops[] = {op::EXP, op::LOG, op::SIN};
    if (!unary && size % 2 == 0) --size;
    if (size <= 1) {
      math::Op leaf(op::INPUT_VARIABLE);
      leaf.x_index = hv::random_int(g, 0, variable_count - 1);
      return Expression(leaf);
    }
    if (unary && (size == 2 || hv::random_int(g, 0, 3) == 0)) {
      return Expression(math::Op(unary_ops[hv::random_int(g, 0, 2)]), {tree(g, size - 1, unary)});
    }
    int left = hv::random_int(g, 1, size - 2);
    if (!unary && left % 2 == 0) --left;
    Expression a = tree(g, left, unary);
    Expression b = tree(g, size - 1 - left, unary);
    return Expression(math::Op(binary_ops[hv::random_int(g, 0, 3)]), {std::move(a), std::move(b)});
  }
};

inline const Workload& workload() {
  static const Workload w;
  return w;
}

}  // namespace column_bench
