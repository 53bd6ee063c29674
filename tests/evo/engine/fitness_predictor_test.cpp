#include "evo/engine/fitness_predictor.hpp"

#include "evo/engine/trainer_set.hpp"
#include "predictor_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace fitness_predictor_test {

using namespace plx_test;
using evo::Fitness_predictor;
using evo::Predictor_sample;

const double inf = std::numeric_limits<double>::infinity();

Fitness_predictor with_samples(std::vector<Predictor_sample> samples) {
  Fitness_predictor p;
  p.samples = std::move(samples);
  return p;
}

// Every sample lies between h and the last row of a series that has a row at or above h.
void expect_inside(const Fitness_predictor& p, const math::Data_set_view& view, std::int32_t h) {
  for (const Predictor_sample& s : p.samples) {
    ASSERT_GE(s.series, 0);
    ASSERT_LT(static_cast<std::size_t>(s.series), view.rows.size());
    EXPECT_GE(s.row, h);
    EXPECT_LT(static_cast<std::size_t>(s.row), view.rows[static_cast<std::size_t>(s.series)].size())
        << s.series << "," << s.row;
  }
}

TEST(Fitness_predictor, new_and_moved_from_predictors) {
  evo::Fitness_predictor p;
  EXPECT_TRUE(p.samples.empty());
  EXPECT_EQ(p.fitness, inf);
  EXPECT_EQ(p.age, 0);

  p.samples = {{0, 3}, {1, 2}};
  p.fitness = 0.25;
  p.age = 7;
  const evo::Fitness_predictor copy = p;
  evo::Fitness_predictor moved(std::move(p));
  EXPECT_EQ(moved.samples, copy.samples);
  EXPECT_EQ(moved.fitness, 0.25);
  EXPECT_EQ(moved.age, 7);
  // The source is a new predictor again.
  EXPECT_TRUE(p.samples.empty());
  EXPECT_EQ(p.fitness, inf);
  EXPECT_EQ(p.age, 0);

  evo::Fitness_predictor target;
  target = std::move(moved);
  EXPECT_EQ(target.samples, copy.samples);
  EXPECT_TRUE(moved.samples.empty());
  EXPECT_EQ(moved.fitness, inf);
}

struct Conform_case {
  Predictor_sample sample;
  Predictor_sample result;
  bool changed;
};

void expect_conform(Predictor_fixture& f, const std::vector<Conform_case>& cases, const char* label) {
  for (const Conform_case& c : cases) {
    Fitness_predictor p = with_samples({c.sample});
    EXPECT_EQ(p.conform(f.f.settings), c.changed) << label << " (" << c.sample.series << "," << c.sample.row << ")";
    EXPECT_EQ(p.samples[0], c.result) << label << " (" << c.sample.series << "," << c.sample.row << ") gave ("
                                      << p.samples[0].series << "," << p.samples[0].row << ")";
  }
}

TEST(Predictor_conform, fixture_f_table) {
  Fixture_f f;
  expect_conform(f,
                 {{{0, 0}, {0, 2}, true},
                  // Skips the zero weights and wraps to series 1 at row h.
                  {{0, 3}, {1, 2}, true},
                  // Wraps past the last series.
                  {{1, 3}, {0, 2}, true},
                  {{1, 1}, {1, 2}, true},
                  {{0, 2}, {0, 2}, false}},
                 "zero");

  // A NaN weight counts as non-zero, -0 as zero.
  Fixture_f nan_weights(std::numeric_limits<double>::quiet_NaN());
  expect_conform(nan_weights, {{{0, 3}, {0, 3}, false}, {{1, 3}, {1, 3}, false}, {{1, 0}, {1, 2}, true}}, "nan");
  Fixture_f negative_zero(-0.0);
  expect_conform(negative_zero, {{{0, 3}, {1, 2}, true}, {{1, 3}, {0, 2}, true}}, "-0");

  // Without weight lists every row from h on is usable; a row past the end takes the last row.
  Fixture_f unweighted;
  unweighted.show({0, 1}, {5, 4});
  expect_conform(unweighted, {{{0, 3}, {0, 3}, false}, {{1, 3}, {1, 3}, false}, {{0, 0}, {0, 2}, true},
                              {{0, 9}, {0, 4}, true}},
                 "unweighted");

  // The first half alone leaves the clamping undone.
  Fitness_predictor below = with_samples({{0, 9}, {1, 0}});
  EXPECT_TRUE(below.skip_unusable_rows(unweighted.f.settings));
  EXPECT_EQ(below.samples, (std::vector<Predictor_sample>{{0, 9}, {1, 2}}));
}

