// The project model's search models: made for the current search, shown in the tree, relayed,
// stopped and dropped with their searches.

#include "desktop/views/search_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/results.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace project_search_models_test {

using plx_test::ProjectModelFixture;
using plx_test::projectOf;
using plx_test::treeText;

// Checks that each search gets a SearchModel of its own once it becomes current, and follows that
// model while its search runs, pauses, is copied, deleted or replaced. ProjectModel keeps the
// models in searchModels, keyed by a weak pointer to the search's settings, and currentSearchModel
// returns the one for the current search. No search is really started: the tests set the running
// and paused flags by hand and refresh the tree or act on the project to see the effect. A test
// whose model is not stopped along the way clears the flag itself before it ends.
QStandardItem* searchItem(ProjectModel& m, int i, int j) { return m.projectTreeModel.item(i, 0)->child(j, 0); }

// Moves the tree's real selection, so the fixture's connection calls changeProjectSelection as a
// click would. With the default of -1 the dataset's own row is chosen instead of one of its
// searches.
void selectItem(ProjectModel& m, int dataset, int search = -1) {
  QModelIndex index = m.projectTreeModel.index(dataset, 0);
  if (search >= 0) index = m.projectTreeModel.index(search, 0, index);
  m.projectTreeSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

TEST(ProjectSearchModels, TheCurrentSearchGetsItsModelOnce) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  // The entry exists before currentSearchModel is first called here, so constructing the project
  // model has already made it.
  ASSERT_EQ(m.searchModels.size(), 1u);
  const std::shared_ptr<SearchModel> model = m.currentSearchModel();
  ASSERT_TRUE(model);
  EXPECT_EQ(m.currentSearchModel(), model);
  EXPECT_EQ(model->settings, m.currentSettings());
  EXPECT_EQ(model->results, f.project().results);
  // Shared pointers own the model. A QObject parent would be a second owner and could delete it
  // while they still hold it.
  EXPECT_EQ(model->parent(), nullptr);
  EXPECT_TRUE(model->searchSettings) << "final settings built when the project was installed";
  EXPECT_EQ(m.searchModels.size(), 1u);

  // A model made by createSearchModel is not kept.
  const std::shared_ptr<SearchModel> other = m.createSearchModel();
  EXPECT_NE(other, model);
  EXPECT_EQ(m.currentSearchModel(), model);
}

TEST(ProjectSearchModels, RunningAndPausedSearchesShowInTheTree) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  const std::shared_ptr<SearchModel> model = m.currentSearchModel();
  struct Case {
    bool running;
    bool paused;
    const char* label;
    bool activeIcon;
    bool idle;
  };
  // A paused search still counts as running, so it keeps the active icon and the dataset is not
  // idle. Only the label tells the two states apart.
  const std::vector<Case> cases = {
      {true, false, "Search 1 (running)", true, false},
      {true, true, "Search 1 (paused)", true, false},
      {false, false, "Search 1", false, true},
  };
  for (const Case& c : cases) {
    model->running = c.running;
    model->paused = c.paused;
    // Setting the flags directly emits no signal, so the tree shows them only after this refresh.
    m.updateProjectTree();
    EXPECT_EQ(searchItem(m, 0, 0)->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(searchItem(m, 0, 0)->icon().cacheKey(), ProjectModel::searchIcon(c.activeIcon).cacheKey()) << c.label;
    EXPECT_EQ(m.isDatasetIdle(), c.idle) << c.label;
  }

  // The label's suffix never becomes part of the name.
  model->running = true;
  m.updateProjectTree();
  searchItem(m, 0, 0)->setText(QStringLiteral("Fit (running)"));
  m.saveProjectTreeNames();
  EXPECT_EQ(f.project().settings->name, "Fit");
  model->running = false;
}

TEST(ProjectSearchModels, ARunningSearchKeepsItsVariablesAndRelation) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\ny,x,w\n1,2,3\n"}));
  // The automatic relation takes the first column as the target and the remaining ones as inputs.
  ASSERT_EQ(f.relation(), "y = f(x, w)");
  const std::shared_ptr<SearchModel> model = m.currentSearchModel();
  model->running = true;

  // Row 1 holds the names, so this renames w to v, while the next edit changes a number in row 2.
  f.type(1, 2, QStringLiteral("v"));
  f.type(2, 0, QStringLiteral("9"));
  EXPECT_EQ(f.project().settings->context.variable_names, (std::vector<std::string>{"<row>", "y", "x", "w"}));
  EXPECT_EQ(f.relation(), "y = f(x, w)");
  const evo::Original_settings& settings = *f.project().settings;
  // A relation applied explicitly is turned away during a run as well, not just the automatic
  // update.
  m.applySearchRelation(math::Expression::from_string("y = f(x) + g(x)", settings.context));
  EXPECT_EQ(f.relation(), "y = f(x, w)");
  EXPECT_FALSE(m.isDatasetIdle());

  // Once it has stopped, the next edit brings it up to date.
  model->running = false;
  // This edit changes only a number, yet the refresh it causes also picks up the name v that was
  // typed during the run.
  f.type(2, 0, QStringLiteral("8"));
  EXPECT_EQ(f.project().settings->context.variable_names, (std::vector<std::string>{"<row>", "y", "x", "v"}));
  EXPECT_EQ(f.relation(), "y = f(x, v)");
}

