// One island generation: the predictor schedule, the offers, repeatability and a search that
// finds a known formula.

#include "evo/engine/coevolution_system.hpp"

#include "engine_support.hpp"
#include "evo/engine/migration_queue.hpp"
#include "evo/engine/search_session.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/solution/solution_cache.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/data/data_set_view.hpp"
#include "math/expr/op_catalog.hpp"
#include "math/row/row_source.hpp"
#include "math/row/value_stack.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace coevolution_system_test {

using evo::Individual;
using evo::Solution;
namespace op = math::op;

// Island installs this as the trainers' seed_update hook. Whatever state the generator passed in
// had, it leaves with the same one, so the tests that compare two runs exactly do not depend on a
// varying seed.
void fixed_trainer_seed(hv::Random_state& g) { g.seed(977u); }

// One island over its own settings, tracker and queue.
struct Island {
  // The order of these members matters: the constructor passes the addresses of tracker and queue
  // to island_template, so both are declared before system, which is therefore built after them
  // and destroyed before them.
  std::shared_ptr<evo::Search_settings> settings;
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  evo::Coevolution_system system;
  hv::Random_state rng;

  // With linked false both pointers are null and the island runs alone. The generator starts from
  // the island index, the same start state that Evolve_thread gives its own generator for that
  // index.
  Island(const evo::Original_settings& user, std::uint32_t index, bool linked = true)
      : settings(evo::make_search_settings(user, user.data_original, true)),
        system(evo::island_template(linked ? &tracker : nullptr, linked ? &queue : nullptr)),
        rng(index) {
    system.island = index;
    system.trainers.seed_update = fixed_trainer_seed;
  }
  void step() { system.step(rng, *settings); }
};

TEST(Coevolution_step, predictor_passes_follow_half_the_generations_plus_ten) {
  const auto user = plx_test::line_settings(50);
  Island island(*user, 0);
  // Collects the solution generation in which each step began, but only for steps that advanced
  // the predictors.
  std::vector<std::int64_t> passes;
  for (int k = 0; k < 30; ++k) {
    const std::int64_t generation = island.system.solutions.generation;
    const std::int64_t before = island.system.predictors.generation;
    island.step();
    if (island.system.predictors.generation != before) passes.push_back(generation);
    // A recorded step must advance the predictors by exactly one and any other step by none, so
    // two passes in one step fail here.
    EXPECT_EQ(island.system.predictors.generation - before, passes.back() == generation ? 1 : 0);
    if (generation >= 20) {
      // Both counters are read after the step. Beginning at generation 20 they are 21 and 21, so
      // the lead is 21 - 10 = 11; beginning at 21 no pass runs and it is 21 - 11 = 10. The two
      // values then alternate.
      const std::int64_t lead = island.system.predictors.generation - island.system.solutions.generation / 2;
      EXPECT_TRUE(lead == 10 || lead == 11) << generation << ": " << lead;
    }
  }
  std::vector<std::int64_t> expected;
  // Up to generation 20 the predictors are still catching up with half the generation plus ten, so
  // every step has a pass. After that only even generations do, which gives 21 + 4 = 25 passes in
  // 30 steps.
  for (std::int64_t g = 0; g <= 20; ++g) expected.push_back(g);
  for (std::int64_t g : {22, 24, 26, 28}) expected.push_back(g);
  EXPECT_EQ(passes, expected);
  EXPECT_EQ(island.system.solutions.generation, 30);
  EXPECT_EQ(island.system.predictors.generation, 25);
  EXPECT_FALSE(island.tracker.training_front().front.empty());
}

TEST(Coevolution_step, an_island_without_links_and_one_that_keeps_no_member_still_advance) {
  const auto user = plx_test::line_settings(50);
  Island unlinked(*user, 0, false);
  unlinked.step();
  EXPECT_EQ(unlinked.system.solutions.generation, 1);
  EXPECT_FALSE(unlinked.system.solutions.members.empty());

  // Target 0 with a queue only: scheme 0 cuts everything, so no age changes and no offer is
  // made, but the counter advances and the predictor schedule goes on.
  Island empty(*user, 0, false);
  empty.system.solutions.target_size = 0;
  for (int k = 0; k < 3; ++k) empty.step();
  EXPECT_EQ(empty.system.solutions.generation, 3);
  EXPECT_TRUE(empty.system.solutions.members.empty());
  // Generations 0, 1 and 2 lie in the opening stretch where every step has a predictor pass, so
  // three steps give three passes even with no members.
  EXPECT_EQ(empty.system.predictors.generation, 3);
}

