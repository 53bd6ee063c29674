#pragma once
// The item data roles of the program's own table models.

#include <Qt>

// The text a copy from an EnhancedTableView takes for a cell instead of the displayed one
// (for example a number at full precision where the table shows it shortened).
constexpr int CopyTextRole = Qt::UserRole + 10;

// The project tree: what an item stands for (0 a dataset, 1 a search) and where it stands in
// the project. Only in memory: no file or setting stores a role's number.
constexpr int ItemKindRole = Qt::UserRole + 1;
constexpr int DatasetIndexRole = Qt::UserRole + 2;
constexpr int SearchIndexRole = Qt::UserRole + 3;

// The variable lists: the variable's index in the search's context (0 the row number), -1 for
// an entry that is not a single column.
constexpr int VariableIndexRole = Qt::UserRole + 1;

// The building-blocks table: the operator a row stands for (absent on a group caption).
constexpr int OperatorIdRole = Qt::UserRole + 1;

// The results tab's solutions table. The front item a Solution cell shows; the number the
// table sorts by (every column); when a Size cell's solution was first shown as new (a QTime).
constexpr int FrontIndexRole = Qt::UserRole + 1;
constexpr int SortKeyRole = Qt::UserRole + 2;
constexpr int ShownTimeRole = Qt::UserRole + 3;
