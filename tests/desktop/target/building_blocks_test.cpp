// The building-blocks table: its fixed layout over the default options, the summary, and
// what an edit writes back into the functions of a relation.

#include "desktop/data/item_roles.hpp"
#include "desktop/target/building_blocks.hpp"
#include "evo/settings/function_options.hpp"

#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One expected table row. The position in defaultLayout is the model's row number, so the tests
// can address Sine as row 10, Natural Logarithm as row 15 and Power as row 17.
struct LayoutRow {
  const char* text;
  // Also the index into Function_options::ops, and independent of the row: Sine stands in row 10
  // but its switch is ops[7].
  int id;  // -1 on a group row
  bool checked;
  int complexity;
};

// What a new function shows, row by row.
const std::vector<LayoutRow> defaultLayout = {
    {"Basic", -1, false, 0},
    {"Constant", 0, true, 1},
    {"Integer Constant", 1, false, 1},
    {"Input Variable", 2, true, 1},
    {"Addition", 3, true, 1},
    {"Subtraction", 4, true, 1},
    {"Multiplication", 5, true, 1},
    {"Division", 6, true, 2},
    {"Negation", 9, false, 1},
    {"Trigonometry", -1, false, 0},
    {"Sine", 7, true, 3},
    {"Cosine", 8, true, 3},
    {"Tangent", 33, false, 4},
    {"Exponential", -1, false, 0},
    {"Exponential", 12, false, 4},
    {"Natural Logarithm", 13, false, 4},
    {"Factorial", 10, false, 4},
    {"Power", 11, false, 5},
    {"Square Root", 44, false, 4},
    {"Squashing", -1, false, 0},
    {"Logistic Function", 23, false, 4},
    {"Step Function", 24, false, 4},
    {"Sign Function", 25, false, 4},
    {"Gaussian Function", 26, false, 4},
    {"Hyperbolic Tangent", 43, false, 4},
    {"Error Function", 70, false, 4},
    {"Complementary Error Function", 71, false, 4},
    {"History", -1, false, 0},
    {"Delayed Variable", 45, false, 4},
    {"Simple Moving Average", 46, false, 4},
    {"Weighted Moving Average", 72, false, 4},
    {"Modified Moving Average", 73, false, 4},
    {"Simple Moving Median", 74, false, 4},
    {"Logical", -1, false, 0},
    {"If-Then-Else", 15, false, 5},
    {"Equal-To", 34, false, 4},
    {"Less-Than", 35, false, 4},
    {"Less-Than-Or-Equal", 36, false, 4},
    {"Greater-Than", 37, false, 4},
    {"Greater-Than-Or-Equal", 38, false, 4},
    {"Logical And", 39, false, 4},
    {"Logical Or", 40, false, 4},
    {"Logical Xor", 41, false, 4},
    {"Logical Not", 42, false, 4},
    {"Other", -1, false, 0},
    {"Minimum", 27, false, 4},
    {"Maximum", 28, false, 4},
    {"Modulo", 29, false, 4},
    {"Floor", 30, false, 4},
    {"Ceiling", 31, false, 4},
    {"Round", 32, false, 4},
    {"Absolute Value", 14, false, 4},
    {"Hyperbolic Sine", 78, false, 4},
    {"Hyperbolic Cosine", 79, false, 4},
    {"Inverse Trigonometry", -1, false, 0},
    {"Arcsine", 49, false, 4},
    {"Arccosine", 50, false, 4},
    {"Arctangent", 51, false, 4},
    {"Two-Argument Arctangent", 52, false, 4},
    {"Inverse Hyperbolic Sine", 80, false, 4},
    {"Inverse Hyperbolic Cosine", 81, false, 4},
    {"Inverse Hyperbolic Tangent", 82, false, 4},
};

// Checks a model written from default options against the layout above.
void expectDefaultLayout(const QStandardItemModel& model) {
  // The size check keeps the indexing below in range. The literal 62 still fails if a row
  // disappears from both the model and the expected list.
  ASSERT_EQ(model.rowCount(), static_cast<int>(defaultLayout.size()));
  ASSERT_EQ(model.rowCount(), 62);
  for (int row = 0; row < model.rowCount(); ++row) {
    SCOPED_TRACE(row);
    const LayoutRow& expected = defaultLayout[static_cast<std::size_t>(row)];
    const QStandardItem* name = model.item(row, 0);
    const QStandardItem* complexity = model.item(row, 1);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(complexity, nullptr);
    EXPECT_EQ(name->text().toStdString(), expected.text);
    // A group row is a heading in both columns: bold name, neither selectable nor editable. Its
    // checked and complexity values in the list are fillers that are not compared.
    if (expected.id < 0) {
      EXPECT_TRUE(name->font().bold());
      for (const QStandardItem* item : {name, complexity}) {
        EXPECT_FALSE(item->isSelectable());
        EXPECT_FALSE(item->isEditable());
        // Validity is tested instead of a number because a missing id converts to 0, which is the
        // id of Constant.
        EXPECT_FALSE(item->data(OperatorIdRole).isValid());
      }
      continue;
    }
    EXPECT_FALSE(name->font().bold());
    EXPECT_EQ(name->data(OperatorIdRole).toInt(), expected.id);
    // Both columns carry the id, so either cell of a row identifies its operator.
    EXPECT_EQ(complexity->data(OperatorIdRole).toInt(), expected.id);
    EXPECT_TRUE(name->isCheckable());
    EXPECT_FALSE(name->isEditable());
    EXPECT_EQ(name->checkState(), expected.checked ? Qt::Checked : Qt::Unchecked);
    // The stored type is checked separately because toInt() would also accept a double or a
    // numeric string. Qt's standard item delegate picks its editor by this type, a whole-number
    // spin box for an int.
    EXPECT_EQ(complexity->data(Qt::EditRole).userType(), QMetaType::Int);
    EXPECT_EQ(complexity->data(Qt::EditRole).toInt(), expected.complexity);
    EXPECT_TRUE(complexity->isEditable());
    EXPECT_EQ(complexity->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter | Qt::AlignVCenter));
  }
}

