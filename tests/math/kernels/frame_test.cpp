#include "math/kernels/frame.hpp"

#include "support/column_values.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kernel_test::broadcast;
using kernel_test::identical;
using kernel_test::is_broadcast;
using kernel_test::is_stored;
using kernel_test::rows;
using kernel_test::stored;
using math::Vec;

// Element functions that tell their operands apart, exact on the small integers used here.
template <class T>
T f1(T x) {
  return 2 * x + 1;
}
template <class T>
T f2(T x, T y) {
  return x - 2 * y;
}
template <class T>
T f3(T x, T y, T z) {
  return x + 10 * y + 100 * z;
}

enum class Form { broadcast, stored };
enum class Out { fresh, broadcast_with_buffer, stored_longer, stored_shorter, operand };

const char* name(Form f) { return f == Form::broadcast ? "broadcast" : "stored"; }

// Operand k over n rows: stored k + 1, k + 2, ... or the broadcast 7 - k. A broadcast over zero
// rows does not exist, so an empty call gets broadcasts over 5 (the shape an empty row list
// meets with a constant operand).
template <class T>
Vec<T> operand(Form form, std::size_t n, int k) {
  if (form == Form::broadcast)
    return broadcast<T>(n == 0 ? 5 : static_cast<std::int64_t>(n), T(7 - k));
  std::vector<T> values;
  for (std::size_t i = 0; i < n; ++i) values.push_back(T(k + 1 + static_cast<int>(i)));
  return stored(values);
}

template <class T>
Vec<T> result_value(Out shape) {
  Vec<T> v;
  switch (shape) {
    case Out::broadcast_with_buffer:
      v.data.reserve(50);
      v.count = 3;
      v.value = 99;
      break;
    case Out::stored_longer:
      v.data.assign(10, T(99));
      break;
    case Out::stored_shorter:
      v.data.assign(2, T(99));
      break;
    default:
      break;
  }
  return v;
}

template <class T>
void run(int arity, std::array<Vec<T>, 3>& ops, Vec<T>& out) {
  if (arity == 1) math::frame::unary(ops[0], out, [](T x) { return f1(x); });
  if (arity == 2) math::frame::binary(ops[0], ops[1], out, [](T x, T y) { return f2(x, y); });
  if (arity == 3) {
    math::frame::ternary(ops[0], ops[1], ops[2], out, [](T x, T y, T z) { return f3(x, y, z); });
  }
}

template <class T>
T apply(int arity, const std::array<std::vector<T>, 3>& r, std::size_t i) {
  if (arity == 1) return f1(r[0][i]);
  if (arity == 2) return f2(r[0][i], r[1][i]);
  return f3(r[0][i], r[1][i], r[2][i]);
}

// One call of the frame; checks the result's form, rows and buffer and the operands afterwards.
template <class T>
void check(int arity, const std::array<Form, 3>& forms, std::size_t n, Out shape, int alias) {
  SCOPED_TRACE(testing::Message() << "arity " << arity << ", a " << name(forms[0]) << ", b "
                                  << name(forms[1]) << ", c " << name(forms[2]) << ", n " << n
                                  << ", out shape " << static_cast<int>(shape) << ", alias "
                                  << alias);
  std::array<Vec<T>, 3> ops;
  for (int k = 0; k < 3; ++k) ops[k] = operand<T>(forms[k], n, k);
  // The ternary frame expands broadcasts; give them the n rows the caller guarantees.
  const std::array<Vec<T>, 3> before = ops;
  std::array<std::vector<T>, 3> before_rows;
  for (int k = 0; k < 3; ++k) before_rows[k] = rows(ops[k]);

  Vec<T> separate = result_value<T>(shape);
  Vec<T>& out = alias >= 0 ? ops[alias] : separate;
  const std::size_t capacity = out.data.capacity();
  const T* buffer = out.data.data();

  bool all_broadcast = true;
  for (int k = 0; k < arity; ++k) all_broadcast = all_broadcast && forms[k] == Form::broadcast;
  const bool aliased_ternary_operand_was_broadcast =
      alias >= 0 && arity == 3 && forms[alias] == Form::broadcast && !all_broadcast;

  run(arity, ops, out);

  if (all_broadcast) {
    std::array<std::vector<T>, 3> one;
    for (int k = 0; k < 3; ++k) one[k] = {before[k].value};
    EXPECT_TRUE(is_broadcast(out, before[0].count, apply(arity, one, 0)));
    EXPECT_EQ(out.data.capacity(), capacity);
  } else {
    std::vector<T> expected;
    for (std::size_t i = 0; i < n; ++i) expected.push_back(apply(arity, before_rows, i));
    EXPECT_TRUE(is_stored(out, expected));
    EXPECT_GE(out.data.capacity(), capacity);  // never shrinks
    // No reallocation when the held buffer was large enough (an expanded ternary operand got
    // a buffer of its own first).
    if (capacity >= n && n > 0 && !aliased_ternary_operand_was_broadcast) {
      EXPECT_EQ(out.data.data(), buffer);
    }
  }
  for (int k = 0; k < arity; ++k) {
    if (k == alias) continue;
    if (arity == 3 && !all_broadcast) {
      EXPECT_TRUE(is_stored(ops[k], before_rows[k])) << "operand " << k;
    } else {
      EXPECT_TRUE(identical(ops[k], before[k])) << "operand " << k;
    }
  }
}

