// The project model's teardown: what it releases in which order, and a search still running
// at that point ended without a dialog and without serving events.

#include "desktop/support/scripted_prompt.hpp"
#include "desktop/views/project_model.hpp"
#include "desktop/views/project_model_fixture.hpp"
#include "desktop/views/search_model.hpp"
#include "evo/engine/search_session.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/settings.hpp"
#include "net/client.hpp"
#include "support/resource_counts.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/system_info.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoCommand>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A search model that "runs" without a client or threads: its flag is set by hand. It notes
// in the shared log, as it goes, whether its search was still running.
class RecordingSearchModel : public SearchModel {
 public:
  RecordingSearchModel(ProjectModel& owner, Log& log)
      : SearchModel(owner.currentSettings(), owner.project->results, nullptr), log_(log) {}
  ~RecordingSearchModel() override { log_.push_back(isRunning() ? "search model (running)" : "search model (stopped)"); }

 private:
  Log& log_;
};

// An edit that notes when it is undone, redone or deleted.
class RecordingCommand : public QUndoCommand {
 public:
  explicit RecordingCommand(Log& log) : log_(log) {}
  ~RecordingCommand() override { log_.push_back("command deleted"); }
  void undo() override { log_.push_back("undo"); }
  void redo() override { log_.push_back("redo"); }

 private:
  Log& log_;
};

// Counts the events it receives.
class EventCounter : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) ++received;
    return QObject::event(e);
  }
  int received = 0;
};

void noteWhenDestroyed(QObject* object, Log& log, const char* name) {
  QObject::connect(object, &QObject::destroyed, [&log, name] { log.push_back(name); });
}

// One sheet (y and x over a few rows) with two searches, its project's release noted in `log`.
std::shared_ptr<evo::Project> twoSearchProject(Log& log) {
  auto built = plx_test::projectOf({",\ny,x\n1,2\n2,4\n3,6\n4,8\n5,10\n6,12\n7,14\n8,16\n9,18\n10,20\n"});
  built->add_search(0, std::make_shared<evo::Desktop_settings>());
  built->select(0, 0);
  // The returned pointer's deleter holds the project and notes when it lets it go.
  evo::Project* raw = built.get();
  return std::shared_ptr<evo::Project>(raw, [&log, built](evo::Project*) mutable {
    log.push_back("project");
    built.reset();
  });
}

class ProjectTeardownTest : public ::testing::Test {
 protected:
  void SetUp() override { hv::set_worker_thread_override(1); }
  void TearDown() override { hv::set_worker_thread_override(0); }

  // A project model with the two-search project installed and every member's release noted.
  std::unique_ptr<ProjectModel> instrumentedModel() {
    auto m = std::make_unique<ProjectModel>(&projectLog);
    m->setProject(twoSearchProject(log), QString());
    noteWhenDestroyed(&m->statsItemDelegate, log, "statistics delegate");
    noteWhenDestroyed(&m->expressionDelegate, log, "expression delegate");
    noteWhenDestroyed(&m->searchRelationModel, log, "edit model");
    noteWhenDestroyed(&m->weightVariableModel, log, "weight list");
    noteWhenDestroyed(&m->axisVariableModel, log, "axis list");
    noteWhenDestroyed(&m->variableNameModel, log, "variable list");
    noteWhenDestroyed(&m->spreadsheetModel.undoStack, log, "undo stack");
    noteWhenDestroyed(&m->spreadsheetModel, log, "spreadsheet model");
    noteWhenDestroyed(&m->projectTreeModel, log, "tree");
    noteWhenDestroyed(m->projectTreeSelection, log, "tree selection");
    return m;
  }

  // The current search's model replaced by a recording one.
  std::shared_ptr<RecordingSearchModel> recordingModel(ProjectModel& m) {
    auto model = std::make_shared<RecordingSearchModel>(m, log);
    m.searchModels[std::weak_ptr<evo::Original_settings>(m.project->settings)] = model;
    return model;
  }

  Log log;
  std::ostringstream projectLog;
  plx_test::ScriptedPrompt prompt;
};

