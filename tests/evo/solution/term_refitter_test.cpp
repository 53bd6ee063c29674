/*
 * Checks how a term refitter reads a search relation such as y = f0(x), splits an evolved equation
 * for f0 into additive terms, and fits new coefficients for them. The tests follow that path:
 * analysis of the relation and settings, collection and rebuilding of terms, the design matrix,
 * then whole refits, also through the individual that owns the equations. Two variable numberings
 * run side by side: the relation's variables, and the arguments x0, x1 inside a function's own
 * equation. Expressions are compared either by structure after simplification or by value at a
 * chosen point. Settings have to be complete before a refitter is built from them, since its
 * constructor decides whether a refit is possible.
 */
#include "evo/solution/term_refitter.hpp"

#include "evo/engine/fitness_predictor.hpp"
#include "evo/solution/fitness_context.hpp"
#include "evo/solution/individual.hpp"
#include "math/column/column_rows.hpp"
#include "math/fit/lambda_path.hpp"
#include "math/row/value_stack.hpp"
#include "search_fixture.hpp"
#include "support/resource_counts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace term_refitter_test {

using math::Expression;
using plx_test::add;
using plx_test::c;
using plx_test::call;
using plx_test::div;
using plx_test::eq;
using plx_test::mul;
using plx_test::neg;
using plx_test::pow;
using plx_test::sub;
using plx_test::unary;
using plx_test::var;
namespace op = math::op;

const double nan_v = std::numeric_limits<double>::quiet_NaN();

// Variables of the relations below.
constexpr std::int32_t Y = 0, X = 1, Z = 2, X1 = 3, X2 = 4, X3 = 5;

// Settings with no data behind them, enough for analysing a relation. The variable names stand in
// the order of the constants Y to X3, so var(Z) in a relation means the third name.
struct Relation_settings {
  evo::Desktop_settings settings;
  // Two functions by default, so f0 and f1 exist while call(2) or call(7) names a function the
  // settings lack. The options are sized to the same count because a function without an entry
  // there disables the refit.
  explicit Relation_settings(const Expression& relation, std::int32_t functions = 2) {
    settings.context = plx_test::search_context({"y", "x", "z", "x1", "x2", "x3"}, functions);
    settings.function_options.resize(static_cast<std::size_t>(functions));
    settings.search_relation = relation;
  }
};

// Takes the tree by value, so the caller's expression keeps its form. Passing both sides of a
// comparison through this lets the expected tree be written in another but equivalent shape.
Expression simplified(Expression e, const math::Context& context) {
  e.simplify(context, false);
  e.flatten();
  return e;
}

// The value of a call-free tree with every variable i replaced by values[i].
double value_at(const Expression& e, const std::vector<double>& values, const math::Context& context) {
  // Position i in this list replaces variable i, so the values must reach at least as far as the
  // highest variable the tree uses.
  std::vector<Expression> constants;
  for (const double v : values) constants.push_back(c(v));
  Expression copy = e;
  copy.substitute_variables(constants);
  copy.simplify(context, false);
  // A variable or call left in the tree keeps it from folding to one constant; the dump then shows
  // what remained. EXPECT is used because ASSERT can't return from a function that yields a value.
  EXPECT_EQ(copy.op.id, op::CONSTANT) << copy.dump_text();
  return copy.op.real;
}

