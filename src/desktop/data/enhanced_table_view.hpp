#pragma once
// The table widget of the results tab: a plain QTableView with clipboard exchange (copy, cut,
// paste, clear, with the keys and a context menu) over any item model, and a signal after each
// resize. Unlike the spreadsheet view it writes through setData, keeps no history, never grows
// its model and pastes only into cells that exist. It may change its model only while it is
// editable: while its edit triggers are not NoEditTriggers.

#include <QString>
#include <QTableView>

#include <memory>

class QMenu;

class EnhancedTableView : public QTableView {
  Q_OBJECT

 public:
  explicit EnhancedTableView(QWidget* parent = nullptr);
  ~EnhancedTableView() override;

  // The context menu; execContextMenu runs it.
  std::unique_ptr<QMenu> createContextMenu();
  bool isEditable() const;

 signals:
  void resized();

 public slots:
  void clear();
  void copy();
  void cut();
  void paste();
  void pasteString(int row, int column, QString text);
  void execContextMenu(QPoint globalPos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};
