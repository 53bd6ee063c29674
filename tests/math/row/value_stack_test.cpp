/*
 * Exercises the value stack that row evaluation borrows its working slots from. Blocks are taken
 * either through Stack_slots, which gives its block back when it leaves scope, or by pairing
 * acquire and release by hand. The tests follow three things through nesting, out-of-order
 * release, exceptions and failed allocation: top, the list of held frames, and the slots that
 * exist. Slots outlive the blocks that use them, so a count of created slots, kept outside the
 * stack, is compared with absolute numbers after each step.
 */
#include "math/row/value_stack.hpp"

#include "support/resource_counts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using plx_test::stack_values_counted;

template <class T>
std::vector<std::uint64_t> frame_firsts(const math::Value_stack<T>& stack) {
  std::vector<std::uint64_t> firsts;
  for (const auto& frame : stack.frames) firsts.push_back(frame.first);
  return firsts;
}

class Value_stack_test : public ::testing::Test {
 protected:
  // The count is shared by all stacks in the process, so it must start from zero for the absolute
  // numbers below to hold.
  void SetUp() override { hv::reset_resource_usage(); }
};

TEST_F(Value_stack_test, BlocksNestAndGrowthIsCountedOnce) {
  math::Value_stack<double> stack;
  {
    math::Stack_slots<double> a(stack, 2);
    math::Stack_slots<double> b(stack, 3);
    EXPECT_EQ(a.first, 0u);
    EXPECT_EQ(b.first, 2u);
    EXPECT_EQ(stack.top, 5u);
    EXPECT_EQ(stack.slots.size(), 5u);
    EXPECT_EQ(stack_values_counted(), 5u);
    // Gives b back ahead of its destructor, whose own release then finds no frame starting at 2
    // and changes nothing.
    stack.release({b.first, b.count});
    EXPECT_EQ(stack.top, 2u);
  }
  EXPECT_EQ(stack.top, 0u);
  EXPECT_TRUE(stack.frames.empty());
  {
    math::Stack_slots<double> reuse(stack, 4);
    EXPECT_EQ(stack.slots.size(), 5u);
    EXPECT_EQ(stack_values_counted(), 5u);
  }
  {
    // Five slots already exist, so a block of six creates one more and the count goes from 5 to 6,
    // not to 11.
    math::Stack_slots<double> larger(stack, 6);
    EXPECT_EQ(stack.slots.size(), 6u);
    EXPECT_EQ(stack_values_counted(), 6u);
  }
}

TEST_F(Value_stack_test, OutOfOrderReleaseKeepsTopUntilTheBlocksAboveAreGiven) {
  math::Value_stack<double> stack;
  const auto a = stack.acquire(2);
  const auto b = stack.acquire(3);
  stack.release({a, 2});
  EXPECT_EQ(frame_firsts(stack), std::vector<std::uint64_t>{b});
  EXPECT_EQ(stack.top, 5u);
  const auto c = stack.acquire(1);
  EXPECT_EQ(c, 5u);  // never placed in the hole left by a
  stack.release({c, 1});
  stack.release({b, 3});
  // Top falls straight from 5 to 0, not to b's start at 2, because a beneath it was already given
  // back.
  EXPECT_EQ(stack.top, 0u);
  EXPECT_TRUE(stack.frames.empty());
}

TEST_F(Value_stack_test, EmptyBlocksAndUnknownFramesChangeNothing) {
  math::Value_stack<double> stack;
  math::Stack_slots<double> held(stack, 3);
  {
    math::Stack_slots<double> none(stack, 0);
    EXPECT_EQ(none.first, 3u);
    EXPECT_EQ(stack.frames.size(), 1u);
    EXPECT_EQ(stack.top, 3u);
  }
  stack.release({1, 2});  // no block starts at 1
  stack.release({7, 1});
  EXPECT_EQ(stack.frames.size(), 1u);
  EXPECT_EQ(stack.top, 3u);
  // the count of the given frame plays no part in finding the block
  stack.release({0, 99});
  EXPECT_TRUE(stack.frames.empty());
  EXPECT_EQ(stack.top, 0u);
}

TEST_F(Value_stack_test, SlotAddressesSurviveGrowth) {
  math::Value_stack<double> stack;
  math::Stack_slots<double> outer(stack, 1);
  double* out = outer.ptr(0);
  *out = 1.5;
  // These blocks are never released by hand; the 700 slots they add force the list to move while
  // outer still holds slot 0.
  for (int depth = 0; depth < 100; ++depth) stack.acquire(7);  // reallocates the pointer list
  EXPECT_EQ(outer.ptr(0), out);
  EXPECT_EQ(outer[0], 1.5);
}