TEST(Term_refitter_analysis, relations) {
  const Expression fx = call(0, {var(X)});
  const Expression f1z = call(1, {var(Z)});
  // The defaults describe a plain refit of f0 with nothing held fixed. For a relation that must be
  // refused, only the first three members matter, because the loop stops there.
  struct Case {
    const char* name;
    Expression relation;
    bool enabled;
    std::int32_t function = 0;
    bool logistic = false;
    std::vector<std::pair<std::int32_t, double>> fixed = {};
    Expression lhs = {};
    Expression rhs = {};
  };
  // In the first case the call with two arguments is chosen over the one with a single argument,
  // and 0*f1(x3) vanishes from the target, leaving y. Under a logistic, a sibling is held at the
  // value that has no effect: 1 in the product f0*f1, 0 in the sum f0 + f1. Outside a logistic,
  // the sibling goes to the other side instead, giving y - f1(z) as the target. Two calls of the
  // same function leave nothing to solve for, so those relations are refused.
  const std::vector<Case> cases = {
      {"two arguments beat one", eq(var(Y), add(call(0, {var(X1), var(X2)}), mul(c(0), call(1, {var(X3)})))), true,
       0, false, {}, var(Y), call(0, {var(X1), var(X2)})},
      {"call on the left", eq(fx, var(Y)), true, 0, false, {}, var(Y), fx},
      {"call on both sides", eq(fx, call(0, {var(Z)})), false},
      {"two arguments call", eq(var(Y), add(fx, call(0, {var(Z)}))), false},
      {"square root", eq(var(Y), unary(op::SQRT, fx)), true, 0, false, {}, pow(var(Y), c(2.0)), fx},
      {"logistic product", eq(var(Y), unary(op::LOGISTIC, mul(fx, f1z))), true, 0, true, {{1, 1.0}}, var(Y),
       unary(op::LOGISTIC, fx)},
      {"logistic sum with a sibling", eq(var(Y), unary(op::LOGISTIC, add(fx, f1z))), true, 0, true, {{1, 0.0}},
       var(Y), unary(op::LOGISTIC, fx)},
      {"logistic sum with a constant", eq(var(Y), unary(op::LOGISTIC, add(fx, c(1)))), false},
      {"sine", eq(var(Y), unary(op::SIN, fx)), false},
      {"logarithms peeled", eq(unary(op::LOG, var(Y)), unary(op::LOG, fx)), true, 0, false, {}, var(Y), fx},
      {"sibling moves to the target", eq(var(Y), add(fx, f1z)), true, 0, false, {}, sub(var(Y), f1z), fx},
      {"no call", eq(var(Y), var(X)), false},
      {"not an equation", add(var(Y), fx), false},
      {"first of two three-argument calls", eq(add(call(1, {var(X), var(Y), var(Z)}), var(X1)),
                                               call(0, {var(X1), var(X2), var(X3)})),
       true, 1, false, {}, sub(call(0, {var(X1), var(X2), var(X3)}), var(X1)), call(1, {var(X), var(Y), var(Z)})},
      // A relation out of step with its settings must not index past them.
      {"call of a function the settings lack", eq(var(Y), call(2, {var(X)})), false},
      {"negative function index", eq(var(Y), call(-1, {var(X)})), false},
      {"sibling the settings lack", eq(var(Y), unary(op::LOGISTIC, mul(fx, call(7, {var(Z)})))), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Relation_settings r(k.relation);
    const evo::Term_refitter refitter(r.settings);
    // ASSERT ends the whole test, not just this case, so the accessors below are read only when
    // the refitter's state matches the table.
    ASSERT_EQ(refitter.enabled(), k.enabled);
    if (!k.enabled) continue;
    EXPECT_EQ(refitter.function_index(), k.function);
    EXPECT_EQ(refitter.logistic(), k.logistic);
    // Copied and sorted so that the comparison does not depend on the order in which the refitter
    // holds its fixed functions.
    std::vector<std::pair<std::int32_t, double>> fixed(refitter.fixed_functions().begin(),
                                                       refitter.fixed_functions().end());
    std::sort(fixed.begin(), fixed.end());
    EXPECT_EQ(fixed, k.fixed);
    const math::Context& context = r.settings.context;
    EXPECT_EQ(simplified(refitter.lhs(), context), simplified(k.lhs, context));
    EXPECT_EQ(simplified(refitter.rhs(), context), simplified(k.rhs, context));
  }
}

// The relation is one the refitter accepts with default settings, so a refusal here comes from the
// single setting changed in that block.
TEST(Term_refitter_analysis, settings_that_disable_the_refit) {
  const Expression relation = eq(var(Y), call(0, {var(X)}));
  {
    Relation_settings r(relation);
    r.settings.fitness_metric = 10;
    EXPECT_FALSE(evo::Term_refitter(r.settings).enabled());
  }
  {
    Relation_settings r(relation);
    // Addition and subtraction alone are not enough, since a fitted term is a coefficient times an
    // expression. Adding multiplication back is the only change before the second check, which
    // ties the refusal to that operator.
    r.settings.context.ops = {op::CONSTANT, op::INPUT_VARIABLE, op::ADD, op::SUBTRACT};
    EXPECT_FALSE(evo::Term_refitter(r.settings).enabled());
    r.settings.context.ops.push_back(op::MULTIPLY);
    EXPECT_TRUE(evo::Term_refitter(r.settings).enabled());
  }
  {
    Relation_settings r(relation);
    r.settings.function_options.resize(0);
    EXPECT_FALSE(evo::Term_refitter(r.settings).enabled());
  }
}

// Each inverted operator, checked by value: with f0 = t at a row, the target side must give t.
TEST(Term_refitter_analysis, inversion_table) {
  // Both values are positive, so the logarithms, roots and real powers in the table and in their
  // inverses are defined.
  const double t = 0.7, z = 1.9;
  const Expression fx = call(0, {var(X)});
  struct Case {
    const char* name;
    Expression rhs;
    double y;
  };
  // The y of a row is the relation computed forwards from t and z, and the refitter has to undo
  // it. For z - f0, y = 1.9 - 0.7 = 1.2, and the target z - y gives 0.7 back. For the nested case,
  // y is about 7.941; taking off 1.9, dividing by 3 and taking the logarithm returns 0.7. Having
  // the call as first and as second operand matters for subtraction, division and power, whose
  // inverses differ by side.
  const std::vector<Case> cases = {
      {"addition", add(fx, var(Z)), t + z},
      {"addition, call second", add(var(Z), fx), z + t},
      {"subtraction, call first", sub(fx, var(Z)), t - z},
      {"subtraction, call second", sub(var(Z), fx), z - t},
      {"multiplication", mul(var(Z), fx), z * t},
      {"three factors", mul({c(2.0), var(Z), fx}), 2.0 * z * t},
      {"division, call first", div(fx, var(Z)), t / z},
      {"division, call second", div(var(Z), fx), z / t},
      {"negation", neg(fx), -t},
      {"power, call in the base", pow(fx, var(Z)), std::pow(t, z)},
      {"power, call in the exponent", pow(var(Z), fx), std::pow(z, t)},
      {"power of two", pow(c(2.0), fx), std::pow(2.0, t)},
      {"exponential", unary(op::EXP, fx), std::exp(t)},
      {"logarithm", unary(op::LOG, fx), std::log(t)},
      {"square root", unary(op::SQRT, fx), std::sqrt(t)},
      {"nested", add(mul(c(3.0), unary(op::EXP, fx)), var(Z)), 3.0 * std::exp(t) + z},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Relation_settings r(eq(var(Y), k.rhs));
    const evo::Term_refitter refitter(r.settings);
    ASSERT_TRUE(refitter.enabled());
    // Compared without simplifying: after the inversion the bare call must be all that is left on
    // this side.
    EXPECT_EQ(refitter.rhs(), fx);
    EXPECT_FALSE(refitter.logistic());
    // The values are for y, x and z in that order. The target should not contain x, because x
    // occurs only inside the call, so its 0.0 is a filler.
    EXPECT_NEAR(value_at(refitter.lhs(), {k.y, 0.0, z}, r.settings.context), t, 1e-12);
  }
}

// The search for a call does not look below certain operators. Each operator id is given f0 as its
// second child, so the answer shows whether the search went down through that id.
TEST(Term_refitter_analysis, contains_function_call_stop_list) {
  auto stops = [](std::int32_t id) {
    return id == 21 || id == 22 || id == 47 || id == 48 || id == 53 || (id >= 56 && id <= 69) ||
           (id >= 75 && id <= 77) || id > 82 || id < 0;
  };
  // The range runs past both ends on purpose: -1 covers the negative ids, 83 and 84 those above
  // 82, and all of them must stop the search.
  for (std::int32_t id = -1; id <= 84; ++id) {
    SCOPED_TRACE(id);
    math::Op record(static_cast<op::OP_ID>(id));
    record.misc_index = 1;  // for a call: another function
    const Expression e(record, {var(X), call(0, {var(X)})});
    EXPECT_EQ(evo::contains_function_call(e, 0), !stops(id));
  }
  // The call itself counts, not only calls below it, but the function index has to match. The
  // third check finds f3 two levels down, in a call without arguments.
  EXPECT_TRUE(evo::contains_function_call(call(0, {var(X)}), 0));
  EXPECT_FALSE(evo::contains_function_call(call(0, {var(X)}), 1));
  EXPECT_TRUE(evo::contains_function_call(add(var(X), mul(c(2), call(3))), 3));
  EXPECT_FALSE(evo::contains_function_call(var(X), 0));
}

// ---- Terms ----

// y = f0(u, v) with f0 = 2.1*x0 + x0*x1 + 0.5.
struct Worked_example {
  plx_test::Search_fixture f{std::vector<std::vector<double>>{
      {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4}, {1, -1, 2, 0.5, 3, -2, 1, 0}, {4, 1, 7, 3, 2, 5, 0, 6}}};
  evo::Solution solution;
  Worked_example() {
    f.settings.search_relation = eq(var(2), call(0, {var(0), var(1)}));
    solution.equations.push_back(
        plx_test::program_of("2.1*x0 + x0*x1 + 0.5", f.nested()));
  }
};

// Sorting by value makes the check independent of the order in which the terms were collected;
// only the set of values at the given point counts.
std::vector<double> sorted_values(const std::vector<Expression>& terms, const std::vector<double>& at,
                                  const math::Context& context) {
  std::vector<double> v;
  for (const Expression& t : terms) v.push_back(value_at(t, at, context));
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Term_refitter_terms, worked_example) {
  Worked_example w;
  const evo::Term_refitter refitter(w.f.settings);
  ASSERT_TRUE(refitter.enabled());
  std::vector<Expression> substituted, raw;
  ASSERT_TRUE(refitter.collect_terms(w.solution, substituted, raw));
  ASSERT_EQ(raw.size(), 3u);
  ASSERT_EQ(substituted.size(), 3u);
  // Raw terms in x0, x1; substituted ones in the relation's u (variable 0) and v (variable 1).
  const double a = 1.3, b = -0.7;
  // With a = 1.3 and b = -0.7 the terms are 2.73, -0.91 and 0.5, sorted as -0.91, 0.5, 2.73. The
  // old coefficient 2.1 is still part of its term at this stage.
  const std::vector<double> expected = [&] {
    std::vector<double> v{2.1 * a, a * b, 0.5};
    std::sort(v.begin(), v.end());
    return v;
  }();
  // The 99.0 sits at the third variable, which no term should mention; a wrong substitution that
  // brought it in would throw the value far off.
  const std::vector<double> raw_values = sorted_values(raw, {a, b, 99.0}, w.f.nested());
  const std::vector<double> substituted_values = sorted_values(substituted, {a, b, 99.0}, w.f.settings.context);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(raw_values[i], expected[i], 1e-12);
    EXPECT_NEAR(substituted_values[i], expected[i], 1e-12);
  }
  // The vector form substitutes the same way.
  EXPECT_EQ(refitter.collect_terms(raw), substituted);

  // The refit drops the constant term from both vectors before the probe.
  evo::Solution copy = w.solution;
  // Both vectors are edited in place and must stay paired, so the constant 0.5 leaves the raw and
  // the substituted list together: three terms become two.
  EXPECT_TRUE(refitter.refit_core(copy, *w.f.settings.training_view, substituted, raw, 0, 0.01,
                                  math::Lambda_path{0, 100, true, false}, 2, {}));
  EXPECT_EQ(raw.size(), 2u);
  EXPECT_EQ(substituted.size(), 2u);

  // Terms x0, 3 and mean(x1): only x0 depends on the row.
  std::vector<Expression> terms{var(0), c(3.0), unary(op::MEAN, var(1))};
  std::vector<Expression> in_relation = refitter.collect_terms(terms);
  // Starts again from the untouched solution, because the refit above wrote its result into this
  // copy.
  copy = w.solution;
  EXPECT_TRUE(refitter.refit_core(copy, *w.f.settings.training_view, in_relation, terms, 0, 0.01,
                                  math::Lambda_path{0, 100, true, false}, 2, {}));
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0], var(0));
  EXPECT_EQ(in_relation.size(), 1u);
}

