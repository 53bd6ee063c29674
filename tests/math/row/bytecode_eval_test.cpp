/*
 * Runs small register programs as the bodies of function calls and checks both the value and the
 * state of the value stack. The first tests build instructions by hand, so that call indexes,
 * operands, liveness and history limits can be varied one at a time, and read results through
 * `Program_fixture::at`. The last two draw random trees with `Tree_maker`: one compares a compiled
 * body with its own tree, the other a run call with its inlined and walked forms. The fixtures
 * hold the stack, the contexts and the current row, which must be set before an evaluation.
 */
#include "math/expr/bytecode.hpp"
#include "row_eval_support.hpp"
#include "utility/random.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace bytecode_eval_test {

using namespace plx_test;
using math::Bytecode;
using math::Expression;
using math::RegisterOp;
namespace op = math::op;

const double nan = std::numeric_limits<double>::quiet_NaN();

math::Op constant(double v) {
  math::Op o(op::CONSTANT);
  o.real = v;
  return o;
}
math::Op input(std::int32_t x) {
  math::Op o(op::INPUT_VARIABLE);
  o.x_index = x;
  return o;
}
math::Op with_fields(op::OP_ID id, std::int32_t integer = 0, std::int32_t misc_index = 0) {
  math::Op o(id);
  o.integer = integer;
  o.misc_index = misc_index;
  return o;
}

// Marks the hand-built program dirty because its liveness flags have not been computed yet. The
// first run fills `live` and clears the mark; a later change to `ops` needs the mark set again.
Bytecode program(std::vector<RegisterOp> ops) {
  Bytecode b;
  b.ops = std::move(ops);
  b.dirty = true;
  return b;
}

// x = 1 .. 5 in one series; the caller has `functions` nested functions whose contexts are
// copies of its own history settings.
struct Program_fixture : Row_fixture {
  std::vector<Bytecode> programs;
  math::Value_stack<double> stack;

  explicit Program_fixture(std::int32_t functions = 2) : Row_fixture({{1, 2, 3, 4, 5}}) {
    // Copied before the caller's function fields are set, so the nested contexts carry the history
    // settings but not the list they are put in.
    const math::Context nested = context;
    context.num_functions = functions;
    context.function_context.assign(static_cast<std::size_t>(functions), nested);
  }

  // Evaluates `e` at row `r` through the entry, which gets the address of the member `row`. A
  // result of -12345 would mean that nothing was written. The stack must be empty afterwards, so a
  // run that leaves registers or frames behind fails even when its value is right.
  double at(const Expression& e, int r) {
    row = r;
    double out = -12345;
    e.evaluate_row_double_set(&view, 0, &row, &source, &context, &programs, stack, &out);
    EXPECT_EQ(stack.top, 0u);
    EXPECT_TRUE(stack.frames.empty());
    return out;
  }
};

TEST(Program_run, ArgumentsAreReadThroughTheCall) {
  Program_fixture f;
  f.programs = {program({}), program({RegisterOp(input(0), 0, 0, 0)})};
  // An empty program is NaN and takes no registers.
  EXPECT_TRUE(std::isnan(f.at(call(0, {var(0)}), 2)));
  // Has to come before the other calls: the stack is shared by the whole test, and `slots` keeps
  // its size after a run.
  EXPECT_EQ(f.stack.slots.size(), 0u);
  // Row 2 holds 3, so the argument is 3 + 1 = 4 and program 1 hands it back. Without an argument
  // its Input Variable has nothing to read.
  EXPECT_EQ(f.at(call(1, {node(op::ADD, {var(0), num(1)})}), 2), 4);
  EXPECT_TRUE(std::isnan(f.at(call(1, {}), 2)));

  // 3 * x2: the third argument, NaN without one.
  f.programs = {program({RegisterOp(constant(3), 0, 0, 0), RegisterOp(input(2), 0, 0, 0),
                         RegisterOp(math::Op(op::MULTIPLY), 0, 1, 0)})};
  EXPECT_TRUE(std::isnan(f.at(call(0, {num(1), num(2)}), 2)));
  EXPECT_EQ(f.at(call(0, {num(1), num(2), var(0)}), 2), 9);
}

