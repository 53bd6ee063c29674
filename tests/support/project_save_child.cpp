// A process that saves one project over and over until it is killed, for the tests that kill a
// save at random moments. Usage: plx_project_save_child PATH TAG ROWS
// It prints "ready" once the project is built, then after each save that returned "saved
// TAG-K" (K = 0, 1, ...), where TAG-K is the name the project had in that save.

#include "evo/settings/example_data.hpp"
#include "evo/settings/project.hpp"
#include "utility/sheet/spreadsheet_data.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PATH TAG ROWS\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1], tag = argv[2];
  evo::Project project("", true);
  auto sheet = std::make_shared<hv::Spreadsheet_data>(evo::make_example_spreadsheet(std::atoi(argv[3]), 4));
  project.tree.clear();
  project.tree.emplace_back(sheet, std::vector<evo::Project::Search>{});
  std::printf("ready\n");
  std::fflush(stdout);
  for (long k = 0;; ++k) {
    project.name = tag + "-" + std::to_string(k);
    if (!project.save_to_path(path)) return 1;
    std::printf("saved %s\n", project.name.c_str());
    std::fflush(stdout);
  }
}
