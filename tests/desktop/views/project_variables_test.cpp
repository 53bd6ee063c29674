// The variable lists, the searches' variables and the automatic target relation.

#include "desktop/shell/view_update.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "evo/settings/results.hpp"
#include "evo/solution/solution_tracker.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using plx_test::ListRow;
using plx_test::listRows;
using plx_test::ProjectModelFixture;
using plx_test::projectOf;

// Checks how edits of the sheet reach the three variable lists, the variables of the searches and
// the target relation. Typed or opened columns become list rows and context names, from which the
// model builds an automatic relation; a relation the user set stays as long as it fits. The later
// tests cover the order of notices during a rebuild, refreshes inside an open view update, and
// when a new relation empties the results. In the expected rows the number is the variable's place
// in the context: 0 for "<row>", 1 for the first column, and -1 for rows that stand for no
// variable.
const QString rowTip = QStringLiteral("The spreadsheet row number of each data point");
const QString occurrencesTip = QStringLiteral("The number of times each row's value appears in the data");

// Reads the current search's names, so a test that changes the selection gets another search's
// list.
std::vector<std::string> contextNames(const ProjectModel& m) { return m.project->settings->context.variable_names; }

TEST(ProjectVariables, TypedNamesGiveTheListsAndTheAutomaticRelation) {
  struct Case {
    std::vector<QString> names;
    std::vector<ListRow> axis;
    const char* relation;
  };
  // A column named y is the target wherever it stands; without one the last column is. So y, x, w
  // gives y = f(x, w), and a, b, c gives c = f(a, b). A single column leaves the function without
  // arguments.
  const std::vector<Case> cases = {
      {{"y", "x", "w"},
       {{"<row>", rowTip, 0}, {"y", "", 1}, {"x", "", 2}, {"w", "", 3}},
       "y = f(x, w)"},
      {{"a", "b", "c"},
       {{"<row>", rowTip, 0}, {"a", "", 1}, {"b", "", 2}, {"c", "", 3}},
       "c = f(a, b)"},
      {{"x", "y"}, {{"<row>", rowTip, 0}, {"x", "", 1}, {"y", "", 2}}, "y = f(x)"},
      {{"only"}, {{"<row>", rowTip, 0}, {"only", "", 1}}, "only = f()"},
  };
  for (const Case& c : cases) {
    ProjectModelFixture f;
    std::vector<QString> data;
    for (std::size_t i = 0; i < c.names.size(); ++i) data.push_back(QString::number(i + 1));
    // Row 0 holds the descriptions, here empty, row 1 the names, and two equal data rows follow,
    // such as 1, 2, 3 for three names.
    f.typeRows({{}, c.names, data, data});
    EXPECT_EQ(listRows(f.model.axisVariableModel), c.axis) << c.relation;
    const std::string stored = f.relation();
    // A relation without arguments is stored in its own wrapped form; the others as typed.
    if (c.names.size() > 1) {
      EXPECT_EQ(stored, c.relation);
    }
    // The editor shows the plain text even for the single column, whose stored form differs.
    EXPECT_EQ(f.model.searchRelationModel.text(), c.relation);
    EXPECT_TRUE(f.project().settings->automatically_set_target()) << c.relation;
    std::vector<std::string> expected{"<row>"};
    for (const QString& n : c.names) expected.push_back(n.toStdString());
    EXPECT_EQ(contextNames(f.model), expected) << c.relation;
    EXPECT_EQ(viewUpdateDepth, 0);
  }
}

TEST(ProjectVariables, TwoColumnsFillAllThreeLists) {
  ProjectModelFixture f;
  f.typeRows({{"first", "second"}, {"a", "b"}, {"1", "2"}});
  EXPECT_EQ(listRows(f.model.weightVariableModel),
            (std::vector<ListRow>{{"<none>", "Setting is ignored", -1},
                                  {"<row>", rowTip, 0},
                                  {"a", "", 1},
                                  {"b", "", 2},
                                  {"1/occurrences(a)", occurrencesTip, -1},
                                  {"1/occurrences(b)", occurrencesTip, -1}}));
  EXPECT_EQ(listRows(f.model.variableNameModel), (std::vector<ListRow>{{"a", "", 1}, {"b", "", 2}}));
  EXPECT_EQ(listRows(f.model.axisVariableModel),
            (std::vector<ListRow>{{"<row>", rowTip, 0}, {"a", "", 1}, {"b", "", 2}}));
  // The flag must be clear again once the rebuild is over, since it tells listeners whether the
  // lists are still changing.
  EXPECT_FALSE(f.model.variableModelsUpdating);
}

