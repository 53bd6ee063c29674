#pragma once
// Temporary files, the move that puts a finished file in place, and the compression switch.
//
// A file that must never be left half-written (a project above all) is written into a fresh
// temporary file in the destination's directory and then moved over the destination. The
// old file is never removed first: rename(2) replaces it in one step, so a crash, a full disk
// or a power cut leaves either the old file or the new one.

#include <functional>
#include <string>

namespace hv {

// The system temporary directory (temp_directory_string) joined with a fresh name
// "xxxx-xxxx-xxxx-xxxx" of random lower-case hexadecimal digits drawn from the system's
// random device. Nothing is created. Raises the directory lookup's error when the temporary
// directory does not exist.
std::string temp_file_path();

// `path` made absolute against the current directory; links are not resolved and "." or
// ".." are kept as they are.
std::string absolute_path(const std::string& path);

// The file a save to `path` replaces. A symbolic link is followed to the file it names (a
// relative target read against the link's own folder, chains followed), and that file's folder
// is resolved as well, so that the temporary file and the final rename land in one real
// folder and the link itself stays. A path that is no link comes back with only its folder
// resolved; a folder that does not exist is left as given (the save then fails on it). Raises
// boost::filesystem::filesystem_error with ELOOP for a loop of links.
std::string save_target(const std::string& path);

// Moves `source` onto `destination`, replacing an existing destination atomically.
// Between file systems (EXDEV) the source is copied into a new exclusive file beside the
// destination, flushed to disk, renamed over the destination, and only then removed.
// Failures raise boost::filesystem::filesystem_error carrying the errno value as its code:
// callers tell 13 (permission) and 18 (cross-device) apart by it. On failure an existing
// destination keeps its old content.
void move_file(const std::string& source, const std::string& destination);

// Owns one temporary path and removes whatever is there (a file, or a directory with all
// its content) when destroyed. A failure of that removal is reported on standard error as
// "Caught exception cleaning temporary file: <message>" and never leaves the destructor.
class Temp_file {
 public:
  // Holds temp_file_path(); nothing is created.
  Temp_file();
  // Creates an empty file in `directory` with O_CREAT|O_EXCL and mode 0600 under a fresh
  // "xxxx-xxxx-xxxx-xxxx" name, drawing a new name while the name is taken. Saves pass the
  // destination's directory, so that the final rename never crosses a file system and no
  // other user can read or replace the file while it is written. Any failure other than a
  // taken name raises boost::filesystem::filesystem_error with the errno value.
  explicit Temp_file(const std::string& directory);
  // The temporary file of a save of `file_name` (a plain name) in `directory`: hidden, named
  // ".<file_name>.tmp-xxxxxx" with six random lower-case hexadecimal digits, so that a user who
  // finds one knows what it is; created like the one above and locked (flock) while it is
  // held, which tells a running save from a killed one. After creating it, removes the
  // leftovers of earlier saves of the same file in that folder: files named by the same
  // pattern, owned by this user, that no running save holds locked. Nothing else is touched.
  Temp_file(const std::string& directory, const std::string& file_name);
  ~Temp_file();

  Temp_file(const Temp_file&) = delete;
  Temp_file& operator=(const Temp_file&) = delete;

  // The held path made absolute (absolute_path); empty once the file was moved away.
  std::string path() const;

  // Gives the file the permission bits of an existing `destination` (or 0666 less the
  // umask when there is none), then move_file onto it. Afterwards the holder owns nothing.
  void move_to(const std::string& destination);

 private:
  void release_lock();

  std::string path_;
  int lock_fd_ = -1;
};

// A new empty file at `path`, made as a save's temporary file is (O_EXCL, mode 0600, no link
// followed) and locked (flock) for as long as the returned descriptor is open, which tells a
// running write from a killed one (see remove_unlocked_files). Returns -1 with errno set when
// it cannot be made (EEXIST: something stands at `path`).
int create_locked_file(const std::string& path);

// Removes the files of `directory` that `is_temporary` names (given a plain name) and that no
// writer holds any more: this user's regular files that nobody holds locked, each only while
// this call holds its lock and the name still denotes it, so that a running write keeps its
// file and a killed one's goes. Links, folders and other users' files are never touched, and
// every failure just leaves that file.
void remove_unlocked_files(const std::string& directory,
                           const std::function<bool(const std::string&)>& is_temporary);

// The fsync that makes a file's content durable before it is renamed into place: fsync(2), or
// the replacement set below.
int sync_before_rename(int fd);

// Whether the archive writers (projects, spreadsheets, binary data-set streams) write
// through a gzip filter. Always true; readers accept both forms.
bool use_compression();

// The rename that move_file uses, replaceable so that tests can inject failures such as a
// cross-device error. Returns the previous function; pass nullptr to restore rename(2).
using Rename_function = int (*)(const char* from, const char* to);
Rename_function set_rename_function(Rename_function f);

// The fsync that makes a file's content durable before it is renamed into place, replaceable
// in the same way (a full disk often shows only here). The directory's own sync is not
// reported and does not go through it.
using Fsync_function = int (*)(int fd);
Fsync_function set_fsync_function(Fsync_function f);

}  // namespace hv
