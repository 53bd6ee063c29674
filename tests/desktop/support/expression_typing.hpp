#pragma once
// Typing into an expression editor as a user does: a click opens it for editing, the keys type
// over its text and Return commits it.

#include "desktop/target/expression_edit_view.hpp"

#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace plx_test {

inline void typeExpression(ExpressionEditView& view, const QString& text) {
  QTest::mouseClick(view.viewport(), Qt::LeftButton);
  ASSERT_TRUE(view.isEditing());
  QTest::keyClicks(&view, text);
  QTest::keyClick(&view, Qt::Key_Return);
  QCoreApplication::processEvents();
}

}  // namespace plx_test
