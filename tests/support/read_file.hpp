#pragma once
// A whole file's bytes, as the tests read what a writer left on disk.

#include <fstream>
#include <iterator>
#include <string>

namespace plx_test {

// Empty when the file cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace plx_test
