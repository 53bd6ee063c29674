#pragma once
// A fresh private directory for one test, removed with everything in it afterwards, and
// small file helpers the file-system tests share.

#include <filesystem>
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
    std::string pattern = base + "/plx-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + base);
    path_ = pattern;
  }
  ~Scratch_directory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch_directory(const Scratch_directory&) = delete;
  Scratch_directory& operator=(const Scratch_directory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names directly inside a directory, symlinks included.
inline std::set<std::string> entry_names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

inline unsigned permission_bits(const std::string& path) {
  return static_cast<unsigned>(std::filesystem::symlink_status(path).permissions()) & 0777u;
}

}  // namespace plx_test
