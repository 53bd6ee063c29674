/*
 * Checks Solution::mutate and Solution::simplify on small programs whose outcome can mostly be
 * worked out by hand. A mutation rate of 0 leaves the steps that do not depend on the rate, such
 * as the divisor guard and the redrawing of disallowed operators. At a rate of 1 the tests look at
 * repeatability, program length and a pinned dump instead. mutate works in place, so loops over
 * seeds start from a new fixture or a copy. Settings and predictor reach it through a
 * Fitness_context that holds pointers, so both must outlive the call.
 */
#include "evo/engine/fitness_predictor.hpp"
#include "search_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace mutation_test {

using namespace plx_test;
using evo::Solution;

// y = f0(x) over a 4-row series whose x column holds `xs`; f0 = 1 / x0.
struct Division_fixture {
  Search_fixture f;
  evo::Fitness_predictor predictor;
  Solution solution;

  explicit Division_fixture(std::vector<double> xs)
      : f(std::vector<std::vector<double>>{xs, {1, 2, 3, 4}, {0, 0, 0, 0}}) {
    f.settings.search_relation = eq(var(1), call(0, {var(0)}));
    // The division reads slot 1 over slot 0, so slot 0 is the divisor that the guard may replace.
    solution.equations.push_back(program({input(0), real(1.0), ins(op::DIVIDE, 1, 0)}));
    predictor.samples = {{0, 0}, {0, 1}};
  }
  // The context points into this object, so it may be used only while the fixture exists.
  evo::Fitness_context context() { return {&f.settings, &predictor, 0}; }
  const math::RegisterOp& divisor() const { return solution.equations[0].ops[0]; }
};

TEST(Mutation_division_guard, a_divisor_crossing_zero_becomes_its_mean) {
  // Exact doubles can serve as keys: 0.5, -1, 2 and 3, their sums and a quarter of those sums are
  // all exact in binary, whatever the order of adding.
  std::set<double> seen;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    Division_fixture d({0.5, -1, 2, 3});
    hv::Random_state rng(seed);
    // At rate 0 no random change can touch the divisor, so a constant in its slot comes from the
    // guard.
    d.solution.mutate(rng, d.context(), 0.0);
    if (d.divisor().op.id == op::CONSTANT) {
      seen.insert(d.divisor().op.real);
    } else {
      // If the samples drawn miss the row with -1, no zero crossing is seen and x0 stays.
      EXPECT_EQ(d.divisor().op.id, op::INPUT_VARIABLE);
    }
  }
  // Only four distinct samples holding -1 sum to 4.5: each row drawn once gives 1.125.
  EXPECT_TRUE(seen.count(1.125)) << seen.size();
  // The largest such mean takes -1 once and 3 three times: (-1 + 9) / 4 = 2.
  for (const double v : seen) {
    // Any mean of four samples that hold -1 (so that lo <= 0).
    EXPECT_LE(v, (-1 + 3 * 3) / 4.0);
    // The smallest takes the row with -1 all four times.
    EXPECT_GE(v, -1.0);
  }

  // Samples 0.5, 1, 2, 3 never straddle 0.
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    Division_fixture d({0.5, 1, 2, 3});
    hv::Random_state rng(seed);
    d.solution.mutate(rng, d.context(), 0.0);
    EXPECT_EQ(d.divisor().op.id, op::INPUT_VARIABLE) << seed;
  }
}

TEST(Mutation_rate_zero, only_the_rate_free_steps_run) {
  // x0 * 2.5 + sin(x1): nothing for the guard, nothing illegal.
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3, 4}, {1, 2, 3, 4}, {4, 3, 2, 1}});
  f.settings.search_relation = eq(var(1), call(0, {var(0), var(2)}));
  evo::Fitness_predictor predictor;
  predictor.samples = {{0, 0}};
  const evo::Fitness_context context{&f.settings, &predictor, 0};
  Solution s;
  hv::Random_state draw(5);
  s.equations.push_back(program({input(0), real(2.5), ins(op::MULTIPLY, 0, 1), input(1), ins(op::SIN, 3),
                                 ins(op::ADD, 2, 4)}));
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // Each seed starts from the same program, so a change made under one seed could not carry over
    // to the next.
    Solution m = s;
    hv::Random_state rng(seed);
    EXPECT_FALSE(m.mutate(rng, context, 0.0)) << seed;
    EXPECT_EQ(dump(m), dump(s));
  }
  // Conform still runs: a disallowed live operator is redrawn.
  f.nested().ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::MULTIPLY};
  Solution m = s;
  hv::Random_state rng(3);
  EXPECT_TRUE(m.mutate(rng, context, 0.0));
  for (std::int32_t k = 0; k < 6; ++k) {
    if (m.equations[0].is_live(k)) {
      EXPECT_TRUE(f.nested().allows_op(static_cast<op::OP_ID>(m.equations[0].ops[k].op.id)));
    }
  }
  // Only the disallowed instruction is redrawn; at rate 0 the constant is not perturbed.
  EXPECT_EQ(m.equations[0].ops[1].op.real, 2.5);
}

