#pragma once
// Search settings over a small exact line, y = 2x + 1, that tests and benchmarks of the search
// and of its models start from.

#include "evo/settings/settings.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/expression.hpp"

#include <memory>

namespace plx_test {

// The user's settings of `relation` over y = 2x + 1 on `rows` rows (x = 0.25 r - 3, weight r + 1).
inline std::shared_ptr<evo::Desktop_settings> line_settings(int rows = 40,
                                                            const char* relation = "y = f(x)") {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"x", "y"});
  math::Data_set data;
  math::Data_series series(rows, 3);
  for (int r = 0; r < rows; ++r) {
    series.x[0][r] = r + 1;
    series.x[1][r] = 0.25 * r - 3;
    series.x[2][r] = 2.0 * (0.25 * r - 3) + 1;
  }
  data.series.push_back(std::move(series));
  data.update_stats();
  *s->data_original = data;
  s->set_search_relation(math::Expression::from_string(relation, s->context), true);
  return s;
}

}  // namespace plx_test