// A solution needs as many equations as there are functions, here one. With none or with two,
// collection is refused.
TEST(Term_refitter_terms, collect_terms_checks_the_solution) {
  Worked_example w;
  const evo::Term_refitter refitter(w.f.settings);
  // One element in each vector beforehand makes a cleared or refilled output visible after the
  // refusal.
  std::vector<Expression> substituted{c(1)}, raw{c(2)};
  evo::Solution none;
  EXPECT_FALSE(refitter.collect_terms(none, substituted, raw));
  EXPECT_EQ(raw.size(), 1u);  // untouched
  evo::Solution two = w.solution;
  two.equations.push_back(two.equations[0]);
  EXPECT_FALSE(refitter.collect_terms(two, substituted, raw));

  Relation_settings disabled(eq(var(Y), unary(op::SIN, call(0, {var(X)}))));
  const evo::Term_refitter off(disabled.settings);
  evo::Solution s;
  // Two equations match the two functions of these settings, so the refusals below come from the
  // disabled refitter and not from a wrong equation count.
  s.equations.resize(2);
  EXPECT_FALSE(off.collect_terms(s, substituted, raw));
  EXPECT_FALSE(off.probe_size(raw, s));
  EXPECT_FALSE(off.rebuild_equation(Eigen::VectorXd::Zero(1), raw, s, 1.0));
  EXPECT_FALSE(off.refit_solution(s, *w.f.settings.full_view, 0, {}));
}