TEST(Mutation_rate_one, changes_and_repeats_with_the_seed) {
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3, 4}, {1, 2, 3, 4}, {4, 3, 2, 1}}, 2);
  f.settings.search_relation = eq(var(1), add(call(0, {var(0), var(2)}), call(1, {var(2)})));
  f.settings.solution_ops = 10;
  evo::Fitness_predictor predictor;
  predictor.samples = {{0, 0}, {0, 3}};
  const evo::Fitness_context context{&f.settings, &predictor, 0};
  hv::Random_state rng(31);
  Solution s;
  s.randomize(rng, f.settings);
  Solution again = s;
  // Copied after randomize has drawn, so both runs start from the same program and the same random
  // state.
  hv::Random_state rng_again = rng;
  EXPECT_TRUE(s.mutate(rng, context, 1.0));
  EXPECT_TRUE(again.mutate(rng_again, context, 1.0));
  EXPECT_EQ(dump(s), dump(again));
  EXPECT_EQ(hv::random_state_word(rng), hv::random_state_word(rng_again));
  // Mutation rewrites slots but keeps the program length, even when all random changes are on.
  for (const auto& b : s.equations) EXPECT_EQ(b.ops.size(), 10u);
  // Pins both equations, each closed by a bar. A step that draws more, less or in another order
  // changes this text even if the result stays legal.
  EXPECT_EQ(dump(s),
            "1:-3.7309286200488483:1:1:1002209895(0,0,0) 73:nan:0:0:156562411(0,0,0) 2:nan:-2:2:106520663(1,1,1) "
            "41:nan:-3:2:861661728(2,0,2) 23:27.26578473056178:14:0:1771599441(3,3,0) "
            "74:53.821158885571855:54:2:1568627861(1,3,2) 28:241.32721534631625:-2:0:1626222526(1,0,2) "
            "49:nan:0:2:1751910464(4,3,1) 3:313.06064351356883:-1:2:1781000349(5,4,4) "
            "1:16.573816770623718:17:0:72975299(5,4,3) | "
            "1:-176.32831050106236:6:0:1415356579(0,0,0) 1:nan:1:0:1298472895(0,0,0) "
            "46:14.571483088623873:-728:1:1901801578(1,1,1) 1:-176.32831050106236:6:0:1415356579(0,0,0) "
            "29:3.1608691976205643:3:0:1488058729(3,0,1) 24:15.782114727608509:16:0:1023663496(4,0,0) "
            "4:80.933082133014679:81:2:94943790(1,3,3) 41:0.46333272513391099:0:0:2137575625(1,5,0) "
            "79:5.0247054594864293:-10:0:1607254094(5,0,5) 8:18.646148775606566:19:0:1925233627(6,1,2) | ");
}

TEST(Mutation_constant_functions, only_redrawn_whole_at_the_rate) {
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3, 4}, {1, 2, 3, 4}, {4, 3, 2, 1}});
  f.nested().num_inputs = 0;
  f.settings.search_relation = eq(var(1), call(0, {}));
  evo::Fitness_predictor predictor;
  const evo::Fitness_context context{&f.settings, &predictor, 0};
  Solution s;
  s.equations.push_back(program({real(4.0)}));
  hv::Random_state rng(8);
  EXPECT_FALSE(s.mutate(rng, context, 0.0));
  // The dump of a solution closes each equation with a bar, which the dump of a single program
  // does not have.
  EXPECT_EQ(dump(s), dump(program({real(4.0)})) + "| ");
  // One uniform for the equation, one for the closing step.
  EXPECT_EQ(hv::random_state_word(rng), advanced(hv::Random_state(8), 2));
  EXPECT_TRUE(s.mutate(rng, context, 1.0));
  // The one-instruction program grows to the full 32 slots, which shows that it was replaced and
  // not edited in place.
  EXPECT_EQ(s.equations[0].ops.size(), 32u);
}

TEST(Mutation_empty_training_data, guard_and_freeze_are_skipped) {
  // Covers a view with no series at all and a view with one series that has no rows.
  for (const bool one_empty_series : {false, true}) {
    Division_fixture d({0.5, -1, 2, 3});
    if (one_empty_series)
      d.f.settings.training_view->set_rows({0}, {{}}, {});
    else
      d.f.settings.training_view->set_rows({}, {}, {});
    // The samples refer to rows that no longer exist, so they have to go together with the data.
    d.predictor.samples.clear();
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      Solution s = d.solution;
      hv::Random_state rng(seed);
      s.mutate(rng, d.context(), 0.0);
      // The x column held -1, but without rows there is nothing to sample, so the divisor stays
      // x0.
      EXPECT_EQ(s.equations[0].ops[0].op.id, op::INPUT_VARIABLE);
      EXPECT_EQ(s.equations[0].ops[2].op.id, op::DIVIDE);
      Solution wild = d.solution;
      // The result is not compared; repeated mutation at the full rate only has to complete
      // without any data to evaluate.
      for (int round = 0; round < 5; ++round) wild.mutate(rng, d.context(), 1.0);
    }
  }
}

TEST(Simplify_solution, simplifies_only_when_the_final_form_asks) {
  Search_fixture f(std::vector<std::vector<double>>{{1, 2, 3, 4}, {1, 2, 3, 4}, {4, 3, 2, 1}});
  Solution s;
  // This is (x0 - x0) + 2, which reduces to the constant 2.
  s.equations.push_back(program({input(0), input(0), ins(op::SUBTRACT, 0, 1), real(2), ins(op::ADD, 2, 3)}));
  const std::string before = dump(s);
  f.settings.set_final_form_simplified(false);
  hv::Random_state rng(2);
  // With the setting off, simplify must return false and leave even an obvious cancellation alone.
  EXPECT_FALSE(s.simplify(rng, f.settings));
  EXPECT_EQ(dump(s), before);
  f.settings.set_final_form_simplified(true);
  EXPECT_TRUE(s.simplify(rng, f.settings));
  // Simplifying keeps all five slots; the shorter form shows only in what is printed.
  EXPECT_EQ(s.equations[0].ops.size(), 5u);
  EXPECT_EQ(s.equations[0].print(f.nested(), "%.15g"), "2");
}

}  // namespace mutation_test