TEST(Predictor_crossover, the_shorter_side_comes_from_the_partner) {
  Fitness_predictor child, partner;
  for (std::int32_t i = 0; i < 32; ++i) {
    child.samples.push_back({0, i});
    partner.samples.push_back({1, i});
  }
  // Seed 0: the step's output is 366850414, so the cut is 366850414 mod 31 + 1 = 11 < 16.
  hv::Random_state rng(0);
  EXPECT_EQ(hv::random_state_word(rng), 0x330Eu);
  const std::uint64_t after = advanced(rng, 1);
  Fitness_predictor crossed = child;
  crossed.crossover(partner, rng);
  EXPECT_EQ(hv::random_state_word(rng), after);
  for (std::int32_t i = 0; i < 32; ++i) EXPECT_EQ(crossed.samples[static_cast<std::size_t>(i)].series, i < 11 ? 1 : 0) << i;

  // A cut at or past the middle copies the tail instead.
  for (std::uint32_t seed = 1;; ++seed) {
    hv::Random_state probe(seed);
    const std::int32_t cut = static_cast<std::int32_t>(probe() % 31) + 1;
    if (cut < 16) continue;
    hv::Random_state g(seed);
    Fitness_predictor tail = child;
    tail.crossover(partner, g);
    for (std::int32_t i = 0; i < 32; ++i) EXPECT_EQ(tail.samples[static_cast<std::size_t>(i)].series, i >= cut ? 1 : 0);
    break;
  }

  // With fewer than two samples nothing is copied, but one step is taken.
  for (std::size_t n : {0u, 1u}) {
    Fitness_predictor small, other;
    small.samples.assign(n, {0, 4});
    other.samples.assign(n, {1, 7});
    hv::Random_state g(3);
    const std::uint64_t one_step = advanced(g, 1);
    small.crossover(other, g);
    EXPECT_EQ(hv::random_state_word(g), one_step);
    EXPECT_EQ(small.samples, std::vector<Predictor_sample>(n, Predictor_sample{0, 4}));
  }
}

TEST(Predictor_mutate, rate_zero_draws_one_uniform_per_sample_and_series_jump) {
  // S = 1: no series-jump draw, so 32 row draws and the final one.
  Predictor_fixture one({5}, 2);
  one.show({0}, {5}, {{1, 1, 1, 0, 0}});
  // S = 2 (fixture F): a jump draw and a row draw per sample, and the final one.
  Fixture_f two;
  struct Case {
    Predictor_fixture* fixture;
    std::vector<Predictor_sample> usable;
    int steps;
  };
  for (const Case& c : {Case{&one, {{0, 2}}, 33}, Case{&two, {{0, 2}, {1, 2}}, 65}}) {
    Fitness_predictor p;
    for (std::size_t i = 0; i < 32; ++i) p.samples.push_back(c.usable[i % c.usable.size()]);
    const Fitness_predictor before = p;
    hv::Random_state rng(9);
    const std::uint64_t expected = advanced(rng, c.steps);
    EXPECT_FALSE(p.mutate(rng, c.fixture->context(), 0.0));
    EXPECT_EQ(hv::random_state_word(rng), expected) << c.steps;
    EXPECT_EQ(p.samples, before.samples);
  }
}

TEST(Predictor_mutate, full_rate_changes_rows_and_keeps_them_usable) {
  Predictor_fixture f({40, 30}, 3);
  f.show({0, 1}, {40, 30});
  Fitness_predictor p;
  hv::Random_state rng(17);
  p.randomize(rng, f.context());
  ASSERT_EQ(p.samples.size(), 32u);
  const Fitness_predictor before = p;
  EXPECT_TRUE(p.mutate(rng, f.context(), 1.0));
  EXPECT_NE(p.samples, before.samples);
  expect_inside(p, f.training(), 3);
}

TEST(Predictor_randomize, fresh_samples_repaired_and_pinned) {
  Predictor_fixture f({40, 30}, 3);
  f.show({0, 1}, {40, 30});
  Fitness_predictor p;
  p.samples.assign(50, {0, 0});
  p.fitness = 2.0;
  hv::Random_state rng(5);
  p.randomize(rng, f.context());
  ASSERT_EQ(p.samples.size(), 32u);
  expect_inside(p, f.training(), 3);
  // The draws of a seeded randomize are fixed: 32 (series, row) pairs, then a redraw of each
  // sample that still repeats. Samples 0 and 2 were repeats ((0,13) and (1,26)).
  const std::vector<Predictor_sample> first = {{0, 27}, {1, 8}, {0, 29}, {0, 20}, {1, 25}, {0, 19}};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), p.samples.begin()));
  EXPECT_EQ(p.hash(), 17403982971705910247ull);
  bool both_series = false;
  for (const Predictor_sample& s : p.samples) both_series |= s.series == 1;
  EXPECT_TRUE(both_series);

  // predictor_samples below 1 still gives one sample.
  f.f.settings.predictor_samples = 0;
  p.randomize(rng, f.context());
  EXPECT_EQ(p.samples.size(), 1u);
}

