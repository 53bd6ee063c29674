// The tracker's offer with the term refit at work: the refitted form enters the fronts as a
// second item and reaches the caller through the out individual.

#include "evo/solution/individual.hpp"
#include "evo/solution/solution_tracker.hpp"
#include "search_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using evo::Individual;
using evo::Solution;
using plx_test::call;
using plx_test::eq;
using plx_test::unary;
using plx_test::var;

// y = f0(u) over 20 rows with y = 1 + 2u + a small wobble.
struct Refit_offer {
  plx_test::Search_fixture f{[] {
    std::vector<double> u, y, z;
    for (int i = 0; i < 20; ++i) {
      u.push_back(i);
      y.push_back(1 + 2.0 * i + 0.01 * std::sin(5.0 * i));
      z.push_back(0.0);
    }
    return std::vector<std::vector<double>>{u, y, z};
  }()};
  Refit_offer() { f.settings.search_relation = eq(var(1), call(0, {var(0)})); }
  Individual<Solution> candidate(const char* text) {
    Individual<Solution> x;
    x.encoding.equations.push_back(plx_test::program_of(text, f.nested()));
    x.fitness = 3.0;
    x.age = 2;
    return x;
  }
  double f0_at(const Solution& s, double u) {
    math::Expression e = s.equations.at(0).to_expression(f.nested());
    std::vector<math::Expression> values{plx_test::c(u)};
    e.substitute_variables(values);
    e.simplify(f.nested(), false);
    EXPECT_EQ(e.op.id, math::op::CONSTANT);
    return e.op.real;
  }
};

TEST(Solution_tracker_refit, the_refitted_form_enters_and_reaches_the_caller) {
  Refit_offer o;
  evo::Safe_solution_tracker t;
  Individual<Solution> x = o.candidate("0.7*x0 + 5");
  Individual<Solution> out;
  out.age = -1;
  ASSERT_TRUE(t.offer(x, o.f.settings, 4, &out));
  // The caller's individual and the out individual hold the refitted form.
  for (int u : {0, 7, 19}) EXPECT_NEAR(o.f0_at(out.encoding, u), 1 + 2.0 * u, 0.05) << u;
  EXPECT_TRUE(evo::same_solution(out.encoding, x.encoding));
  EXPECT_EQ(out.age, 2);

  // The filter front holds it with refit flag 0 and no unrefitted twin beats it.
  const auto filter = t.filter_front();
  bool refitted_member = false;
  for (const auto& item : filter.front) {
    if (item.metrics[3] != 0.0) continue;
    refitted_member = true;
    EXPECT_TRUE(evo::same_solution(item.object.encoding, out.encoding));
  }
  EXPECT_TRUE(refitted_member);
  // The cache knows the offered forms, not the refitted one.
  bool flag = false;
  EXPECT_TRUE(t.find_in_cache(o.candidate("0.7*x0 + 5"), flag));
  EXPECT_FALSE(t.find_in_cache(out, flag));
}

TEST(Solution_tracker_refit, no_refit_leaves_the_out_individual) {
  Refit_offer o;
  // sin(f0(u)) has no linear refit.
  o.f.settings.search_relation = eq(var(1), unary(math::op::SIN, call(0, {var(0)})));
  evo::Safe_solution_tracker t;
  Individual<Solution> x = o.candidate("0.7*x0 + 5");
  Individual<Solution> out;
  out.age = -1;
  EXPECT_TRUE(t.offer(x, o.f.settings, 4, &out));
  EXPECT_EQ(out.age, -1);
  EXPECT_TRUE(out.encoding.equations.empty());
  for (const auto& item : t.filter_front().front) EXPECT_EQ(item.metrics[3], 1.0);
}

}  // namespace
