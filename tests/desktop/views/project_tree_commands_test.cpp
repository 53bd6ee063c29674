// New, duplicate and delete in the project tree.

#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/results.hpp"
#include "evo/solution/solution_tracker.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>

namespace project_tree_commands_test {

using plx_test::ProjectModelFixture;
using plx_test::projectOf;
using plx_test::treeText;

// Runs the project tree's new, duplicate and delete commands on a ProjectModel and compares the
// tree's text, its current index, the project's current pointers and the signal counts. A test
// typically opens a project made from CSV text, makes an item current, starts the spies and then
// calls the command. The delete question takes its answer from the fixture's prompt, so the answer
// is queued before the call. In the expected texts a bracket starts with 0 for a dataset or 1 for
// a search, followed by the dataset's row; a search's third number is its own row. A search
// argument of -1 means the dataset itself.
QModelIndex treeIndex(ProjectModel& m, int dataset, int search = -1) {
  const QModelIndex top = m.projectTreeModel.index(dataset, 0);
  return search < 0 ? top : m.projectTreeModel.index(search, 0, top);
}

// Duplicate and delete work from the tree's current index, so it has to be set before either is
// called. ClearAndSelect drops the earlier selection, which leaves this one item selected.
void selectItem(ProjectModel& m, int dataset, int search = -1) {
  m.projectTreeSelection->setCurrentIndex(treeIndex(m, dataset, search),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

// Signals are recorded from construction on, so a test creates this after its setup; otherwise
// opening or selecting could add to the counts.
struct Spies {
  explicit Spies(ProjectModel& m) : modified(&m, &ProjectModel::modifiedChanged), changed(&m, &ProjectModel::projectChanged) {}
  QSignalSpy modified;
  QSignalSpy changed;
};

TEST(ProjectTreeCommands, ANewDatasetIsCurrentEmptyAndWithoutARelation) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  // The first CSV row holds the descriptions, empty here, the second the names and the rest the
  // data: this sheet has the columns y and x and one data row.
  f.open(projectOf({",\ny,x\n1,2\n"}));
  Spies spies(m);
  m.newProjectSpreadsheet();

  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]} Dataset 2[0,1,0]{Search 1[1,1,0]}");
  EXPECT_EQ(m.projectTreeSelection->currentIndex(), treeIndex(m, 1));
  // The project's current pointers and the tree share their objects. These comparisons are of
  // addresses, so an equal copy in place of the tree's own object would fail.
  EXPECT_EQ(f.project().spreadsheet, f.project().tree[1].first);
  EXPECT_EQ(f.project().settings, f.project().tree[1].second[0].first);
  EXPECT_EQ(m.spreadsheetModel.sheet, f.project().tree[1].first);
  EXPECT_EQ(f.project().tree[1].first->csv.column_count(), 0);
  EXPECT_TRUE(m.isModified());
  // The modified signal may come more than once, so the value of the last one counts, while the
  // project change must be announced exactly once.
  ASSERT_GE(spies.modified.count(), 1);
  EXPECT_TRUE(spies.modified.last().at(0).toBool());
  EXPECT_EQ(spies.changed.count(), 1);
  // A depth above zero would mean the command left a view update open, and later refreshes would
  // then hold back the automatic relation.
  EXPECT_EQ(viewUpdateDepth, 0);
  // No variables: the automatic text is "(nan)", which is never applied.
  EXPECT_EQ(m.axisVariableModel.rowCount(), 1);
  EXPECT_TRUE(f.project().settings->search_relation == evo::Desktop_settings().search_relation);
  EXPECT_TRUE(f.project().settings->automatically_set_target());
}

TEST(ProjectTreeCommands, ANewSearchTakesTheDatasetsColumnsAndTheAutomaticRelation) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\na,b\n1,2\n", ",\ny,x\n1,2\n"}));
  // Makes the second dataset current, so that the settings changed next are those of its search
  // and the new search has to land there, not in the first dataset.
  m.changeProjectSelection(treeIndex(m, 1), QModelIndex());
  f.project().settings->name = "First";
  f.project().settings->set_automatically_set_target(false);  // not copied into the new one
  Spies spies(m);
  m.newProjectSearch();

  EXPECT_EQ(treeText(m.projectTreeModel),
            "Dataset 1[0,0,0]{Search 1[1,0,0]} Dataset 2[0,1,1]{First[1,1,0] Search 2[1,1,1]}");
  EXPECT_EQ(m.projectTreeSelection->currentIndex(), treeIndex(m, 1, 1));
  EXPECT_EQ(f.project().settings, f.project().tree[1].second[1].first);
  // The stored name stays empty; the "Search 2" in the tree text is a label made from the
  // position.
  EXPECT_EQ(f.project().settings->name, "");
  // The columns are y and x, so y becomes the target and x the argument. Columns taken from the
  // first dataset would have given a and b.
  EXPECT_EQ(f.relation(), "y = f(x)");
  EXPECT_TRUE(f.project().settings->automatically_set_target());
  // A new search already holds one results object.
  EXPECT_EQ(f.project().tree[1].second[1].second.size(), 1u);
  EXPECT_TRUE(m.isModified());
  EXPECT_EQ(spies.changed.count(), 1);
}

