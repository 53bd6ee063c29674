// The linear population: the monomial enumeration, the division of the work items among
// shares, the budgets, the regularisation-path pass, the greedy stages and the thread body's
// handling of failures, on small exactly linear data.

#include "evo/engine/linear_population.hpp"

#include "evo/engine/migration_queue.hpp"
#include "evo/settings/final_settings.hpp"
#include "evo/settings/settings.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "math/data/data_series.hpp"
#include "math/data/data_set.hpp"
#include "math/expr/op_catalog.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using evo::Linear_population;
using evo::Monomial_enumerator;
using math::Expression;
namespace op = math::op;

// y = 3 + 2a - b on `rows` rows, searched as y = f(a, b) (or y = f(a) with one input).
std::shared_ptr<evo::Search_settings> plane_settings(int inputs = 2, int rows = 200) {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"a", "b", "y"});
  math::Data_set data;
  // The first column is the row number, as a loaded sheet has it.
  math::Data_series series(rows, 4);
  for (int r = 0; r < rows; ++r) {
    const double a = 2.0 * std::sin(0.37 * r), b = std::cos(0.11 * r) + 0.01 * r;
    series.x[0][r] = r + 1;
    series.x[1][r] = a;
    series.x[2][r] = b;
    series.x[3][r] = 3.0 + 2.0 * a - b;
  }
  data.series.push_back(std::move(series));
  data.update_stats();
  *s->data_original = data;
  s->set_search_relation(Expression::from_string(inputs == 1 ? "y = f(a)" : "y = f(a, b)", s->context), true);
  return evo::make_search_settings(*s, s->data_original, true);
}

Expression x(std::int32_t i) {
  Expression e{math::Op(op::INPUT_VARIABLE)};
  e.op.x_index = i;
  return e;
}

Expression product(std::vector<std::int32_t> indices) {
  Expression e{math::Op(op::MULTIPLY)};
  for (const std::int32_t i : indices) e.args.push_back(x(i));
  return e;
}

// A population whose offers are recorded, on a clock that the test moves.
struct Recorder {
  std::shared_ptr<Linear_population> population;
  std::vector<std::vector<Expression>> offers;
  Linear_population::Clock::time_point clock{};
  int clock_reads = 0;

  explicit Recorder(std::shared_ptr<evo::Search_settings> settings, evo::Safe_solution_tracker* tracker = nullptr,
                    evo::Migration_queue* queue = nullptr)
      : population(std::make_shared<Linear_population>(std::move(settings), 0, 1, tracker, queue)) {
    population->offer_observer = [this](const std::vector<Expression>& terms) { offers.push_back(terms); };
    population->now = [this] {
      ++clock_reads;
      return clock;
    };
  }
};

TEST(Monomial_enumerator, steps_through_every_multiset_then_grows) {
  struct Case {
    std::int32_t n;
    std::vector<std::int32_t> start;
    std::vector<std::vector<std::int32_t>> sequence;
  };
  const Case cases[] = {
      {3, {0, 0}, {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}, {0, 0, 0}}},
      {2, {}, {{0}, {1}, {0, 0}, {1, 0}, {1, 1}, {0, 0, 0}}},
      {1, {0}, {{0, 0}, {0, 0, 0}}},
      {3, {2, 2, 2}, {{0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " from " << testing::PrintToString(c.start));
    Monomial_enumerator e{c.n, c.start};
    for (const auto& expected : c.sequence) {
      e.next();
      EXPECT_EQ(e.indices, expected);
    }
  }
  // Every multiset of 3 of 4 indices once, non-increasing.
  Monomial_enumerator e{4, {0, 0, 0}};
  int count = 0;
  while (e.indices.size() == 3) {
    EXPECT_GE(e.indices[0], e.indices[1]);
    EXPECT_GE(e.indices[1], e.indices[2]);
    ++count;
    e.next();
  }
  EXPECT_EQ(count, 20);
}

TEST(Monomial_enumerator, expression_is_the_term) {
  Expression one{math::Op(op::CONSTANT)};
  one.op.real = 1.0;
  EXPECT_EQ((Monomial_enumerator{3, {}}.expression()), one);
  EXPECT_EQ((Monomial_enumerator{3, {2}}.expression()), x(2));
  const Expression p = Monomial_enumerator{3, {2, 0}}.expression();
  EXPECT_EQ(p, product({2, 0}));
  ASSERT_EQ(p.args.size(), 2u);
  EXPECT_EQ(p.args[0].op.x_index, 2);
  EXPECT_EQ(p.args[1].op.x_index, 0);
}

TEST(Linear_population, construction) {
  const auto settings = plane_settings();
  for (const int count : {0, -3}) {
    Linear_population p(settings, 0, count, nullptr, nullptr);
    EXPECT_EQ(p.share_count, 1);
    EXPECT_TRUE(p.running);
    EXPECT_FALSE(p.stop_requested);
    EXPECT_EQ(p.item_counter, 0);
    EXPECT_TRUE(std::isinf(p.model.fitness));
    EXPECT_EQ(p.model.age, 0);
    EXPECT_EQ(p.model.encoding.equations.size(), 1u);
    EXPECT_TRUE(p.refitter.enabled());
    EXPECT_EQ(p.refitter.num_variables(), 2);
    EXPECT_EQ(p.training_view, settings->training_view.get());
  }
}

TEST(Linear_population, each_share_takes_its_items) {
  // Item 0 is the variable pass, items 1..5 the stages.
  struct Case {
    int index, count;
    std::vector<int> items;
  };
  const Case cases[] = {
      {0, 0, {0, 1, 2, 3, 4, 5}}, {0, -3, {0, 1, 2, 3, 4, 5}}, {0, 1, {0, 1, 2, 3, 4, 5}},
      {0, 2, {0, 2, 4}},          {1, 2, {1, 3, 5}},           {1, 3, {2, 5}},
      // The largest numbers a hosts message can carry: the item counter plus the index passes
      // the 32-bit range.
      {2147483646, 2147483647, {1}}, {2147483645, 2147483646, {1}}, {1, 2147483647, {}},
  };
  const auto settings = plane_settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
    Linear_population p(settings, c.index, c.count, nullptr, nullptr);
    std::vector<int> run;
    for (int k = 0; k < 6; ++k)
      if (!p.skip_item()) run.push_back(k);
    EXPECT_EQ(run, c.items);
    EXPECT_EQ(p.item_counter, 6);
  }
}

