/*
 * Exercises temporary files, file moves and the resolving of save paths on the real file system,
 * inside scratch directories. Failures that are hard to provoke are forced by Rename_injection,
 * which swaps the rename function for one that reads injected_errno and injected_source; both must
 * therefore be set before the move. Many tests end by listing the directory, because a forgotten
 * copy or temporary file would not show in the contents of the files under test. Temp_file objects
 * sit in inner blocks where the effect of their destructor is what is checked.
 */
#include "utility/temp_file.hpp"

#include "utility/scratch_directory.hpp"

#include <boost/filesystem/exception.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace temp_file_test {

using plx_test::entry_names;
using plx_test::permission_bits;
using plx_test::read_file;
using plx_test::Scratch_directory;
using plx_test::write_file;

bool exists_no_follow(const std::string& p) {
  struct stat st;
  // lstat looks at the link itself, so a dangling link still counts as existing. Any failure of
  // the call counts as absent.
  return ::lstat(p.c_str(), &st) == 0;
}

// Gives 0 when nothing was thrown. Only filesystem_error is translated; an exception of another
// type passes through and fails the test.
int error_code_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const boost::filesystem::filesystem_error& e) {
    return e.code().value();
  }
  return 0;
}

// Installs a rename for one test and puts rename(2) back afterwards.
class Rename_injection {
 public:
  explicit Rename_injection(hv::Rename_function f) { previous_ = hv::set_rename_function(f); }
  // Runs on a failed assertion as well, so an injected failure cannot leak into the next test.
  ~Rename_injection() { hv::set_rename_function(previous_); }

 private:
  hv::Rename_function previous_;
};

// The first rename of a move (source onto destination) fails with the errno below; renames
// inside the move's own fallback go through.
int injected_errno = 0;
// A rename function receives nothing but the two paths, so the tests pass it the source to refuse
// through this global and the error through the one above.
std::string injected_source;
int fail_source_rename(const char* from, const char* to) {
  if (injected_source == from) {
    errno = injected_errno;
    return -1;
  }
  return ::rename(from, to);
}
// Refuses the renames of the fallback too, unlike fail_source_rename, so with EXDEV the copy can
// be made but not put in place.
int fail_every_rename(const char*, const char*) {
  errno = injected_errno;
  return -1;
}

TEST(Temp_file_path, lies_in_the_temporary_directory_and_creates_nothing) {
  Scratch_directory d;
  std::string p, held;
  {
    // TMPDIR unset, TMP naming the directory; the previous values come back afterwards.
    plx_test::Environment_guard env{"TMPDIR", "TMP"};
    env.set("TMP", d.path());
    p = hv::temp_file_path();
    hv::Temp_file t;
    held = t.path();
  }
  for (const std::string& path : {p, held}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), d.path());
    // Four groups of four lower-case hex digits, such as 1a2b-3c4d-5e6f-7a8b.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                                 std::regex("^[0-9a-f]{4}(-[0-9a-f]{4}){3}$")))
        << path;
  }
  EXPECT_NE(p, held);
  // The first path was only a name, and the file behind the second went with its holder at the end
  // of the block.
  EXPECT_TRUE(entry_names(d.path()).empty());
}

TEST(Temp_file, creation_in_a_directory_is_exclusive_private_and_named_by_the_pattern) {
  Scratch_directory d;
  hv::Temp_file a(d.path());
  // Created while the first still exists in the same directory, so the two have to settle on
  // different names.
  hv::Temp_file b(d.path());
  const std::filesystem::path pa(a.path());
  EXPECT_EQ(pa.parent_path().string(), d.path());
  EXPECT_TRUE(std::regex_match(pa.filename().string(), std::regex("^[0-9a-f]{4}(-[0-9a-f]{4}){3}$")))
      << pa.filename();
  EXPECT_TRUE(std::filesystem::is_regular_file(pa));
  EXPECT_EQ(std::filesystem::file_size(pa), 0u);
  EXPECT_EQ(permission_bits(a.path()), 0600u);
  EXPECT_NE(a.path(), b.path());
}

TEST(Temp_file, creation_failures_raise_with_the_errno_code) {
  Scratch_directory d;
  EXPECT_EQ(error_code_of([&] { hv::Temp_file t(d / "missing"); }), ENOENT);
  // Comes after the ENOENT check, so that part still runs for root.
  if (::geteuid() == 0) GTEST_SKIP() << "root is never refused by permissions";
  ::chmod(d.path().c_str(), 0500);
  // Mode 0500 lets the directory be listed and entered but not written, so creating an entry is
  // refused. The mode is put back afterwards so that the directory can be emptied again.
  EXPECT_EQ(error_code_of([&] { hv::Temp_file t(d.path()); }), EACCES);
  ::chmod(d.path().c_str(), 0700);
}

