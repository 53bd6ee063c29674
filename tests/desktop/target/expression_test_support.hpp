#pragma once
// The context of the expression editor tests, and their fixture.

#include "math/expr/context.hpp"

#include <gtest/gtest.h>

namespace expression_test {

// "<row>", y, x, z as in a search over three columns.
inline math::Context searchContext() {
  math::Context context;
  context.variable_names = {"<row>", "y", "x", "z"};
  context.num_inputs = 4;
  return context;
}

// Each test starts on an empty settings store of its own (desktop_test_main.cpp).
class PrivateSettings : public ::testing::Test {};

}  // namespace expression_test
