// The project model's tree, selection, names and modified state.

#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/results.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace project_model_test {

using plx_test::ProjectModelFixture;
using plx_test::projectOf;
using plx_test::treeText;

// Checks what a ProjectModel shows in its tree, which search it treats as current, which names it
// stores and when it counts as modified. The tests install a project or edit a label or cell, then
// compare the tree as text, the evo::Project behind it and the signals counted by spies. The two
// helpers find items by position, datasets at the top level and searches as their children,
// without checking that the position exists. Items are looked up again for each use, since
// installing a shorter project removes rows.
QStandardItem* datasetItem(ProjectModel& model, int i) { return model.projectTreeModel.item(i, 0); }
QStandardItem* searchItem(ProjectModel& model, int i, int j) { return datasetItem(model, i)->child(j, 0); }

TEST(ProjectModel, ANewModelShowsOneDatasetWithOneSearchUnmodified) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  // The brackets hold kind, dataset index and search index, with kind 0 for a dataset and 1 for a
  // search. Both stored names are empty here, so the labels are the default texts, which count
  // from 1 while the indices count from 0.
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]}");
  EXPECT_EQ(m.projectTreeModel.columnCount(), 1);
  // QIcon has no equality operator. Equal cache keys mean the icons share their data, so this
  // holds only if datasetIcon() hands out the same icon at each call.
  EXPECT_EQ(datasetItem(m, 0)->icon().cacheKey(), ProjectModel::datasetIcon().cacheKey());
  EXPECT_EQ(searchItem(m, 0, 0)->icon().cacheKey(), ProjectModel::searchIcon(false).cacheKey());
  EXPECT_NE(ProjectModel::searchIcon(true).cacheKey(), ProjectModel::searchIcon(false).cacheKey());
  EXPECT_TRUE(searchItem(m, 0, 0)->isEditable());
  EXPECT_TRUE(m.projectTreeSelection->isSelected(searchItem(m, 0, 0)->index()));
  EXPECT_EQ(m.projectTreeSelection->model(), &m.projectTreeModel);
  EXPECT_EQ(m.spreadsheetModel.sheet, m.project->spreadsheet);
  EXPECT_TRUE(m.currentSettings());
  EXPECT_FALSE(m.isModified());
  EXPECT_TRUE(m.isDatasetIdle());
  EXPECT_TRUE(m.projectFileName.isEmpty());
  EXPECT_EQ(viewUpdateDepth, 0);
}

TEST(ProjectModel, SetProjectShowsTheNewProjectAndEndsUnmodified) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.type(3, 0, QStringLiteral("7"));  // on the undo stack
  // Both sources of the modified state are now set, the undo stack and the flag, so the clean
  // state expected at the end needs setProject to clear each of them.
  m.flagModified();
  ASSERT_TRUE(m.isModified());

  auto project = projectOf({",\na,b\n1,2\n", ",\ny,x\n1,2\n"});
  project->tree[1].first->name = "Second";
  project->tree[1].second[0].first->name = "Fit \xC3\xA9";  // UTF-8
  // projectOf leaves the first dataset selected. Choosing the second one checks that setProject
  // follows the project's own selection.
  project->select(1, 0);
  QSignalSpy modified(&m, &ProjectModel::modifiedChanged);
  QSignalSpy changed(&m, &ProjectModel::projectChanged);
  m.setProject(project, QStringLiteral("/tmp/p.qpj"));

  // The bracket after \xA9 also ends the hex escape, which would otherwise swallow any hex digit
  // that followed it.
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]} Second[0,1,0]{Fit \xC3\xA9[1,1,0]}");
  EXPECT_EQ(m.projectFileName, QStringLiteral("/tmp/p.qpj"));
  EXPECT_EQ(m.spreadsheetModel.sheet, project->tree[1].first);
  EXPECT_TRUE(m.projectTreeSelection->isSelected(searchItem(m, 1, 0)->index()));
  EXPECT_FALSE(m.projectTreeSelection->isSelected(searchItem(m, 0, 0)->index()));
  EXPECT_EQ(changed.count(), 1);
  // The number of announcements is left open and only the last one counts. The assertion also
  // keeps last() from being called on an empty list.
  ASSERT_GE(modified.count(), 1);
  EXPECT_FALSE(modified.last().at(0).toBool());
  EXPECT_FALSE(m.isModified());
  EXPECT_EQ(viewUpdateDepth, 0);
}

