#pragma once
// The item data roles of the program's own table models.

#include <Qt>

// The text a copy from an EnhancedTableView takes for a cell instead of the displayed one
// (for example a number at full precision where the table shows it shortened).
constexpr int CopyTextRole = Qt::UserRole + 10;