template <class T>
void check_every_shape() {
  const Out shapes[] = {Out::fresh, Out::broadcast_with_buffer, Out::stored_longer,
                        Out::stored_shorter};
  for (int arity = 1; arity <= 3; ++arity) {
    const int combos = 1 << arity;
    for (int bitsel = 0; bitsel < combos; ++bitsel) {
      std::array<Form, 3> forms{Form::stored, Form::stored, Form::stored};
      for (int k = 0; k < arity; ++k) forms[k] = (bitsel >> k) & 1 ? Form::broadcast : Form::stored;
      for (std::size_t n : {std::size_t{5}, std::size_t{0}}) {
        // An empty call has a stored, empty first operand; the ternary frame would expand a
        // broadcast over rows that do not exist, which no caller does.
        if (n == 0 && forms[0] == Form::broadcast) continue;
        if (n == 0 && arity == 3 && bitsel != 0) continue;
        for (Out shape : shapes) check<T>(arity, forms, n, shape, -1);
        for (int alias = 0; alias < arity; ++alias) check<T>(arity, forms, n, Out::operand, alias);
      }
    }
  }
}

TEST(Kernel_frame, EveryShapeOfOperandsAndResult) {
  check_every_shape<double>();
  check_every_shape<float>();
}

TEST(Kernel_frame, TheSameOperandTwice) {
  const auto f = [](double x, double y) { return f2(x, y); };
  Vec<double> a = stored({1.0, 2.0});
  Vec<double> out;
  math::frame::binary(a, a, out, f);
  EXPECT_TRUE(is_stored(out, {-1.0, -2.0}));
  math::frame::binary(a, a, a, f);
  EXPECT_TRUE(is_stored(a, {-1.0, -2.0}));

  Vec<double> b = broadcast(4, 3.0);
  math::frame::binary(b, b, b, f);
  EXPECT_TRUE(is_broadcast(b, 4, -3.0));

  Vec<double> c = stored({1.0, 2.0});
  math::frame::ternary(c, c, c, c, [](double x, double y, double z) { return f3(x, y, z); });
  EXPECT_TRUE(is_stored(c, {111.0, 222.0}));
}

TEST(Kernel_frame, BroadcastCountComesFromTheFirstOperand) {
  Vec<float> out;
  math::frame::binary(broadcast(4, 3.0f), broadcast(9, 2.0f), out,
                      [](float x, float y) { return x * y; });
  EXPECT_TRUE(is_broadcast(out, 4, 6.0f));
  Vec<float> a = broadcast(2, 1.0f), b = broadcast(7, 1.0f), c = broadcast(1, 1.0f);
  math::frame::ternary(a, b, c, out, [](float x, float y, float z) { return x + y + z; });
  EXPECT_TRUE(is_broadcast(out, 2, 3.0f));
  EXPECT_TRUE(is_broadcast(b, 7, 1.0f));  // none of the three is expanded
}

// Operands that cover different rows are outside every caller's contract; a debug build
// stops there, a release build reads NaN where a shorter stored operand ends.
TEST(Kernel_frame, AShorterStoredOperandSuppliesNaNPastItsEnd) {
  const auto f = [](double x, double y) { return x + y; };
  const double nan = math::quiet_nan<double>;
#ifdef NDEBUG
  Vec<double> out;
  math::frame::binary(stored({1.0, 2.0, 3.0}), stored({10.0}), out, f);
  EXPECT_TRUE(is_stored(out, {11.0, nan, nan}));
  math::frame::binary(broadcast(3, 1.0), stored({10.0, 20.0}), out, f);
  EXPECT_TRUE(is_stored(out, {11.0, 21.0, nan}));

  // The result being the shorter operand grows it; its own elements are still read first.
  Vec<double> b = stored({10.0});
  math::frame::binary(stored({1.0, 2.0}), b, b, f);
  EXPECT_TRUE(is_stored(b, {11.0, nan}));
  Vec<double> a = stored({1.0, 2.0});
  math::frame::binary(a, stored({5.0}), a, f);
  EXPECT_TRUE(is_stored(a, {6.0, nan}));

  // A longer one is read only as far as the first operand goes.
  math::frame::binary(stored({1.0}), stored({10.0, 20.0}), out, f);
  EXPECT_TRUE(is_stored(out, {11.0}));

  // A ternary broadcast operand is expanded to its own count.
  Vec<double> ta = stored({1.0, 2.0, 3.0}), tb = broadcast(2, 1.0), tc = stored({0.0, 0.0, 0.0});
  math::frame::ternary(ta, tb, tc, out, [](double x, double y, double z) { return x + y + z; });
  EXPECT_TRUE(is_stored(out, {2.0, 3.0, nan}));
  EXPECT_TRUE(is_stored(tb, {1.0, 1.0}));
#else
  Vec<double> out;
  EXPECT_DEATH(math::frame::binary(stored({1.0, 2.0, 3.0}), stored({10.0}), out, f), "same rows");
  (void)nan;
#endif
}

}  // namespace