// Members and generator after `n` generations of island 0 over fresh settings.
struct Run_result {
  std::vector<std::string> members;
  // The generator's final state. Comparing it catches a run that drew a different number of random
  // values yet ended with the same members.
  std::uint64_t state = 0;
};
Run_result run_island(const evo::Original_settings& user, int n) {
  Island island(user, 0);
  for (int k = 0; k < n; ++k) island.step();
  Run_result r;
  for (const Individual<Solution>& x : island.system.solutions.members) {
    char buffer[64];
    // 17 significant digits are enough to tell any two doubles apart, so equal text means equal
    // fitness and not just similar fitness.
    std::snprintf(buffer, sizeof buffer, " %.17g %lld", x.fitness, static_cast<long long>(x.age));
    r.members.push_back(x.encoding.to_string(island.settings->context, 1000) + buffer);
  }
  r.state = hv::random_state_word(island.rng);
  return r;
}

TEST(Coevolution_step, a_seeded_island_repeats_exactly) {
  const auto user = plx_test::line_settings(50);
  const Run_result a = run_island(*user, 50);
  const Run_result b = run_island(*user, 50);
  EXPECT_EQ(a.members, b.members);
  EXPECT_EQ(a.state, b.state);
  // Two empty lists would also compare equal, so the run must have kept members for the comparison
  // to mean anything.
  EXPECT_FALSE(a.members.empty());
}

// y = x z + 1 on 200 rows, x and z uniform in [-2, 2]; +, -, *, / and constants; metric 1.
std::shared_ptr<evo::Desktop_settings> product_settings() {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"x", "z", "y"});
  math::Data_set data;
  // Column 0 holds the row numbers, as in a loaded sheet.
  math::Data_series series(200, 4);
  hv::Random_state g(12345);
  for (int r = 0; r < 200; ++r) {
    // Maps a uniform value from [0, 1) to [-2, 2); 0.25 becomes -1. x and z are drawn in separate
    // statements, which fixes the order of the draws and so the data.
    const double x = 4 * hv::random_uniform01(g) - 2;
    const double z = 4 * hv::random_uniform01(g) - 2;
    series.x[0][r] = r + 1;
    series.x[1][r] = x;
    series.x[2][r] = z;
    series.x[3][r] = x * z + 1;
  }
  data.series.push_back(std::move(series));
  // The statistics are computed before the data set is copied into the settings, so the copy
  // carries them.
  data.update_stats();
  *s->data_original = data;
  s->set_search_relation(math::Expression::from_string("y = f(x, z)", s->context), true);
  // Goes through every operator id, so that operators outside the kept six are switched off
  // explicitly whatever their default was.
  for (unsigned id = 0; id < op::num_ops; ++id) {
    const bool kept = id == op::CONSTANT || id == op::INPUT_VARIABLE || id == op::ADD || id == op::SUBTRACT ||
                      id == op::MULTIPLY || id == op::DIVIDE;
    s->set_building_block(id, kept, -1);
  }
  s->fitness_metric = 1;
  return s;
}

// Population variance of column 3, which is y. For x and z uniform in [-2, 2] it is expected near
// (4/3)² = 1.78, which puts the callers' bound of 1e-10 times the variance near 1.8e-10.
double variance_of_y(const evo::Desktop_settings& s) {
  const auto& y = s.data_original->series[0].x[3];
  double mean = 0;
  for (int r = 0; r < 200; ++r) mean += y[r];
  mean /= 200;
  double v = 0;
  for (int r = 0; r < 200; ++r) v += (y[r] - mean) * (y[r] - mean);
  return v / 200;
}