TEST(Term_refitter_terms, rebuild_probe_and_fixed_functions) {
  // y = logistic(f0(x) * f1(z)): f1 is held at 1.0.
  plx_test::Search_fixture f(std::vector<std::vector<double>>{{0, 1, 0, 1}, {1, 2, 3, 4}, {2, 2, 2, 2}}, 2);
  f.settings.search_relation = eq(var(0), unary(op::LOGISTIC, mul(call(0, {var(1)}), call(1, {var(2)}))));
  const evo::Term_refitter refitter(f.settings);
  ASSERT_TRUE(refitter.enabled());
  EXPECT_EQ(refitter.num_variables(), 3);

  // A solution with too few equations is refilled with zeros before the fixed constant.
  evo::Solution s;
  refitter.apply_fixed_functions(s);
  ASSERT_EQ(s.equations.size(), 2u);
  const math::Context& nested = f.nested();
  EXPECT_EQ(simplified(s.equations[0].to_expression(nested), nested), c(0.0));
  EXPECT_EQ(simplified(s.equations[1].to_expression(nested), nested), c(1.0));

  // Coefficients (1e-17, 0.5) and intercept 2: 2 + 0.5*x1; 1e-15 keeps its term.
  const std::vector<Expression> raw{var(0), var(1)};
  Eigen::VectorXd b(2);
  // The two small values lie on either side of the cut-off below which a coefficient's term is
  // dropped: 1e-17 goes, 1e-15 stays.
  b << 1e-17, 0.5;
  ASSERT_TRUE(refitter.rebuild_equation(b, raw, s, 2.0));
  const Expression rebuilt = s.equations[0].to_expression(nested);
  // Needs a structural check, since 1e-17 * 7 would be invisible in the value compared next. That
  // value is 2 + 0.5*3 = 3.5.
  EXPECT_FALSE(rebuilt.contains_variable(0));
  EXPECT_NEAR(value_at(rebuilt, {7.0, 3.0, 0.0}, nested), 3.5, 1e-12);
  b << 1e-15, 0.5;
  ASSERT_TRUE(refitter.rebuild_equation(b, raw, s, 2.0));
  EXPECT_TRUE(s.equations[0].to_expression(nested).contains_variable(0));

  // The probe: 1.234 + 2.345*x0 + 3.345*x1, one term 2.345, none the intercept alone.
  ASSERT_TRUE(refitter.probe_size(raw, s));
  // 1.234 + 2.345*1 + 3.345*10 = 37.029; the coefficient grows by 1 from one term to the next.
  // Different inputs for x0 and x1 show that the coefficients went to the right terms.
  EXPECT_NEAR(value_at(s.equations[0].to_expression(nested), {1.0, 10.0, 0.0}, nested), 1.234 + 2.345 + 33.45,
              1e-12);
  ASSERT_TRUE(refitter.probe_size({var(1)}, s));
  EXPECT_NEAR(value_at(s.equations[0].to_expression(nested), {0.0, 1.0, 0.0}, nested), 1.234 + 2.345, 1e-12);
  ASSERT_TRUE(refitter.probe_size({}, s));
  EXPECT_EQ(simplified(s.equations[0].to_expression(nested), nested), c(1.234));

  // A probe larger than the program size fails.
  f.settings.solution_ops = 4;
  // Built anew after the limit was lowered. Three terms with coefficients and an intercept need
  // more than four operations, so the size check has to return false.
  const evo::Term_refitter small(f.settings);
  EXPECT_FALSE(small.probe_size({var(0), var(1), mul(var(0), var(2))}, s));
}