TEST_F(Value_stack_test, ScalarSlotsKeepValuesColumnSlotsComeBackEmptyWithCapacity) {
  math::Value_stack<double> scalars;
  {
    math::Stack_slots<double> block(scalars, 2);
    block[1] = 42.0;
  }
  {
    math::Stack_slots<double> block(scalars, 2);
    EXPECT_EQ(block[1], 42.0);
  }

  math::Value_stack<math::Vec<float>> columns;
  {
    math::Stack_slots<math::Vec<float>> block(columns, 2);
    EXPECT_EQ(block[0].count, 0);
    EXPECT_TRUE(block[0].data.empty());
    block[1].data.assign(100, 3.0f);
    block[0].count = 7;
    block[0].value = 2.5f;
  }
  {
    math::Stack_slots<math::Vec<float>> block(columns, 2);
    EXPECT_EQ(block[0].count, 0);
    EXPECT_EQ(block[0].value, 2.5f);  // the scalar part is left as it was
    EXPECT_TRUE(block[1].data.empty());
    EXPECT_GE(block[1].data.capacity(), 100u);
  }
}

TEST_F(Value_stack_test, AnExceptionInANestedEvaluationUnwindsEveryBlockAboveIt) {
  math::Value_stack<math::Vec<double>> stack;
  math::Stack_slots<math::Vec<double>> root(stack, 2);
  const auto frames_before = frame_firsts(stack);
  const auto top_before = stack.top;
  // A lambda cannot name itself, so it receives itself as an argument in order to recurse.
  auto evaluate = [&](auto& self, int depth) -> void {
    math::Stack_slots<math::Vec<double>> operands(stack, 3);
    // Thrown after the block is taken, so depths 0 to 4 hold five blocks of three when unwinding
    // starts.
    if (depth == 4) throw std::runtime_error("child failed");
    self(self, depth + 1);
  };
  EXPECT_THROW(evaluate(evaluate, 0), std::runtime_error);
  EXPECT_EQ(stack.top, top_before);
  EXPECT_EQ(frame_firsts(stack), frames_before);
  EXPECT_EQ(stack_values_counted(), 2u + 5u * 3u);  // the slots made stay and stay counted
}

TEST_F(Value_stack_test, DestructionReturnsExactlyTheSlotsItCreated) {
  hv::add_resource_usage(hv::RESOURCE_VALUE_STACK_VALUES, 10);  // another stack's slots
  {
    math::Value_stack<math::Vec<double>> stack;
    stack.acquire(4);
    stack.acquire(3);  // still held when the stack goes
    math::Value_stack<float> other;
    other.acquire(2);
    // 10 set beforehand, plus 4 + 3 in one stack and 2 in the other; destroying both must take off
    // exactly 9.
    EXPECT_EQ(stack_values_counted(), 19u);
  }
  EXPECT_EQ(stack_values_counted(), 10u);
}

// A slot type whose construction fails after a set number of successes.
struct Fragile {
  // Constructions that may still succeed; static, so each test must set it before acquiring.
  static int budget;
  double value = 0.0;
  Fragile() {
    if (budget-- <= 0) throw std::bad_alloc();
  }
};
int Fragile::budget = 0;

TEST_F(Value_stack_test, AllocationFailureRecordsNothingAndCountsOnlyTheSlotsMade) {
  math::Value_stack<Fragile> stack;
  Fragile::budget = 2;
  stack.acquire(1);
  // One slot exists and five are needed: the second is built, the third throws. The finished slot
  // stays and is counted, but no frame is recorded, since a constructor that throws never gets its
  // destructor run to release one.
  EXPECT_THROW(math::Stack_slots<Fragile>(stack, 4), std::bad_alloc);
  EXPECT_EQ(stack.slots.size(), 2u);
  EXPECT_EQ(stack_values_counted(), 2u);
  EXPECT_EQ(stack.top, 1u);
  EXPECT_EQ(stack.frames.size(), 1u);
  Fragile::budget = 100;
  // Starts at 1, right after the first block, and builds only the three slots still lacking, 2 + 3
  // = 5.
  EXPECT_EQ(stack.acquire(4), 1u);  // the stack is still consistent
  EXPECT_EQ(stack_values_counted(), 5u);
}

}  // namespace
