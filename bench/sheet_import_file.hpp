#pragma once
// The file the import benchmarks read: 1,000,000 lines of 10 numbers with four decimals under a
// line of names, about 90 MB, written once into the temporary folder and reused while its size
// is right.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace plx_bench {

inline std::string import_bench_file() {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path path =
      std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "plexadyne-import-1000000x10.csv";
  constexpr int rows = 1000000;
  constexpr int columns = 10;
  std::string text = "x0,x1,x2,x3,x4,x5,x6,x7,x8,x9\n";
  std::string line;
  char number[32];
  // The same figures on every machine: a fixed walk through the residues of a prime.
  long long state = 12345;
  std::string all;
  all.reserve(static_cast<std::size_t>(rows) * 96);
  all += text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      state = (state * 48271) % 2147483647;
      const double value = static_cast<double>(state % 20000000) / 10000.0 - 1000.0;
      const auto end = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 4).ptr;
      if (c != 0) all += ',';
      all.append(number, end);
    }
    all += '\n';
  }
  std::error_code error;
  if (std::filesystem::file_size(path, error) != all.size() || error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(all.data(), static_cast<std::streamsize>(all.size()));
  }
  return path.string();
}

}  // namespace plx_bench
