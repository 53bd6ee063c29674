#pragma once
// A spreadsheet view on its own model, shown at a fixed size on the offscreen platform, with
// its dialogs answered by the scripted prompt.

#include "desktop/data/spreadsheet_fixture.hpp"
#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/data/spreadsheet_view.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/support/selection_text.hpp"

#include <QItemSelectionModel>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace plx_test {

class SheetView : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(420, 320);
    view.setModel(&model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // The table from comma-separated text, as the data of the sheet.
  void load(const std::string& text) {
    model.sheet->csv = read_table(text);
    model.growRows(std::max(0, model.dataRowCount() + 1 - model.rowCount()));
    model.growColumns(std::max(0, model.dataColumnCount() + 1 - model.columnCount()));
    view.growViewRows();
    view.growViewColumns();
  }

  QString cell(int row, int column) const { return display(model, row, column); }

  std::string selectedBox() const { return plx_test::selectedBox(*view.selectionModel()); }

  void select(int top, int left, int bottom, int right) {
    view.selectionModel()->select(QItemSelection(model.index(top, left), model.index(bottom, right)),
                                  QItemSelectionModel::ClearAndSelect);
  }

  ScriptedPrompt prompt;
  SpreadsheetModel model;
  SpreadsheetView view;
};

// Restores the default locale however a test ends.
class LocaleScope {
 public:
  explicit LocaleScope(QLocale locale) { QLocale::setDefault(locale); }
  ~LocaleScope() { QLocale::setDefault(previous_); }

 private:
  QLocale previous_ = QLocale();
};

}  // namespace plx_test
