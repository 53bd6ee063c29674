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

// Define Search: the target's editor clicked, its text typed over and Return pressed; then the
// focus goes on, as a user's next click takes it. `Form` is the main window's form.
template <class Form>
void typeTarget(Form& ui, const QString& text) {
  ui.mainTabWidget->setCurrentWidget(ui.setTargetTab);
  QCoreApplication::processEvents();
  typeExpression(*ui.searchRelationEdit, text);
  ui.buildingBlocksTable->setFocus();
  QCoreApplication::processEvents();
}

}  // namespace plx_test