TEST(ProjectTreeCommands, ANewSearchWithoutACurrentDatasetChangesNothing) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  // The current sheet is now one that no tree entry holds, so there is no dataset to which a
  // search could be added.
  f.project().spreadsheet = std::make_shared<hv::Spreadsheet_data>();  // in no dataset
  Spies spies(m);
  m.newProjectSearch();
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]}");
  EXPECT_EQ(f.project().tree[0].second.size(), 1u);
  EXPECT_EQ(spies.modified.count(), 0);
  EXPECT_EQ(spies.changed.count(), 0);
  EXPECT_FALSE(m.isModified());
}

// A search whose results show that it has run.
void fillResults(evo::Results& r, const std::string& name) {
  // Name, log, evaluation count and one front member are all set, so that a copy which drops one
  // of them differs from its source.
  r.name = name;
  r.log_text = "New solution: x\n";
  r.statistics.evaluations = 500;
  evo::Individual<evo::Solution> member;
  r.solutions.front.emplace_back(member, std::array<double, 2>{0.25, 5.0});
}

TEST(ProjectTreeCommands, DuplicatingASearchCopiesItsSettingsAndResultsDeeply) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\ny,x\n1,2\n"}));
  evo::Project& p = f.project();
  p.settings->name = "Fit";
  p.settings->set_automatically_set_target(false);
  fillResults(*p.results, "r");
  // A second results object shows that the whole list is copied, not just the current entry.
  p.tree[0].second[0].second.push_back(std::make_shared<evo::Results>("second"));
  // The name was written straight into the settings, so the tree model is brought up to date
  // before an item is selected.
  m.updateProjectTree();
  selectItem(m, 0, 0);
  Spies spies(m);
  m.duplicateProjectItem();

  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,1]{Fit[1,0,0] Fit[1,0,1]}");
  EXPECT_EQ(m.projectTreeSelection->currentIndex(), treeIndex(m, 0, 1));
  // Both references are taken after the command: adding a search can move the elements of the
  // list, and a reference from before could then dangle.
  const auto& original = p.tree[0].second[0];
  const auto& copy = p.tree[0].second[1];
  EXPECT_EQ(p.settings, copy.first);
  EXPECT_NE(copy.first, original.first);
  // A copy made through the base type would lose the Desktop_settings part, and the cast would
  // give null.
  EXPECT_NE(dynamic_cast<evo::Desktop_settings*>(copy.first.get()), nullptr);
  // The source had this switched off. Unlike a new search, which starts with it on, a duplicate
  // keeps the value.
  EXPECT_FALSE(copy.first->automatically_set_target());
  EXPECT_EQ(copy.first->search_relation.to_string(copy.first->context, "%.15g"), "y = f(x)");
  ASSERT_EQ(copy.second.size(), 2u);
  EXPECT_NE(copy.second[0], original.second[0]);
  EXPECT_EQ(copy.second[0]->log_text, "New solution: x\n");
  EXPECT_EQ(copy.second[0]->solutions.size(), 1u);
  EXPECT_EQ(copy.second[0]->statistics.evaluations, 500);
  EXPECT_EQ(copy.second[1]->name, "second");
  // The current results move along with the current settings; edits to the copy must not reach the
  // original's results.
  EXPECT_EQ(p.results, copy.second[0]);
  EXPECT_TRUE(m.isModified());
  EXPECT_EQ(spies.changed.count(), 1);
  EXPECT_EQ(viewUpdateDepth, 0);
}

