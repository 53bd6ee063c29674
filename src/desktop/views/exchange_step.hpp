#pragma once
// A step of the sheet's history that is done by the time it is recorded: the redo the history
// runs as it records it does nothing, and every later undo or redo exchanges the state there is
// now with the one the step keeps.

#include <QUndoCommand>

class ExchangeStep : public QUndoCommand {
 public:
  using QUndoCommand::QUndoCommand;

  void redo() final {
    if (first_) {
      first_ = false;
      return;
    }
    exchange();
  }
  void undo() final { exchange(); }

 protected:
  virtual void exchange() = 0;

 private:
  bool first_ = true;
};
