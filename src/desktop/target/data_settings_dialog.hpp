#pragma once
// The custom split of a search's rows into training and validation data: the "Data Settings"
// dialog that asks for it, the warnings it gives, and the text of the button that shows it.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// Fractions from 0 to 1.
struct DataSplitChoice {
  double training = 0.5;
  double validation = 0.5;
  double history = 0.2;
  bool shuffle = true;
  bool operator==(const DataSplitChoice&) const = default;
};

// Runs the dialog, filled from `stored`, through the dialog seam (userPrompt). Null when the
// user cancelled; else what the user chose, after a "Warning" box (parent `warningParent`)
// for each fraction outside its recommended range. The warnings never stop the choice.
std::optional<DataSplitChoice> askDataSettings(const DataSplitChoice& stored, QWidget* warningParent);

// The texts of those warnings, in order.
QStringList dataSplitWarnings(const DataSplitChoice& choice);

// The split button's text for a data mode: the custom fractions in mode 2, "Set Custom..." in
// modes 0 and 1, "???" for a mode the program does not know.
QString dataModeSummaryText(int mode, double training, double validation);