TEST(Linear_population, budget_and_stop_request) {
  Recorder r(plane_settings());
  Linear_population& p = *r.population;
  p.reset_timer();
  EXPECT_FALSE(p.should_stop());
  r.clock += std::chrono::seconds(120);
  EXPECT_FALSE(p.should_stop());  // strictly more than the budget
  r.clock += std::chrono::milliseconds(1);
  EXPECT_TRUE(p.should_stop());
  p.reset_timer();
  EXPECT_FALSE(p.should_stop());
  {
    std::lock_guard<std::mutex> hold(p.mutex);
    p.stop_requested = true;
  }
  EXPECT_TRUE(p.should_stop());
}

TEST(Linear_population, variable_pass_offers_each_new_support_once) {
  Recorder r(plane_settings());
  r.population->reset_timer();
  r.population->variable_pass();
  ASSERT_GE(r.offers.size(), 2u);
  EXPECT_TRUE(r.offers.front().empty());  // the first step has an infinite penalty
  for (std::size_t i = 1; i < r.offers.size(); ++i) EXPECT_NE(r.offers[i], r.offers[i - 1]) << i;
  // The full model x0, x1 is reached.
  EXPECT_EQ(r.offers.back(), (std::vector<Expression>{x(0), x(1)}));
}

// y = a + b - 0.3 c on 200 rows, with c close to a + b: c correlates best with y and enters
// the path first, but its exact coefficient is negative, so on the way down the penalty it
// leaves the support and comes back with the other sign.
std::shared_ptr<evo::Search_settings> returning_settings() {
  auto s = std::make_shared<evo::Desktop_settings>();
  s->set_variables({"a", "b", "c", "y"});
  math::Data_set data;
  math::Data_series series(200, 5);
  hv::Random_state g(31);
  for (int r = 0; r < 200; ++r) {
    const double a = 4 * hv::random_uniform01(g) - 2, b = 4 * hv::random_uniform01(g) - 2;
    const double c = a + b + 0.3 * (4 * hv::random_uniform01(g) - 2);
    series.x[0][r] = r + 1;
    series.x[1][r] = a;
    series.x[2][r] = b;
    series.x[3][r] = c;
    series.x[4][r] = a + b - 0.3 * c;
  }
  data.series.push_back(std::move(series));
  data.update_stats();
  *s->data_original = data;
  s->set_search_relation(Expression::from_string("y = f(a, b, c)", s->context), true);
  return evo::make_search_settings(*s, s->data_original, true);
}

TEST(Linear_population, a_support_that_returns_after_another_is_offered_again) {
  Recorder r(returning_settings());
  r.population->reset_timer();
  r.population->variable_pass();
  // Each support once per stretch of steps that keep it: {a, b, c} again after {a, b}.
  const std::vector<std::vector<Expression>> expected = {{}, {x(2)}, {x(0), x(2)}, {x(0), x(1), x(2)}, {x(0), x(1)},
                                                         {x(0), x(1), x(2)}};
  EXPECT_EQ(r.offers, expected);
}

TEST(Linear_population, no_path_model_fits_four_instructions) {
  Recorder r(plane_settings());
  r.population->settings->solution_ops = 4;
  r.population->reset_timer();
  r.population->variable_pass();
  EXPECT_TRUE(r.offers.empty());
  EXPECT_EQ(r.population->item_counter, 1);
}

