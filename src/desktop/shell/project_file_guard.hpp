#pragma once
// What keeps two windows (of one program or of two) from saving over each other's work
// unawares: the stamp of a project file as this window last read or wrote it, and the lock
// file beside an open project that tells a second window the file is already open.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// The path as the file system takes it: the name's own bytes (UTF-8 here), so that a name
// outside Latin-1 neither loses its letters nor lands on another file.
std::string systemPath(const QString& fileName);

// What a file on disk is at one moment. A save replaces the file through a rename, so a save
// from elsewhere changes the inode even where the size and the times come out the same.
struct DiskStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // the modification time, in nanoseconds
  std::int64_t changedNs = 0;   // the status change time (a rename, a permission change)

  bool operator==(const DiskStamp&) const = default;

  // The stamp as one line of text and back, for the settings store; nullopt for a text that
  // is no stamp.
  std::string toText() const;
  static std::optional<DiskStamp> fromText(const std::string& text);
};

// The stamp of the file `fileName` names (its own name's bytes); `exists` false when there
// is none to stat.
DiskStamp diskStampOf(const QString& fileName);

// Who holds a project file open, as the lock file says.
struct LockHolder {
  QString user;
  QString host;
  qint64 pid = 0;
  QString since;  // local time, "yyyy-MM-dd hh:mm:ss"
};

// What one try to take a project file's lock came to: taken, held by someone else (who), or
// not taken for a reason of its own (what stands under the lock's name, a folder that takes
// no new file), said in a few words for the user.
struct LockAttempt {
  std::optional<LockHolder> heldBy;
  QString notLocked;  // e.g. ".~lock.bench.qpj# is a directory"; empty when taken or held

  bool taken() const { return !heldBy && notLocked.isEmpty(); }
};

// The lock file of one open project: ".~lock.NAME#" beside the file NAME, holding the host,
// process (with its start time, so that a reused process id does not pass for the holder),
// user, time and a token of its own. Created with O_EXCL and O_NOFOLLOW, so it never
// replaces or writes through a file that is not one; removed only while it still holds this
// lock's own text. A lock of this host whose process is gone, whose start time is missing
// or is not the running process's, or whose process runs another program, is stale and
// replaced; one from another host cannot be
// checked and is taken as held. Whatever else stands under the lock's name (a file in
// another format, a directory, a pipe, a link) is read without following or waiting, and is
// never replaced or removed.
class ProjectFileLock {
 public:
  ProjectFileLock() = default;
  ~ProjectFileLock() { release(); }
  ProjectFileLock(const ProjectFileLock&) = delete;
  ProjectFileLock& operator=(const ProjectFileLock&) = delete;

  // Gives up the lock held so far and tries to take the one of `fileName`.
  LockAttempt acquire(const QString& fileName);
  // Removes the lock file when this lock made it and it still says so.
  void release();
  // The file whose lock this holds; empty when none.
  const QString& lockedFile() const { return lockedFile_; }
  // Who holds the lock of `fileName` when that is a live lock and not this one; nullopt when
  // nobody does (no lock, a stale one, or something that is no lock).
  std::optional<LockHolder> otherHolder(const QString& fileName) const;

  static QString lockPathFor(const QString& fileName);

 private:
  QString lockedFile_;
  std::string lockPath_;  // the file system's bytes
  std::string content_;   // what this lock wrote
};
