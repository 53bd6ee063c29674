#include "desktop/views/step_selections.hpp"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <utility>

StepSelections::StepSelections(QUndoStack& history, QObject* parent) : QObject(parent), history_(history) {
  // Every change of the history ends with its index announced: a new step, a step taken
  // through the history, steps let go (past the undo limit, or the history cleared).
  connect(&history_, &QUndoStack::indexChanged, this, &StepSelections::followHistory);
}

void StepSelections::chosen(std::vector<double> sizes) { current_ = std::move(sizes); }

StepSelections::Entry* StepSelections::entryOf(const QUndoCommand* step) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [step](const Entry& e) { return e.step == step; });
  return found == entries_.end() ? nullptr : &*found;
}

void StepSelections::followHistory() {
  // The steps the history let go: their entries go too, before a new step could take the
  // address of one of them.
  std::erase_if(entries_, [this](const Entry& e) {
    for (int i = 0; i < history_.count(); ++i)
      if (history_.command(i) == e.step) return false;
    return true;
  });
  if (history_.count() == 0) current_.clear();
  // A step taken through the history is the stepping's own to note.
  if (stepping_ != nullptr) return;
  const int index = history_.index();
  if (index == 0) return;
  const QUndoCommand* step = history_.command(index - 1);
  if (entryOf(step) == nullptr) entries_.push_back({step, current_, std::nullopt});
}

void StepSelections::aboutToStep(bool forward) {
  const int index = history_.index();
  const QUndoCommand* step = forward ? history_.command(index) : history_.command(index - 1);
  if (step == nullptr) return;
  Entry* entry = entryOf(step);
  if (entry == nullptr) {
    entries_.push_back({step, current_, std::nullopt});
    entry = &entries_.back();
  }
  if (forward)
    entry->before = current_;
  else
    entry->after = current_;
  stepping_ = step;
  forward_ = forward;
}

std::optional<std::vector<double>> StepSelections::stepped() {
  const QUndoCommand* step = std::exchange(stepping_, nullptr);
  const Entry* entry = step == nullptr ? nullptr : entryOf(step);
  if (entry == nullptr) return std::nullopt;
  std::optional<std::vector<double>> shown = forward_ ? entry->after : std::optional(entry->before);
  if (shown) current_ = *shown;
  return shown;
}
