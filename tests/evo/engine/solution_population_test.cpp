// The population work of an island: refill's migration and imports, breeding, the selection
// schemes and submission to the tracker.

#include "evo/engine/solution_population.hpp"

#include "engine_support.hpp"
#include "evo/engine/fitness_predictor.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/solution_cache.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace solution_population_test {

using evo::Individual;
using evo::Solution;
namespace op = math::op;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// y = f(x) over the line y = 2x + 1 on 50 rows, with a predictor over every training row, a
// tracker and a queue, and a population linked to both.
struct Island_fixture {
  std::shared_ptr<evo::Desktop_settings> user = plx_test::line_settings(50);
  std::shared_ptr<evo::Search_settings> settings = evo::make_search_settings(*user, user->data_original, true);
  evo::Fitness_predictor predictor;
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  evo::Solution_population population;

  Island_fixture() {
    const math::Data_set_view& view = *settings->training_view;
    for (std::size_t s = 0; s < view.rows.size(); ++s)
      for (std::size_t p = 0; p < view.rows[s].size(); ++p)
        predictor.samples.push_back({static_cast<std::int32_t>(s), static_cast<std::int32_t>(p)});
    population.tracker = &tracker;
    population.migration_queue = &queue;
  }
  evo::Fitness_context context(std::int32_t island = 0) { return {settings.get(), &predictor, island}; }

  Individual<Solution> random_member(hv::Random_state& rng) {
    Individual<Solution> x;
    x.encoding.randomize_in(rng, context());
    evo::evaluate(x, context());
    return x;
  }
  void add_random_members(int n, std::uint32_t seed = 7) {
    hv::Random_state rng(seed);
    for (int k = 0; k < n; ++k) population.members.push_back(random_member(rng));
  }
};

std::uint64_t word(const hv::Random_state& g) { return hv::random_state_word(g); }

// A seed whose first unit draw is below 0.125 (`below`) or not.
std::uint32_t seed_with_first_unit_draw(bool below) {
  for (std::uint32_t seed = 1;; ++seed) {
    hv::Random_state g(seed);
    if ((hv::random_uniform01(g) < 0.125) == below) return seed;
  }
}

TEST(Solution_population_refill, migration_takes_one_and_sends_while_the_queue_is_short) {
  struct Case {
    int queued_before;
    int members_before;
    std::size_t queued_after;
  };
  for (const Case c : {Case{0, 3, 1}, Case{101, 3, 100}, Case{100, 3, 100}, Case{100, 0, 100}, Case{0, 0, 0}}) {
    Island_fixture f;
    f.add_random_members(c.members_before);
    hv::Random_state fill(3);
    for (int k = 0; k < c.queued_before; ++k) f.queue.push(f.random_member(fill));
    hv::Random_state rng(11);
    f.population.refill(rng, f.context());
    EXPECT_EQ(f.queue.size(), c.queued_after) << c.queued_before << " queued, " << c.members_before << " members";
    // Reaching the target size: the immigrant, the import and random members.
    EXPECT_EQ(f.population.members.size(), 64u);
  }
}

TEST(Solution_population_refill, adds_a_random_member_even_at_the_target_size) {
  // Target 0, nothing queued, an empty front, generation 1: the tracker's random member (a
  // fresh solution) and one random member.
  Island_fixture f;
  f.population.target_size = 0;
  f.population.generation = 1;
  hv::Random_state rng(5);
  f.population.refill(rng, f.context());
  ASSERT_EQ(f.population.members.size(), 2u);
  for (const Individual<Solution>& x : f.population.members) {
    EXPECT_FALSE(x.encoding.equations.empty());
    EXPECT_EQ(x.age, 0);
  }
  // Without a tracker only the random member comes; the queue got the population's emigrant.
  Island_fixture g;
  g.population.tracker = nullptr;
  g.population.target_size = 0;
  g.add_random_members(70);
  hv::Random_state rng2(5);
  g.population.refill(rng2, g.context());
  EXPECT_EQ(g.population.members.size(), 71u);
  EXPECT_EQ(g.queue.size(), 1u);
}

TEST(Solution_population_refill, whole_front_import_at_generation_multiples_of_1024) {
  // Three items in the training front, offered by the tracker's own path.
  Island_fixture seeded;
  {
    hv::Random_state rng(21);
    int offered = 0;
    for (int k = 0; k < 400 && seeded.tracker.training_front().front.size() < 3; ++k) {
      Individual<Solution> x = seeded.random_member(rng);
      seeded.tracker.offer(x, *seeded.settings, 0);
      ++offered;
    }
    ASSERT_GE(seeded.tracker.training_front().front.size(), 2u) << offered;
  }
  const std::size_t front_size = seeded.tracker.training_front().front.size();

  struct Case {
    std::int64_t generation;
    bool low_draw;
    std::size_t imported;
  };
  for (const Case c : {Case{0, true, front_size}, Case{2048, true, front_size}, Case{0, false, 1},
                       Case{1, true, 1}}) {
    Island_fixture f;
    f.tracker.set_fronts(seeded.tracker.validation_front(), seeded.tracker.training_front());
    f.population.migration_queue = nullptr;
    f.population.target_size = 0;
    f.population.generation = c.generation;
    hv::Random_state rng(seed_with_first_unit_draw(c.low_draw));
    f.population.refill(rng, f.context());
    EXPECT_EQ(f.population.members.size(), c.imported + 1) << c.generation << ' ' << c.low_draw;
  }
}