// The generation in which the training front first holds a member below the error bound, with
// the front's texts, objectives and ages then; -1 when 5000 generations do not reach it.
struct Find_result {
  std::int64_t generation = -1;
  std::vector<std::string> front;
  std::uint64_t state = 0;
  Solution found;
};
// The island is local to this call. A caller that wants to print or evaluate the found expression
// afterwards passes kept, which shares ownership of the settings.
Find_result find_product(const evo::Desktop_settings& user, std::shared_ptr<evo::Search_settings>* kept = nullptr) {
  Island island(user, 0);
  const double bound = 1e-10 * variance_of_y(user);
  Find_result r;
  for (int k = 0; k < 5000 && r.generation < 0; ++k) {
    island.step();
    for (const auto& item : island.tracker.training_front().front) {
      if (item.metrics[0] < bound) {
        // Read after the step, so a hit in the very first step gives 1. Setting it also ends the
        // outer loop; the inner loop runs on, and if several members are below the bound the last
        // one is kept.
        r.generation = island.system.solutions.generation;
        r.found = item.object.encoding;
      }
    }
  }
  // No step has run since the hit, so this is the front of that same generation, or the final
  // front when the search failed.
  for (const auto& item : island.tracker.training_front().front) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, " %.17g %.17g %lld", item.metrics[0], item.metrics[1],
                  static_cast<long long>(item.object.age));
    r.front.push_back(item.object.encoding.to_string(island.settings->context, 1000) + buffer);
  }
  r.state = hv::random_state_word(island.rng);
  if (kept) *kept = island.settings;
  return r;
}

TEST(Coevolution_step, a_seeded_search_finds_a_product_plus_one_and_repeats) {
  const auto user = product_settings();
  std::shared_ptr<evo::Search_settings> settings;
  const Find_result a = find_product(*user, &settings);
  ASSERT_GE(a.generation, 0) << "not found in 5000 generations";
  const math::Expression shown = a.found.display_expression(*settings, false);
  math::Expression left, right;
  // The found solution is a whole equation; only its right side is evaluated below.
  ASSERT_TRUE(shown.split_sides(left, right, false));
  const math::Data_set_view& view = *settings->full_view;
  const auto& data = user->data_original->series[0];
  static const std::vector<math::Bytecode> no_programs;
  // Checked before the loop, which indexes rows 0 to 199 of this view.
  ASSERT_EQ(view.rows[0].size(), 200u);
  for (std::int32_t row = 0; row < 200; ++row) {
    const math::View_row source{&view, 0, &row};
    math::Value_stack<double> stack;
    double value = 0;
    right.evaluate_row_double(&view, 0, &row, &source, &settings->context, &no_programs, stack, &value);
    // A view row is a position in view.rows, not a data row: with rows {3, 7}, view row 1 is data
    // row 7. The inputs are looked up through that mapping to match the row just evaluated.
    const double x = data.x[1][view.rows[0][static_cast<std::size_t>(row)]];
    const double z = data.x[2][view.rows[0][static_cast<std::size_t>(row)]];
    // Compares values and not text, so any algebraically equal form of x z + 1 passes.
    EXPECT_NEAR(value, x * z + 1, 1e-9) << row;
  }
  // Repeats the whole search on a new island with new settings built from the same user settings.
  const Find_result b = find_product(*user);
  EXPECT_EQ(a.generation, b.generation);
  EXPECT_EQ(a.front, b.front);
  EXPECT_EQ(a.state, b.state);
}

TEST(Coevolution_step, a_session_finds_a_product_plus_one) {
  const auto user = product_settings();
  const double bound = 1e-10 * variance_of_y(*user);
  auto session = std::make_shared<evo::Search_session>();
  session->configure(user, 2);
  session->restart(true, 1, 1);
  // The session searches in the background, so this test limits elapsed time instead of
  // generations and does not compare runs. The steady clock keeps the limit independent of changes
  // to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool found = false;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& item : session->snapshot().tracker.training_front().front)
      if (item.metrics[0] < bound) found = true;
  }
  // Does not abort the test on failure, so the session is still asked to stop and waited for.
  EXPECT_TRUE(found);
  session->request_stop();
  EXPECT_TRUE(plx_test::wait_for([&] { return !session->is_running(); }));
}

}  // namespace coevolution_system_test