TEST(ProjectVariables, NamesAreTrimmedAndASheetWithoutANameRowNumbersThem) {
  ProjectModelFixture f;
  // The spaces and the tab around the name are dropped, so the list and the context hold
  // "pressure".
  f.open(projectOf({",\n  pressure \t,x\n1,2\n"}));
  EXPECT_EQ(listRows(f.model.variableNameModel), (std::vector<ListRow>{{"pressure", "", 1}, {"x", "", 2}}));

  // Descriptions only: no name row to read.
  f.open(projectOf({"d1,d2\n"}));
  // The columns are still counted from the description row; the missing names are made from the
  // column numbers, starting at 1.
  EXPECT_EQ(listRows(f.model.variableNameModel), (std::vector<ListRow>{{"_1", "", 1}, {"_2", "", 2}}));
}

TEST(ProjectVariables, ASheetWithoutColumnsGivesTheFixedRowsOnlyAndNoRelation) {
  ProjectModelFixture f;
  // A copy, not a reference, so that a change made by the two updates below would show.
  const math::Expression before = f.project().settings->search_relation;
  f.model.updateVariableModels();
  f.model.updateExpressionModels();
  EXPECT_TRUE(listRows(f.model.variableNameModel).empty());
  EXPECT_EQ(listRows(f.model.axisVariableModel), (std::vector<ListRow>{{"<row>", rowTip, 0}}));
  EXPECT_EQ(listRows(f.model.weightVariableModel),
            (std::vector<ListRow>{{"<none>", "Setting is ignored", -1}, {"<row>", rowTip, 0}}));
  EXPECT_TRUE(f.project().settings->search_relation == before);
  // The refresh alone must not mark the project as modified when there is nothing to apply.
  EXPECT_FALSE(f.model.isModified());
}

TEST(ProjectVariables, ARebuildThatChangesNothingSendsOneNoticeWithTheFlagClear) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.typeRows({{}, {"a", "b"}, {"1", "2"}});

  // Records the flag at each dataChanged of the name list. Changes sent while the lists are being
  // rebuilt see it set; the single notice at the end sees it clear, and that is when a listener
  // may read all lists.
  std::vector<bool> flagAtNotice;
  QObject::connect(&m.variableNameModel, &QStandardItemModel::dataChanged, &m,
                   [&] { flagAtNotice.push_back(m.variableModelsUpdating); });
  QSignalSpy axisChanges(&m.axisVariableModel, &QStandardItemModel::dataChanged);
  QSignalSpy nameRowsRemoved(&m.variableNameModel, &QStandardItemModel::rowsRemoved);
  m.updateVariableModels();
  ASSERT_FALSE(flagAtNotice.empty());
  EXPECT_EQ(std::count(flagAtNotice.begin(), flagAtNotice.end(), false), 1);
  EXPECT_FALSE(flagAtNotice.back());
  // The texts are the same as before, so the axis list sends no change.
  EXPECT_EQ(axisChanges.count(), 0);
  EXPECT_EQ(nameRowsRemoved.count(), 1);  // the extra row of the notice
  EXPECT_EQ(m.variableNameModel.rowCount(), 2);

  // A renamed column changes its rows in every list, the notice comes last.
  flagAtNotice.clear();
  // Row 1 is the name row, so this renames the second column from b to z.
  f.type(1, 1, QStringLiteral("z"));
  ASSERT_FALSE(flagAtNotice.empty());
  EXPECT_FALSE(flagAtNotice.back());
  EXPECT_EQ(m.variableNameModel.item(1, 0)->text(), QStringLiteral("z"));
  EXPECT_EQ(m.weightVariableModel.item(5, 0)->text(), QStringLiteral("1/occurrences(z)"));
  EXPECT_EQ(f.relation(), "z = f(a)");
}

