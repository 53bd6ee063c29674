// A call whose program shares instructions is walked as its program; its values are those of
// the inlined tree, in every evaluator that inlines calls.

#include "../column/window_values_support.hpp"

#include "math/row/program_form.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace program_form_test {

using math::Bytecode;
using math::Expression;
using math::Op;
using math::RegisterOp;
namespace op = math::op;
using plx_test::windows::Window_data;

RegisterOp instruction(op::OP_ID id, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
  return RegisterOp(Op(id), a, b, c);
}
RegisterOp input(std::int32_t j) {
  Op o(op::INPUT_VARIABLE);
  o.x_index = j;
  return RegisterOp(o, 0, 0, 0);
}
RegisterOp with_integer(op::OP_ID id, std::int32_t integer, std::int32_t a = 0, std::int32_t misc = 0) {
  Op o(id);
  o.integer = integer;
  o.misc_index = misc;
  return RegisterOp(o, a, 0, 0);
}

// Inputs 0 and 1 combined and reused, with a window, a delay the context wraps, a statistic
// and a raw variable's history among the shared instructions: far more tree than program.
Bytecode shared_program() {
  Bytecode p;
  p.ops = {input(0),
           input(1),
           instruction(op::ADD, 0, 1),
           instruction(op::MULTIPLY, 2, 2),
           with_integer(op::SMA, 3, 3),
           instruction(op::ADD, 4, 3),
           instruction(op::ADD, 5, 5),
           instruction(op::SIN, 6),
           instruction(op::ADD, 7, 6),
           instruction(op::MEAN, 8),
           instruction(op::SUBTRACT, 9, 8),
           with_integer(op::DELAYED_VARIABLE, 6, 0, 1),
           instruction(op::MULTIPLY, 10, 11),
           with_integer(op::DELAY, -5, 12),
           instruction(op::ADD, 13, 12),
           instruction(op::ADD, 14, 14),
           instruction(op::DIVIDE, 15, 14),
           instruction(op::ADD, 16, 16),
           instruction(op::ADD, 17, 17)};
  return p;
}

// Instructions each adding the previous one to itself: 2^count - 1 nodes.
Bytecode doubling_program(std::int32_t count) {
  Bytecode p;
  p.ops.push_back(input(0));
  for (std::int32_t k = 1; k < count; ++k) p.ops.push_back(instruction(op::ADD, k - 1, k - 1));
  return p;
}

struct Call_data : Window_data {
  Call_data() {
    context.num_functions = 1;
    context.variable_names = {"x", "y"};
    math::Context inner = context;
    context.function_context = {inner};
  }
};

bool same(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// `text` holds "F" where the call stands; the inlined tree put in its place gives the same
// values in every evaluator that inlines calls (the display evaluator has no function bodies).
void expect_as_inlined(const Bytecode& program, const std::string& text) {
  Call_data d;
  d.programs = {program};
  ASSERT_TRUE(math::walks_as_program(program, Expression()));
  std::string with_call;
  for (const char c : text) with_call += c == 'F' ? std::string("f(y, x + 1)") : std::string(1, c);
  Expression called;
  ASSERT_EQ(math::parse_expression(with_call, d.context, called), -1) << with_call;
  // The reference: every call inlined as a tree beforehand, walked under the same context.
  Expression reference = called;
  reference.inline_function_calls(d.programs, d.context);
  ASSERT_FALSE(reference.contains_function_call());
  for (const auto& [name, f] : plx_test::windows::evaluators()) {
    if (name == "display") continue;
    const std::vector<double> want = f(reference, d);
    const std::vector<double> got = f(called, d);
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(same(want[i], got[i])) << text << " through " << name << " at row " << i << ": " << got[i]
                                         << " instead of " << want[i];
  }
}

TEST(ProgramForm, SharedInstructionsGiveTheInlinedTreesValues) {
  for (const char* text : {"delay(F, 0)", "mean(F) + F", "sma(F, 3) - smm(F * x, 4)", "delay(F, 2) * wma(F, 2)"})
    expect_as_inlined(shared_program(), text);
}

TEST(ProgramForm, ADoublingProgramIsWalkedOncePerInstruction) {
  for (const char* text : {"delay(F, 0)", "x * mean(F)", "sma(F, 2)"}) expect_as_inlined(doubling_program(12), text);
}

TEST(ProgramForm, OnlyProgramsWithSharingWithinTheLimitsTakeIt) {
  Bytecode line;
  line.ops = {input(0), instruction(op::SIN, 0), instruction(op::COS, 1)};
  EXPECT_FALSE(math::walks_as_program(line, Expression()));
  EXPECT_FALSE(math::walks_as_program(Bytecode(), Expression()));
  // 64 doublings denote more nodes than a tree may have: the inlined call stays the default node.
  EXPECT_FALSE(math::walks_as_program(doubling_program(64), Expression()));
  EXPECT_TRUE(math::walks_as_program(doubling_program(19), Expression()));
}

}  // namespace program_form_test

namespace program_form_test {

// The statistics key of such a call names the program, not its tree: short, and different for
// another program, other arguments or another wrap of a history length.
TEST(ProgramForm, KeysOfSharedCallsNameTheProgram) {
  Call_data d;
  Expression call;
  ASSERT_EQ(math::parse_expression("f(y, x + 1)", d.context, call), -1);
  Expression other_arguments;
  ASSERT_EQ(math::parse_expression("f(x, x + 1)", d.context, other_arguments), -1);
  const std::vector<Bytecode> doubling = {doubling_program(19)};
  const std::vector<Bytecode> shorter = {doubling_program(18)};
  const std::string key = call.key_text(&doubling, d.context, "%.15g");
  EXPECT_LT(key.size(), 2000u);
  EXPECT_NE(key, call.key_text(&shorter, d.context, "%.15g"));
  EXPECT_NE(key, other_arguments.key_text(&doubling, d.context, "%.15g"));
  Call_data wider;
  wider.context.function_context[0].max_history_offset = 7;
  const std::vector<Bytecode> shared = {shared_program()};
  EXPECT_NE(call.key_text(&shared, d.context, "%.15g"), call.key_text(&shared, wider.context, "%.15g"));
  // A program without shared instructions keeps the inlined tree's text.
  Bytecode line;
  line.ops = {input(0), instruction(op::SIN, 0)};
  const std::vector<Bytecode> lines = {line};
  EXPECT_NE(call.key_text(&lines, d.context, "%.15g").find("sin"), std::string::npos);
  EXPECT_NE(key.find("f0{"), std::string::npos);
}

}  // namespace program_form_test
