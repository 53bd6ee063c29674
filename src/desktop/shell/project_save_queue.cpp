#include "desktop/shell/project_save_queue.hpp"

#include "desktop/shell/background_task.hpp"

#include <QMetaObject>

#include <exception>
#include <utility>

ProjectSaveQueue::ProjectSaveQueue(QObject* parent) : QObject(parent) {}

ProjectSaveQueue::~ProjectSaveQueue() {
  if (running_ && running_->thread.joinable()) running_->thread.join();
  running_.reset();
  for (const Job& job : waiting_) write(*job.project, job.path);
}

void ProjectSaveQueue::enqueue(std::shared_ptr<const evo::Project> project, std::string path, QString fileName,
                               Finished finished) {
  waiting_.push_back(Job{std::move(project), std::move(path), std::move(fileName), std::move(finished)});
  if (!running_) startNext();
}

bool ProjectSaveQueue::writes(const QString& fileName) const {
  if (running_ && running_->fileName == fileName) return true;
  for (const Job& job : waiting_)
    if (job.fileName == fileName) return true;
  return false;
}

QString ProjectSaveQueue::lastFileName() const {
  if (!waiting_.empty()) return waiting_.back().fileName;
  return running_ ? running_->fileName : QString();
}

ProjectSaveQueue::Outcome ProjectSaveQueue::write(const evo::Project& project, const std::string& path) {
  Outcome outcome;
  try {
    outcome.written = project.save_to_path(path, &outcome.cause);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  } catch (...) {
    outcome.error = "unknown failure";
  }
  return outcome;
}

void ProjectSaveQueue::startNext() {
  if (running_ || waiting_.empty()) return;
  Job job = std::move(waiting_.front());
  waiting_.pop_front();
  auto handover = std::make_shared<Handover>();
  running_.emplace();
  running_->fileName = job.fileName;
  running_->finished = std::move(job.finished);
  running_->handover = handover;
  running_->thread = std::thread([this, handover, project = std::move(job.project), path = std::move(job.path)]() mutable {
    Outcome outcome;
    try {
      // Tests hold the write back here to look at the window meanwhile.
      background_detail::beforeWork();
      outcome = write(*project, path);
    } catch (...) {
      outcome.error = "the write could not start";
    }
    // The copy is large: it goes here, not on the interface thread.
    project.reset();
    {
      const std::lock_guard hold(handover->mutex);
      handover->outcome = std::move(outcome);
      handover->done = true;
    }
    // The queue outlives this thread (its destructor joins it); an event left for a queue that
    // is gone is dropped with it.
    QMetaObject::invokeMethod(this, [this] { deliver(false); }, Qt::QueuedConnection);
  });
}

void ProjectSaveQueue::deliver(bool wait) {
  if (!running_) return;
  {
    const std::lock_guard hold(running_->handover->mutex);
    if (!running_->handover->done && !wait) return;
  }
  running_->thread.join();
  Outcome outcome = std::move(running_->handover->outcome);
  Finished finished = std::move(running_->finished);
  running_.reset();
  // The next write starts before this one's outcome is told, which may ask the user something.
  startNext();
  if (finished) finished(outcome);
}

void ProjectSaveQueue::finishAll() {
  while (!idle()) deliver(true);
}