TEST(Linear_population, a_stage_ends_when_every_candidate_is_skipped) {
  // One input: stage 1 tries x0, then only x0 again, which is already in the list; stage 2
  // tries x0^2 alone, then x0 beside it.
  struct Case {
    int degree;
    std::vector<std::vector<Expression>> offers;
  };
  const Case cases[] = {
      {1, {{x(0)}}},
      {2, {{product({0, 0})}, {product({0, 0}), x(0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degree);
    Recorder r(plane_settings(1));
    r.population->reset_timer();
    r.population->run_stage(c.degree);
    EXPECT_EQ(r.offers, c.offers);
  }
  // With two instructions no candidate fits (the probe or the refit fails): every sweep still
  // ends, after one try of each monomial of the first sweep.
  evo::Migration_queue queue;
  Recorder r(plane_settings(), nullptr, &queue);
  r.population->settings->solution_ops = 2;
  r.population->reset_timer();
  for (int d = 1; d <= 5; ++d) r.population->run_stage(d);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_LE(r.offers.size(), 2u + 3u + 4u + 5u + 6u);
  EXPECT_LT(r.clock_reads, 200);
}

TEST(Linear_population, a_used_budget_ends_the_stages) {
  Recorder r(plane_settings());
  r.population->reset_timer();
  r.clock += std::chrono::seconds(121);
  r.population->run_stages();  // the budget is reset at the start
  const std::size_t with_budget = r.offers.size();
  EXPECT_GT(with_budget, 0u);

  Recorder late(plane_settings());
  late.population->reset_timer();
  late.population->offer_observer = [&late](const std::vector<Expression>& terms) {
    late.offers.push_back(terms);
    late.clock += std::chrono::seconds(121);  // the budget runs out during the first stage
  };
  late.population->run_stages();
  EXPECT_EQ(late.offers.size(), 1u);
}

void run_on_thread(Linear_population& p) {
  std::thread t([&p] { p.run(); });
  t.join();
}

TEST(Linear_population, exact_linear_data_reaches_the_tracker_and_the_queue) {
  const auto settings = plane_settings();
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  Linear_population p(settings, 0, 1, &tracker, &queue);
  run_on_thread(p);
  EXPECT_FALSE(p.running);
  const evo::Training_front front = tracker.training_front();
  ASSERT_GT(front.size(), 0u);
  double best = std::numeric_limits<double>::infinity(), worst = 0.0;
  for (std::size_t i = 0; i < front.size(); ++i) {
    const double error = front[i].metrics[0];
    best = std::min(best, error);
    worst = std::max(worst, error);
  }
  EXPECT_LT(best, 1e-6);
  EXPECT_LT(best, worst * 1e-4);  // far below the constant model
  EXPECT_GT(queue.size(), 2u);
}

TEST(Linear_population, a_requested_stop_or_another_share_does_no_work) {
  {
    Recorder r(plane_settings());
    {
      std::lock_guard<std::mutex> hold(r.population->mutex);
      r.population->stop_requested = true;
    }
    run_on_thread(*r.population);
    EXPECT_TRUE(r.offers.empty());
    EXPECT_FALSE(r.population->running);
    EXPECT_TRUE(r.population->stop_requested);  // a stop before the body stays requested
  }
  {
    Linear_population p(plane_settings(), 2, 2, nullptr, nullptr);
    std::vector<std::vector<Expression>> offers;
    p.offer_observer = [&offers](const std::vector<Expression>& terms) { offers.push_back(terms); };
    run_on_thread(p);
    EXPECT_TRUE(offers.empty());
    EXPECT_EQ(p.item_counter, 0);
    EXPECT_FALSE(p.running);
  }
}

TEST(Linear_population, a_failure_ends_the_thread_and_is_reported) {
  Linear_population p(plane_settings(), 0, 1, nullptr, nullptr);
  p.offer_observer = [](const std::vector<Expression>&) { throw std::runtime_error("refit exploded"); };
  testing::internal::CaptureStderr();
  run_on_thread(p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refit exploded"), std::string::npos) << err;
  EXPECT_FALSE(p.running);
}

TEST(Linear_population, a_failed_refit_hands_nothing_on) {
  const auto settings = plane_settings();
  evo::Safe_solution_tracker tracker;
  evo::Migration_queue queue;
  Linear_population p(settings, 0, 1, &tracker, &queue);
  settings->solution_ops = 2;  // nothing fits
  EXPECT_FALSE(p.offer({x(0), x(1)}));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(tracker.training_front().size(), 0u);
  settings->solution_ops = 32;
  EXPECT_TRUE(p.offer({x(0), x(1)}));
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_LT(p.model.encoding.error(*settings->training_view, *settings, 0), 1e-6);
}

}  // namespace