TEST(ProjectModel, TheDatasetItemRemembersWhichOfItsSearchesIsCurrent) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  auto project = projectOf({",\na,b\n1,2\n", ",\na,b\n1,2\n"});
  project->add_search(1, std::make_shared<evo::Desktop_settings>());
  project->add_search(1, std::make_shared<evo::Desktop_settings>());
  project->select(1, 2);
  m.setProject(project, QString());
  // For a dataset item the third number is the index of its current search. One search from
  // projectOf and two added ones have the indices 0 to 2, and select(1, 2) picks the last, hence
  // [0,1,2].
  EXPECT_EQ(treeText(m.projectTreeModel),
            "Dataset 1[0,0,0]{Search 1[1,0,0]} Dataset 2[0,1,2]{Search 1[1,1,0] Search 2[1,1,1] Search 3[1,1,2]}");

  // A shorter tree: surplus rows go.
  m.setProject(projectOf({",\na\n1\n"}), QString());
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]}");
}

TEST(ProjectModel, EditedLabelsAreStoredAsNames) {
  struct Case {
    const char* typed;
    std::string storedName;
    bool modified;
    const char* labelAfterRefresh;
  };
  // Each case starts from the stored name "kept". A state suffix is cut together with the space
  // before it, even in mid-text, so "A (paused) B" becomes "A B". An empty label clears the name
  // and brings back the default text, and typing the stored name again is no change.
  const std::vector<Case> cases = {
      {"Search 1", "kept", false, "kept"},  // the default text keeps the stored name
      {"", "", true, "Search 1"},
      {"Best (running)", "Best", true, "Best"},
      {"A (paused) B", "A B", true, "A B"},
      {"kept", "kept", false, "kept"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    ProjectModelFixture f;
    ProjectModel& m = f.model;
    f.project().settings->name = "kept";
    m.updateProjectTree();
    QSignalSpy modified(&m, &ProjectModel::modifiedChanged);
    // The fixture does not connect itemChanged, so the edit is stored only by the explicit save
    // call that follows.
    searchItem(m, 0, 0)->setText(QString::fromUtf8(c.typed));
    m.saveProjectTreeNames();
    EXPECT_EQ(f.project().settings->name, c.storedName) << c.typed;
    EXPECT_EQ(m.modifiedFlag, c.modified) << c.typed;
    EXPECT_EQ(modified.count(), c.modified ? 1 : 0) << c.typed;
    m.updateProjectTree();
    EXPECT_EQ(searchItem(m, 0, 0)->text(), QString::fromUtf8(c.labelAfterRefresh)) << c.typed;
  }
}

TEST(ProjectModel, ADatasetRenameIsStoredWithoutMarkingTheProjectModified) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  QSignalSpy modified(&m, &ProjectModel::modifiedChanged);
  datasetItem(m, 0)->setText(QStringLiteral("Measurements"));
  m.saveProjectTreeNames();
  EXPECT_EQ(f.project().tree[0].first->name, "Measurements");
  // Unlike a search rename, this leaves both the flag and the undo stack untouched.
  EXPECT_FALSE(m.isModified());
  EXPECT_EQ(modified.count(), 0);

  // Back to the default text: the stored name stays.
  datasetItem(m, 0)->setText(QStringLiteral("Dataset 1"));
  m.saveProjectTreeNames();
  EXPECT_EQ(f.project().tree[0].first->name, "Measurements");
}

TEST(ProjectModel, LabelEditsDuringARefreshStoreNothing) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  {
    // While this guard lives, label changes count as the program's own work and the save call
    // stores nothing. Without that rule a refresh could write its default or suffixed labels back
    // as names.
    ViewUpdateGuard refresh;
    datasetItem(m, 0)->setText(QStringLiteral("D"));
    searchItem(m, 0, 0)->setText(QStringLiteral("S"));
    m.saveProjectTreeNames();
  }
  EXPECT_EQ(f.project().tree[0].first->name, "");
  EXPECT_EQ(f.project().settings->name, "");
  EXPECT_FALSE(m.isModified());
}

TEST(ProjectModel, TheTreeModelsItemChangesReachTheNames) {
  // As the main window connects it: the rebuild's own item changes store nothing.
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  QObject::connect(&m.projectTreeModel, &QStandardItemModel::itemChanged, &m, &ProjectModel::saveProjectTreeNames);
  m.updateProjectTree();
  m.setProject(projectOf({",\na\n1\n", ",\nb\n2\n"}), QString());
  EXPECT_FALSE(m.isModified());
  // No save call is needed here, because the connection made above turns the text change into one.
  searchItem(m, 1, 0)->setText(QStringLiteral("Renamed"));
  EXPECT_EQ(f.project().tree[1].second[0].first->name, "Renamed");
  EXPECT_TRUE(m.isModified());
}

