#pragma once
// Training views for the tests of the fitness predictors and the trainer set.

#include "evo/engine/fitness_predictor.hpp"
#include "evo/engine/trainer_set.hpp"
#include "evo/solution/search_fixture.hpp"

#include <cstdint>
#include <numeric>
#include <vector>

namespace plx_test {

// Columns v0, v1, v2 of `rows` rows: v0 and v1 the row number, v2 = 1.
inline std::vector<std::vector<double>> ramp_columns(std::int32_t rows) {
  std::vector<double> x(static_cast<std::size_t>(rows));
  std::iota(x.begin(), x.end(), 0.0);
  return {x, x, std::vector<double>(static_cast<std::size_t>(rows), 1.0)};
}

// y = f0(x) (v1 = f0(v0)) over series of the given lengths, each showing all its rows, and
// max_history_offset h.
struct Predictor_fixture {
  Search_fixture f;
  evo::Trainer_set trainers;

  Predictor_fixture(const std::vector<std::int32_t>& lengths, std::int32_t h) : f(series_of(lengths)) {
    f.settings.search_relation = eq(var(1), call(0, {var(0)}));
    f.settings.context.max_history_offset = h;
  }

  static std::vector<std::vector<std::vector<double>>> series_of(const std::vector<std::int32_t>& lengths) {
    std::vector<std::vector<std::vector<double>>> out;
    for (const std::int32_t n : lengths) out.push_back(ramp_columns(n));
    return out;
  }
  math::Data_set_view& training() { return *f.settings.training_view; }
  // Every row of each selected series, with the given weight lists (none: unweighted).
  void show(std::vector<std::int32_t> series, std::vector<std::int32_t> lengths,
            std::vector<std::vector<double>> weights = {}) {
    std::vector<std::vector<std::int32_t>> rows;
    for (const std::int32_t n : lengths) {
      rows.emplace_back(static_cast<std::size_t>(n));
      std::iota(rows.back().begin(), rows.back().end(), 0);
    }
    training().set_rows(std::move(series), std::move(rows), std::move(weights));
  }
  evo::Predictor_context context(std::int32_t island = 0) { return {&f.settings, &trainers, island}; }
  evo::Trainer_context trainer_context(std::int32_t island = 0) { return {&f.settings, island}; }
};

// Fixture F: two series of 5 and 4 rows, h = 2, weights [1,1,1,0,0] and [0,1,1,0].
// `zero` stands in for the zero weights.
struct Fixture_f : Predictor_fixture {
  explicit Fixture_f(double zero = 0.0) : Predictor_fixture({5, 4}, 2) {
    show({0, 1}, {5, 4}, {{1, 1, 1, zero, zero}, {zero, 1, 1, zero}});
  }
};

// A solution whose single equation is the constant c.
inline evo::Solution constant_solution(double c, const math::Context& nested) {
  evo::Solution s;
  s.equations.push_back(program_of(std::to_string(c), nested));
  return s;
}

}  // namespace plx_test
