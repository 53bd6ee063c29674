#pragma once
// The models the user had selected on the results tab at each step of the project's history,
// so that stepping the history back or forth selects again what was selected where it
// returns to: an undo what was selected before the step undone was made (or last redone), a
// redo what was selected when it was last undone. A step takes the selection of before it
// when it first appears in the history, so it must be told of every choice the user makes.
// Selections are held as the sizes of the selected models (a front has one model of each
// size), and go with their steps when the history lets them go. Interface thread only.

#include <QObject>

#include <optional>
#include <vector>

class QUndoCommand;
class QUndoStack;

class StepSelections : public QObject {
 public:
  StepSelections(QUndoStack& history, QObject* parent);

  // The user chose these models (none: an empty list).
  void chosen(std::vector<double> sizes);
  // Before a step back (forward false) or forth through the history.
  void aboutToStep(bool forward);
  // After that step: the models to select now, when known.
  std::optional<std::vector<double>> stepped();

 private:
  struct Entry {
    const QUndoCommand* step = nullptr;
    // Selected before the step was made (or redone), and when it was last undone.
    std::vector<double> before;
    std::optional<std::vector<double>> after;
  };

  void followHistory();
  Entry* entryOf(const QUndoCommand* step);

  QUndoStack& history_;
  std::vector<Entry> entries_;
  std::vector<double> current_;
  const QUndoCommand* stepping_ = nullptr;
  bool forward_ = false;
};