TEST(Program_run, CallIndexesMustNameAProgramAndANestedContext) {
  Program_fixture f;
  f.programs = {program({RegisterOp(constant(1), 0, 0, 0)}), program({RegisterOp(constant(2), 0, 0, 0)})};
  // The two programs return different constants, so 2 shows that index 1 was the one run.
  EXPECT_EQ(f.at(call(1, {}), 0), 2);
  EXPECT_TRUE(std::isnan(f.at(call(2, {}), 0)));
  EXPECT_TRUE(std::isnan(f.at(call(-1, {}), 0)));
  // After inlining, a call beyond the programs is still a call, and still NaN.
  Expression beyond = node(op::ADD, {call(2, {var(0)}), num(1)});
  beyond.inline_function_calls(f.programs, f.context);
  EXPECT_TRUE(beyond.contains_function_call());
  EXPECT_TRUE(std::isnan(f.at(beyond, 3)));
  // A program without a nested context (a mismatched reply) does not run.
  f.context.function_context.resize(1);
  EXPECT_TRUE(std::isnan(f.at(call(1, {}), 0)));
  // At the entry only the programs bound the index; num_functions bounds the deep walker.
  f.context.function_context.resize(2);
  f.context.num_functions = 0;
  EXPECT_EQ(f.at(call(1, {}), 0), 2);
  EXPECT_TRUE(std::isnan(f.at(history(op::DELAY, 0, 0, {call(1, {})}), 0)));
}

TEST(Program_run, OperatorsWithoutARowFormAreNanInsideAProgram) {
  Program_fixture f;
  // Program 0 has a value, so the NaN of the first case comes from the call instruction and not
  // from a bad index. Entry 1 is overwritten by each case, and the argument it gets is an ordinary
  // 3.
  f.programs = {program({RegisterOp(constant(4), 0, 0, 0)}), {}};
  const RegisterOp x(input(0), 0, 0, 0);
  struct Case {
    const char* what;
    std::vector<RegisterOp> ops;
  };
  const Case cases[] = {
      {"call of an existing program", {RegisterOp(with_fields(op::FUNCTION, 0, 0), 0, 0, 0)}},
      {"mean", {x, RegisterOp(math::Op(op::MEAN), 0, 0, 0)}},
      {"N", {RegisterOp(math::Op(op::NUM_POINTS), 0, 0, 0)}},
      {"delay of an expression", {x, RegisterOp(with_fields(op::DELAY, 0), 0, 0, 0)}},
      {"moving average of an expression", {x, RegisterOp(with_fields(op::SMA, 1), 0, 0, 0)}},
      {"derivative", {x, RegisterOp(math::Op(op::DERIVATIVE), 0, 0, 0)}},
      {"id 83", {RegisterOp(math::Op(static_cast<op::OP_ID>(83)), 0, 0, 0)}},
  };
  for (const Case& c : cases) {
    f.programs[1] = program(c.ops);
    EXPECT_TRUE(std::isnan(f.at(call(1, {var(0)}), 2))) << c.what;
  }
}

TEST(Program_run, LiveInstructionsWithOperandsOutsideTheProgramAreNan) {
  Program_fixture f;
  const RegisterOp two(constant(2), 0, 0, 0);
  const RegisterOp three(constant(3), 0, 0, 0);
  struct Case {
    const char* what;
    std::vector<RegisterOp> ops;
    double expected;
  };
  // An operand has to name an earlier instruction, but only the fields an operator reads count: 2
  // - 3 = -1 whatever the third field holds, and negate reads just the first. In the last case the
  // result is the final constant, which does not use the add, so the add's 9s do no harm. The
  // smallest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
  const Case cases[] = {
      {"operand after the instruction", {two, RegisterOp(math::Op(op::ADD), 0, 5, 0)}, nan},
      {"operand naming the instruction itself", {two, RegisterOp(math::Op(op::ADD), 0, 1, 0)}, nan},
      {"negative operand", {two, RegisterOp(math::Op(op::NEGATE), -1, 0, 0)}, nan},
      {"unused field far outside", {two, three, RegisterOp(math::Op(op::SUBTRACT), 0, 1, 1000000)}, -1},
      {"unused field negative", {two, RegisterOp(math::Op(op::NEGATE), 0, -7, -2147483647 - 1)}, -2},
      {"dead instruction with bad operands", {RegisterOp(math::Op(op::ADD), 9, 9, 9), two}, 2},
  };
  for (const Case& c : cases) {
    f.programs = {program(c.ops)};
    expect_value(c.expected, f.at(call(0, {}), 0), c.what);
  }
}

TEST(Program_run, DeadInstructionsAreNotAppliedAndStaleFlagsAreRefreshed) {
  Program_fixture f;
  // An argument that needs a few slots of its own to evaluate.
  Expression deep = var(0);
  // Each round adds 1, so the argument is x + 6, which is 9 at row 2.
  for (int i = 0; i < 6; ++i) deep = node(op::ADD, {num(1), deep});
  f.programs = {program({RegisterOp(input(0), 0, 0, 0), RegisterOp(constant(7), 0, 0, 0)})};
  ASSERT_TRUE(f.programs[0].dirty);
  EXPECT_EQ(f.at(call(0, {deep}), 2), 7);
  EXPECT_FALSE(f.programs[0].dirty);
  ASSERT_EQ(f.programs[0].live.size(), 2u);
  EXPECT_EQ(f.programs[0].live[0], 0);
  // Only the two registers were ever taken: the dead Input Variable evaluated nothing.
  EXPECT_EQ(f.stack.slots.size(), 2u);

  // Made live, the same instruction evaluates the argument on top of the registers.
  f.programs[0].ops.push_back(RegisterOp(math::Op(op::ADD), 0, 1, 0));
  // `live` still describes the two-instruction program, where instruction 0 was dead. The mark has
  // it worked out again; the add then reads both registers and gives 9 + 7 = 16.
  f.programs[0].dirty = true;
  EXPECT_EQ(f.at(call(0, {deep}), 2), 16);
  EXPECT_GT(f.stack.slots.size(), 3u);
}

