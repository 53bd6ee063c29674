#pragma once
// ProjectModel: the interface's owner of the open project. It shows the project as a tree of
// datasets and their searches, keeps the project's current dataset and search in step with
// that tree, owns the spreadsheet model of the current dataset (with its undo stack), the
// lists of the current dataset's variables and the editor model of the current search's
// target relation, gives every search that has been current a SearchModel and relays its
// signals, and keeps the project's modified state.
//
// The project is modified while modifiedFlag is set or the spreadsheet's undo stack is not
// clean; modifiedChanged always carries that state. Interface thread only. Works, and is
// tested, without a window.

#include "desktop/data/spreadsheet_model.hpp"
#include "desktop/target/expression_delegate.hpp"
#include "desktop/target/expression_edit_model.hpp"
#include "desktop/views/stats_item_delegate.hpp"

#include <QIcon>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QObject>
#include <QStandardItemModel>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

class SearchModel;
enum class SearchSetting;
struct SearchSettingState;

namespace hv {
class CSV_data;
class Spreadsheet_data;
}

namespace evo {
class Desktop_settings;
class Original_settings;
class Project;
class Results;
struct Variable_options;
}  // namespace evo

namespace math {
class Expression;
}

class ProjectModel : public QObject {
  Q_OBJECT

 public:
  // Keys hold their search's settings weakly, so the map never keeps a deleted search alive;
  // ordered by owner, so a key still finds its entry after the settings are gone.
  using SearchModelMap =
      std::map<std::weak_ptr<evo::Original_settings>, std::shared_ptr<SearchModel>,
               std::owner_less<std::weak_ptr<evo::Original_settings>>>;

  // Starts with a new project: one dataset holding one search. `logStream` is not owned and
  // is handed to every SearchModel.
  explicit ProjectModel(std::ostream* logStream, QObject* parent = nullptr);
  ~ProjectModel() override;

  // The members are released in the reverse of this order (the destructor relies on it):
  // the search models, and the searches they may still run, before anything they refer to.

  // Never null after construction; replaced by setProject only.
  std::shared_ptr<evo::Project> project;
  // The file the project belongs to; empty for a project never saved.
  QString projectFileName;
  QStandardItemModel projectTreeModel;
  QItemSelectionModel* projectTreeSelection = nullptr;  // over projectTreeModel, its child
  SpreadsheetModel spreadsheetModel;
  QStandardItemModel variableNameModel;
  QStandardItemModel axisVariableModel;
  QStandardItemModel weightVariableModel;
  ExpressionEditModel searchRelationModel;
  // One delegate per view: a delegate's commitData reaches every view it serves, and a view
  // warns about an editor that is not its own.
  ExpressionDelegate expressionDelegate;
  ExpressionDelegate dataRowDelegate;
  ExpressionDelegate variableListDelegate;
  StatsItemDelegate statsItemDelegate;
  SearchModelMap searchModels;
  std::ostream* logStream = nullptr;
  // Changes the undo stack does not record.
  bool modifiedFlag = false;
  std::uint64_t changes = 0;
  // Set while updateVariableModels rewrites the lists; their listeners wait for the one
  // notice that comes with the flag clear.
  bool variableModelsUpdating = false;

  // Stops every search, drops the search models, installs the project and shows it; the new
  // project starts unmodified (modifiedChanged(false)).
  void setProject(std::shared_ptr<evo::Project> newProject, const QString& fileName);
  // The current search's settings; null when they are not Desktop_settings.
  std::shared_ptr<evo::Desktop_settings> currentSettings() const;
  // The current search's SearchModel, made on the first request.
  std::shared_ptr<SearchModel> currentSearchModel();
  // A new SearchModel for the current search, its update signals relayed by this model.
  std::shared_ptr<SearchModel> createSearchModel();
  // False while a search of the current dataset runs, so its data must not be edited.
  bool isDatasetIdle() const;
  // Installs a new target relation in the current search, unless it is the stored one or the
  // search runs; results whose functions no longer fit are emptied in place, keeping their
  // name.
  void applySearchRelation(const math::Expression& expression);
  bool isModified() const;
  // Counts what makes the project modified (flagModified, every step of the sheet's history),
  // so that a save written from a copy can tell whether the project changed since the copy.
  std::uint64_t changeCount() const { return changes; }

