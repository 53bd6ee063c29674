// The error metrics the target tab offers.

#include "desktop/target/fitness_metric_combo.hpp"
#include "evo/metrics/metric_catalogue.hpp"

#include <QComboBox>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pins the rows and the metric id each one carries as Qt::UserRole data. The row number is not the
// id: row 2 holds 15 and row 3 holds 14, so a choice has to be read and restored through the data.
TEST(FitnessMetricCombo, NineteenEntriesInTheirOrderWithTheirIdentifiers) {
  const std::vector<std::pair<const char*, int>> expected = {
      {"Absolute error (default)", 0}, {"Squared error", 1},
      {"Absolute error [AIC]", 15},     {"Squared error [AIC]", 14},
      {"R-squared goodness of fit", 2}, {"Correlation coefficient", 3},
      {"Worst-case, maximum error", 4}, {"Logarithm squashed error", 5},
      {"Median error", 6},              {"Interquartile absolute error", 7},
      {"Signed difference", 8},         {"Hybrid correlation/error metric", 9},
      {"Implicit Derivative Error", 10}, {"Area Under ROC Error [AUC]", 16},
      {"Log Loss Error", 17},           {"Hinge Loss Error", 18},
      {"Rank correlation", 19},         {"Slope Absolute Error", 20},
      {"Maximum classification accuracy", 22},
  };
  QComboBox combo;
  // Filling replaces what the combo holds: were these four kept, the count would be 23 instead of
  // 19.
  combo.addItems({"placeholder 1", "placeholder 2", "placeholder 3", "placeholder 4"});
  fillFitnessMetricCombo(combo);
  ASSERT_EQ(combo.count(), static_cast<int>(expected.size()));
  for (int i = 0; i < combo.count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(combo.itemText(i).toStdString(), expected[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(combo.itemData(i, Qt::UserRole).toInt(), expected[static_cast<std::size_t>(i)].second);
    EXPECT_TRUE(combo.itemIcon(i).isNull());
    // Every entry names a metric the catalogue knows.
    EXPECT_STRNE(evo::fitness_metric_name(expected[static_cast<std::size_t>(i)].second), "Unknown");
  }
  // These are the gaps in the ids from 0 to 22; findData() gives -1 when no row carries the value.
  for (const int id : {11, 12, 13, 21}) EXPECT_EQ(combo.findData(id, Qt::UserRole), -1);
}

}  // namespace