TEST(Program_run, HistoryInstructionsFollowTheNestedContext) {
  Program_fixture f(1);
  // A window of 2 at row 3 averages rows 2 and 3: (3 + 4) / 2 = 3.5.
  f.programs = {program({RegisterOp(with_fields(op::SMA_VARIABLE, 2, 0), 0, 0, 0)})};
  EXPECT_EQ(f.at(call(0, {}), 3), 3.5);
  // Lowers the limit in the function's context alone, so the same operator loses its value inside
  // the program and keeps it outside.
  f.context.function_context[0].max_history_offset = 0;
  EXPECT_TRUE(std::isnan(f.at(call(0, {}), 3)));
  EXPECT_EQ(f.at(history(op::SMA_VARIABLE, 2, 0), 3), 3.5);  // the caller still has history
  // The window wraps under the function's limit: 7 mod (2 + 1) = 1.
  f.context.function_context[0].max_history_offset = 2;
  f.programs = {program({RegisterOp(with_fields(op::DELAYED_VARIABLE, 7, 0), 0, 0, 0)})};
  EXPECT_EQ(f.at(call(0, {}), 3), 3);
}

TEST(Program_run, RunsNestOnlyThroughArguments) {
  Program_fixture f;
  const auto times_two = program({RegisterOp(input(0), 0, 0, 0), RegisterOp(constant(2), 0, 0, 0),
                                  RegisterOp(math::Op(op::MULTIPLY), 0, 1, 0)});
  const auto plus_one = program({RegisterOp(input(0), 0, 0, 0), RegisterOp(constant(1), 0, 0, 0),
                                 RegisterOp(math::Op(op::ADD), 0, 1, 0)});
  f.programs = {times_two, plus_one};
  // The inner call is evaluated as the outer program's argument: (3 + 1) * 2 = 8, where the
  // opposite nesting would give 7. Below, program 0 is active twice and needs separate registers:
  // 3 * 2 * 2 = 12.
  EXPECT_EQ(f.at(call(0, {call(1, {var(0)})}), 2), 8);
  EXPECT_EQ(f.at(call(0, {call(0, {var(0)})}), 2), 12);
  // Both frames were held at once: 3 registers each, and the argument's slots above them.
  EXPECT_GE(f.stack.slots.size(), 6u);
  // The same calls below a delay are inlined and walked one row back.
  EXPECT_EQ(f.at(history(op::DELAY, 1, 0, {call(0, {call(1, {var(0)})})}), 2), 6);
  // Row 1 holds 2, so the nested calls one row back give (2 + 1) * 2 = 6 above and 2 * 2 * 2 = 8
  // here.
  EXPECT_EQ(f.at(history(op::DELAY, 1, 0, {call(0, {call(0, {var(0)})})}), 2), 8);
}

// ---- Agreement of the three ways a call gets its value ----

// Random trees over the operators whose row form all evaluators share.
class Tree_maker {
 public:
  explicit Tree_maker(std::uint64_t seed) : g_(hv::random_state_from_word(seed)) {}