TEST(Temp_file, destruction_removes_a_file_or_a_whole_tree) {
  Scratch_directory d;
  std::string file, tree;
  {
    hv::Temp_file f(d.path());
    file = f.path();
    write_file(file, "data");
    hv::Temp_file t(d.path());
    tree = t.path();
    // The holder's file gives way to a directory of the same name: removal goes by what lies at
    // the path at destruction, not by what was created there.
    std::filesystem::remove(tree);
    std::filesystem::create_directories(tree + "/sub/deeper");
    write_file(tree + "/sub/deeper/x", "x");
    write_file(tree + "/y", "y");
  }
  EXPECT_FALSE(exists_no_follow(file));
  EXPECT_FALSE(exists_no_follow(tree));
  EXPECT_TRUE(entry_names(d.path()).empty());
}

TEST(Temp_file, a_file_moved_away_is_not_followed_by_its_holder) {
  Scratch_directory d;
  testing::internal::CaptureStderr();
  std::string old_path;
  {
    hv::Temp_file f(d.path());
    old_path = f.path();
    write_file(old_path, "new");
    f.move_to(d / "dest");
    // The empty path shows that the holder has given up its claim, which is why its destructor
    // leaves the old name alone.
    EXPECT_EQ(f.path(), "");
    // Someone else's file under the old name survives the holder.
    write_file(old_path, "other");
  }
  // The capture spans the destructor, so this also shows that a holder without a file has nothing
  // to complain about.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(d / "dest"), "new");
  EXPECT_EQ(read_file(old_path), "other");
}