TEST_F(ProjectTeardownTest, ARunningSearchIsEndedFirstWithoutADialogAndEverythingGoesInOrder) {
  auto m = instrumentedModel();
  recordingModel(*m)->running = true;
  EventCounter receiver;
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));

  m.reset();
  const Log expected = {"search model (stopped)",
                        "statistics delegate",
                        "expression delegate",
                        "edit model",
                        "weight list",
                        "axis list",
                        "variable list",
                        "undo stack",
                        "spreadsheet model",
                        "tree",
                        "tree selection",
                        "project"};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_TRUE(prompt.progresses.empty());
  EXPECT_EQ(projectLog.str().find("Search stopped"), std::string::npos);
  // Nothing was served during the teardown: the event waits until now.
  EXPECT_EQ(receiver.received, 0);
  QCoreApplication::sendPostedEvents(&receiver);
  EXPECT_EQ(receiver.received, 1);
}

TEST_F(ProjectTeardownTest, ALocalSearchStillRunningEndsWithItsThreads) {
  auto m = std::make_unique<ProjectModel>(&projectLog);
  m->setProject(twoSearchProject(log), QString());
  m->updateExpressionModels();
  std::shared_ptr<SearchModel> model = m->currentSearchModel();
  model->startSearch(QString(), false);
  ASSERT_TRUE(model->isRunning()) << projectLog.str();
  ASSERT_TRUE(model->client->local_search);
  const std::weak_ptr<net::Client> client = model->client;
  const std::weak_ptr<evo::Search_session> session = model->client->local_search;
  Log order;
  noteWhenDestroyed(model.get(), order, "search model");
  noteWhenDestroyed(&m->statsItemDelegate, order, "statistics delegate");

  model.reset();  // only the project model holds it now
  m.reset();

  EXPECT_EQ(order, (Log{"search model", "statistics delegate"}));
  EXPECT_TRUE(client.expired());
  EXPECT_TRUE(session.expired());
  EXPECT_TRUE(prompt.progresses.empty());
  EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(ProjectTeardownTest, AModelHeldElsewhereKeepsItsSearch) {
  auto m = instrumentedModel();
  const std::shared_ptr<RecordingSearchModel> held = recordingModel(*m);
  held->running = true;
  m.reset();
  EXPECT_TRUE(held->isRunning());
  EXPECT_EQ(log.front(), "statistics delegate");
  EXPECT_TRUE(prompt.progresses.empty());
  held->running = false;
}

TEST_F(ProjectTeardownTest, UnsavedEditsAreDiscardedWithoutUndoRedoOrWriting) {
  QTemporaryDir directory;
  const QString file = directory.filePath(QStringLiteral("saved.qpj"));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("as saved");
  }
  auto m = instrumentedModel();
  m->projectFileName = file;
  Log commands;
  m->spreadsheetModel.undoStack.push(new RecordingCommand(commands));
  m->spreadsheetModel.undoStack.push(new RecordingCommand(commands));
  m->spreadsheetModel.undoStack.undo();
  ASSERT_TRUE(m->spreadsheetModel.undoStack.canRedo());
  ASSERT_TRUE(m->isModified());
  commands.clear();

  m.reset();
  EXPECT_EQ(commands, (Log{"command deleted", "command deleted"}));
  EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("saved.qpj")});
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), QByteArray("as saved"));
}

TEST_F(ProjectTeardownTest, TheSheetGoesWithItsLastHolder) {
  {
    auto m = instrumentedModel();
    const std::weak_ptr<hv::Spreadsheet_data> sheet = m->project->spreadsheet;
    const std::uint64_t before = plx_test::resource_counted(hv::RESOURCE_SPREADSHEET_DATA_OBJECTS);
    m.reset();
    EXPECT_TRUE(sheet.expired());
    EXPECT_EQ(plx_test::resource_counted(hv::RESOURCE_SPREADSHEET_DATA_OBJECTS), before - 1);
  }
  // Another item of the open document (here a copy of the project's row) keeps it.
  log.clear();
  auto m = instrumentedModel();
  const evo::Project::Row row = m->project->tree.front();
  m.reset();
  EXPECT_EQ(row.first.use_count(), 1);
  EXPECT_EQ(row.first->csv.row_count(), 12);
}

TEST_F(ProjectTeardownTest, WithoutASearchOrWithAnIdleOneNothingIsStoppedOrSaid) {
  for (const bool withIdleModel : {false, true}) {
    auto m = instrumentedModel();
    if (withIdleModel)
      recordingModel(*m);
    else
      m->searchModels.clear();
    testing::internal::CaptureStderr();
    m.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(prompt.progresses.empty());
    EXPECT_EQ(projectLog.str().find("Search stopped"), std::string::npos);
    EXPECT_EQ(log.back(), "project");
    log.clear();
  }
}

}  // namespace