  // A tree over variables 0 .. variables - 1; calls of f0 with two call-free arguments when
  // `calls` is set; expression history forms (which a program cannot compute) unless `flat`.
  Expression make(int depth, int variables, bool calls, bool flat = false) {
    // With no depth left only the leaves 0 .. 2 can be drawn, which ends the recursion. Otherwise
    // 12 and 13 both land in the default case.
    int pick = hv::random_int(g_, 0, depth <= 0 ? 2 : 13);
    // Turns the two expression history forms into additions. The history leaf of case 2 stays,
    // since a program can compute it.
    if (flat && (pick == 10 || pick == 11)) pick = 3;
    switch (pick) {
      case 0: return num(constants[hv::random_int(g_, 0, 5)]);
      case 1: return var(hv::random_int(g_, 0, variables - 1));
      // The variable index covers all three series whatever `variables` is, because this leaf
      // reads a series directly and not an argument of the call.
      case 2: return history(op::SMA_VARIABLE, hv::random_int(g_, 0, 3), hv::random_int(g_, 0, 2));
      case 3: return node(op::ADD, {make(depth - 1, variables, calls, flat), make(depth - 1, variables, calls, flat),
                                    make(depth - 1, variables, calls, flat)});
      case 4: return node(op::SUBTRACT, {make(depth - 1, variables, calls, flat), make(depth - 1, variables, calls, flat)});
      case 5: return node(op::MULTIPLY, {make(depth - 1, variables, calls, flat), make(depth - 1, variables, calls, flat)});
      case 6: return node(op::DIVIDE, {make(depth - 1, variables, calls, flat), make(depth - 1, variables, calls, flat)});
      case 7: return node(op::SQRT, {make(depth - 1, variables, calls, flat)});
      case 8: return node(op::MIN, {make(depth - 1, variables, calls, flat), make(depth - 1, variables, calls, flat)});
      case 9: return node(op::IF, {make(depth - 1, variables, calls, flat), make(depth - 1, variables, calls, flat),
                                   make(depth - 1, variables, calls, flat)});
      case 10: return history(op::DELAY, hv::random_int(g_, 0, 2), 0, {make(depth - 1, variables, calls, flat)});
      case 11: return history(op::WMA, hv::random_int(g_, 0, 2), 0, {make(depth - 1, variables, calls, flat)});
      default:
        if (!calls) return node(op::NEGATE, {make(depth - 1, variables, calls, flat)});
        // Arguments are made with `calls` off, so calls never nest in one another. There are two
        // because the bodies are made over variables 0 and 1.
        return call(0, {make(depth - 1, variables, false, flat), make(depth - 1, variables, false, flat)});
    }
  }

 private:
  static constexpr double constants[6] = {-2, -0.5, 0, 1, 1.5, 3};
  hv::Random_state g_;
};

// Any two NaNs match, but numbers are compared by their bits, so 0.0 and -0.0 differ and so do
// values one rounding step apart.
bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Agreement_fixture : Row_fixture {
  math::Value_stack<double> stack;

  Agreement_fixture()
      : Row_fixture({{0.5, -1, 2, 4, 3, -2, 7}, {1, 1.5, -3, 0, 2, 5, 1}, {9, -4, 0.25, 6, -1, 3, 2}}, 3) {
    context.allowed_raw_vars = {0, 1, 2};
    context.max_history_offset = 3;
    const math::Context nested = context;
    context.num_functions = 1;
    context.function_context = {nested};
  }

  double entry(const Expression& e, const std::vector<Bytecode>& programs) {
    double out = -1;
    e.evaluate_row_double_set(&view, 0, &row, &source, &context, &programs, stack, &out);
    EXPECT_EQ(stack.top, 0u);
    return out;
  }
  double deep(const Expression& e, const std::vector<Bytecode>& programs) {
    double out = -1;
    e.walk_row_double_set(&view, 0, &row, &source, &context, &programs, 0, stack, &out);
    EXPECT_EQ(stack.top, 0u);
    return out;
  }
};

TEST(Program_run, ACompiledTreeGivesTheTreesValueAtEveryRow) {
  Agreement_fixture f;
  Tree_maker maker(7);
  for (int t = 0; t < 200; ++t) {
    const Expression tree = maker.make(4, 2, false, true);
    const std::vector<Bytecode> programs{Bytecode(tree)};
    for (f.row = 0; f.row < 7; ++f.row) {
      const double direct = f.entry(tree, programs);
      // Passing variables 0 and 1 unchanged makes each Input Variable of the body read what it
      // reads in the bare tree.
      const double run = f.entry(call(0, {var(0), var(1)}), programs);
      ASSERT_TRUE(same_value(direct, run))
          << tree.dump_text() << " row " << f.row << ": " << direct << " vs " << run;
    }
  }
}

TEST(Program_run, RunInlinedAndWalkedCallsAgree) {
  Agreement_fixture f;
  Tree_maker maker(2024);
  for (int t = 0; t < 300; ++t) {
    const std::vector<Bytecode> programs{Bytecode(maker.make(3, 2, false, true))};
    const Expression tree = maker.make(4, 3, true);
    // Inlining changes the expression in place, so it gets a copy and `tree` keeps its calls for
    // the run and walked values.
    Expression inlined = tree;
    inlined.inline_function_calls(programs, f.context);
    // A call left in place would be run again, and the run would then be compared with itself.
    ASSERT_FALSE(inlined.contains_function_call());
    for (f.row = 0; f.row < 7; ++f.row) {
      const double run = f.entry(tree, programs);
      const double flat = f.entry(inlined, programs);
      const double walked = f.deep(tree, programs);
      ASSERT_TRUE(same_value(run, flat) && same_value(run, walked))
          << tree.dump_text() << "under\n"
          << programs[0].to_expression(f.context).dump_text() << " row " << f.row << ": " << run << ", "
          << flat << ", " << walked;
    }
  }
}

}  // namespace bytecode_eval_test
