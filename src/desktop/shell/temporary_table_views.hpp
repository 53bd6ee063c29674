#pragma once
// Temporary: the data views' spreadsheet view and enhanced table view are not built yet, so the
// form creates plain table views in their places. When one lands, delete its line here and
// point its <header> line in main_window.ui.in at the class's own header.

#include <QTableView>

using SpreadsheetView = QTableView;
using EnhancedTableView = QTableView;