  // The current dataset: its index in the project's tree, its label in the tree ("Dataset 2"
  // unless named), its number of searches and whether any of them holds results.
  int currentDatasetIndex() const;
  QString datasetLabel(int dataset) const;
  int currentDatasetSearchCount() const;
  bool currentDatasetHasResults() const;
  // Puts `table` in place of the current dataset's sheet as one step of the sheet's history
  // named `text`. The dataset's searches go along: their settings follow the new sheet and
  // their results, found on the old data, are emptied; the undo brings the old sheet, the
  // searches' settings and their results back. The dataset's searches must not run.
  void replaceCurrentDataset(hv::CSV_data table, const QString& text);
  // Adds a dataset holding `table`, with one new search, and makes it current; the project
  // is then modified.
  void addDataset(hv::CSV_data table);
  // The SearchModel of the search with these settings; null when none was made.
  std::shared_ptr<SearchModel> searchModelOf(const std::shared_ptr<evo::Original_settings>& settings) const;
  // The views told that the current dataset's sheet and searches were replaced.
  void announceDatasetReplaced();
  // Keeps `results` as a start found them (`dropped`, the results as they were; `resumed`,
  // whether the start went on from them) as one step of the sheet's history, so that Edit,
  // Undo brings them back in place of the new search's, and Redo the new search's again.
  void keepDroppedResults(const std::shared_ptr<evo::Results>& results, evo::Results dropped, bool resumed = false);
  // The views told that a search's results were exchanged for those a step of the history kept.
  void announceResultsExchanged();
  // Keeps a change of the preparation of `settings` (their variables' options were `before`,
  // their prepared data are rebuilt from the options they hold now) as one step of the sheet's
  // history: its undo prepares the data again from `before`, its redo from the options of now.
  // A change that changed no option is no step. Changes made in one value field (`field`, not
  // null) one after the other make one step.
  void keepPreparationStep(const std::shared_ptr<evo::Desktop_settings>& settings,
                           std::vector<evo::Variable_options> before, const void* field = nullptr);
  // The views told that a step of the history prepared a search's data again.
  void announcePreparationRestored();
  // A setting of the current search's Define Search tab as it is now, for keepSearchSettingStep.
  SearchSettingState currentSearchSetting(SearchSetting setting) const;
  // Keeps a change of one setting of a search's Define Search tab (`before`, as it was) as one
  // step of the sheet's history: its undo gives that setting back, its redo the change again,
  // and neither touches the other settings. A change that changed nothing is no step; changes
  // made in one field (`field`, not null) one after the other make one step. The step makes the
  // project modified, with one modifiedChanged.
  void keepSearchSettingStep(SearchSettingState before, const void* field = nullptr);
  // The views told that a step of the history set a search's setting back (`relationChanged`:
  // the current search's relation, whose editors follow).
  void announceSearchSettingRestored(bool relationChanged);
  // Before the current search's variables are prepared otherwise: its results, unless they know
  // what they were found on, were found on the preparation until now. Returns whether they
  // were found on other data than the current data, for announcePreparationChanged.
  bool notePreparationAboutToChange();
  // The views told that the current search's variables are prepared otherwise now, as after an
  // edit of the data; `wasFoundOnOtherData` from notePreparationAboutToChange.
  void announcePreparationChanged(bool wasFoundOnOtherData);

  // The tree's icons, each one shared object, so that items can be compared with them.
  static QIcon datasetIcon();
  static QIcon searchIcon(bool active);

 signals:
  void modifiedChanged(bool modified);
  void projectChanged();
  void progressChanged();
  void solutionsUpdated();
  // The current search's results turned from fits of the current data into results found on
  // other data, or back: an edit of the sheet's values or of the preparation, or its undo.
  void resultsMatchChanged();
  // The current dataset's sheet was edited (after the searches took the new data), or the
  // current search's variables are prepared otherwise.
  void dataEdited();
  // The lists of variables were written anew: an entry a box showed beyond the list's rows
  // (the weight box's own text) has gone with the rebuild.
  void variableListsRebuilt();

 public slots:
  void stopAll();
  void emitModifiedChanged();
  void flagModified();
  void clearModified();
  void on_spreadsheetModel_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
  void on_mainWindow_projectNameChanged(const QString& name);
  void newProjectSpreadsheet();
  void newProjectSearch();
  void duplicateProjectItem();
  void deleteProjectItem();
  void changeProjectSelection(const QModelIndex& current, const QModelIndex& previous);
  void saveProjectTreeNames();
  void updateVariableModels();
  void updateExpressionModels();
  void updateDatasets();
  void updateProjectTree();

 private:
  // Whether the current search's results were found on other data than the current data.
  bool currentResultsFoundOnOtherData() const;
  // Every search's results marked as found on the search's data as they are now, unless they
  // know what they were found on.
  void markResultsFoundOnTheirData();
  // Points the spreadsheet model at the project's current spreadsheet when it shows another.
  void followCurrentDataset();
  // The project's tree shown again from its current selection, without touching the modified
  // state.
  void refreshViews();
  // What every tree command ends with.
  void closeTreeCommand();
  // A new dataset of `sheet` with one new search, made current (its search item, or the
  // dataset's).
  void appendDataset(std::shared_ptr<hv::Spreadsheet_data> sheet, bool searchCurrent);
  // The item of dataset d, or of its search s, made the tree's current index.
  void makeTreeItemCurrent(int dataset, int search);
  void forceVariableNameNotice(int n);
  // waiting: running on servers only, none of which can be reached now.
  enum class SearchState { idle, running, paused, waiting };
  // What the SearchModel of the search with these settings is doing; idle without one.
  SearchState searchState(const std::shared_ptr<evo::Original_settings>& settings) const;
  // Its servers' notice (SearchModel::serverNotice), or an empty text.
  QString searchNotice(const std::shared_ptr<evo::Original_settings>& settings) const;
  // Whether the search of these settings has a SearchModel that runs.
  bool isSearchRunning(const std::shared_ptr<evo::Original_settings>& settings) const;
  // The final settings of the current search built afresh, unless it runs or is paused.
  void prepareCurrentSearch();
  // The search models whose search is no longer in the project, stopped and dropped.
  void dropRemovedSearchModels();
  // The automatic target relation, set when the current search still follows it.
  void setAutomaticRelation();
};
