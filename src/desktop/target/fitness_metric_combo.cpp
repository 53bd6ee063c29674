/*
 * Holds a fixed table of error metrics and copies it into a combo box, label as item text and
 * identifier as item data.
 */
#include "desktop/target/fitness_metric_combo.hpp"

#include <QComboBox>
#include <QIcon>

#include <array>

namespace {

// The stated count has to match the list: too few entries would leave trailing ones with a null
// text and identifier 0.
constexpr std::array<FitnessMetricEntry, 19> entries = {{
    {"Absolute error (default)", 0},
    {"Squared error", 1},
    {"Absolute error [AIC]", 15},
    {"Squared error [AIC]", 14},
    {"R-squared goodness of fit", 2},
    {"Correlation coefficient", 3},
    {"Worst-case, maximum error", 4},
    {"Logarithm squashed error", 5},
    {"Median error", 6},
    {"Interquartile absolute error", 7},
    {"Signed difference", 8},
    {"Hybrid correlation/error metric", 9},
    {"Implicit Derivative Error", 10},
    {"Area Under ROC Error [AUC]", 16},
    {"Log Loss Error", 17},
    {"Hinge Loss Error", 18},
    {"Rank correlation", 19},
    {"Slope Absolute Error", 20},
    {"Maximum classification accuracy", 22},
}};

}  // namespace

std::span<const FitnessMetricEntry> fitnessMetricEntries() { return entries; }

void fillFitnessMetricCombo(QComboBox& combo) {
  combo.clear();
  // Row and identifier differ: row 2 carries 15.
  for (const FitnessMetricEntry& entry : entries) combo.addItem(QIcon(), QString::fromUtf8(entry.text), entry.id);
}
