#pragma once
// The edge between Qt and the code a slot calls. Qt's own code is not written for exceptions:
// one that leaves a slot, an event handler or a dialog's event loop unwinds through it, Qt can
// only print that it caught one, and the program goes on in a broken state or dies while the
// stack unwinds (a dialog destroyed during the unwinding ends a loop that is gone). So every
// slot that calls code that may throw (reading and parsing files, archives, the import, the
// typing of the sheet, memory for a large table) runs that code through guardSlot, which
// catches everything and tells the user in the window what failed.

#include "desktop/shell/user_prompt.hpp"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <iostream>
#include <new>
#include <utility>

class QWidget;

// Tells the user that `what` failed (a sentence such as "The preview could not be read."),
// with the exception's own text after it when there is one (exhausted memory in words of its
// own, since its text says nothing to a user), in a message box over `parent`. Never throws:
// when even the box cannot be shown, the line goes to standard error.
inline void reportSlotFailure(QWidget* parent, const QString& title, const QString& what, const char* detail,
                              bool outOfMemory = false) noexcept {
  try {
    QString text = what;
    const QString reason = outOfMemory ? QCoreApplication::translate("SlotGuard", "There is not enough memory.")
                                       : QString::fromUtf8(detail != nullptr ? detail : "");
    if (!reason.isEmpty()) text += QLatin1Char(' ') + QCoreApplication::translate("SlotGuard", "Error: %1").arg(reason);
    userPrompt().critical(parent, title, text, Qt::PlainText);
  } catch (...) {
    try {
      std::cerr << "Error: " << what.toStdString() << (detail != nullptr ? " " : "") << (detail != nullptr ? detail : "")
                << std::endl;
    } catch (...) {
    }
  }
}

// Runs `work()`; true when it returned, false when it threw, which has then been reported as
// above.
template <class Work>
bool guardSlot(QWidget* parent, const QString& title, const QString& what, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::bad_alloc&) {
    reportSlotFailure(parent, title, what, nullptr, true);
  } catch (const std::exception& e) {
    reportSlotFailure(parent, title, what, e.what());
  } catch (...) {
    reportSlotFailure(parent, title, what, nullptr);
  }
  return false;
}