TEST(ProjectVariables, ADataEditRebuildsNoListButAFirstRowEditDoes) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.typeRows({{}, {"y", "x"}, {"1", "2"}, {"3", "4"}});
  // A rebuild adds an extra row to the name list for its notice, so the inserted rows count the
  // rebuilds even when no name changes.
  QSignalSpy nameRows(&m.variableNameModel, &QStandardItemModel::rowsInserted);
  QSignalSpy editor(&m.searchRelationModel, &ExpressionEditModel::expressionChanged);

  f.type(3, 1, QStringLiteral("5"));
  EXPECT_EQ(nameRows.count(), 0);
  // The searches' data follow the edit.
  EXPECT_EQ(f.project().settings->data_original->series.at(0).x.at(2)[1], 5.0);

  f.type(0, 0, QStringLiteral("a description"));
  // Row 0 holds only descriptions, yet an edit there rebuilds the lists once; the relation comes
  // out the same.
  EXPECT_EQ(nameRows.count(), 1);
  EXPECT_EQ(f.relation(), "y = f(x)");
}

TEST(ProjectVariables, TheUsersOwnEquationStaysUntilItNoLongerFitsTheVariables) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.typeRows({{}, {"y", "x", "w"}, {"1", "2", "3"}});
  ASSERT_EQ(f.relation(), "y = f(x, w)");

  // As the target tab does when the user writes an equation.
  evo::Original_settings& settings = *f.project().settings;
  // Switched off first: with the automatic target on, the next refresh would put y = f(x, w) back.
  settings.set_automatically_set_target(false);
  m.applySearchRelation(math::Expression::from_string("w = f(x)", settings.context));
  EXPECT_EQ(f.relation(), "w = f(x)");
  // The relation follows the column rather than its name, so w = f(x) reads v = f(x) after the
  // rename. The data edit on the next line leaves it alone.
  f.type(1, 2, QStringLiteral("v"));
  f.type(2, 0, QStringLiteral("5"));
  EXPECT_FALSE(settings.automatically_set_target());
  EXPECT_EQ(f.relation(), "v = f(x)");

  // Without its column the relation reads "(nan)" in the editor: the automatic one returns.
  m.spreadsheetModel.removeDataColumns(2, 1);
  EXPECT_EQ(f.relation(), "y = f(x)");
  EXPECT_EQ(m.searchRelationModel.text(), "y = f(x)");
  // The switch is on again as well, so later column changes update the relation by themselves.
  EXPECT_TRUE(settings.automatically_set_target());
}

TEST(ProjectVariables, AStoredRelationThatIsNoEquationIsReplaced) {
  ProjectModelFixture f;
  ProjectModel& m = f.model;
  f.open(projectOf({",\nx,y\n1,2\n"}));
  evo::Original_settings& settings = *f.project().settings;
  settings.set_automatically_set_target(false);
  // Written straight into the settings, past applySearchRelation, as a relation that is already
  // stored would be. With no left side to name a target it cannot stay, although the automatic
  // target is off.
  settings.search_relation = math::Expression::from_string("x + 1", settings.context);
  m.updateExpressionModels();
  EXPECT_EQ(f.relation(), "y = f(x)");
}

TEST(ProjectVariables, NestedRefreshesLeaveTheRelationToTheOutermostCall) {
  ProjectModelFixture f;
  f.open(projectOf({",\ny,x\n1,2\n"}));
  const math::Expression relation = math::Expression::from_string("y = f(x)", f.project().settings->context);
  ASSERT_TRUE(f.project().settings->search_relation == relation);
  // Puts in a relation that differs from the automatic one, so that it shows which refresh
  // replaces it.
  f.project().settings->set_search_relation(math::Expression::from_string("x = f(y)", f.project().settings->context), true);
  {
    // While the guard lives, the refresh below it is a nested one and must leave the relation as
    // it is. The call after the block is the outermost and applies y = f(x).
    ViewUpdateGuard refresh;
    f.model.updateExpressionModels();
    EXPECT_EQ(f.relation(), "x = f(y)");
  }
  f.model.updateExpressionModels();
  EXPECT_EQ(f.relation(), "y = f(x)");
}

TEST(ProjectVariables, TheEditorAndTheDelegateShowTheCurrentSearch) {
  ProjectModelFixture f;
  f.open(projectOf({",\ny,x\n1,2\n", ",\nq,p,r\n1,2,3\n"}));
  EXPECT_EQ(f.model.searchRelationModel.text(), "y = f(x)");
  EXPECT_EQ(f.model.expressionDelegate.context().variable_names, (std::vector<std::string>{"<row>", "y", "x"}));
  f.model.changeProjectSelection(f.model.projectTreeModel.index(1, 0), QModelIndex());
  // Opening gave the automatic relation to the current search alone. Selecting another one shows
  // what it holds, and the refresh that follows fills it in.
  EXPECT_EQ(f.model.searchRelationModel.text(), "(nan)");  // no relation yet
  f.model.updateExpressionModels();
  // No column is named y, so the last one, r, is the target and the others keep their sheet order.
  EXPECT_EQ(f.model.searchRelationModel.text(), "r = f(q, p)");
  EXPECT_EQ(f.model.expressionDelegate.context().variable_names,
            (std::vector<std::string>{"<row>", "q", "p", "r"}));
}

