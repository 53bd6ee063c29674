#pragma once
// The private per-user directory that holds crash reports.
//
// The reports must not sit in the shared temporary directory under predictable names: another
// user could plant a link there and have the crash handler write through it, or have the
// update check send a private file. So the dumper and the readers work only in a directory of
// this user's own: mode 0700, owned by the effective user, not a symbolic link.

#include <string>

namespace hv {

// temp_directory_string() joined with "plexadyne-crash-<uid>", created with mode 0700 when
// missing. The crash dumper installed at start-up and the update check both use it. Raises
// the directory lookup's error, or the refusal of open_private_directory.
std::string crash_report_directory();

// Opens `directory` as this user's private directory and returns its descriptor (to be used
// with the *at system calls and closed by the caller). With `create`, missing parents are
// created and the directory itself with mode 0700; a directory of ours with a wider mode is
// narrowed to 0700. Raises boost::filesystem::filesystem_error with ELOOP for a symbolic link,
// ENOTDIR for something else than a directory, EPERM for another user's directory, or the
// errno of a failed system call.
int open_private_directory(const std::string& directory, bool create);

}  // namespace hv