TEST(Predictor_redraw_duplicates, repeats_are_redrawn_then_conformed) {
  Predictor_fixture f({200}, 0);
  Fitness_predictor p = with_samples({{0, 7}, {0, 7}, {0, 8}, {0, 7}});
  hv::Random_state rng(1);
  EXPECT_TRUE(p.redraw_duplicates(rng, f.context()));
  // The first two 7s are redrawn (the second still sees a repeat); the last 7 is then alone
  // unless a redraw landed on 7 again.
  EXPECT_NE(p.samples[0], (Predictor_sample{0, 7}));
  EXPECT_EQ(p.samples[2], (Predictor_sample{0, 8}));
  Fitness_predictor distinct = with_samples({{0, 1}, {0, 2}});
  hv::Random_state g(1);
  EXPECT_FALSE(distinct.redraw_duplicates(g, f.context()));
  EXPECT_EQ(hv::random_state_word(g), hv::random_state_word(hv::Random_state(1)));
}

// One series of 32 rows with targets 0..31, h = 0, metric 0, island 0.
struct Scoring : Predictor_fixture {
  Fitness_predictor all_rows;
  Scoring() : Predictor_fixture({32}, 0) {
    for (std::int32_t r = 0; r < 32; ++r) all_rows.samples.push_back({0, r});
  }
  void add_constants(std::initializer_list<double> values) {
    for (const double c : values) trainers.add({constant_solution(c, f.nested()), 0.0, 0}, trainer_context());
  }
};

TEST(Predictor_evaluate, exact_estimates_in_order_score_zero) {
  Scoring s;
  s.add_constants({0, 10, 20});
  ASSERT_EQ(s.trainers.members.size(), 3u);
  const double exact[] = {15.5, 8.9375, 8.625};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.trainers.members[i].fitness, exact[i]);
    const evo::Fitness_context fc{&s.f.settings, &s.all_rows, 0};
    EXPECT_EQ(s.trainers.members[i].encoding.fitness(fc), exact[i]);
  }
  EXPECT_EQ(s.all_rows.evaluate(s.context()), 0.0);

  // Stored errors in the reverse order of the estimates: every pair is out of order.
  for (std::size_t i = 0; i < 3; ++i) s.trainers.members[i].fitness = static_cast<double>(i + 1);
  const double reversed = s.all_rows.evaluate(s.context());
  EXPECT_GE(reversed, 1.0);
  EXPECT_LT(reversed, 1.01);
}

TEST(Predictor_evaluate, unmeasurable_trainers_add_nothing_to_the_error_term) {
  struct Case {
    double middle;
    double score;
  };
  // A NaN exact error compares false both ways, as the estimates here do, and is skipped in
  // the error term; +inf puts one pair out of order.
  for (const Case& c : {Case{std::numeric_limits<double>::quiet_NaN(), 0.0}, Case{inf, 1.0 / 3.0}}) {
    Scoring s;
    s.add_constants({0, 10, 20});
    s.trainers.members[1].fitness = c.middle;
    EXPECT_EQ(s.all_rows.evaluate(s.context()), c.score) << c.middle;
  }
  // Estimates off by d contribute 0.001 ln(1 + mean of 0.001 ln(1 + |d|)).
  Scoring s;
  s.add_constants({0, 10, 20});
  for (auto& t : s.trainers.members) t.fitness += 1.0;
  EXPECT_DOUBLE_EQ(s.all_rows.evaluate(s.context()), 0.001 * std::log(1.0 + 0.001 * std::log(2.0)));
}

TEST(Predictor_evaluate, fewer_than_two_trainers_score_inf_and_hill_climb_keeps_nothing) {
  for (const int count : {0, 1}) {
    Scoring s;
    if (count == 1) s.add_constants({10});
    Fitness_predictor p;
    for (std::int32_t r = 0; r < 32; ++r) p.samples.push_back({0, r});
    EXPECT_EQ(p.evaluate(s.context()), inf);
    const Fitness_predictor before = p;
    hv::Random_state rng(4);
    EXPECT_EQ(p.hill_climb(rng, s.context()), inf);
    EXPECT_EQ(p.samples, before.samples);
    EXPECT_NE(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(4)));
  }
}

