#pragma once
// A project model wired as the main window wires it, with the dialogs answered by a script,
// and the views of it that the tests compare: the tree and the lists as text, the relation as
// printed.

#include "desktop/data/item_roles.hpp"
#include "desktop/support/scripted_prompt.hpp"
#include "desktop/views/project_model.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/settings.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/sheet/table_text.hpp"

#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace plx_test {

struct ListRow {
  QString text;
  QString toolTip;
  int value;
  bool operator==(const ListRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListRow& row) {
  return out << '{' << row.text.toStdString() << ", " << row.toolTip.toStdString() << ", " << row.value << '}';
}

inline std::vector<ListRow> listRows(const QStandardItemModel& model) {
  std::vector<ListRow> rows;
  for (int r = 0; r < model.rowCount(); ++r) {
    const QStandardItem* item = model.item(r, 0);
    if (item == nullptr) {
      rows.push_back({QStringLiteral("<missing>"), QString(), 0});
      continue;
    }
    const QVariant value = item->data(VariableIndexRole);
    rows.push_back({item->text(), item->toolTip(), value.isValid() ? value.toInt() : -99});
  }
  return rows;
}

// Each item as "label[kind,dataset,search]", a dataset's searches in braces after it.
inline std::string treeText(const QStandardItemModel& tree) {
  const auto one = [](const QStandardItem* item) {
    std::ostringstream out;
    out << item->text().toStdString() << '[' << item->data(ItemKindRole).toInt() << ','
        << item->data(DatasetIndexRole).toInt() << ',' << item->data(SearchIndexRole).toInt() << ']';
    return out.str();
  };
  std::string text;
  for (int i = 0; i < tree.rowCount(); ++i) {
    const QStandardItem* dataset = tree.item(i, 0);
    if (i != 0) text += ' ';
    text += one(dataset) + '{';
    for (int j = 0; j < dataset->rowCount(); ++j) text += (j != 0 ? " " : "") + one(dataset->child(j, 0));
    text += '}';
  }
  return text;
}

class ProjectModelFixture {
 public:
  ProjectModelFixture() {
    // As the main window connects the tree's selection.
    QObject::connect(model.projectTreeSelection, &QItemSelectionModel::currentRowChanged, &model,
                     &ProjectModel::changeProjectSelection);
  }

  // A user's edit of one cell: one undoable write, its dataChanged outside any refresh.
  void type(int row, int column, const QString& text) {
    model.spreadsheetModel.setCellData(row, column, text, Qt::EditRole, false);
  }
  // Rows typed from the top, cell by cell.
  void typeRows(const std::vector<std::vector<QString>>& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c) type(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
  }

  // A project installed as opening a file does, then the outermost refresh that follows it
  // (the tabs' refresh or the first edit), which sets the automatic relation.
  void open(std::shared_ptr<evo::Project> project) {
    model.setProject(std::move(project), QString());
    model.updateExpressionModels();
  }

  // The current search's stored relation as text.
  std::string relation() const {
    const evo::Original_settings& s = *model.project->settings;
    return s.search_relation.to_string(s.context, "%.15g");
  }

  evo::Project& project() { return *model.project; }

  std::ostringstream log;
  plx_test::ScriptedPrompt prompt;
  ProjectModel model{&log};
};

// A project whose rows are given as tables: each an unnamed sheet from comma-separated lines
// (names in the second line) with one search whose variables follow it.
inline std::shared_ptr<evo::Project> projectOf(const std::vector<std::string>& sheets) {
  auto project = std::make_shared<evo::Project>();
  project->tree.clear();
  for (const std::string& text : sheets) {
    auto sheet = std::make_shared<hv::Spreadsheet_data>();
    sheet->csv = read_table(text);
    project->tree.emplace_back(sheet, std::vector<evo::Project::Search>{});
  }
  project->ensure_default_items();
  project->select(0, 0);
  return project;
}

}  // namespace plx_test
