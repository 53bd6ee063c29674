/*
 * Two scope guards change the file system or the environment on construction and undo it on
 * destruction, so each must outlive whatever relies on it. The environment belongs to the whole
 * process, so other threads should not use it while a guard changes it.
 */
#pragma once
// A fresh private directory for one test, removed with everything in it afterwards, and
// small file helpers the file-system tests share.

#include "support/read_file.hpp"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace plx_test {

class Scratch_directory {
 public:
  explicit Scratch_directory(const std::string& base = std::filesystem::temp_directory_path().string()) {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
    // result is kept only on success.
    std::string pattern = base + "/plx-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base);
    path_ = pattern;
  }
  ~Scratch_directory() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still used it.
  Scratch_directory(const Scratch_directory&) = delete;
  Scratch_directory& operator=(const Scratch_directory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Clears the named environment variables for one scope and puts their values back afterwards.
class Environment_guard {
 public:
  explicit Environment_guard(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* v = std::getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. An
      // empty optional marks a variable that was unset, as distinct from one set to empty text.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~Environment_guard() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  Environment_guard(const Environment_guard&) = delete;
  Environment_guard& operator=(const Environment_guard&) = delete;
  // Only names given to the constructor are restored; any other name set here outlasts the scope.
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The names directly inside a directory, symlinks included.
inline std::set<std::string> entry_names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

inline unsigned permission_bits(const std::string& path) {
  // symlink_status looks at a link itself, not its target, and the mask drops the set-id and
  // sticky bits.
  return static_cast<unsigned>(std::filesystem::symlink_status(path).permissions()) & 0777u;
}

}  // namespace plx_test