// ---- Design matrix ----


// Two series: 100 and 50 rows; y holds 1000 * series + row.
plx_test::Search_fixture two_series() {
  // Since y encodes series and row, a single y value in the design matrix tells which row it came
  // from: 1007 is row 7 of the second series. The extra 0.05 in x likewise sets the second series
  // apart from the first.
  std::vector<std::vector<std::vector<double>>> series;
  for (const int n : {100, 50}) {
    std::vector<double> x, y, z;
    for (int i = 0; i < n; ++i) {
      x.push_back(0.1 * i + (n == 50 ? 0.05 : 0.0));
      y.push_back(1000.0 * (n == 50) + i);
      z.push_back(std::sin(i));
    }
    series.push_back({x, y, z});
  }
  plx_test::Search_fixture f(series);
  f.settings.search_relation = eq(var(1), call(0, {var(0)}));
  return f;
}

TEST(Term_refitter_design_matrix, rows_order_and_weights) {
  plx_test::Search_fixture f = two_series();
  // A history of 3 makes the first three rows of a series unusable when the whole view is taken,
  // which leaves 97 and 47 rows.
  f.settings.context.max_history_offset = 3;
  const evo::Term_refitter refitter(f.settings);
  ASSERT_TRUE(refitter.enabled());
  evo::Solution s;
  s.equations.push_back(plx_test::program_of("x0", f.nested()));
  const std::vector<Expression> terms{var(0), mul(var(0), var(2))};
  const math::Data_set_view& view = *f.settings.training_view;
  Eigen::MatrixXd X;
  Eigen::VectorXd y, w;

  // Building the matrix must leave this counter as it was, so it is read directly before and after
  // the call.
  const std::uint64_t before = plx_test::stack_values_counted();
  refitter.build_design_matrix(X, y, w, view, terms, s, {});
  EXPECT_EQ(plx_test::stack_values_counted(), before);
  ASSERT_EQ(X.rows(), 97 + 47);
  ASSERT_EQ(X.cols(), 2);
  // Row 3 is the first usable one in either series, so y starts at 3, the second series starts at
  // index 97 with 1003, and the last entry is its row 49.
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[97], 1003.0);
  EXPECT_EQ(y[143], 1049.0);
  EXPECT_DOUBLE_EQ(X(97, 0), 0.35);
  // The second matrix row is data row 4 because of the skipped history, so x is 0.4 and z is
  // sin(4).
  EXPECT_DOUBLE_EQ(X(1, 1), 0.4 * std::sin(4));
  EXPECT_TRUE((w.array() == 1.0).all());

  // Grouped by series, in list order within one.
  refitter.build_design_matrix(X, y, w, view, terms, s, {{1, 7}, {0, 2}, {1, 9}});
  ASSERT_EQ(y.size(), 3);
  // Row 2 lies inside the history of 3 and is still delivered: an explicit list is taken as given,
  // without the cut applied to a whole view. It comes first although it was listed second, because
  // series 0 precedes series 1.
  EXPECT_EQ(y[0], 2.0);
  EXPECT_EQ(y[1], 1007.0);
  EXPECT_EQ(y[2], 1009.0);
  EXPECT_DOUBLE_EQ(X(2, 0), 0.95);

  // A pair naming no series is left out; a position beyond the series' rows is a NaN row.
  refitter.build_design_matrix(X, y, w, view, terms, s, {{5, 0}, {0, 1000000}, {-1, 3}, {0, 4}, {1, -2}});
  // Five pairs give three rows. Series 5 and -1 do not exist and disappear, while positions
  // 1000000 and -2 belong to real series and keep their place as NaN rows, so the target, weight
  // and terms of a row stay aligned.
  ASSERT_EQ(y.size(), 3);
  EXPECT_TRUE(std::isnan(y[0]) && std::isnan(w[0]) && std::isnan(X(0, 0)) && std::isnan(X(0, 1)));
  EXPECT_EQ(y[1], 4.0);
  EXPECT_EQ(w[1], 1.0);
  EXPECT_TRUE(std::isnan(y[2]) && std::isnan(w[2]));

  // The view's weights where it has them.
  math::Data_set_view weighted = view;
  // One weight vector per series with one entry per row, set on a copy so that the fixture's view
  // keeps its own weights.
  weighted.weights = {std::vector<double>(100, 0.5), std::vector<double>(50, 2.0)};
  refitter.build_design_matrix(X, y, w, weighted, terms, s, {{1, 7}, {0, 2}});
  // The weights follow the same grouping as the rows: 0.5 of series 0 comes first, though its pair
  // is second in the list.
  EXPECT_EQ(w[0], 0.5);
  EXPECT_EQ(w[1], 2.0);
}

