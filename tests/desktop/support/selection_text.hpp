#pragma once
// A view's selection as short text, for the table views' tests.

#include <QItemSelectionModel>

#include <string>

namespace plx_test {

// The one selected rectangle as "top,left-bottom,right"; "" when nothing is selected and
// "several" for more than one range.
inline std::string selectedBox(const QItemSelectionModel& model) {
  const QItemSelection selection = model.selection();
  if (selection.size() != 1) return selection.isEmpty() ? "" : "several";
  const QItemSelectionRange& r = selection.front();
  return std::to_string(r.top()) + "," + std::to_string(r.left()) + "-" + std::to_string(r.bottom()) +
         "," + std::to_string(r.right());
}

}  // namespace plx_test
