/*
 * Checks the value type that holds a column either as stored rows or as one number with a count,
 * where a zero count means stored. The tests follow a value through expansion, take and copy
 * assignment, looking at buffer addresses and capacities as well as contents. The shared rule is
 * that an allocation large enough for the job is kept and reused.
 */
#include "math/kernels/vec.hpp"

#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kernel_test::broadcast;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::stored;
using math::Vec;

TEST(Vec, NewValueIsStoredAndEmpty) {
  const Vec<double> v;
  EXPECT_EQ(v.count, 0);
  EXPECT_TRUE(v.data.empty());
  EXPECT_EQ(v.row_count(), 0u);
}

TEST(Vec, ExpandTurnsABroadcastIntoCopiesAndKeepsTheNumber) {
  Vec<double> v = broadcast(3, 2.5);
  v.expand();
  EXPECT_TRUE(is_stored(v, {2.5, 2.5, 2.5}));
  // The number outlives the change of form; only the count and the rows tell that the value is now
  // stored.
  EXPECT_EQ(v.value, 2.5);

  // The buffer a broadcast kept is reused when it is large enough.
  Vec<float> w = stored<float>({1, 2, 3, 4, 5, 6});
  const float* buffer = w.data.data();
  // Turns the stored value into a broadcast by hand. clear() leaves the capacity for at least six
  // elements, so four copies fit and the address must not change.
  w.count = 4;
  w.value = 7;
  w.data.clear();
  w.expand();
  EXPECT_TRUE(is_stored(w, {7.0f, 7.0f, 7.0f, 7.0f}));
  EXPECT_EQ(w.data.data(), buffer);

  // Expanding a value that is already stored does nothing, so the unrelated number 9 must not
  // reach the rows.
  Vec<double> s = stored({1.0, 2.0});
  s.value = 9;
  s.expand();
  EXPECT_TRUE(is_stored(s, {1.0, 2.0}));
  EXPECT_EQ(s.value, 9);
}

// A stored value whose buffer has exactly this capacity.
Vec<double> stored_with_capacity(std::vector<double> values, std::size_t capacity) {
  // The values must fit in the capacity; otherwise assign would reallocate and the buffer would no
  // longer have the size a case asks for.
  Vec<double> v;
  v.data.reserve(capacity);
  v.data.assign(values.begin(), values.end());
  return v;
}

TEST(Vec, TakeKeepsTheLargerBufferInTheTarget) {
  struct Case {
    std::size_t target_capacity, source_capacity;
    bool copied;  // else the two values are exchanged whole
  };
  // Only a strictly larger target copies the rows. With a smaller or an equal buffer the two
  // values are exchanged, which needs no copying.
  for (const Case& c : {Case{8, 4, true}, Case{4, 8, false}, Case{8, 8, false}}) {
    SCOPED_TRACE(testing::Message() << c.target_capacity << " <- " << c.source_capacity);
    Vec<double> target = stored_with_capacity({-1.0}, c.target_capacity);
    // A marker number: finding -5 in the source afterwards shows that the exchange covers the
    // value field and not just the buffers.
    target.value = -5;
    Vec<double> source = stored_with_capacity({1.0, 2.0, 3.0}, c.source_capacity);
    const double* target_buffer = target.data.data();
    const double* source_buffer = source.data.data();

    target.take(source);

    EXPECT_TRUE(is_stored(target, {1.0, 2.0, 3.0}));
    if (c.copied) {
      EXPECT_EQ(target.data.data(), target_buffer);
      EXPECT_EQ(target.data.capacity(), c.target_capacity);
      // After a copy the source still has its rows and its own buffer; after an exchange it holds
      // what the target had.
      EXPECT_TRUE(is_stored(source, {1.0, 2.0, 3.0}));
      EXPECT_EQ(source.data.data(), source_buffer);
    } else {
      EXPECT_EQ(target.data.data(), source_buffer);
      EXPECT_EQ(target.data.capacity(), c.source_capacity);
      EXPECT_TRUE(is_stored(source, {-1.0}));
      EXPECT_EQ(source.data.data(), target_buffer);
      EXPECT_EQ(source.value, -5);
    }
  }
}

TEST(Vec, TakeOfABroadcast) {
  // Into a value that holds a buffer: the buffer stays, emptied.
  Vec<float> target = stored<float>({1, 2, 3, 4});
  const std::size_t capacity = target.data.capacity();
  // The broadcast stands for 6 rows, more than the 4 the target stored, but it needs no room for
  // them, so the capacity stays as it was.
  Vec<float> temporary = broadcast(6, 1.5f);
  target.take(temporary);
  EXPECT_TRUE(is_broadcast(target, 6, 1.5f));
  EXPECT_EQ(target.data.capacity(), capacity);

  // Into a value without a buffer: it simply receives the fields.
  Vec<float> bare;
  Vec<float> other = broadcast(2, -3.0f);
  bare.take(other);
  EXPECT_TRUE(is_broadcast(bare, 2, -3.0f));
  EXPECT_EQ(bare.data.capacity(), 0u);
}

TEST(Vec, CopyAssignmentGivesTheSourceFormAndReusesTheBuffer) {
  Vec<double> target = stored({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  const double* buffer = target.data.data();
  const std::size_t capacity = target.data.capacity();

  // Becoming a broadcast must not free the allocation, because the two-row assignment below
  // expects to find the buffer at its first address.
  target = broadcast(4, 8.0);
  EXPECT_TRUE(is_broadcast(target, 4, 8.0));
  EXPECT_EQ(target.data.capacity(), capacity);

  const Vec<double> source = stored({7.0, -0.0});
  target = source;
  EXPECT_TRUE(is_stored(target, {7.0, -0.0}));
  EXPECT_EQ(target.data.data(), buffer);
  EXPECT_TRUE(is_stored(source, {7.0, -0.0}));

  // Source and target are one object here. An assignment that cleared the rows before copying
  // would lose them.
  Vec<double>& self = target;
  target = self;
  EXPECT_TRUE(is_stored(target, {7.0, -0.0}));
  EXPECT_EQ(target.data.data(), buffer);
}

}  // namespace