// ---- Refit ----

double f0_at(const evo::Solution& s, plx_test::Search_fixture& f, double u) {
  // The other arguments are set to zero, so this suits equations for f0 that use x0 alone.
  return value_at(s.equations[0].to_expression(f.nested()), {u, 0.0, 0.0}, f.nested());
}

// The starting equation supplies only its terms; 0.7 and 5 must be replaced by 2 and 1. The data
// are exactly linear, so the tolerance of 1e-9 leaves no room for noticeable shrinkage by a
// penalty.
TEST(Term_refitter_refit, end_to_end_through_refit_terms) {
  std::vector<double> u, y;
  for (int i = 0; i < 20; ++i) {
    u.push_back(i);
    y.push_back(1 + 2.0 * i);
  }
  plx_test::Search_fixture f(std::vector<std::vector<double>>{u, y, u});
  f.settings.search_relation = eq(var(1), call(0, {var(0)}));
  evo::Individual<evo::Solution> x;
  x.encoding.equations.push_back(plx_test::program_of("0.7*x0 + 5", f.nested()));
  x.fitness = 4.5;
  x.age = 7;
  ASSERT_TRUE(x.refit_terms(f.settings, *f.settings.training_view));
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(f0_at(x.encoding, f, i), 1 + 2.0 * i, 1e-9) << i;
  // A refit changes the equations and nothing else. The fitness still belongs to the old equation,
  // so the caller has to evaluate again.
  EXPECT_EQ(x.fitness, 4.5);
  EXPECT_EQ(x.age, 7);

  // A constant equation: the fit has no column and the intercept is the mean.
  plx_test::Search_fixture g(std::vector<std::vector<double>>{{0, 1, 2, 3}, {1, 2, 3, 4}, {0, 0, 0, 0}});
  g.settings.search_relation = eq(var(1), call(0, {var(0)}));
  evo::Individual<evo::Solution> k;
  k.encoding.equations.push_back(plx_test::program_of("5", g.nested()));
  ASSERT_TRUE(k.refit_terms(g.settings, *g.settings.training_view));
  const Expression constant = simplified(k.encoding.equations[0].to_expression(g.nested()), g.nested());
  ASSERT_EQ(constant.op.id, op::CONSTANT);
  // The mean of 1, 2, 3 and 4 is 2.5; the old constant 5 has no influence.
  EXPECT_NEAR(constant.op.real, 2.5, 1e-12);
}