TEST(ProjectSearchModels, TheSearchModelsUpdatesAreRelayedAndMarkTheProject) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  const std::shared_ptr<SearchModel> model = m.currentSearchModel();
  // Clearing comes before the spies are made, so its own signal does not enter the counts.
  m.clearModified();
  QSignalSpy progress(&m, &ProjectModel::progressChanged);
  QSignalSpy solutions(&m, &ProjectModel::solutionsUpdated);
  QSignalSpy modified(&m, &ProjectModel::modifiedChanged);
  emit model->progressChanged();
  emit model->solutionsUpdated();
  EXPECT_EQ(progress.count(), 1);
  EXPECT_EQ(solutions.count(), 1);
  EXPECT_EQ(modified.count(), 2);
  EXPECT_TRUE(m.modifiedFlag);
}

TEST(ProjectSearchModels, SetProjectStopsEverySearchAndDropsTheirModels) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\ny,x\n1,2\n", ",\na,b\n1,2\n"}));
  const std::shared_ptr<SearchModel> first = m.currentSearchModel();
  // Making the other dataset current creates its model, while the first model stays in the map.
  m.changeProjectSelection(m.projectTreeModel.index(1, 0), QModelIndex());
  const std::shared_ptr<SearchModel> second = m.currentSearchModel();
  ASSERT_EQ(m.searchModels.size(), 2u);
  first->running = true;
  second->running = true;
  QSignalSpy stoppedFirst(first.get(), &SearchModel::searchStopped);
  QSignalSpy stoppedSecond(second.get(), &SearchModel::searchStopped);

  m.setProject(projectOf({",\nq\n1\n"}), QString());
  EXPECT_EQ(stoppedFirst.count(), 1);
  EXPECT_EQ(stoppedSecond.count(), 1);
  // The local shared pointers keep both models alive after the map has dropped them, so their
  // state can still be read.
  EXPECT_FALSE(first->isRunning());
  EXPECT_FALSE(second->isRunning());
  ASSERT_EQ(m.searchModels.size(), 1u);
  EXPECT_EQ(m.searchModels.begin()->second, m.currentSearchModel());
  EXPECT_NE(m.currentSearchModel(), first);
  EXPECT_FALSE(m.isModified());
}

TEST(ProjectSearchModels, DeletingASearchStopsAndDropsItsModel) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  auto project = projectOf({",\ny,x\n1,2\n"});
  project->add_search(0, std::make_shared<evo::Desktop_settings>());
  f.open(project);
  const std::shared_ptr<SearchModel> kept = m.currentSearchModel();
  m.changeProjectSelection(m.projectTreeModel.index(1, 0, m.projectTreeModel.index(0, 0)), QModelIndex());
  const std::shared_ptr<SearchModel> doomed = m.currentSearchModel();
  // Held weakly, the settings can go away with the deleted search, and the pointer still serves as
  // the key for the lookup at the end.
  std::weak_ptr<evo::Original_settings> doomedSettings = project->settings;
  doomed->running = true;
  kept->running = true;
  QSignalSpy stopped(doomed.get(), &SearchModel::searchStopped);
  QSignalSpy keptStopped(kept.get(), &SearchModel::searchStopped);

  selectItem(m, 0, 1);
  // The answer has to be queued before the call, because deleteProjectItem asks for confirmation
  // and the script replies at once.
  f.prompt.queueAnswer(QMessageBox::Yes);
  m.deleteProjectItem();
  // The remaining search was running all along, so the refreshed label carries its suffix.
  EXPECT_EQ(treeText(m.projectTreeModel), "Dataset 1[0,0,0]{Search 1 (running)[1,0,0]}");
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_FALSE(doomed->isRunning());
  EXPECT_EQ(keptStopped.count(), 0);
  EXPECT_TRUE(kept->isRunning());
  EXPECT_EQ(m.searchModels.size(), 1u);
  EXPECT_EQ(m.searchModels.count(doomedSettings), 0u);
  kept->running = false;
}

TEST(ProjectSearchModels, StopAllStopsEveryModelAndKeepsThem) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  const std::shared_ptr<SearchModel> model = m.currentSearchModel();
  model->running = true;
  m.stopAll();
  EXPECT_FALSE(model->isRunning());
  // Unlike setProject, stopAll leaves the entries in place, so the same model remains available
  // for its search.
  EXPECT_EQ(m.searchModels.size(), 1u);
  EXPECT_NE(f.log.str().find("Search stopped"), std::string::npos);
}

TEST(ProjectSearchModels, ACopiedSearchGetsAModelOfItsOwn) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\ny,x\n1,2\n"}));
  const std::shared_ptr<SearchModel> original = m.currentSearchModel();
  selectItem(m, 0, 0);
  m.duplicateProjectItem();
  ASSERT_EQ(m.searchModels.size(), 2u);
  // The copy stands behind the original at index 1 and becomes the current search, which is why
  // this call returns its model.
  const std::shared_ptr<SearchModel> copy = m.currentSearchModel();
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->settings, f.project().tree[0].second[1].first);
  // The final settings are there right after copying, before any search is started.
  EXPECT_TRUE(copy->searchSettings);
}

}  // namespace project_search_models_test