TEST(ProjectTreeCommands, DuplicatingADatasetCopiesEverySearch) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  auto project = projectOf({",\ny,x\n1,2\n"});
  project->tree[0].first->name = "Data";
  // The added search brings its own results object, which is filled below. The project pointer is
  // kept, so the later checks read the same project that the model changes.
  project->add_search(0, std::make_shared<evo::Desktop_settings>());
  project->tree[0].second[1].first->name = "Two";
  fillResults(*project->tree[0].second[1].second[0], "r2");
  f.open(project);
  selectItem(m, 0);
  m.duplicateProjectItem();

  EXPECT_EQ(treeText(m.projectTreeModel), "Data[0,0,0]{Search 1[1,0,0] Two[1,0,1]} Data[0,1,0]{Search 1[1,1,0] Two[1,1,1]}");
  EXPECT_EQ(m.projectTreeSelection->currentIndex(), treeIndex(m, 1));
  const auto& copy = project->tree[1];
  EXPECT_NE(copy.first, project->tree[0].first);
  // The two sheets are different objects, so their contents are compared as text.
  EXPECT_EQ(copy.first->csv.to_string(), project->tree[0].first->csv.to_string());
  EXPECT_EQ(project->spreadsheet, copy.first);
  EXPECT_EQ(project->settings, copy.second[0].first);
  EXPECT_NE(copy.second[1].first, project->tree[0].second[1].first);
  EXPECT_EQ(copy.second[1].second[0]->solutions.size(), 1u);
  EXPECT_EQ(m.spreadsheetModel.sheet, copy.first);
  EXPECT_TRUE(m.isModified());
}

TEST(ProjectTreeCommands, DuplicateAndDeleteWithoutACurrentItemDoNothing) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  m.projectTreeSelection->clearCurrentIndex();
  Spies spies(m);
  m.duplicateProjectItem();
  m.deleteProjectItem();
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]}");
  // Without a current item the delete command returns before it asks anything, so no answer has to
  // be queued.
  EXPECT_TRUE(f.prompt.messages.empty());
  EXPECT_EQ(spies.modified.count(), 0);
  EXPECT_EQ(spies.changed.count(), 0);
  EXPECT_EQ(viewUpdateDepth, 0);
}

TEST(ProjectTreeCommands, TheDeleteQuestionNamesTheItemAsPlainText) {
  struct Case {
    int dataset;
    int search;
    const char* datasetName;
    const char* searchName;
    const char* question;
  };
  // Unnamed items appear as empty quotes, not with their tree labels. The "%2" in a name must
  // survive as typed: if the names were filled in one after another, it could be taken for the
  // next placeholder. The two bytes C3 A9 are one UTF-8 letter, and the tag must show as typed.
  const std::vector<Case> cases = {
      {0, 0, "", "", "Delete the search \"\" in dataset \"\"?"},
      {0, -1, "", "", "Delete the dataset \"\" and its 1 searches?"},
      {0, 0, "<b>Data</b> %2", "Fit \xC3\xA9", "Delete the search \"Fit \xC3\xA9\" in dataset \"<b>Data</b> %2\"?"},
      {0, -1, "x%2", "", "Delete the dataset \"x%2\" and its 1 searches?"},
  };
  for (const Case& c : cases) {
    ProjectModelFixture f;
    ProjectModel& m = f.model;
    f.project().tree[0].first->name = c.datasetName;
    f.project().settings->name = c.searchName;
    m.updateProjectTree();
    selectItem(m, c.dataset, c.search);
    f.prompt.queueAnswer(QMessageBox::Cancel);
    m.deleteProjectItem();
    // An assertion that stops the test, since the next line reads the first message.
    ASSERT_EQ(f.prompt.messages.size(), 1u) << c.question;
    const PromptMessage& shown = f.prompt.messages[0].shown;
    EXPECT_EQ(shown.title, QStringLiteral("Confirm Delete"));
    EXPECT_EQ(shown.text, QString::fromUtf8(c.question));
    EXPECT_EQ(shown.format, Qt::PlainText);
    EXPECT_EQ(shown.icon, QMessageBox::Question);
    EXPECT_EQ(shown.buttons, QMessageBox::Yes | QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter without reading does not delete.
    EXPECT_EQ(shown.defaultButton, QMessageBox::Cancel);
  }
}

TEST(ProjectTreeCommands, DeletingTheLastItemLeavesADefaultOne) {
  {
    ProjectModelFixture f;
    ProjectModel& m = f.model;
    f.open(projectOf({",\ny,x\n1,2\n"}));
    // Holding the old settings keeps them alive after the delete. Their address cannot be reused,
    // so the inequality below proves that a new object was made.
    const auto before = f.project().settings;
    f.project().settings->name = "Only";
    selectItem(m, 0, 0);
    f.prompt.queueAnswer(QMessageBox::Yes);
    m.deleteProjectItem();
    EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]}");
    EXPECT_NE(f.project().settings, before);
    // The new search takes the dataset's columns.
    EXPECT_EQ(f.project().settings->context.variable_names, (std::vector<std::string>{"<row>", "y", "x"}));
  }
  {
    ProjectModelFixture f;
    ProjectModel& m = f.model;
    f.open(projectOf({",\ny,x\n1,2\n"}));
    const auto before = f.project().spreadsheet;
    selectItem(m, 0);
    f.prompt.queueAnswer(QMessageBox::Yes);
    Spies spies(m);
    m.deleteProjectItem();
    EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]}");
    ASSERT_EQ(f.project().tree.size(), 1u);
    EXPECT_NE(f.project().spreadsheet, before);
    // The replacement dataset starts without columns, whereas a replaced search, as in the block
    // above, keeps its dataset's columns.
    EXPECT_EQ(f.project().spreadsheet->csv.column_count(), 0);
    EXPECT_EQ(m.spreadsheetModel.sheet, f.project().spreadsheet);
    // The name list has no fixed "<row>" entry, so without columns it is empty.
    EXPECT_EQ(m.variableNameModel.rowCount(), 0);
    EXPECT_TRUE(m.isModified());
    EXPECT_EQ(spies.changed.count(), 1);
  }
}