// Noisy data for the fits whose results are compared with each other.
plx_test::Search_fixture noisy(std::int32_t functions = 1) {
  // The part v can be explained only through the third column, and the 0.1 * sin(13 i) part acts
  // as noise. Both series hold the same 40 rows, so a pair's series number does not change its
  // data.
  std::vector<double> u, y, v;
  for (int i = 0; i < 40; ++i) {
    u.push_back(0.25 * i);
    v.push_back(std::cos(0.7 * i));
    y.push_back(3.0 - 1.5 * u.back() + 0.8 * std::sin(u.back()) + 0.1 * std::sin(13.0 * i) + v.back());
  }
  plx_test::Search_fixture f(std::vector<std::vector<std::vector<double>>>{{u, y, v}, {u, y, v}}, functions);
  return f;
}

TEST(Term_refitter_refit, pairs_outside_the_view_change_nothing) {
  plx_test::Search_fixture f = noisy();
  f.settings.search_relation = eq(var(1), call(0, {var(0)}));
  const evo::Term_refitter refitter(f.settings);
  evo::Solution start;
  start.equations.push_back(plx_test::program_of("x0 + sin(x0) + 1", f.nested()));
  std::vector<evo::Predictor_sample> rows;
  // Fourteen rows, 0 to 39 in steps of 3, alternating between the two series.
  for (int i = 0; i < 40; i += 3) rows.push_back({i % 2, i});
  // Every run begins from the same equation, so two results can differ only through the row list.
  auto refit_on = [&](const std::vector<evo::Predictor_sample>& list) {
    evo::Solution s = start;
    EXPECT_TRUE(refitter.refit_solution(s, *f.settings.training_view, 0, list));
    return s;
  };
  const evo::Solution plain = refit_on(rows);
  // The two pairs take different routes: series 5 never becomes a row, while position 1000000
  // becomes a NaN row that the fit has to leave out. Inserting them in the middle of the list
  // checks that the rows after them are not shifted or lost.
  for (const evo::Predictor_sample extra : {evo::Predictor_sample{5, 0}, evo::Predictor_sample{0, 1000000}}) {
    std::vector<evo::Predictor_sample> with = rows;
    with.insert(with.begin() + 2, extra);
    const evo::Solution s = refit_on(with);
    for (const double at : {0.0, 1.3, 4.0, 9.75}) EXPECT_NEAR(f0_at(s, f, at), f0_at(plain, f, at), 1e-9);
  }
}

TEST(Term_refitter_refit, failures_leave_the_individual) {
  // y = exp(f0(x)): the target log(y) has no value where y <= 0.
  plx_test::Search_fixture f(std::vector<std::vector<double>>{{0, 1, 2, 3, 4, 5}, {1, 2, -1, 4, 0, 6}, {0, 0, 0, 0, 0, 0}});
  f.settings.search_relation = eq(var(1), unary(op::EXP, call(0, {var(0)})));
  // Shows that the relation itself is accepted, so the failure below comes from the data.
  ASSERT_TRUE(evo::Term_refitter(f.settings).enabled());
  evo::Individual<evo::Solution> x;
  x.encoding.equations.push_back(plx_test::program_of("0.3*x0 + 1", f.nested()));
  const std::string before = plx_test::dump(x.encoding);
  // Two of the six rows have no target, and the refit gives up instead of fitting the other four.
  // The dumps before and after show that a failed attempt leaves no partial result, such as a
  // probe, in the individual.
  EXPECT_FALSE(x.refit_terms(f.settings, *f.settings.training_view));
  EXPECT_EQ(plx_test::dump(x.encoding), before);

  // An equation whose probe does not fit the program size.
  plx_test::Search_fixture g(std::vector<std::vector<double>>{{0, 1, 2, 3}, {1, 3, 2, 5}, {1, 0, 1, 0}});
  g.settings.search_relation = eq(var(1), call(0, {var(0), var(2)}));
  // Counted as binary nodes, the equation has 7 and fits, but the probe with three coefficients
  // and an intercept has 15.
  g.settings.solution_ops = 9;
  evo::Individual<evo::Solution> big;
  big.encoding.equations.push_back(plx_test::program_of("x0 + x1 + x0*x1", g.nested()));
  const std::string big_before = plx_test::dump(big.encoding);
  EXPECT_FALSE(big.refit_terms(g.settings, *g.settings.training_view));
  EXPECT_EQ(plx_test::dump(big.encoding), big_before);
}