TEST(ProjectModel, ProjectNameChangesMarkTheProjectModifiedOnce) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  QSignalSpy modified(&m, &ProjectModel::modifiedChanged);
  m.on_mainWindow_projectNameChanged(QStringLiteral("Caf\u00e9"));
  // The name arrives as a QString and is stored as UTF-8, so the one character U+00E9 becomes the
  // two bytes C3 A9.
  EXPECT_EQ(f.project().name, "Caf\xC3\xA9");
  ASSERT_EQ(modified.count(), 1);
  EXPECT_TRUE(modified.at(0).at(0).toBool());
  m.on_mainWindow_projectNameChanged(QStringLiteral("Caf\u00e9"));
  EXPECT_EQ(modified.count(), 1);
}

TEST(ProjectModel, TheModifiedStateFollowsTheFlagAndTheUndoStack) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\ny,x\n1,2\n"}));
  m.clearModified();  // the automatic relation marked it
  QSignalSpy modified(&m, &ProjectModel::modifiedChanged);
  f.type(2, 0, QStringLiteral("3"));  // the stack leaves its clean state
  ASSERT_GE(modified.count(), 1);
  EXPECT_TRUE(modified.last().at(0).toBool());
  EXPECT_TRUE(m.isModified());
  // A cell edit shows up only in the undo stack. isModified() joins the two sources, so it is true
  // while the flag stays clear.
  EXPECT_FALSE(m.modifiedFlag);

  m.clearModified();
  EXPECT_FALSE(modified.last().at(0).toBool());
  EXPECT_TRUE(m.spreadsheetModel.undoStack.isClean());

  m.flagModified();
  EXPECT_TRUE(modified.last().at(0).toBool());
  // clearModified moved the clean mark to the state after the typed 3, so taking that edit back is
  // itself a departure from clean.
  m.spreadsheetModel.undoStack.undo();  // away from clean, with the flag still set
  m.emitModifiedChanged();
  EXPECT_TRUE(modified.last().at(0).toBool());

  // Every relayed poll of a search marks the project modified.
  m.clearModified();
  modified.clear();
  emit m.progressChanged();
  emit m.solutionsUpdated();
  // The signal goes out for both emissions, although the first one has already set the flag.
  EXPECT_EQ(modified.count(), 2);
  EXPECT_TRUE(m.modifiedFlag);
}

TEST(ProjectModel, ClickingAnItemMakesItsSearchCurrent) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  auto project = projectOf({",\na,b\n1,2\n", ",\ny,x\n1,2\n"});
  project->add_search(0, std::make_shared<evo::Desktop_settings>());
  // With the second search current, a click on its dataset that wrongly fell back to search 0
  // would be noticed.
  project->select(0, 1);
  m.setProject(project, QString());
  QSignalSpy changed(&m, &ProjectModel::projectChanged);

  // The dataset that holds the current search: nothing changes.
  m.changeProjectSelection(datasetItem(m, 0)->index(), QModelIndex());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(project->settings, project->tree[0].second[1].first);

  // Another dataset: its first search.
  m.changeProjectSelection(datasetItem(m, 1)->index(), QModelIndex());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(project->settings, project->tree[1].second[0].first);
  EXPECT_EQ(m.spreadsheetModel.sheet, project->tree[1].first);
  // The list is refilled from the new sheet with y and x.
  EXPECT_EQ(plx_test::listRows(m.variableNameModel).size(), 2u);
  EXPECT_EQ(m.variableNameModel.item(0, 0)->text(), QStringLiteral("y"));
  // The dataset row was clicked, yet the selection ends on the search that became current.
  EXPECT_TRUE(m.projectTreeSelection->isSelected(searchItem(m, 1, 0)->index()));
  EXPECT_EQ(viewUpdateDepth, 0);

  // A search item, then an index without roles: search 0 of dataset 0.
  m.changeProjectSelection(searchItem(m, 0, 1)->index(), QModelIndex());
  EXPECT_EQ(project->settings, project->tree[0].second[1].first);
  // A role read from an invalid index is an empty QVariant, whose toInt() is 0, which leads to the
  // first search although the second was current.
  m.changeProjectSelection(QModelIndex(), QModelIndex());
  EXPECT_EQ(project->settings, project->tree[0].second[0].first);
  // The three signals come from dataset 1, then search 1 of dataset 0, then its search 0. The
  // first click added none.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_FALSE(m.isModified());
}

TEST(ProjectModel, AStaleItemThatNamesNoSearchChangesNothing) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  QStandardItem stale;
  stale.setData(1, ItemKindRole);
  // A new model has a single dataset, so index 4 lies past the end.
  stale.setData(4, DatasetIndexRole);
  stale.setData(0, SearchIndexRole);
  QStandardItemModel other;
  other.appendRow(&stale);
  QSignalSpy changed(&m, &ProjectModel::projectChanged);
  m.changeProjectSelection(other.index(0, 0), QModelIndex());
  // appendRow gave the item to the model, which would delete it on destruction. It lives on the
  // stack, so it must be taken back first.
  other.takeRow(0);
  EXPECT_EQ(changed.count(), 0);
}

}  // namespace project_model_test
