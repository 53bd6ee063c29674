#pragma once
// Project files written on a thread of their own, one after the other, so that the window goes
// on answering while a large project is compressed and written. Each save hands over a copy of
// the project made on the interface thread (evo::Project::copy_for_saving): the writing thread
// touches that copy alone. Writes run in the order they were asked for, never two at a time, and
// each one's outcome comes back to the interface thread in that order.

#include "evo/settings/project.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct ProjectSaveOutcome {
  bool written = false;
  // Why it was not: a file-system or stream error (its cause), or any other failure's message.
  evo::Save_failure cause;
  std::string error;
};

class ProjectSaveQueue : public QObject {
  Q_OBJECT

 public:
  using Outcome = ProjectSaveOutcome;
  // Runs on the interface thread once the write has ended.
  using Finished = std::function<void(const Outcome&)>;

  explicit ProjectSaveQueue(QObject* parent = nullptr);
  // Writes what was asked for to its end (the file the user asked for must not be lost), without
  // delivering the outcomes.
  ~ProjectSaveQueue() override;
  ProjectSaveQueue(const ProjectSaveQueue&) = delete;
  ProjectSaveQueue& operator=(const ProjectSaveQueue&) = delete;

  // Writes `project` to `path` after every write asked for before.
  void enqueue(std::shared_ptr<const evo::Project> project, std::string path, QString fileName, Finished finished);
  // No write waits or runs, and every outcome has been delivered.
  bool idle() const { return !running_ && waiting_.empty(); }
  // Whether a write that waits or runs (or whose outcome is not yet delivered) is of `fileName`.
  bool writes(const QString& fileName) const;
  // The file of the last write asked for that has not been delivered; empty when idle.
  QString lastFileName() const;
  // Blocks until every write has ended, delivering each outcome here in order.
  void finishAll();

 private:
  struct Job {
    std::shared_ptr<const evo::Project> project;
    std::string path;
    QString fileName;
    Finished finished;
  };
  // What the writing thread hands back.
  struct Handover {
    std::mutex mutex;
    bool done = false;
    Outcome outcome;
  };
  struct Running {
    QString fileName;
    Finished finished;
    std::shared_ptr<Handover> handover;
    std::thread thread;
  };

  static Outcome write(const evo::Project& project, const std::string& path);
  void startNext();
  // Delivers the running write's outcome when it has ended (or, with `wait`, once it has).
  void deliver(bool wait);

  std::deque<Job> waiting_;
  std::optional<Running> running_;
};