TEST(Solution_population_breed, without_variation_every_child_ties_with_its_parent) {
  Island_fixture f;
  f.add_random_members(20);
  f.population.mutation_rate = 0;
  f.population.crossover_probability = 0;
  std::vector<std::string> before;
  for (const auto& x : f.population.members) before.push_back(x.encoding.to_string(f.settings->context, 1));
  hv::Random_state rng(9);
  f.population.breed(rng, f.context());
  ASSERT_EQ(f.population.members.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(f.population.members[i].encoding.to_string(f.settings->context, 1), before[i]) << i;
}

TEST(Solution_population_breed, children_are_appended_or_replace_and_empty_breeds_draw_nothing) {
  Island_fixture empty;
  hv::Random_state rng(4);
  const std::uint64_t start = word(rng);
  empty.population.breed(rng, empty.context());
  EXPECT_TRUE(empty.population.members.empty());
  EXPECT_EQ(word(rng), start);

  Island_fixture f;
  f.add_random_members(30);
  f.population.breed(rng, f.context());
  EXPECT_GE(f.population.members.size(), 30u);
  EXPECT_LE(f.population.members.size(), 60u);
  for (const auto& x : f.population.members) EXPECT_FALSE(x.encoding.equations.empty());
}

TEST(Solution_population, tallies_each_candidate_evaluation) {
  // Every evaluation over the fixture's predictor walks its 50 rows, which the settings count:
  // the tally must match the rows walked by refill and breed, one candidate per 50 rows.
  Island_fixture f;
  f.add_random_members(10);
  hv::Random_state fill(3);
  f.queue.push(f.random_member(fill));
  const std::int64_t rows_before = f.settings->evaluations.load();
  hv::Random_state rng(8);
  f.population.refill(rng, f.context());
  const std::int64_t after_refill = f.population.load_candidate_evaluations();
  // The immigrant, the tracker's random member and random members up to 64.
  EXPECT_EQ(after_refill, 1 + 1 + (64 - 12));
  f.population.breed(rng, f.context());
  f.population.select(f.context());
  const std::int64_t rows = f.settings->evaluations.load() - rows_before;
  EXPECT_GT(f.population.load_candidate_evaluations(), after_refill);
  EXPECT_EQ(f.population.load_candidate_evaluations() * 50, rows);
}

// Members with hand-made fitness and age; equal encodings unless told.
std::vector<Individual<Solution>> stub_members(const std::vector<std::pair<double, std::int64_t>>& values) {
  std::vector<Individual<Solution>> out;
  for (const auto& [fitness, age] : values) {
    Individual<Solution> x;
    x.fitness = fitness;
    x.age = age;
    out.push_back(std::move(x));
  }
  return out;
}

std::string listing(const std::vector<Individual<Solution>>& v) {
  std::string out;
  for (const auto& x : v) out += "(" + std::to_string(x.fitness) + "," + std::to_string(x.age) + ")";
  return out;
}

TEST(Solution_population_select, the_three_schemes_over_hand_made_members) {
  struct Case {
    std::int32_t island;
    std::int32_t target;
    std::vector<std::pair<double, std::int64_t>> members;
    std::vector<std::pair<double, std::int64_t>> expected;
  };
  const std::vector<Case> cases = {
      // (3, 0) is fitter by score than the dominated (2, 5).
      {1, 3, {{2, 5}, {3, 0}, {1, 5}}, {{1, 5}, {3, 0}, {2, 5}}},
      {0, 3, {{2, 5}, {3, 0}, {1, 5}}, {{1, 5}, {3, 0}, {2, 5}}},
      {4, 2, {{2, 5}, {3, 0}, {1, 5}}, {{1, 5}, {3, 0}}},
      {3, 1, {{2, 5}, {3, 0}, {1, 5}}, {{1, 5}}},
      // Age-fitness culling drops the dominated (2, 5) and may keep two per target member.
      {2, 1, {{2, 5}, {3, 0}, {1, 5}}, {{1, 5}, {3, 0}}},
      // At the target size nothing is culled.
      {2, 3, {{2, 5}, {3, 0}, {1, 5}}, {{1, 5}, {2, 5}, {3, 0}}},
      // An infinite gap gives a NaN score, which sorts after every number.
      {1, 3, {{inf, 0}, {2, 0}, {1, 0}}, {{1, 0}, {2, 0}, {inf, 0}}},
      {1, 2, {{1, 0}, {inf, 0}}, {{1, 0}, {inf, 0}}},
  };
  for (const Case& c : cases) {
    Island_fixture f;
    f.population.target_size = c.target;
    // Distinct encodings, so that no duplicate is found.
    hv::Random_state rng(1);
    f.population.members = stub_members(c.members);
    for (auto& x : f.population.members) x.encoding.randomize_in(rng, f.context());
    f.population.select(f.context(c.island));
    EXPECT_EQ(listing(f.population.members), listing(stub_members(c.expected))) << "island " << c.island;
  }
}

TEST(Solution_population_select, scheme_one_gives_an_infinite_member_a_nan_score_that_sorts_last) {
  // A NaN member stays behind every member with a numeric score, even one that more members
  // dominate.
  Island_fixture f;
  f.population.target_size = 10;
  hv::Random_state rng(2);
  f.population.members = stub_members({{inf, 0}, {1.0, 0}, {3.0, 0}, {2.0, 0}});
  for (auto& x : f.population.members) x.encoding.randomize_in(rng, f.context());
  f.population.select(f.context(1));
  ASSERT_EQ(f.population.members.size(), 4u);
  EXPECT_EQ(f.population.members.back().fitness, inf);
  EXPECT_EQ(listing(f.population.members), listing(stub_members({{1, 0}, {2, 0}, {3, 0}, {inf, 0}})));
}

TEST(Solution_population_select, duplicates_go_only_when_adjacent_and_above_the_target) {
  // NaN fitness everywhere: the culling keeps every member, so only duplicate removal acts.
  Island_fixture f;
  hv::Random_state rng(3);
  Solution a, b, d;
  a.randomize_in(rng, f.context());
  b.randomize_in(rng, f.context());
  d.randomize_in(rng, f.context());
  ASSERT_FALSE(evo::same_solution(a, b));
  f.population.members = stub_members({{nan, 4}, {nan, 2}, {nan, 0}, {nan, 3}, {nan, 1}});
  const Solution encodings[] = {d, a, a, d, b};  // sorted by age: a, b, a, d, d
  for (int k = 0; k < 5; ++k) f.population.members[static_cast<std::size_t>(k)].encoding = encodings[k];
  f.population.target_size = 2;
  f.population.select(f.context(2));
  ASSERT_EQ(f.population.members.size(), 4u);
  // The older d (age 4) went; the two a, with b between them, both stayed.
  std::vector<std::int64_t> ages;
  for (const auto& x : f.population.members) ages.push_back(x.age);
  EXPECT_EQ(ages, (std::vector<std::int64_t>{0, 1, 2, 3}));

  // At or below the target size nothing is removed, even adjacent duplicates.
  Island_fixture g;
  g.population.members = stub_members({{1.0, 0}, {1.0, 0}, {2.0, 0}});
  for (auto& x : g.population.members) x.encoding = a;
  g.population.select(g.context(0));
  EXPECT_EQ(g.population.members.size(), 3u);
}

TEST(Solution_population_select, sizes_left_by_each_scheme) {
  Island_fixture f;
  f.add_random_members(200);
  const std::vector<Individual<Solution>> start = f.population.members;
  for (const std::int32_t island : {0, 1, 2, 5}) {
    f.population.members = start;
    f.population.select(f.context(island));
    EXPECT_LE(f.population.members.size(), island % 3 == 2 ? 128u : 64u) << island;
    if (island % 3 != 2) {
      EXPECT_EQ(f.population.members.size(), 64u);
    }
  }
}

// x - x: simplification changes it.
Solution x_minus_x() {
  math::Bytecode b;
  math::RegisterOp in(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
  in.op.x_index = 0;
  b.ops = {in, in, math::RegisterOp(math::Op(op::SUBTRACT), 0, 1, 0)};
  b.dirty = true;
  Solution s;
  s.equations.push_back(std::move(b));
  return s;
}

TEST(Solution_population_submit, without_a_tracker_nothing_happens) {
  Island_fixture f;
  f.population.tracker = nullptr;
  f.add_random_members(3);
  hv::Random_state rng(1);
  const std::uint64_t start = word(rng);
  EXPECT_FALSE(f.population.submit(f.population.members[0], rng, f.context()));
  EXPECT_EQ(f.population.members.size(), 3u);
  EXPECT_EQ(word(rng), start);
}

TEST(Solution_population_submit, a_member_submitted_from_a_full_vector_is_compared_as_it_was) {
  Island_fixture f;
  Individual<Solution> x;
  x.encoding = x_minus_x();
  evo::evaluate(x, f.context());
  f.population.members.push_back(x);
  f.add_random_members(2);
  f.population.members.shrink_to_fit();
  ASSERT_EQ(f.population.members.size(), f.population.members.capacity());
  const Solution at_call = f.population.members[0].encoding;

  hv::Random_state rng(1);
  ASSERT_TRUE(f.population.submit(f.population.members[0], rng, f.context()));
  // The simplified copy, then the tracker's form when it differs from x - x.
  ASSERT_GE(f.population.members.size(), 4u);
  EXPECT_TRUE(evo::same_solution(f.population.members[0].encoding, at_call));
  EXPECT_FALSE(evo::same_solution(f.population.members[3].encoding, at_call));
  for (std::size_t k = 4; k < f.population.members.size(); ++k)
    EXPECT_FALSE(evo::same_solution(f.population.members[k].encoding, at_call));
  EXPECT_FALSE(f.tracker.training_front().front.empty());
}

}  // namespace solution_population_test
