// Reading a legacy (.gp4) project whose binary section is 50 MB, the data table at its end:
// almost all of the time is the search for the table's bytes. Goal: at most 0.1 s per file on
// one core, that is at least 500 MB/s (bytes_per_second). Two sections: random bytes, and
// 32-bit reals of the table's own range, which look like the table far more often.

#include "desktop/shell/legacy_project.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr std::size_t sectionBytes = 50u * 1000u * 1000u;

LegacyProject tableOf(int rows) {
  LegacyProject p;
  p.columns.assign(3, {});
  for (int r = 0; r < rows; ++r) {
    p.columns[0].push_back(r + 1);
    p.columns[1].push_back(0.5 * r - 3);
    p.columns[2].push_back(2.0 * (0.5 * r - 3) + 1);
  }
  p.names = {"row", "x", "y"};
  p.target = "y = f(x)";
  return p;
}

std::string section(bool reals) {
  std::string bytes(sectionBytes, '\0');
  std::mt19937 random(7);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t word = random();
    if (reals) {
      const float value = static_cast<float>(static_cast<int>(word % 400) * 0.5 - 3);
      std::memcpy(&word, &value, 4);
    }
    std::memcpy(&bytes[at], &word, 4);
  }
  return bytes;
}

// The generator's file with the section put between the archive and the table.
std::string fileWithSection(const LegacyProject& project, const std::string& filler) {
  std::string file = makeLegacyProjectFile(5, project, {"a", "b", "c"}, 0);
  std::int32_t archive = 0;
  std::memcpy(&archive, file.data() + 4, 4);
  file.insert(8 + static_cast<std::size_t>(archive), filler);
  return file;
}

void LegacyImportTableSearch(benchmark::State& state) {
  const LegacyProject project = tableOf(200);
  const std::string file = fileWithSection(project, section(state.range(0) != 0));
  for (auto _ : state) {
    LegacyProject read = readLegacyProject(file);
    if (read.labels != LegacyProject::Labels::replaced) state.SkipWithError("the table was not found");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sectionBytes));
  state.SetLabel(state.range(0) != 0 ? "reals" : "random bytes");
}
BENCHMARK(LegacyImportTableSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