TEST(ProjectVariables, OnlyTheCurrentDatasetsSearchesTakeTheEditedColumns) {
  ProjectModelFixture f;
  auto project = projectOf({",\na,b\n1,2\n", ",\nc,d\n1,2\n"});
  // A second search in the edited dataset that is not the current one: it must take the new column
  // name too.
  project->add_search(0, std::make_shared<evo::Desktop_settings>());
  f.open(project);
  f.type(1, 0, QStringLiteral("e"));
  EXPECT_EQ(project->tree[0].second[0].first->context.variable_names, (std::vector<std::string>{"<row>", "e", "b"}));
  EXPECT_EQ(project->tree[0].second[1].first->context.variable_names, (std::vector<std::string>{"<row>", "e", "b"}));
  // The other dataset has its own sheet, so its names stay c and d.
  EXPECT_EQ(project->tree[1].second[0].first->context.variable_names, (std::vector<std::string>{"<row>", "c", "d"}));
}

// ---- applySearchRelation ----

struct FilledResults {
  // Fills the log, the evaluation count and the front, the three things a reset clears, and the
  // name, which it keeps. The results passed in are changed directly; nothing is held here.
  explicit FilledResults(evo::Results& r) {
    r.name = "run 1";
    r.log_text = "Search started\n";
    r.statistics.evaluations = 1000;
    evo::Individual<evo::Solution> member;
    r.solutions.front.emplace_back(member, std::array<double, 2>{0.5, 3.0});
  }
};

TEST(ProjectVariables, ANewRelationEmptiesTheResultsOnlyWhenItsFunctionsChange) {
  struct Case {
    const char* relation;
    bool emptied;
    const char* stored;  // as the settings name their functions
  };
  // Going from one function to two makes the old solutions unfit, so they go, and the functions
  // are stored as f0 and f1. Another argument or another target leaves the single function, and
  // the results stay.
  const std::vector<Case> cases = {
      {"y = f(x) + g(x)", true, "y = f0(x) + f1(x)"},  // one more function
      {"y = f(x, w)", false, "y = f(x, w)"},           // more arguments
      {"w = f(x)", false, "w = f(x)"},                 // another target
  };
  for (const Case& c : cases) {
    ProjectModelFixture f;
    f.open(projectOf({",\ny,x,w\n1,2,3\n"}));
    evo::Original_settings& settings = *f.project().settings;
    // The automatic relation for y, x, w would be y = f(x, w). Starting from y = f(x) makes the
    // second case a real change.
    settings.set_search_relation(math::Expression::from_string("y = f(x)", settings.context), true);
    evo::Results& results = *f.project().results;
    FilledResults filled(results);
    // Holds the results object so that the address can be compared later; anything else that
    // refers to it stays valid through a reset.
    const std::shared_ptr<evo::Results> held = f.project().results;
    // Keeps the automatic relation from taking the place of the one applied below.
    settings.set_automatically_set_target(false);

    QSignalSpy modified(&f.model, &ProjectModel::modifiedChanged);
    f.model.applySearchRelation(math::Expression::from_string(c.relation, settings.context));
    EXPECT_EQ(f.relation(), c.stored);
    EXPECT_EQ(f.project().results, held) << "the same object, reset in place";
    EXPECT_EQ(results.name, "run 1");
    EXPECT_EQ(results.solutions.size(), c.emptied ? 0u : 1u) << c.relation;
    EXPECT_EQ(results.log_text.empty(), c.emptied) << c.relation;
    EXPECT_EQ(results.statistics.evaluations, c.emptied ? 0 : 1000) << c.relation;
    ASSERT_GE(modified.count(), 1);
    EXPECT_TRUE(modified.at(0).at(0).toBool());
    EXPECT_EQ(f.model.searchRelationModel.text(), c.stored);

    // The same relation again changes nothing.
    modified.clear();
    // In the first case the text still says f and g while the settings hold f0 and f1, so the two
    // must count as equal despite the different function names.
    f.model.applySearchRelation(math::Expression::from_string(c.relation, settings.context));
    EXPECT_EQ(modified.count(), 0);
  }
}

}  // namespace