TEST(Term_refitter_refit, fixed_siblings_and_the_vector_form) {
  // y = f0(x) + f1(z): f1's current values enter the target and f1 stays as it was.
  plx_test::Search_fixture f = noisy(2);
  f.settings.search_relation = eq(var(1), add(call(0, {var(0)}), call(1, {var(2)})));
  const evo::Term_refitter refitter(f.settings);
  ASSERT_TRUE(refitter.enabled());
  evo::Solution s;
  s.equations.push_back(plx_test::program_of("x0 + sin(x0)", f.nested(0)));
  // The x0 of f1 is its own argument, which the relation fills with z. So f1 returns v, and the
  // target y - f1(z) is free of it.
  s.equations.push_back(plx_test::program_of("x0", f.nested(1)));
  const std::string f1 = plx_test::dump(s.equations[1]);
  ASSERT_TRUE(refitter.refit_solution(s, *f.settings.training_view, -1, {}));
  EXPECT_EQ(plx_test::dump(s.equations[1]), f1);
  // y - v = 3 - 1.5 u + 0.8 sin(u) + small noise.
  EXPECT_NEAR(f0_at(s, f, 2.0), 3.0 - 3.0 + 0.8 * std::sin(2.0), 0.1);

  // The linear population's form: its own terms, adaptive penalties.
  evo::Solution t = s;
  ASSERT_TRUE(refitter.refit(t, {var(0), unary(op::SIN, var(0))}, *f.settings.training_view, 5, {}));
  EXPECT_NEAR(f0_at(t, f, 2.0), 3.0 - 3.0 + 0.8 * std::sin(2.0), 0.1);
}

TEST(Term_refitter_refit, logistic_refit_holds_the_sibling_at_one) {
  std::vector<double> x, cls, z;
  for (int i = 0; i < 60; ++i) {
    x.push_back(-3.0 + 0.1 * i);
    cls.push_back((x.back() + 0.3 * std::sin(7.0 * i)) > 0.2 ? 1.0 : 0.0);
    z.push_back(5.0);
  }
  plx_test::Search_fixture f(std::vector<std::vector<double>>{cls, x, z}, 2);
  f.settings.search_relation = eq(var(0), unary(op::LOGISTIC, mul(call(0, {var(1)}), call(1, {var(2)}))));
  evo::Individual<evo::Solution> k;
  k.encoding.equations.push_back(plx_test::program_of("x0", f.nested(0)));
  // With z = 5 throughout, f1 is 5 * 0.2 = 1 on the data before the refit, yet as an equation it
  // still depends on its argument. The check below requires it to become the constant 1.
  k.encoding.equations.push_back(plx_test::program_of("x0 * 0.2", f.nested(1)));
  ASSERT_TRUE(k.refit_terms(f.settings, *f.settings.training_view));
  const Expression f1 = simplified(k.encoding.equations[1].to_expression(f.nested(1)), f.nested(1));
  EXPECT_EQ(f1, c(1.0));
  // The decision boundary f0 = 0 lies near x = 0.2, and f0 rises with x.
  const double at_minus = f0_at(k.encoding, f, -1.0), at_plus = f0_at(k.encoding, f, 1.5);
  EXPECT_LT(at_minus, 0.0);
  EXPECT_GT(at_plus, 0.0);
}

TEST(Term_refitter_refit, mutation_refits_on_the_predictor_rows) {
  plx_test::Search_fixture f = noisy();
  f.settings.search_relation = eq(var(1), call(0, {var(0)}));
  evo::Fitness_predictor predictor;
  // Only even rows of the second series. As the noise makes the coefficients depend on the rows
  // used, equal results point to the same row choice.
  for (int i = 0; i < 40; i += 2) predictor.samples.push_back({1, i});
  // Holds pointers to the settings and the predictor, so both must outlive the context.
  const evo::Fitness_context context{&f.settings, &predictor, 0};
  evo::Individual<evo::Solution> x;
  x.encoding.equations.push_back(plx_test::program_of("x0 + sin(x0) + 1", f.nested()));
  evo::Solution expected = x.encoding;
  ASSERT_TRUE(evo::Term_refitter(f.settings).refit_solution(expected, *f.settings.training_view, 0,
                                                             predictor.samples));
  ASSERT_TRUE(x.refit_terms_in(context));
  // Equal dumps ask for the same program, not just close values: the path through the individual
  // has to arrive at what the direct call on the predictor's rows produces.
  EXPECT_EQ(plx_test::dump(x.encoding), plx_test::dump(expected));
}

}  // namespace term_refitter_test