TEST(ProjectTreeCommands, DeletingOneOfSeveralItemsSelectsTheFirstSearch) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  auto project = projectOf({",\na,b\n1,2\n", ",\ny,x\n1,2\n"});
  project->add_search(1, std::make_shared<evo::Desktop_settings>());
  project->tree[1].second[1].first->name = "Keep";
  f.open(project);
  // This sets the project's current entry and the next line the tree's current index; the delete
  // goes by the latter.
  m.changeProjectSelection(treeIndex(m, 1, 0), QModelIndex());
  selectItem(m, 1, 0);
  f.prompt.queueAnswer(QMessageBox::Yes);
  m.deleteProjectItem();
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]} Dataset 2[0,1,0]{Keep[1,1,0]}");
  // After the delete the first search of the first dataset becomes current, not the neighbour
  // "Keep" that stayed in the second.
  EXPECT_EQ(project->settings, project->tree[0].second[0].first);
  EXPECT_EQ(m.projectTreeSelection->currentIndex(), treeIndex(m, 0, 0));

  selectItem(m, 0);
  f.prompt.queueAnswer(QMessageBox::Yes);
  m.deleteProjectItem();
  // The dataset that was second is now "Dataset 1", because the labels of unnamed datasets follow
  // their position.
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Keep[1,0,0]}");
  EXPECT_EQ(project->settings->name, "Keep");
  EXPECT_EQ(m.spreadsheetModel.sheet, project->tree[0].first);
  // The variable lists must follow the change of dataset: y comes from the remaining sheet, while
  // the deleted one began with a.
  EXPECT_EQ(m.variableNameModel.item(0, 0)->text(), QStringLiteral("y"));
}

TEST(ProjectTreeCommands, CancelRemovesNothingButStillSelectsTheFirstSearchAndMarksTheProject) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  auto project = projectOf({",\na,b\n1,2\n", ",\ny,x\n1,2\n"});
  f.open(project);
  m.changeProjectSelection(treeIndex(m, 1, 0), QModelIndex());
  selectItem(m, 1);
  f.prompt.queueAnswer(QMessageBox::Cancel);
  Spies spies(m);
  m.deleteProjectItem();
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1[1,0,0]} Dataset 2[0,1,0]{Search 1[1,1,0]}");
  // The second dataset was current before the question. Only the removal depends on the answer;
  // the move to the first search happens for Cancel too.
  EXPECT_EQ(project->settings, project->tree[0].second[0].first);
  EXPECT_EQ(m.projectTreeSelection->currentIndex(), treeIndex(m, 0, 0));
  ASSERT_GE(spies.modified.count(), 1);
  EXPECT_TRUE(spies.modified.at(0).at(0).toBool());
  EXPECT_EQ(spies.changed.count(), 1);
  EXPECT_EQ(viewUpdateDepth, 0);
}

}  // namespace project_tree_commands_test
