#pragma once
// The delegate of the start tab's statistics table. The project model owns one, so that it
// lives as long as the table's model does; the start tab configures it.

#include <QStyledItemDelegate>

class StatsItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit StatsItemDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
};