TEST(Temp_file, a_failed_removal_is_reported_on_stderr_and_does_not_escape) {
  Scratch_directory d;
  const std::string sub = d / "sub";
  std::filesystem::create_directory(sub);
  testing::internal::CaptureStderr();
  std::string held;
  {
    hv::Temp_file f(sub);
    held = f.path();
    // The holder's directory turns into a symlink loop: looking at the file fails with
    // ELOOP, for root as well.
    std::filesystem::rename(sub, d / "moved");
    // The link names itself, so resolving any path through it never ends. The file itself now lies
    // under "moved".
    std::filesystem::create_directory_symlink(sub, sub);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string prefix = "Caught exception cleaning temporary file: ";
  // rfind with position 0 matches only at the start, which makes it a starts-with test.
  ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_NE(err.find(held), std::string::npos) << err;
  // One line per failure, the path included, so the message holds no further line break.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(Move_file, replaces_an_existing_destination) {
  Scratch_directory d;
  write_file(d / "src", "new");
  write_file(d / "dst", "old");
  hv::move_file(d / "src", d / "dst");
  EXPECT_EQ(read_file(d / "dst"), "new");
  EXPECT_EQ(entry_names(d.path()), std::set<std::string>{"dst"});
}

TEST(Move_file, a_failed_rename_keeps_the_old_destination_and_raises_its_code) {
  Scratch_directory d;
  write_file(d / "src", "new");
  write_file(d / "dst", "old");
  // None of these is EXDEV, so none may lead to the copying fallback. The same two files serve all
  // three rounds because each round must leave them untouched.
  for (int code : {EACCES, EIO, ENOSPC}) {
    injected_errno = code;
    Rename_injection inject(fail_every_rename);
    EXPECT_EQ(error_code_of([&] { hv::move_file(d / "src", d / "dst"); }), code);
    EXPECT_EQ(read_file(d / "dst"), "old");
    EXPECT_EQ(read_file(d / "src"), "new");
  }
  EXPECT_EQ(entry_names(d.path()), (std::set<std::string>{"dst", "src"}));
}

TEST(Move_file, across_devices_copies_beside_the_destination_and_leaves_no_sibling) {
  Scratch_directory src_dir, dst_dir;
  const std::string src = src_dir / "src", dst = dst_dir / "dst";
  write_file(src, "new content");
  ::chmod(src.c_str(), 0640);
  write_file(dst, "old");
  injected_errno = EXDEV;
  // Compared as text, so it has to be the very path that is handed to move_file.
  injected_source = src;
  Rename_injection inject(fail_source_rename);
  hv::move_file(src, dst);
  EXPECT_EQ(read_file(dst), "new content");
  // The copy takes over the mode of the source; a plain rename would have kept it as well, so
  // callers see no difference between the two ways.
  EXPECT_EQ(permission_bits(dst), 0640u);
  EXPECT_FALSE(exists_no_follow(src));
  EXPECT_EQ(entry_names(dst_dir.path()), std::set<std::string>{"dst"});
}

TEST(Move_file, across_devices_a_failing_final_rename_keeps_the_old_destination) {
  Scratch_directory d;
  write_file(d / "src", "new");
  write_file(d / "dst", "old");
  // Every rename reports EXDEV, the one of the copy included: the copy cannot be put in place.
  injected_errno = EXDEV;
  Rename_injection inject(fail_every_rename);
  // The source may be removed only after the copy is in place. Here that step fails, so both files
  // must survive and the copy must be cleaned up.
  EXPECT_EQ(error_code_of([&] { hv::move_file(d / "src", d / "dst"); }), EXDEV);
  EXPECT_EQ(read_file(d / "dst"), "old");
  EXPECT_EQ(read_file(d / "src"), "new");
  EXPECT_EQ(entry_names(d.path()), (std::set<std::string>{"dst", "src"}));
}

TEST(Move_file, across_a_real_second_file_system) {
  Scratch_directory local;
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  Scratch_directory shm("/dev/shm");
  struct stat a, b;
  ::stat(local.path().c_str(), &a);
  ::stat(shm.path().c_str(), &b);
  // With equal device numbers a plain rename would succeed and the copying would not be exercised.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
  write_file(local / "src", "payload");
  hv::move_file(local / "src", shm / "dst");
  EXPECT_EQ(read_file(shm / "dst"), "payload");
  EXPECT_FALSE(exists_no_follow(local / "src"));
  EXPECT_EQ(entry_names(shm.path()), std::set<std::string>{"dst"});
}

TEST(Move_file, a_missing_source_raises_enoent) {
  Scratch_directory d;
  EXPECT_EQ(error_code_of([&] { hv::move_file(d / "none", d / "dst"); }), ENOENT);
}

TEST(Temp_file, move_to_keeps_the_replaced_files_permissions_or_applies_the_umask) {
  Scratch_directory d;
  write_file(d / "kept", "old");
  ::chmod((d / "kept").c_str(), 0604);
  // Chosen so that the two outcomes differ: 0666 without 027 gives 0640 for the fresh file, while
  // 0604 put through the same mask would shrink to 0600. The umask belongs to the whole process,
  // so it is restored right after the block.
  const mode_t saved = ::umask(027);
  {
    hv::Temp_file replacing(d.path());
    write_file(replacing.path(), "a");
    replacing.move_to(d / "kept");
    hv::Temp_file fresh(d.path());
    write_file(fresh.path(), "b");
    fresh.move_to(d / "fresh");
  }
  ::umask(saved);
  EXPECT_EQ(read_file(d / "kept"), "a");
  // The read bit for others survives although the umask would strip it, so the mode comes from the
  // replaced file.
  EXPECT_EQ(permission_bits(d / "kept"), 0604u);
  EXPECT_EQ(permission_bits(d / "fresh"), 0640u);
  EXPECT_EQ(entry_names(d.path()), (std::set<std::string>{"fresh", "kept"}));
}

// Whether some process other than the caller's open file holds `path` locked.
bool locked_elsewhere(const std::string& path) {
  // An flock lock belongs to the open file description, so this fresh open conflicts with a lock
  // held through another one, even within the same process.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes the call return instead of waiting, and EWOULDBLOCK separates a held lock from
  // other errors. If the lock is obtained here, closing the descriptor drops it again.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

TEST(Save_temp_file, is_hidden_named_after_the_file_private_and_locked_while_held) {
  Scratch_directory d;
  std::string held;
  {
    hv::Temp_file t(d.path(), "model.qpj");
    held = t.path();
    const std::filesystem::path p(held);
    EXPECT_EQ(p.parent_path().string(), d.path());
    EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("^\\.model\\.qpj\\.tmp-[0-9a-f]{6}$")))
        << p.filename();
    EXPECT_EQ(permission_bits(held), 0600u);
    EXPECT_TRUE(locked_elsewhere(held));
    // Creating a holder for the same file name sweeps leftovers, so this puts the first holder's
    // lock to the test.
    hv::Temp_file second(d.path(), "model.qpj");
    EXPECT_NE(second.path(), held);
    // A running save's file is no leftover.
    EXPECT_TRUE(exists_no_follow(held));
  }
  EXPECT_TRUE(entry_names(d.path()).empty());
}

