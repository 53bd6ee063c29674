#pragma once
// Typing into a sheet cell as a user does: the first key opens the cell's editor with itself,
// the rest go to the editor and Return commits. The delegate commits and closes in a queued
// call; it and what the commit queues have run when this returns.

#include "desktop/data/spreadsheet_view.hpp"
#include "support/eventually.hpp"

#include <QCoreApplication>
#include <QLineEdit>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace plx_test {

inline void typeIntoCell(SpreadsheetView& view, const QModelIndex& cell, const QString& text) {
  view.setCurrentIndex(cell);
  QTest::keyClicks(&view, text.left(1));
  QLineEdit* editor = view.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, text.mid(1));
  const QPointer<QLineEdit> open = editor;
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(plx_test::eventually([&] {
    QCoreApplication::processEvents();
    return open.isNull() || !open->isVisible();
  }));
  QCoreApplication::processEvents();
}

}  // namespace plx_test