TEST(Predictor_hill_climb, keeps_only_strict_improvements) {
  Scoring s;
  s.add_constants({0, 10, 20, 31});
  // Rows 30 and 31 order the trainers badly; moving one sample improves or restores.
  Fitness_predictor p = with_samples({{0, 30}, {0, 31}});
  hv::Random_state rng(11);
  double score = p.evaluate(s.context());
  for (int i = 0; i < 50; ++i) {
    const Fitness_predictor before = p;
    const double next = p.hill_climb(rng, s.context());
    if (next < score) {
      EXPECT_NE(p.samples, before.samples);
    } else {
      EXPECT_EQ(next, score);
      EXPECT_EQ(p.samples, before.samples);
    }
    EXPECT_EQ(next, p.evaluate(s.context()));
    score = next;
  }
  EXPECT_LT(score, 1.0);
}

TEST(Predictor_hash, combines_series_and_sign_extended_rows_in_order) {
  EXPECT_EQ(Fitness_predictor().hash(), 0u);
  EXPECT_EQ(with_samples({{1, 2}}).hash(), ((1ull << 24) ^ 2ull) + 0x9e3779b9ull);
  EXPECT_EQ(with_samples({{0, -1}}).hash(), ~0ull + 0x9e3779b9ull);
  EXPECT_NE(with_samples({{0, 1}, {0, 2}}).hash(), with_samples({{0, 2}, {0, 1}}).hash());
  EXPECT_EQ(with_samples({{0, 1}, {0, 2}}).hash(), with_samples({{0, 1}, {0, 2}}).hash());
}

// Views on which a series has no row at or above h, and too few samples asked for.
TEST(Predictor_unusable_series, every_operation_keeps_samples_inside_series_with_rows) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> lengths;
    std::vector<std::int32_t> listed;
    std::int32_t samples;
  };
  const std::vector<Case> cases = {
      {"second series one row", {5, 1}, {5, 1}, 32},
      {"two series one row list", {5, 4}, {5}, 32},
      {"no samples asked", {5, 4}, {5, 4}, 0},
      {"first series empty", {1, 6}, {0, 6}, 8},
  };
  for (const Case& c : cases) {
    Predictor_fixture f(c.lengths, 2);
    f.show({0, 1}, c.listed);
    f.f.settings.predictor_samples = c.samples;
    f.trainers.add({constant_solution(0, f.f.nested()), 0.0, 0}, f.trainer_context());
    f.trainers.add({constant_solution(3, f.f.nested()), 0.0, 0}, f.trainer_context());
    hv::Random_state rng(2);
    for (int round = 0; round < 20; ++round) {
      Fitness_predictor p;
      p.randomize(rng, f.context());
      EXPECT_EQ(p.samples.size(), static_cast<std::size_t>(std::max(1, c.samples))) << c.name;
      expect_inside(p, f.training(), 2);
      p.mutate(rng, f.context(), 1.0);
      expect_inside(p, f.training(), 2);
      p.hill_climb(rng, f.context());
      expect_inside(p, f.training(), 2);
      // Samples placed by hand in the series without rows are moved out by conform.
      p.samples = {{1, 0}, {0, 0}, {1, 3}};
      p.conform(f.f.settings);
      expect_inside(p, f.training(), 2);
      p.samples = {{1, 0}, {0, 1}};
      p.hill_climb(rng, f.context());
      expect_inside(p, f.training(), 2);
    }
  }
}

TEST(Predictor_unusable_series, no_row_at_or_above_h_gives_no_samples) {
  Predictor_fixture f({2, 1}, 2);
  Fitness_predictor p;
  hv::Random_state rng(6);
  p.randomize(rng, f.context());
  EXPECT_TRUE(p.samples.empty());
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(6)));
  const double old_score = p.evaluate(f.context());
  EXPECT_EQ(p.hill_climb(rng, f.context()), old_score);
  EXPECT_FALSE(p.mutate(rng, f.context(), 1.0));
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(hv::Random_state(6)));

  p.samples = {{0, 1}, {1, 0}};
  EXPECT_TRUE(p.conform(f.f.settings));
  EXPECT_TRUE(p.samples.empty());

  // A view that selects no series at all.
  f.training().set_rows({}, {}, {});
  p.randomize(rng, f.context());
  EXPECT_TRUE(p.samples.empty());
}

}  // namespace fitness_predictor_test