TEST(Save_temp_file, removes_only_the_leftovers_of_killed_saves_of_the_same_file) {
  Scratch_directory d;
  struct Entry {
    const char* name;
    enum { file, locked_file, directory, link } kind;
    bool removed;
  };
  // The rows that must stay each break one condition: the lock, the kind of entry, the project
  // name, upper-case digits, five or seven digits instead of six, or the leading dot.
  const Entry entries[] = {
      {".model.qpj.tmp-0a1b2c", Entry::file, true},          // a killed save's
      {".model.qpj.tmp-ffffff", Entry::file, true},
      {".model.qpj.tmp-123456", Entry::locked_file, false},  // a save still running
      {".model.qpj.tmp-abcdef", Entry::directory, false},
      {".model.qpj.tmp-fedcba", Entry::link, false},
      {".other.qpj.tmp-0a1b2c", Entry::file, false},         // another project's
      {".model.qpj.tmp-0A1B2C", Entry::file, false},         // not the pattern
      {".model.qpj.tmp-0a1b2", Entry::file, false},
      {".model.qpj.tmp-0a1b2c3", Entry::file, false},
      {"model.qpj.tmp-0a1b2c", Entry::file, false},
      {"model.qpj", Entry::file, false},
      {"1a2b-3c4d-5e6f-7a8b", Entry::file, false},
  };
  write_file(d / "elsewhere", "target");
  std::vector<int> locks;
  for (const Entry& e : entries) {
    const std::string p = d / e.name;
    switch (e.kind) {
      case Entry::file:
        write_file(p, "x");
        break;
      case Entry::locked_file: {
        write_file(p, "x");
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        // The descriptor has to stay open until the checks are done, since closing it would
        // release the lock and turn the file into a leftover.
        locks.push_back(fd);
        break;
      }
      case Entry::directory:
        std::filesystem::create_directory(p);
        break;
      case Entry::link:
        std::filesystem::create_symlink(d / "elsewhere", p);
        break;
    }
  }
  {
    // The sweep happens during construction, so the entries are checked while the holder is still
    // alive.
    hv::Temp_file t(d.path(), "model.qpj");
    for (const Entry& e : entries) EXPECT_EQ(exists_no_follow(d / e.name), !e.removed) << e.name;
  }
  // The matching link was neither removed nor followed to its target.
  EXPECT_EQ(read_file(d / "elsewhere"), "target");
  for (int fd : locks) ::close(fd);
}

TEST(Save_target, follows_links_to_the_file_they_name_and_resolves_its_folder) {
  Scratch_directory d;
  std::filesystem::create_directories(d / "real/sub");
  write_file(d / "real/sub/file.qpj", "x");
  std::filesystem::create_directory_symlink(d / "real", d / "folder-link");
  // A relative target counts from the link's own folder, real/; counted from the scratch directory
  // it would name sub/file.qpj, which does not exist.
  std::filesystem::create_symlink("sub/file.qpj", d / "real/relative.qpj");
  std::filesystem::create_symlink(d / "real/relative.qpj", d / "chain.qpj");
  std::filesystem::create_symlink("missing.qpj", d / "dangling.qpj");
  std::filesystem::create_symlink("loop-b", d / "loop-a");
  std::filesystem::create_symlink("loop-a", d / "loop-b");
  // The scratch path may itself lead through a link, so the expected results are built on its
  // canonical form.
  const std::string real = std::filesystem::canonical(d.path()).string();
  struct Case {
    std::string given;
    std::string target;
  };
  // For example, chain.qpj leads to real/relative.qpj, whose target sub/file.qpj is read against
  // real/ and gives real/sub/file.qpj. In the last row the folder does not exist and cannot be
  // resolved, so the path comes back as given.
  const Case cases[] = {
      {d / "real/sub/file.qpj", real + "/real/sub/file.qpj"},
      {d / "real/relative.qpj", real + "/real/sub/file.qpj"},  // read against the link's folder
      {d / "chain.qpj", real + "/real/sub/file.qpj"},
      {d / "folder-link/sub/file.qpj", real + "/real/sub/file.qpj"},
      {d / "dangling.qpj", real + "/missing.qpj"},               // a save creates what it names
      {d / "new.qpj", real + "/new.qpj"},
      {d / "no-folder/new.qpj", d / "no-folder/new.qpj"},
  };
  for (const Case& c : cases) EXPECT_EQ(hv::save_target(c.given), c.target) << c.given;
  // Unlike a missing folder, a loop of links names no file at all and is raised as an error.
  EXPECT_EQ(error_code_of([&] { hv::save_target(d / "loop-a"); }), ELOOP);
}

TEST(Absolute_path, joins_relative_paths_to_the_current_directory_without_normalising) {
  const std::string cwd = std::filesystem::current_path().string();
  // The ".." is kept on purpose of correctness: if "a" is a link to a directory, "a/.." is the
  // parent of its target, so shortening the text could name a different file.
  EXPECT_EQ(hv::absolute_path("a/../b"), cwd + "/a/../b");
  EXPECT_EQ(hv::absolute_path("/x/./y"), "/x/./y");
}

}  // namespace temp_file_test
