/*
 * Creates, checks and opens the directory for crash reports. The checks that count are made on the
 * open descriptor rather than the path, so a directory swapped in between cannot pass on another's
 * result. Refusals leave as one exception type carrying the errno.
 */
#include "utility/crash/crash_directory.hpp"

#include "utility/system_info.hpp"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

[[noreturn]] void refuse(const std::string& directory, int err) {
  throw boost::filesystem::filesystem_error(
      "crash report directory refused", boost::filesystem::path(directory),
      boost::system::error_code(err, boost::system::system_category()));
}

}  // namespace

int open_private_directory(const std::string& directory, bool create) {
  if (create) {
    const boost::filesystem::path parent = boost::filesystem::path(directory).parent_path();
    struct stat st;
    if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) create_directories(parent.string());
    // An existing entry is accepted here whatever it is, since the checks below judge it.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) refuse(directory, errno);
  }
  struct stat link;
  // Asked separately so that a link is reported as ELOOP; open with O_DIRECTORY may answer ENOTDIR
  // for it.
  if (::lstat(directory.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) refuse(directory, ELOOP);
  // O_NOFOLLOW refuses a link put there meanwhile, O_DIRECTORY anything but a directory
  // (ENOTDIR); the checks below then hold for the very directory opened.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) refuse(directory, errno);
  struct stat st;
  int err = 0;
  // The owner is tested before the mode, so fchmod touches only this user's directory: 0755
  // becomes 0700, and so does 01700, as the mask includes the special bits.
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (st.st_uid != ::geteuid())
    err = EPERM;
  else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
    err = errno;
  if (err != 0) {
    ::close(fd);
    refuse(directory, err);
  }
  return fd;
}

std::string crash_report_directory() {
  const std::string directory = (boost::filesystem::path(temp_directory_string()) /
                                 ("plexadyne-crash-" + std::to_string(::geteuid())))
                                    .string();
  ::close(open_private_directory(directory, true));
  return directory;
}

}  // namespace hv
