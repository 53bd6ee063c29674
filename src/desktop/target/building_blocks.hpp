#pragma once
// The building-blocks table of the target tab: the operators a search may use, in groups under
// bold captions, each with a check box and a whole-number complexity. The table shows the
// options of a relation's first function and writes every edit into all of its functions.

#include <QString>

#include <span>
#include <vector>

class QStandardItemModel;

namespace evo {
struct Function_options;
}

// One row of the table's fixed layout: a group caption (id -1) or an operator.
struct BuildingBlockRow {
  const char* caption;  // the group's caption; null on an operator row
  int id;               // the operator id; -1 on a caption row
};

// The 62 rows in order.
std::span<const BuildingBlockRow> buildingBlockRows();

// Writes every row into the two-column model, creating missing items and overwriting the
// others, so that the rows stay the same objects and only their data change.
void writeBuildingBlocks(QStandardItemModel& model, const evo::Function_options& options);

// Reads every operator row of the model into the first `numFunctions` functions (at most as
// many as there are): enabled as the check state, the complexity as the whole number shown.
// Answers whether any stored value changed.
bool readBuildingBlocks(const QStandardItemModel& model, std::vector<evo::Function_options>& functions,
                        int numFunctions);

// Rich text naming the checked operators by their print symbols, in row order.
QString buildingBlocksSummary(const QStandardItemModel& model);
