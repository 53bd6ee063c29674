#pragma once
// The error metrics the target tab offers, in the order the user sees them, each entry with
// its metric identifier under Qt::UserRole.

#include <span>

class QComboBox;

struct FitnessMetricEntry {
  const char* text;
  int id;
};

// The 19 entries. Identifiers 11, 12, 13 and 21 have none; the absolute AIC form stands
// before the squared one although its identifier is the higher.
std::span<const FitnessMetricEntry> fitnessMetricEntries();

// Empties the combo and appends every entry, with no icon.
void fillFitnessMetricCombo(QComboBox& combo);
