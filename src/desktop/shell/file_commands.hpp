#pragma once
// What the main window's file commands decide on their own, apart from the window.

#include "desktop/shell/user_prompt.hpp"

class QString;
class QWidget;

// "lastDirectory": the folder the file dialogs start in, and the directory part of a file
// name (the text up to its last separator as it was given; "." for a bare name) stored there.
QString lastDirectory();
void rememberLastDirectory(const QString& fileName);

// A file chosen through the dialog seam, starting in "lastDirectory"; empty when cancelled.
QString chooseFile(QWidget* parent, FileChoice::Kind kind, const QString& caption, const QString& filter);

// The words after "Could not write to this file: " for a save of `fileName` that failed for
// `reason` (the system's words). A save writes a temporary file beside the file first, so a
// folder that takes no new file (`folder`; empty for any other failure) is named as the
// cause, though the file itself may be writable. `document` is what is saved ("project").
QString saveFailureText(const QString& fileName, const QString& reason, const QString& folder,
                        const QString& document);

// Forgets the time of the last automatic save, which is otherwise kept for the whole process
// (for tests, which each start with a clock of their own).
void forgetLastAutomaticSave();
