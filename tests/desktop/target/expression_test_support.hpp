#pragma once
// The context of the expression editor tests and a private settings store per test.

#include "math/expr/context.hpp"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace expression_test {

// "<row>", y, x, z as in a search over three columns.
inline math::Context searchContext() {
  math::Context context;
  context.variable_names = {"<row>", "y", "x", "z"};
  context.num_inputs = 4;
  return context;
}

// The user's own settings play no part: every test writes to a fresh store.
class PrivateSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory.path());
    QSettings().clear();
  }
  void TearDown() override { QSettings().clear(); }
  QTemporaryDir directory;
};

}  // namespace expression_test