TEST(BuildingBlocks, DefaultOptionsFillTheFixedLayout) {
  QStandardItemModel model(0, 2);
  writeBuildingBlocks(model, evo::Function_options());
  expectDefaultLayout(model);
  // The summary lists the short forms of the checked operators in row order and leaves out the
  // group names: eight checked rows give eight entries, from c_ to cos.
  EXPECT_EQ(buildingBlocksSummary(model).toStdString(),
            "<p><b>Currently Selected:</b></p><td>c_, x_,  + ,  - , *, /, sin, cos");
  EXPECT_EQ(buildingBlockRows().size(), 62u);
}

TEST(BuildingBlocks, RewritingKeepsTheItemsAndShowsTheNewValues) {
  QStandardItemModel model(0, 2);
  evo::Function_options options;
  writeBuildingBlocks(model, options);
  // Kept across the second write: the same pointer afterwards shows that the existing item was
  // updated and not replaced by a new one.
  const QStandardItem* sine = model.item(10, 0);
  options.ops[7].enabled = false;
  options.ops[13].enabled = true;
  options.ops[13].complexity = 2.7;  // shown cut toward zero
  writeBuildingBlocks(model, options);
  EXPECT_EQ(model.item(10, 0), sine);
  EXPECT_EQ(sine->checkState(), Qt::Unchecked);
  EXPECT_EQ(model.item(15, 0)->checkState(), Qt::Checked);
  // 2.7 tells cutting from rounding, which would show 3.
  EXPECT_EQ(model.item(15, 1)->data(Qt::EditRole).toInt(), 2);
  // sin is gone, and log comes after cos because the order follows the rows (15 after 11), not the
  // order in which operators were enabled.
  EXPECT_EQ(buildingBlocksSummary(model).toStdString(),
            "<p><b>Currently Selected:</b></p><td>c_, x_,  + ,  - , *, /, cos, log");
}

TEST(BuildingBlocks, AnEditIsWrittenIntoEveryFunctionAndWholeNumbersWin) {
  QStandardItemModel model(0, 2);
  // Three functions, but the relation in this test has two, which is the count passed to
  // readBuildingBlocks. The third shows that nothing is written past that count.
  std::vector<evo::Function_options> functions(3);
  functions[0].ops[6].complexity = 2.5;  // a fraction, as a project file may hold it
  writeBuildingBlocks(model, functions[0]);

  // Reading back what is shown changes only the fraction, and only in the function that held it.
  EXPECT_TRUE(readBuildingBlocks(model, functions, 2));
  // 2.5 was shown as 2, and the shown value is what gets read back, so the fraction is lost
  // although nobody edited the cell.
  EXPECT_EQ(functions[0].ops[6].complexity, 2.0);
  // The result tells whether anything changed, not whether reading succeeded: model and functions
  // now agree, so a second read returns false.
  EXPECT_FALSE(readBuildingBlocks(model, functions, 2));

  model.item(10, 0)->setCheckState(Qt::Unchecked);  // Sine
  model.item(17, 1)->setData(7, Qt::EditRole);       // Power
  EXPECT_TRUE(readBuildingBlocks(model, functions, 2));
  // The model was filled from functions[0] alone, yet an edit reaches both functions of the
  // relation.
  for (int j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    EXPECT_FALSE(functions[static_cast<std::size_t>(j)].ops[7].enabled);
    EXPECT_EQ(functions[static_cast<std::size_t>(j)].ops[11].complexity, 7.0);
  }
  // Beyond the relation's functions nothing is written; operators without a row keep theirs.
  EXPECT_TRUE(functions[2].ops[7].enabled);
  // 5 is Power's default complexity, so the 7 entered above did not reach this function.
  EXPECT_EQ(functions[2].ops[11].complexity, 5.0);
  // Id 16 has no row in the layout, so reading the table has no value for it and must leave it
  // alone.
  EXPECT_EQ(functions[0].ops[16].complexity, evo::Function_options().ops[16].complexity);
  // functions[2] still differs from the model, but a count of 0 covers no function, so no change
  // is reported.
  EXPECT_FALSE(readBuildingBlocks(model, functions, 0));
}

}  // namespace
